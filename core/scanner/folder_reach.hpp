#pragma once
// Whether a scan can look into a folder at all. A folder that cannot be
// examined adds no photos to a scan, exactly like an empty one; callers that
// must tell the two apart (an unplugged drive is not an emptied folder) ask
// here.
#include <filesystem>

namespace tovani::scanner {

// True when the metadata of `folder` can be read (following a link) and it
// is a regular file (a single photo given as a folder) or a directory that
// opens for listing.
bool folder_reachable(const std::filesystem::path& folder);

}  // namespace tovani::scanner
