// One studio per workspace: the start-up claim of the workspace lock, and
// the program itself refusing a second start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "studio_fixture.hpp"

extern char** environ;

namespace tovani::app::testing {
namespace {

class WorkspaceClaimTest : public StudioTest {
 protected:
  std::string busy_line() const {
    return "tovani is already running with the workspace " + workspace_file().string() + "; this start exits\n";
  }
};

TEST_F(WorkspaceClaimTest, FirstStartHoldsTheLockOfTheFileTheStudioSaves) {
  std::ostringstream err;
  auto claimed = claim_workspace(err);
  ASSERT_TRUE(claimed);
  EXPECT_TRUE(claimed->held());
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(std::filesystem::exists(store::WorkspaceLock::lock_path(workspace_file())));

  // A second start, while the first holds it.
  std::ostringstream second_err;
  EXPECT_FALSE(claim_workspace(second_err));
  EXPECT_EQ(second_err.str(), busy_line());

  // The studio of the first start keeps its workspace beside the lock.
  start();
  act([](StudioApp& me, StudioApp::Cx& cx) { EXPECT_TRUE(me.save(cx)); });
  EXPECT_TRUE(saved_workspace());

  // Once the first studio is gone, the workspace is free again.
  claimed.reset();
  std::ostringstream third_err;
  EXPECT_TRUE(claim_workspace(third_err));
  EXPECT_EQ(third_err.str(), "");
}

TEST_F(WorkspaceClaimTest, ALockThatCannotBeTakenIsReportedAndTheStudioStillStarts) {
  // The data folder is a file: no lock and no save are possible there.
  fixtures::write_file(data_home(), "not a folder");
  std::ostringstream err;
  const auto claimed = claim_workspace(err);
  ASSERT_TRUE(claimed);
  EXPECT_FALSE(claimed->held());
  EXPECT_EQ(err.str(), "cannot lock the tovani workspace " + workspace_file().string() + ": Not a directory\n");
}

// The program itself, started while another studio holds the workspace:
// it says so on standard error and exits with a failure, before the toolkit
// starts (it would otherwise run until its window closes).
TEST_F(WorkspaceClaimTest, ProgramStartedASecondTimeExitsWithAMessage) {
  std::ostringstream ignored;
  const auto first = claim_workspace(ignored);
  ASSERT_TRUE(first && first->held());

  int err_pipe[2];
  ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  pid_t studio = 0;
  const char* argv[] = {TOVANI_STUDIO_PROGRAM, nullptr};
  const int spawned =
      ::posix_spawn(&studio, TOVANI_STUDIO_PROGRAM, &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);
  ASSERT_EQ(spawned, 0);

  // Standard error up to its end, which comes when the program exits. A
  // program that went on to open its window is stopped instead of waited
  // for (it would run for ever).
  std::string err;
  char buffer[4096];
  bool ended = false;
  for (int polls = 0; polls < 600 && !ended; ++polls) {
    pollfd ready{err_pipe[0], POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
    if (n > 0) err.append(buffer, static_cast<std::size_t>(n));
    ended = n == 0;
  }
  ::close(err_pipe[0]);
  if (!ended) ::kill(studio, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(studio, &status, 0), studio);
  ASSERT_TRUE(ended) << "the second studio kept running";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err, busy_line());
  EXPECT_FALSE(std::filesystem::exists(workspace_file()));
}

}  // namespace
}  // namespace tovani::app::testing
