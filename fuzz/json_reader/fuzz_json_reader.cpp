// Feeds arbitrary bytes to the strict record reader. Besides the
// sanitizers' findings, a record that reads must survive being written
// out and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_reader.hpp"
#include "util/json_writer.hpp"

namespace {

using namespace tovani;

enum class Shade { Light, Dark };

// Both record types use defaulted equality, so a record read back from write() is compared field
// by field with the first read.
struct Leaf {
  std::string id;
  std::optional<std::int64_t> code;
  friend bool operator==(const Leaf&, const Leaf&) = default;
};

struct Root {
  std::string name;
  std::optional<std::string> note;
  std::uint32_t version = 1;
  std::uint64_t size = 0;
  bool flag = false;
  Shade shade = Shade::Light;
  std::vector<std::string> tags;
  std::vector<Leaf> leaves;
  std::vector<std::vector<std::string>> buckets;
  friend bool operator==(const Root&, const Root&) = default;
};

const json::Record<Leaf>& leaf_record() {
  // The static record is built on first use and shared by every later call, including the nested
  // list in root_record.
  static const json::Record<Leaf> record{"struct Leaf", {json::required("id", &Leaf::id), json::optional("code", &Leaf::code)}};
  return record;
}

const json::Record<Root>& root_record() {
  // Each entry pairs a key with a field pointer; the enumeration maps "light" and "dark" to Shade,
  // and leaves are read through leaf_record.
  static const json::Record<Root> record{
      "struct Root",
      {json::required("name", &Root::name), json::optional("note", &Root::note),
       json::defaulted("version", &Root::version), json::defaulted("size", &Root::size),
       json::defaulted("flag", &Root::flag),
       json::defaulted("shade", &Root::shade,
                       json::enumeration<Shade>("enum Shade", {{"light", Shade::Light}, {"dark", Shade::Dark}})),
       json::defaulted("tags", &Root::tags), json::defaulted("leaves", &Root::leaves, json::list<Leaf>(leaf_record())),
       json::optional_or_default("buckets", &Root::buckets)}};
  return record;
}

// Writes every field under the keys root_record reads, including a null note or code and empty
// arrays, so reading this text back can reproduce the same Root.
std::string write(const Root& root) {
  json::Writer w(json::Writer::Style::Pretty);
  w.begin_object();
  w.key("name").string(root.name);
  w.key("note");
  root.note ? w.string(*root.note) : w.null();
  w.key("version").unsigned_integer(root.version);
  w.key("size").unsigned_integer(root.size);
  w.key("flag").boolean(root.flag);
  // Shade has exactly two values, so the conditional covers each of them.
  w.key("shade").string(root.shade == Shade::Light ? "light" : "dark");
  w.key("tags").begin_array();
  for (const auto& tag : root.tags) w.string(tag);
  w.end_array();
  w.key("leaves").begin_array();
  for (const auto& leaf : root.leaves) {
    w.begin_object().key("id").string(leaf.id).key("code");
    leaf.code ? w.signed_integer(*leaf.code) : w.null();
    w.end_object();
  }
  w.end_array();
  w.key("buckets").begin_array();
  for (const auto& bucket : root.buckets) {
    w.begin_array();
    for (const auto& hash : bucket) w.string(hash);
    w.end_array();
  }
  w.end_array();
  w.end_object();
  return std::move(w).take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto root = json::read(text, root_record());
  if (root) {
    // Round trip: reading the written form must succeed and compare equal to the first result,
    // otherwise abort reports the input to the fuzzer.
    const auto again = json::read(write(*root), root_record());
    if (!again || !(*again == *root)) std::abort();
  }
  (void)json::read(text, json::ignored());
  return 0;
}
