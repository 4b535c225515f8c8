#pragma once
#include <span>
#include <string>
#include <string_view>

#include "model/error.hpp"
#include "model/workspace.hpp"

namespace tovani::model {

// The one rule for a gallery's link path. Returns the candidate trimmed of
// Unicode white space when it is non-empty, made only of a-z, 0-9 and "-",
// and not stored as the slug of another gallery (any gallery whose id is not
// `gallery_id`; the first in list order is named). Changes nothing.
Result<std::string> validate_slug(std::string_view candidate, std::string_view gallery_id,
                                  std::span<const Gallery> galleries);

}  // namespace tovani::model
