#pragma once
// Strict reading of JSON records.
//
// Every JSON document the library reads (the workspace file, the answers of
// the hosting API, the release manifest) follows one set of rules, and this
// header is the only place that implements them:
//   - the text is one JSON value with nothing but white space around it;
//     a leading byte-order mark, and a raw NUL byte anywhere, is an error;
//   - keys match exactly; a key that names no field is skipped (its value
//     must still be valid JSON); a field's key given twice is an error;
//   - an absent key is an error unless the field is optional or defaulted;
//     null counts as absent for optional fields only;
//   - integers must be written as integers (no fraction, no exponent, so
//     20.0 and 1e2 fail) and fit the field's type; unsigned fields refuse
//     every negative number, -0 included;
//   - a record may also be written as an array of its values in declared
//     order; values missing at the end count as absent keys, and a value
//     beyond the last field is an error;
//   - an enumeration is its exact text, or an object whose one member has
//     that text as key and null as value ({"private": null}).
//
// A record is declared once as a field table and then read with json::read:
//
//   struct Account { std::string id; std::optional<std::string> name; std::uint32_t tier = 1; };
//   const json::Record<Account> account_record{"struct Account", {
//       json::required("id", &Account::id),
//       json::optional("name", &Account::name),
//       json::defaulted("tier", &Account::tier),
//   }};
//   std::expected<Account, std::string> a = json::read(body, account_record);
//   auto list = json::read(body, json::list<Account>(account_record));
//
// json::optional_or_default is for a plain member (say a list) that may be
// absent or null and then keeps its default.
//
// Texts, booleans, integers and lists of them are read by the reader their
// member type implies; nested records, enumerations and other types take an
// explicit reader as the last argument (a Record, json::enumeration,
// json::list, or any callable with the Reader signature). Errors are
// messages for the caller to wrap (the library wraps them in
// CoreError::Json); every read either returns a complete value or fails.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tovani::json {

// Success, or the message of the first rule the text broke.
using Status = std::expected<void, std::string>;

class Document;

// A position in a parsed document: it always stands before one value (or
// before the end of the object or array being walked). Readers consume
// exactly one value on success; after a failure the cursor is not used again.
class Cursor {
 public:
  enum class Kind { Null, Boolean, NegativeInteger, UnsignedInteger, Float, String, Object, Array };

  explicit Cursor(const Document& document);

  // The kind of the value at the cursor.
  Kind kind() const;

  // Each reads the value at the cursor, or fails naming `expected` (for
  // example "a string" or "u32") when the value has another type or range.
  Status read_string(std::string& out, std::string_view expected = "a string");
  Status read_bool(bool& out, std::string_view expected = "a boolean");
  Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  Status read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected);

  // Skips the value at the cursor, whatever it is.
  void skip();

  // Objects: enter_object, then next_key until it returns nullopt (which
  // also leaves the object); after each key the cursor stands on its value.
  void enter_object();
  std::optional<std::string_view> next_key();
  // Arrays: enter_array, then read values while !leave_array_if_at_end().
  void enter_array();
  bool leave_array_if_at_end();
  // The number of members or elements of the object or array at the cursor.
  std::size_t container_size() const;

  // "invalid type: <what the cursor holds>, expected <expected>".
  std::string type_error(std::string_view expected) const;
  // Short description of the value at the cursor, e.g. "integer `-1`".
  std::string describe() const;

 private:
  const Document* document_;
  std::size_t position_ = 0;
};

// Reads one value into `out`.
template <class T>
using Reader = std::function<Status(Cursor&, T&)>;

// ---- Readers of plain values -------------------------------------------

Reader<std::string> text();
Reader<bool> boolean();

// Integers of type I: any JSON integer within I's range.
template <std::integral I>
  requires(!std::same_as<I, bool>)
Reader<I> integer() {
  static const std::string name = (std::is_signed_v<I> ? "i" : "u") + std::to_string(sizeof(I) * 8);
  return [](Cursor& cursor, I& out) -> Status {
    if constexpr (std::is_signed_v<I>) {
      std::int64_t value = 0;
      auto status = cursor.read_signed(value, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), name);
      if (status) out = static_cast<I>(value);
      return status;
    } else {
      std::uint64_t value = 0;
      auto status = cursor.read_unsigned(value, std::numeric_limits<I>::max(), name);
      if (status) out = static_cast<I>(value);
      return status;
    }
  };
}

// Accepts any JSON value and keeps nothing: for parts of an answer that
// must be valid JSON but are not used.
struct Ignored {
  friend bool operator==(Ignored, Ignored) = default;
};
Reader<Ignored> ignored();

// A JSON array whose elements each read with `element`.
template <class T>
Reader<std::vector<T>> list(Reader<T> element) {
  return [element = std::move(element)](Cursor& cursor, std::vector<T>& out) -> Status {
    if (cursor.kind() != Cursor::Kind::Array) return std::unexpected(cursor.type_error("a sequence"));
    std::vector<T> values;
    values.reserve(cursor.container_size());
    cursor.enter_array();
    while (!cursor.leave_array_if_at_end()) {
      T value{};
      if (auto status = element(cursor, value); !status) return status;
      values.push_back(std::move(value));
    }
    out = std::move(values);
    return {};
  };
}

namespace detail {
// Reads a variant name, either "name" or {"name": null}; `index` is the
// position of the name in `names`.
Status read_variant(Cursor& cursor, std::string_view expected, const std::vector<std::string>& names,
                    std::size_t& index);
}  // namespace detail

// An enumeration given by its texts, e.g.
//   json::enumeration<Visibility>("enum Visibility", {{"public", Visibility::Public}, ...})
template <class E>
Reader<E> enumeration(std::string expected, std::vector<std::pair<std::string, E>> values) {
  std::vector<std::string> names;
  std::vector<E> enumerators;
  for (auto& [name, value] : values) {
    names.push_back(std::move(name));
    enumerators.push_back(value);
  }
  return [expected = std::move(expected), names = std::move(names), enumerators = std::move(enumerators)](
             Cursor& cursor, E& out) -> Status {
    std::size_t index = 0;
    if (auto status = detail::read_variant(cursor, expected, names, index); !status) return status;
    out = enumerators[index];
    return {};
  };
}

// The reader a member type implies: texts, booleans, integers and lists of
// these. Other types need an explicit reader.
template <class T>
Reader<T> reader_for() {
  if constexpr (std::same_as<T, std::string>) {
    return text();
  } else if constexpr (std::same_as<T, bool>) {
    return boolean();
  } else if constexpr (std::integral<T>) {
    return integer<T>();
  } else if constexpr (requires { typename T::value_type; } &&
                       std::same_as<T, std::vector<typename T::value_type>>) {
    return list<typename T::value_type>(reader_for<typename T::value_type>());
  } else {
    static_assert(sizeof(T) == 0, "no implied JSON reader for this type: pass one explicitly");
  }
}

// ---- Records --------------------------------------------------------------

enum class Presence {
  Required,   // absent fails the read, null fails (unless the field's reader takes null)
  Optional,   // absent or null leaves the member as the record's default leaves it
  Defaulted,  // absent leaves the member as the record's default leaves it; null fails
};

template <class T>
struct Field {
  std::string name;
  Presence presence;
  std::function<Status(Cursor&, T&)> read;
};

template <class T, class M>
Field<T> required(std::string name, M T::*member, std::type_identity_t<Reader<M>> reader = reader_for<M>()) {
  return {std::move(name), Presence::Required,
          [member, reader = std::move(reader)](Cursor& cursor, T& record) { return reader(cursor, record.*member); }};
}

template <class T, class M>
Field<T> defaulted(std::string name, M T::*member, std::type_identity_t<Reader<M>> reader = reader_for<M>()) {
  auto field = required(std::move(name), member, std::move(reader));
  field.presence = Presence::Defaulted;
  return field;
}

// An optional member: a present value is read with the reader of its value type.
template <class T, class V>
Field<T> optional(std::string name, std::optional<V> T::*member,
                  std::type_identity_t<Reader<V>> reader = reader_for<V>()) {
  return {std::move(name), Presence::Optional, [member, reader = std::move(reader)](Cursor& cursor, T& record) {
            V value{};
            auto status = reader(cursor, value);
            if (status) record.*member = std::move(value);
            return status;
          }};
}

// A plain member that may be absent or null, keeping its default then
// (for example a list that an answer may leave out).
template <class T, class M>
Field<T> optional_or_default(std::string name, M T::*member,
                             std::type_identity_t<Reader<M>> reader = reader_for<M>()) {
  auto field = required(std::move(name), member, std::move(reader));
  field.presence = Presence::Optional;
  return field;
}

namespace detail {
struct FieldInfo {
  std::string_view name;
  Presence presence;
};
// Walks the object or array at the cursor and calls read_field(i) for each
// field value that is present (and not a null of an optional field).
Status read_record(Cursor& cursor, std::string_view expected, const std::vector<FieldInfo>& fields,
                   const std::function<Status(std::size_t)>& read_field);
}  // namespace detail

// A record type T (default-constructible; its member initialisers are the
// defaults) read through its table of fields in declared order. `expected`
// names the record in type errors, e.g. "struct CfEnvelope".
template <class T>
class Record {
 public:
  Record(std::string expected, std::vector<Field<T>> fields) {
    auto state = std::make_shared<State>(State{std::move(expected), std::move(fields), {}});
    for (const auto& field : state->fields) state->infos.push_back({field.name, field.presence});
    state_ = std::move(state);
  }

  Status operator()(Cursor& cursor, T& out) const {
    T value{};
    auto status = detail::read_record(cursor, state_->expected, state_->infos,
                                      [&](std::size_t i) { return state_->fields[i].read(cursor, value); });
    if (status) out = std::move(value);
    return status;
  }

 private:
  struct State {
    std::string expected;
    std::vector<Field<T>> fields;
    std::vector<detail::FieldInfo> infos;  // views into `fields`' names
  };
  // Shared so that copies (readers nested in other readers) stay cheap and
  // the name views in `infos` stay valid.
  std::shared_ptr<const State> state_;
};

// ---- Reading a document -----------------------------------------------------

// The parsed form of one JSON text. Built by parse(); read through a Cursor.
class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  struct Token;
  const Token& token(std::size_t index) const;
  std::string_view text_of(const Token& token) const;

 private:
  friend std::expected<Document, std::string> parse(std::string_view text);
  struct Storage;
  std::unique_ptr<Storage> storage_;
};

// Checks that `text` is one JSON value with only white space around it and
// no byte-order mark in front.
std::expected<Document, std::string> parse(std::string_view text);

// Parses `text` and reads its one top-level value with `reader`.
template <class T, class R>
  requires std::is_invocable_r_v<Status, const R&, Cursor&, T&>
std::expected<T, std::string> read_as(std::string_view text, const R& reader) {
  auto document = parse(text);
  if (!document) return std::unexpected(std::move(document.error()));
  Cursor cursor(*document);
  T value{};
  if (auto status = reader(cursor, value); !status) return std::unexpected(std::move(status.error()));
  return value;
}

template <class T>
std::expected<T, std::string> read(std::string_view text, const Record<T>& record) {
  return read_as<T>(text, record);
}

template <class T>
std::expected<T, std::string> read(std::string_view text, const Reader<T>& reader) {
  return read_as<T>(text, reader);
}

}  // namespace tovani::json
