#include "app/published_content.hpp"

#include <string_view>

#include "util/text.hpp"

namespace tovani::app {

namespace {

// The site unlocks a private gallery with the hash of its trimmed passcode;
// a public one publishes none.
std::string_view published_passcode(const model::Gallery& g) {
  return g.visibility == model::Visibility::Private ? text::trim(g.passcode) : std::string_view();
}

}  // namespace

bool same_published_content(const model::Gallery& a, const model::Gallery& b) {
  // The bundle trims the texts it publishes.
  return text::trim(a.slug) == text::trim(b.slug) && text::trim(a.title) == text::trim(b.title) &&
         text::trim(a.description) == text::trim(b.description) && a.visibility == b.visibility &&
         published_passcode(a) == published_passcode(b) && a.expires == b.expires && a.items == b.items;
}

bool same_published_content(const model::SiteProfile& a, const model::SiteProfile& b) { return a == b; }

}  // namespace tovani::app
