#pragma once
// Reading a file whole and writing a buffer whole, with the retries of
// interrupted and short transfers that plain read and write leave to us.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tovani {

// The whole content of `path`, opened as open_for_reading does (so a FIFO
// in the file's place reads as empty instead of hanging).
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// Writes all of `bytes` to `fd`. False on failure, with errno saying why.
bool write_all(int fd, std::string_view bytes);

}  // namespace tovani
