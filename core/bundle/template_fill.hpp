#pragma once
#include <span>
#include <string>
#include <string_view>

namespace tovani::bundle {

struct Substitution {
  std::string_view placeholder;
  std::string_view value;
};

// Replaces every occurrence of each placeholder in one left-to-right pass.
// Inserted values are never scanned again, so a value that happens to contain
// a placeholder name (a gallery titled like one) stays as it is. Placeholders
// must be non-empty and none may be a prefix of another.
std::string fill_template(std::string_view templ, std::span<const Substitution> substitutions);

}  // namespace tovani::bundle
