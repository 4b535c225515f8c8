/*
 * Owns a directory made with a unique name by `mkdtemp` under the system temporary directory, and
 * removes it with everything inside when destroyed. Copying is deleted, so there is one owner and
 * one removal.
 */
#pragma once
// A fresh folder under the temporary directory, removed with its contents.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tovani::fixtures {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovani-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    // Gives the owner full rights to the top folder first, so a test that locked it down does not
    // stop the removal; errors are swallowed so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

 private:
  std::filesystem::path path_;
};

}  // namespace tovani::fixtures
