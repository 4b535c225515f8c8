// One studio per workspace: the start-up claim of the workspace lock, and
// the program itself refusing a second start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "studio_fixture.hpp"
#include "ui/window.hpp"

extern char** environ;

namespace tovani::app::testing {
namespace {

// What the program did: its exit status and standard error.
struct ProgramRun {
  bool ended = false;
  int status = 0;
  std::string err;
};

class WorkspaceClaimTest : public StudioTest {
 protected:
  std::string busy_line() const {
    return "tovani 已在运行（工作区 " + workspace_file().string() + "），请切换到已打开的窗口\n";
  }

  // Starts the program itself and reads its standard error up to its end,
  // which comes when it exits, running `meanwhile` between reads (this
  // process's Qt events). A program that went on to open its window is
  // stopped instead of waited for (it would run for ever).
  ProgramRun run_program(const std::function<void()>& meanwhile = {}) {
    ProgramRun run;
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    pid_t studio = 0;
    const char* argv[] = {TOVANI_STUDIO_PROGRAM, nullptr};
    const int spawned =
        ::posix_spawn(&studio, TOVANI_STUDIO_PROGRAM, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err_pipe[1]);
    if (spawned != 0) {
      ::close(err_pipe[0]);
      return run;
    }
    char buffer[4096];
    for (int polls = 0; polls < 3000 && !run.ended; ++polls) {
      if (meanwhile) meanwhile();
      pollfd ready{err_pipe[0], POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
      if (n > 0) run.err.append(buffer, static_cast<std::size_t>(n));
      run.ended = n == 0;
    }
    ::close(err_pipe[0]);
    if (!run.ended) ::kill(studio, SIGKILL);
    ::waitpid(studio, &run.status, 0);
    return run;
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
  EXPECT_EQ(second_err.str(), "") << "the start that found it held hands over, and says what it must itself";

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

// The program itself, started while a process that does not answer holds
// the workspace: it says so on standard error, in the studio's language,
// and exits with a failure before the toolkit starts (it would otherwise
// run until its window closes).
TEST_F(WorkspaceClaimTest, ProgramStartedASecondTimeWithoutAnAnswerExitsWithAMessage) {
  std::ostringstream ignored;
  const auto first = claim_workspace(ignored);
  ASSERT_TRUE(first && first->held());
  const ProgramRun run = run_program();
  ASSERT_TRUE(run.ended) << "the second studio kept running";
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_EQ(run.err, busy_line());
  EXPECT_FALSE(std::filesystem::exists(workspace_file()));
}

// A second start while the studio runs: the running studio's window comes
// forward (back from minimised, given the focus another window had), and
// the second start exits at once, quietly and successfully.
TEST_F(WorkspaceClaimTest, ASecondStartBringsTheRunningStudioForwardAndExitsQuietly) {
  fixtures::TempDir runtime("runtime");
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  fixtures::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().c_str());
  std::ostringstream ignored;
  const auto first = claim_workspace(ignored);
  ASSERT_TRUE(first && first->held());
  start();
  const std::unique_ptr<ui::InstanceListener> listener = listen_for_later_starts(app());
  ASSERT_NE(listener, nullptr);
  // Only this user may reach it.
  std::size_t sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator(runtime.path())) {
    ++sockets;
    EXPECT_TRUE(entry.is_socket());
    EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  EXPECT_EQ(sockets, 1u);

  auto* studio_window = dynamic_cast<QWindow*>(&app().windows().front()->platform_window());
  ASSERT_NE(studio_window, nullptr);
  QWindow other;
  other.setGeometry(0, 0, 200, 100);
  other.show();
  other.requestActivate();
  studio_window->setWindowStates(Qt::WindowMinimized);
  QCoreApplication::processEvents();
  ASSERT_NE(QGuiApplication::focusWindow(), studio_window);

  const ProgramRun run = run_program([] { QCoreApplication::processEvents(); });
  QCoreApplication::processEvents();
  ASSERT_TRUE(run.ended) << "the second studio kept running";
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(studio_window->windowStates() & Qt::WindowMinimized) << "back from minimised";
  EXPECT_EQ(QGuiApplication::focusWindow(), studio_window) << "given the focus";
  EXPECT_EQ(app().windows().size(), 1u);
}

}  // namespace
}  // namespace tovani::app::testing
