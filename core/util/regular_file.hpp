#pragma once
// Opening the files the library reads but does not own (photos, sources):
// read-only, close-on-exec, without blocking, and regular files only, so a
// FIFO or device put in a photo's place neither hangs a reader nor gets
// read. The descriptor and its fstat are taken together, so what is read
// is the file that was measured.
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <system_error>

#include "util/unique_fd.hpp"

namespace tovani {

// True when the path holds a NUL byte. Every system call takes a NUL for the
// end of a path, so such a path would name another file (its part before
// the NUL, possibly "/"); the library refuses it instead.
bool has_nul_byte(const std::filesystem::path& path);

// The error of opening something that is not a regular file ("not a
// regular file").
std::error_code not_a_regular_file();

struct RegularFile {
  UniqueFd fd;
  struct stat info {};
};

enum class FinalLink { follow, refuse };

// Opens `name` relative to the open directory `directory` (AT_FDCWD for the
// working directory; an absolute name ignores it). With FinalLink::refuse a
// link in the last component is not followed (ELOOP). Fails with the
// open's own error, EINVAL for a name holding a NUL byte, or
// not_a_regular_file(). Interrupted opens are retried.
std::expected<RegularFile, std::error_code> open_regular_file(int directory, const std::filesystem::path& name,
                                                              FinalLink final_link);

// The same for a path, following links.
std::expected<RegularFile, std::error_code> open_regular_file(const std::filesystem::path& path);

}  // namespace tovani
