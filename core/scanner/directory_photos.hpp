#pragma once
// The photos of one directory the walk listed: its files grouped by
// lower-cased stem (a RAW file with its rendered twin), each photo read
// through one descriptor per file, opened relative to the directory.
#include <string>
#include <vector>

#include "scanner/folder_walk.hpp"
#include "scanner/photo_record.hpp"

namespace tovani::scanner {

// Records of the directory's photos (in no particular order), labelled with
// `folder_label`. A file that cannot be opened as a regular file any more
// (deleted, or replaced by a FIFO or a link since the listing) counts as not
// listed: its group falls back to its next member, and a group left with
// none gives no photo.
std::vector<PhotoRecord> directory_photos(const ListedDirectory& directory, const std::string& folder_label);

}  // namespace tovani::scanner
