#include "store/workspace_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "fixtures/bytes.hpp"
#include "fixtures/temp_dir.hpp"

extern char** environ;

namespace tovani::store {
namespace {

namespace fs = std::filesystem;

// Runs in a process of its own, started by the tests below: tries the lock
// of TOVANI_LOCK_FILE and checks the outcome named by TOVANI_LOCK_EXPECT
// ("taken" or "held elsewhere"). The exit status tells the parent.
TEST(WorkspaceLockOtherProcess, TriesTheLock) {
  const char* file = std::getenv("TOVANI_LOCK_FILE");
  const char* expect = std::getenv("TOVANI_LOCK_EXPECT");
  if (file == nullptr || expect == nullptr) GTEST_SKIP() << "runs only as the child of the lock tests";
  const auto lock = WorkspaceLock::acquire(file);
  if (std::string(expect) == "taken") {
    ASSERT_TRUE(lock) << lock.error().display();
    EXPECT_TRUE(lock->held());
  } else {
    ASSERT_FALSE(lock);
    EXPECT_TRUE(WorkspaceLock::held_elsewhere(lock.error()));
    EXPECT_EQ(lock.error().display(), "the workspace is in use by another process");
  }
}

// Whether another process (this test program, started anew) finds the
// lock as `expect` says.
bool other_process_finds(const fs::path& workspace_file, const char* expect) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setenv("TOVANI_LOCK_FILE", workspace_file.c_str(), 1);
    ::setenv("TOVANI_LOCK_EXPECT", expect, 1);
    const char* argv[] = {"test_store", "--gtest_filter=WorkspaceLockOtherProcess.*", nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(WorkspaceLock, SecondProcessIsRefusedWhileTheFirstHoldsTheLock) {
  fixtures::TempDir dir("lock");
  const fs::path workspace = dir / "new" / "folder" / "workspace.json";
  std::optional<WorkspaceLock> first;
  {
    auto taken = WorkspaceLock::acquire(workspace);
    ASSERT_TRUE(taken) << taken.error().display();
    first = std::move(*taken);
  }
  EXPECT_TRUE(first->held());
  // The lock file sits beside the workspace file, whose folder now exists;
  // the workspace file itself is not created.
  EXPECT_TRUE(fs::is_regular_file(dir / "new" / "folder" / "workspace.json.lock"));
  EXPECT_FALSE(fs::exists(workspace));

  EXPECT_TRUE(other_process_finds(workspace, "held elsewhere"));
  first.reset();
  EXPECT_TRUE(other_process_finds(workspace, "taken"));
  // The file is left in place and serves the next holder the same way.
  EXPECT_TRUE(fs::exists(WorkspaceLock::lock_path(workspace)));
  EXPECT_TRUE(WorkspaceLock::acquire(workspace));
}

TEST(WorkspaceLock, ProgramsStartedByTheHolderDoNotKeepTheLock) {
  fixtures::TempDir dir("lock");
  const fs::path workspace = dir / "workspace.json";
  auto lock = WorkspaceLock::acquire(workspace);
  ASSERT_TRUE(lock) << lock.error().display();

  // A program that outlives the lock, as a browser opened by the studio
  // would: it inherits every descriptor that is not close-on-exec.
  pid_t sleeper = 0;
  const char* argv[] = {"sleep", "60", nullptr};
  ASSERT_EQ(::posix_spawnp(&sleeper, "sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  *lock = WorkspaceLock{};
  EXPECT_TRUE(other_process_finds(workspace, "taken"));
  ::kill(sleeper, SIGTERM);
  ::waitpid(sleeper, nullptr, 0);
}

TEST(WorkspaceLock, OtherFailuresAreNotMistakenForAnotherStudio) {
  fixtures::TempDir dir("lock");
  fixtures::write_file(dir / "plain", "a file, not a folder");
  fixtures::write_file(dir / "victim", "not a lock file");
  fs::create_symlink(dir / "victim", dir / "linked.json.lock");
  for (const fs::path& workspace : {dir / "plain" / "workspace.json", dir / "linked.json"}) {
    const auto lock = WorkspaceLock::acquire(workspace);
    ASSERT_FALSE(lock) << workspace;
    EXPECT_TRUE(lock.error().is<CoreError::Io>()) << workspace;
    EXPECT_FALSE(WorkspaceLock::held_elsewhere(lock.error())) << workspace << ": " << lock.error().display();
  }
  EXPECT_EQ(fixtures::read_file(dir / "victim"), "not a lock file");
}

TEST(WorkspaceLock, BareFileNameIsLockedInTheWorkingDirectory) {
  fixtures::TempDir dir("lock");
  const auto old_cwd = fs::current_path();
  fs::current_path(dir.path());
  const auto lock = WorkspaceLock::acquire(".kestrova-workspace.json");
  fs::current_path(old_cwd);
  ASSERT_TRUE(lock) << lock.error().display();
  EXPECT_TRUE(fs::exists(dir / ".kestrova-workspace.json.lock"));
  EXPECT_TRUE(other_process_finds(dir / ".kestrova-workspace.json", "held elsewhere"));
}

}  // namespace
}  // namespace tovani::store
