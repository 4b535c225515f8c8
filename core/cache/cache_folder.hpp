#pragma once
// The folder the previews live in, and the rule for what may be in it.
//
// Eviction and clearing delete files there, and whatever is there is shown
// in the studio and published. So the folder must be the user's own: a real
// directory (never a link, which could lead into a photo folder), owned by
// the user and writable by no one else (or another local user could plant
// "previews" in it). Only files named in the cache's own key form are
// previews; anything else in the folder is left alone and not counted.
#include <filesystem>
#include <string_view>

#include "model/error.hpp"
#include "util/unique_fd.hpp"

namespace tovani::cache {

// True for the names the cache gives its previews: 32 lower-case
// hexadecimal digits and ".jpg". Every listing, eviction and clearing goes
// by this: a photo named "IMG_0001.jpg" that lands in the folder is not a
// preview and is never deleted.
bool is_preview_file_name(std::string_view name);

// Opens the existing cache folder `dir` (read-only, as a directory, not
// through a link) after checking that it is the user's own: owned by this
// user and not writable by group or others. Anything else is refused with
// an I/O error that says why (its code ENOENT for a missing folder).
Result<UniqueFd> open_cache_folder(const std::filesystem::path& dir);

// Creates `dir` when missing (its parents as usual, the folder itself with
// mode 0700) and checks it as open_cache_folder does. A folder of the user's
// own that others can read (made by an older version) is made private.
Result<void> make_cache_folder(const std::filesystem::path& dir);

// The per-user folder "kestrova-previews-<uid>" in `temp_dir`, for when the
// user has no cache directory. The shared temporary directory is where
// another user could plant a folder first: make_cache_folder then refuses
// it, since it is not this user's.
std::filesystem::path private_temp_cache_dir(const std::filesystem::path& temp_dir);

}  // namespace tovani::cache
