/*
 * Tests that `write_workspace_state` prints a workspace as JSON with a fixed key order, two-space
 * indents and escaped strings. They also test that `read_workspace_state` accepts either an object
 * or a positional array, fills in defaults for keys it lacks, and rejects malformed or
 * out-of-range input with a `CoreError::Json`. A seeded generator checks that writing, reading
 * back and writing again reproduces both the state and the exact text.
 */
#include "model/workspace_json.hpp"

#include <gtest/gtest.h>

#include <random>

namespace tovani::model {
namespace {

// The exact text for a default `WorkspaceState`. Empty lists print inline as `[]` and an absent
// active gallery prints as `null`. The cache cap defaults to 20, and the last line has no closing
// newline.
const char* const kDefaultFile =
    "{\n"
    "  \"schema_version\": 1,\n"
    "  \"folders\": [],\n"
    "  \"galleries\": [],\n"
    "  \"open_tab_ids\": [],\n"
    "  \"active_gallery_id\": null,\n"
    "  \"site_profile\": {\n"
    "    \"name\": \"\",\n"
    "    \"bio\": \"\",\n"
    "    \"link\": \"\"\n"
    "  },\n"
    "  \"site_profile_dirty\": false,\n"
    "  \"worker_domain\": \"\",\n"
    "  \"custom_domain\": \"\",\n"
    "  \"use_custom_domain\": false,\n"
    "  \"cf_account_id\": \"\",\n"
    "  \"signing_secret\": \"\",\n"
    "  \"cache_cap_gb\": 20\n"
    "}";

TEST(WorkspaceWrite, DefaultWorkspaceIsTheNineteenLineFile) {
  const auto text = write_workspace_state(WorkspaceState{});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, kDefaultFile);
  // Nineteen lines joined by newlines give 18 newline characters, since the final brace has none
  // after it.
  EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 18);
}

TEST(WorkspaceWrite, GalleriesListsAndEscapes) {
  WorkspaceState state;
  state.folders = {"/photos/巴黎", "/a \"b\""};
  Gallery g;
  g.id = "g1";
  g.slug = "paris";
  g.title = "say \"hi\"\\\tthere / 中文";
  // The explicit length of 7 keeps exactly "bell", the two control bytes and the newline.
  g.description = std::string("bell\x07\x1f\n", 7);
  g.visibility = Visibility::Private;
  g.passcode = "pass";
  g.expires = Expiry::ThirtyDays;
  g.published = true;
  g.published_at = "已发布 · 2026-12-13";
  // The largest `uint64_t` must come out digit for digit, not rounded through a floating-point
  // type.
  g.expires_at_epoch = 18446744073709551615u;
  g.dirty = true;
  g.items = {"0123456789abcdef", "fedcba9876543210"};
  state.galleries = {g};
  state.open_tab_ids = {"g1"};
  state.active_gallery_id = "g1";
  state.site_profile = {"名", "bio", "https://x.example/"};
  state.site_profile_dirty = true;
  state.worker_domain = "kva.example.workers.dev";
  state.use_custom_domain = true;
  // The largest `uint32_t`; it is written as is, with no check against a known schema.
  state.schema_version = 4294967295u;
  // A zero cap is written as 0; it is not replaced with the default of 20.
  state.cache_cap_gb = 0;
  const auto text = write_workspace_state(state);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n"
            "  \"schema_version\": 4294967295,\n"
            "  \"folders\": [\n"
            "    \"/photos/巴黎\",\n"
            "    \"/a \\\"b\\\"\"\n"
            "  ],\n"
            "  \"galleries\": [\n"
            "    {\n"
            "      \"id\": \"g1\",\n"
            "      \"slug\": \"paris\",\n"
            "      \"title\": \"say \\\"hi\\\"\\\\\\tthere / 中文\",\n"
            "      \"description\": \"bell\\u0007\\u001f\\n\",\n"
            "      \"visibility\": \"private\",\n"
            "      \"passcode\": \"pass\",\n"
            "      \"expires\": \"30d\",\n"
            "      \"published\": true,\n"
            "      \"published_at\": \"已发布 · 2026-12-13\",\n"
            "      \"expires_at_epoch\": 18446744073709551615,\n"
            "      \"dirty\": true,\n"
            "      \"items\": [\n"
            "        \"0123456789abcdef\",\n"
            "        \"fedcba9876543210\"\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"open_tab_ids\": [\n"
            "    \"g1\"\n"
            "  ],\n"
            "  \"active_gallery_id\": \"g1\",\n"
            "  \"site_profile\": {\n"
            "    \"name\": \"名\",\n"
            "    \"bio\": \"bio\",\n"
            "    \"link\": \"https://x.example/\"\n"
            "  },\n"
            "  \"site_profile_dirty\": true,\n"
            "  \"worker_domain\": \"kva.example.workers.dev\",\n"
            "  \"custom_domain\": \"\",\n"
            "  \"use_custom_domain\": true,\n"
            "  \"cf_account_id\": \"\",\n"
            "  \"signing_secret\": \"\",\n"
            "  \"cache_cap_gb\": 0\n"
            "}");
}

// One bad path fails the whole write with a JSON error; no partial text is returned.
TEST(WorkspaceWrite, FolderPathThatIsNotUtf8FailsTheWholeWrite) {
  WorkspaceState state;
  state.folders = {"/ok", std::string("/bad\xFF")};
  const auto text = write_workspace_state(state);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().is<CoreError::Json>());
  EXPECT_EQ(text.error().display(), "path contains invalid UTF-8 characters");
}

// A gallery object with every required key, for the cases below.
std::string gallery_json(const std::string& extra = "", const std::string& without = "") {
  // No optional gallery key appears here, so readers of this object see their defaults.
  const std::pair<const char*, const char*> members[] = {
      {"id", "\"g\""},       {"slug", "\"s\""},      {"title", "\"t\""},     {"description", "\"d\""},
      {"visibility", "\"public\""}, {"passcode", "\"\""}, {"published", "false"}, {"items", "[]"},
  };
  std::string out = "{";
  for (const auto& [key, value] : members) {
    if (without == key) continue;
    // `out` starts as "{" (size 1), so a comma goes before every member except the first kept one.
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(key) + "\":" + value;
  }
  if (!extra.empty()) out += "," + extra;
  return out + "}";
}

// Wraps one gallery in a top-level object whose only key is `galleries`.
std::string with_gallery(const std::string& gallery) { return "{\"galleries\":[" + gallery + "]}"; }

TEST(WorkspaceRead, EmptyObjectIsTheDefaultWorkspace) {
  // Surrounding blank lines, spaces and CRLF are accepted; an empty object reads as the default
  // state.
  const auto state = read_workspace_state("\n\n  {}  \r\n\n");
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, WorkspaceState{});
  EXPECT_EQ(state->schema_version, 1u);
  EXPECT_EQ(state->cache_cap_gb, 20u);
}

// Omitted `expires`, `dirty`, `published_at` and `expires_at_epoch` read as Never, false, nullopt
// and nullopt.
TEST(WorkspaceRead, GalleryDefaultsForOptionalKeys) {
  const auto state = read_workspace_state(with_gallery(gallery_json()));
  ASSERT_TRUE(state) << state.error().display();
  ASSERT_EQ(state->galleries.size(), 1u);
  const auto& g = state->galleries[0];
  EXPECT_EQ(g.expires, Expiry::Never);
  EXPECT_FALSE(g.dirty);
  EXPECT_EQ(g.published_at, std::nullopt);
  EXPECT_EQ(g.expires_at_epoch, std::nullopt);
}

// An explicit null reads as absent, and the writer turns absent back into `null` rather than
// dropping the key.
TEST(WorkspaceRead, NullOptionalsReadAsAbsentAndWriteBackAsNull) {
  const auto state = read_workspace_state(
      "{\"active_gallery_id\":null,\"galleries\":[" + gallery_json("\"expires_at_epoch\":null,\"published_at\":null") + "]}");
  ASSERT_TRUE(state) << state.error().display();
  EXPECT_EQ(state->active_gallery_id, std::nullopt);
  EXPECT_EQ(state->galleries.at(0).expires_at_epoch, std::nullopt);
  const auto text = write_workspace_state(*state);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("      \"expires_at_epoch\": null,\n"), std::string::npos);
}

// Visibility and expiry accept either a lowercase string or a one-key object whose value is null.
// The fail cases reject capitals and non-null values.
TEST(WorkspaceRead, VisibilityAndExpiryForms) {
  struct Case {
    std::string members;
    Visibility visibility;
    Expiry expiry;
  };
  const Case cases[] = {
      {"\"visibility\":\"private\"", Visibility::Private, Expiry::Never},
      {"\"visibility\":{\"private\":null},\"expires\":\"7d\"", Visibility::Private, Expiry::SevenDays},
      {"\"visibility\":\"unlisted\",\"expires\":{\"30d\":null}", Visibility::Unlisted, Expiry::ThirtyDays},
  };
  for (const auto& c : cases) {
    // Built inline rather than with `gallery_json`, because that helper always includes
    // `"visibility":"public"`.
    const auto text = "{\"galleries\":[{\"id\":\"g\",\"slug\":\"s\",\"title\":\"t\",\"description\":\"d\",\"passcode\":\"\","
                      "\"published\":true,\"items\":[]," + c.members + "}]}";
    const auto state = read_workspace_state(text);
    ASSERT_TRUE(state) << text << ": " << state.error().display();
    EXPECT_EQ(state->galleries.at(0).visibility, c.visibility) << text;
    EXPECT_EQ(state->galleries.at(0).expires, c.expiry) << text;
  }
}

// No supported-version check: 7 is kept and written back unchanged.
TEST(WorkspaceRead, SchemaVersionIsKeptAsRead) {
  const auto state = read_workspace_state("{\"schema_version\":7}");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->schema_version, 7u);
  EXPECT_NE(write_workspace_state(*state)->find("\"schema_version\": 7,"), std::string::npos);
}

// Unknown keys, at the top level and inside a gallery, are accepted on read but not stored.
TEST(WorkspaceRead, UnknownKeysAreDroppedByTheNextWrite) {
  const auto state = read_workspace_state("{\"later\":{\"x\":[1]},\"galleries\":[" + gallery_json("\"zzz\":1") + "]}");
  ASSERT_TRUE(state) << state.error().display();
  const auto text = write_workspace_state(*state);
  EXPECT_EQ(text->find("later"), std::string::npos);
  EXPECT_EQ(text->find("zzz"), std::string::npos);
}

// Array elements follow the object's key order. A short top-level array leaves the trailing fields
// at their defaults, e.g. six elements leave `cache_cap_gb` at 20. A gallery array must reach
// through `items`, its twelfth element.
TEST(WorkspaceRead, ArrayFormOfRecords) {
  const auto state = read_workspace_state(
      R"([7, ["/p"], [["g","s","t","d","unlisted","c","never",false,null,null,false,[]]], [], "g", ["n","b","l"]])");
  ASSERT_TRUE(state) << state.error().display();
  EXPECT_EQ(state->schema_version, 7u);
  EXPECT_EQ(state->folders, std::vector<std::filesystem::path>{"/p"});
  EXPECT_EQ(state->active_gallery_id, "g");
  EXPECT_EQ(state->site_profile, (SiteProfile{"n", "b", "l"}));
  EXPECT_EQ(state->cache_cap_gb, 20u);
  // The gallery lacks `published` and `items`.
  ASSERT_FALSE(read_workspace_state(R"([1, [], [["g","s","t","d","public","",  "never"]]])"));
  const auto gallery = read_workspace_state(R"([1, [], [["g","s","t","d","public","","7d",true,null,5,true,["a"]]]])");
  ASSERT_TRUE(gallery) << gallery.error().display();
  EXPECT_EQ(gallery->galleries.at(0).expires_at_epoch, 5u);
  EXPECT_EQ(gallery->galleries.at(0).items, std::vector<std::string>{"a"});
}

// `name` becomes the instantiated test's name suffix, so it sticks to letters, digits and
// underscores.
struct FailCase {
  const char* name;
  std::string text;
};

class WorkspaceReadFails : public ::testing::TestWithParam<FailCase> {};

// Each input must fail with the JSON error kind and a non-empty message.
TEST_P(WorkspaceReadFails, WithAJsonError) {
  const auto state = read_workspace_state(GetParam().text);
  ASSERT_FALSE(state) << GetParam().text;
  EXPECT_TRUE(state.error().is<CoreError::Json>());
  EXPECT_FALSE(state.error().display().empty());
}

// Number cases: 2^64 (18446744073709551616) and 2^32 (4294967296) are each one past their field's
// maximum. Fractions, exponents, minus signs and `-0` are refused even when the value would fit.
// Cases built with `.insert(1, ...)` first drop a key, then re-add it right after the opening
// brace with the bad value. `array_form_too_long` has 14 elements against the object form's 13
// keys.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceReadFails,
    ::testing::Values(
        FailCase{"empty", ""}, FailCase{"open_bracket", "["}, FailCase{"top_level_string", "\"x\""},
        FailCase{"top_level_null", "null"},
        FailCase{"gallery_without_items", with_gallery(gallery_json("", "items"))},
        FailCase{"gallery_without_published", with_gallery(gallery_json("", "published"))},
        FailCase{"gallery_without_id", with_gallery(gallery_json("", "id"))},
        FailCase{"worker_domain_null", "{\"worker_domain\":null}"},
        FailCase{"site_profile_null", "{\"site_profile\":null}"},
        FailCase{"site_profile_without_link", "{\"site_profile\":{\"name\":\"\",\"bio\":\"\"}}"},
        FailCase{"gallery_passcode_null", with_gallery(gallery_json("", "passcode").insert(1, "\"passcode\":null,"))},
        FailCase{"expires_at_epoch_negative", with_gallery(gallery_json("\"expires_at_epoch\":-1"))},
        FailCase{"expires_at_epoch_minus_zero", with_gallery(gallery_json("\"expires_at_epoch\":-0"))},
        FailCase{"cache_cap_fraction", "{\"cache_cap_gb\":20.0}"},
        FailCase{"cache_cap_exponent", "{\"cache_cap_gb\":2e1}"},
        FailCase{"cache_cap_overflow", "{\"cache_cap_gb\":18446744073709551616}"},
        FailCase{"schema_version_overflow", "{\"schema_version\":4294967296}"},
        FailCase{"visibility_capital", with_gallery(gallery_json("", "visibility").insert(1, "\"visibility\":\"Private\","))},
        FailCase{"visibility_object_with_value",
                 with_gallery(gallery_json("", "visibility").insert(1, "\"visibility\":{\"private\":true},"))},
        FailCase{"expires_unknown", with_gallery(gallery_json("\"expires\":\"1d\""))},
        FailCase{"duplicate_top_level_key", "{\"cache_cap_gb\":1,\"cache_cap_gb\":1}"},
        FailCase{"duplicate_gallery_key", with_gallery(gallery_json("\"title\":\"again\""))},
        FailCase{"trailing_text", "{} x"}, FailCase{"trailing_brace", "{}}"},
        FailCase{"bom", "\xEF\xBB\xBF{}"},
        FailCase{"folder_not_text", "{\"folders\":[1]}"},
        FailCase{"items_element_null", with_gallery(gallery_json("", "items").insert(1, "\"items\":[null],"))},
        FailCase{"flag_as_number", "{\"use_custom_domain\":0}"},
        FailCase{"array_form_too_long", "[1,[],[],[],null,[\"n\",\"b\",\"l\"],false,\"\",\"\",false,\"\",\"\",20,0]"},
        FailCase{"site_profile_array_too_long", "{\"site_profile\":[\"n\",\"b\",\"l\",\"x\"]}"}),
    [](const ::testing::TestParamInfo<FailCase>& param_info) { return std::string(param_info.param.name); });

// ---- Round trip of random workspaces ----------------------------------------

class RandomWorkspace {
 public:
  // A fixed seed makes every run generate the same workspaces on the same standard library, so a
  // failure repeats.
  explicit RandomWorkspace(std::uint32_t seed) : rng_(seed) {}

  // Each list gets 0 to 3 entries and each optional is set half the time. Every field is filled,
  // so a field the writer or reader skips breaks equality.
  WorkspaceState make() {
    WorkspaceState s;
    s.schema_version = pick<std::uint32_t>();
    for (int i = count(); i > 0; --i) s.folders.emplace_back("/" + text());
    for (int i = count(); i > 0; --i) s.galleries.push_back(gallery());
    for (int i = count(); i > 0; --i) s.open_tab_ids.push_back(text());
    if (coin()) s.active_gallery_id = text();
    s.site_profile = {text(), text(), text()};
    s.site_profile_dirty = coin();
    s.worker_domain = text();
    s.custom_domain = text();
    s.use_custom_domain = coin();
    s.cf_account_id = text();
    s.signing_secret = text();
    s.cache_cap_gb = pick<std::uint64_t>();
    return s;
  }

 private:
  Gallery gallery() {
    Gallery g;
    g.id = text();
    g.slug = text();
    g.title = text();
    g.description = text();
    // Casts a value from 0 to 2 to the enum. This relies on those underlying values naming its
    // enumerators.
    g.visibility = static_cast<Visibility>(std::uniform_int_distribution<int>(0, 2)(rng_));
    g.passcode = text();
    g.expires = static_cast<Expiry>(std::uniform_int_distribution<int>(0, 2)(rng_));
    g.published = coin();
    if (coin()) g.published_at = text();
    if (coin()) g.expires_at_epoch = pick<std::uint64_t>();
    g.dirty = coin();
    for (int i = count(); i > 0; --i) g.items.push_back(text());
    return g;
  }
  // Joins 0 to 8 pieces, so the empty string occurs too. The pieces mix characters that need
  // escaping with JSON-looking tokens and multibyte characters. Each piece is whole, so the result
  // stays valid UTF-8 and the write is never refused as in the invalid-path case.
  std::string text() {
    static const char* const pieces[] = {"a", "Z", "0", " ", "\"", "\\", "/", "\t", "\n", "\x01", "\x1f", "\x7f",
                                         "中", "文", "\xF0\x9F\x98\x80", "\xC3\xA9", "-", "null", "{", "]"};
    std::string out;
    for (int i = std::uniform_int_distribution<int>(0, 8)(rng_); i > 0; --i) {
      out += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng_)];
    }
    return out;
  }
  // Returns 0 a quarter of the time, the type's maximum a quarter of the time, and a uniform value
  // over the full range otherwise.
  template <class I>
  I pick() {
    // Edges of the range come up often; they are where faults hide.
    switch (std::uniform_int_distribution<int>(0, 3)(rng_)) {
      case 0: return 0;
      case 1: return std::numeric_limits<I>::max();
      default: return std::uniform_int_distribution<I>()(rng_);
    }
  }
  // Uniform from 0 to 3 inclusive.
  int count() { return std::uniform_int_distribution<int>(0, 3)(rng_); }
  bool coin() { return std::uniform_int_distribution<int>(0, 1)(rng_) == 1; }

  // All draws come from this one engine in call order, so reordering the calls in `make` or
  // `gallery` changes every generated state for a seed.
  std::mt19937 rng_;
};

// 500 states are checked; the asserts stop at the first failing state and print its text.
TEST(WorkspaceRoundTrip, RandomWorkspacesReadBackEqual) {
  RandomWorkspace random(2026);
  for (int i = 0; i < 500; ++i) {
    const auto state = random.make();
    const auto text = write_workspace_state(state);
    ASSERT_TRUE(text);
    const auto back = read_workspace_state(*text);
    ASSERT_TRUE(back) << *text << "\n" << back.error().display();
    ASSERT_EQ(*back, state) << *text;
    // Writing the read-back state must give byte-identical text, so output depends only on the
    // state.
    ASSERT_EQ(write_workspace_state(*back), *text);
  }
}

}  // namespace
}  // namespace tovani::model
