#pragma once
// Reading a file whole and writing a buffer whole, with the retries of
// interrupted and short transfers that plain read and write leave to us.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace tovani {

// The whole content of `path`, opened as open_for_reading does (so a FIFO
// in the file's place reads as empty instead of hanging).
//
// A file holding more than `max_bytes` fails with std::errc::file_too_large:
// a regular file by its size, before anything is read; a device or a file
// growing meanwhile (a link to /dev/zero, say) after at most max_bytes + 1
// bytes have been read.
std::expected<std::string, std::error_code> read_whole_file(
    const std::filesystem::path& path, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Writes all of `bytes` to `fd`. False on failure, with errno saying why.
bool write_all(int fd, std::string_view bytes);

}  // namespace tovani
