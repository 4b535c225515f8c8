#pragma once
// Turns the user's photo folders into the photo library. Blocking, keeps no
// state between calls and writes nothing; run from background tasks.
#include <sys/stat.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "model/error.hpp"
#include "scanner/photo_record.hpp"

namespace tovani::scanner {

// Every photo of every folder, each id once (the earliest listed folder
// wins), in the photo order. Folders that cannot be scanned add nothing.
std::vector<PhotoRecord> scan_folders(std::span<const std::filesystem::path> folders);

// The photos of one folder tree (or of one photo file), in the photo order.
// A missing or unreadable folder gives an empty list; unreadable entries
// inside are skipped. A path holding a NUL byte names no folder the system
// can be asked about: an I/O error.
Result<std::vector<PhotoRecord>> scan_folder(const std::filesystem::path& folder);

// The file's modification time in UTC as "YYYY-MM-DD hh:mm:ss";
// "1970-01-01 00:00:00" when unreadable or before 1970.
std::string file_time_taken_at(const std::filesystem::path& file);
// The same from the metadata of a file already open.
std::string file_time_taken_at(const struct stat& info);

// The text of a time as file_time_taken_at shows it.
std::string format_utc_seconds(std::int64_t seconds_since_epoch);

// The stable photo id of a file group: directory and lower-cased stem.
std::string photo_id(const std::filesystem::path& directory, std::string_view lower_stem);

}  // namespace tovani::scanner
