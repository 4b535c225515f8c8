#pragma once
// The per-user directories of the XDG base directory rules, which stand in
// for the application-support and caches folders of other platforms.
#include <filesystem>
#include <optional>

namespace tovani::user_dirs {

// $XDG_DATA_HOME when it is set to an absolute path, else ~/.local/share;
// nullopt when there is no home directory either.
std::optional<std::filesystem::path> data_local_dir();

// $XDG_CACHE_HOME when it is set to an absolute path, else ~/.cache;
// nullopt when there is no home directory either.
std::optional<std::filesystem::path> cache_dir();

// $HOME when set to an absolute path, else the home directory of the
// user's password entry; nullopt when neither names one.
std::optional<std::filesystem::path> home_dir();

}  // namespace tovani::user_dirs
