#include "store/workspace_store.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <set>

#include "fixtures/bytes.hpp"
#include "fixtures/process_io.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "model/workspace_json.hpp"
#include "util/unique_fd.hpp"

namespace tovani::store {
namespace {

namespace fs = std::filesystem;

using fixtures::read_file;
using fixtures::write_file;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

model::WorkspaceState sample_workspace() {
  model::WorkspaceState state;
  state.folders = {"/photos/巴黎"};
  model::Gallery g;
  g.id = "g1";
  g.slug = "paris";
  g.title = "巴黎";
  g.items = {"0123456789abcdef"};
  state.galleries = {g};
  state.cache_cap_gb = 5;
  return state;
}

// A fresh folder under the temporary directory, removed afterwards.
class StoreTest : public ::testing::Test {
 protected:
  fixtures::TempDir scratch_{"store"};
  const fs::path dir_ = scratch_.path();
};

// The names of files created in a folder, as the kernel reports them: the
// only way to see a temporary name that exists for a moment.
class CreatedFiles {
 public:
  explicit CreatedFiles(const fs::path& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_.get(), dir.c_str(), IN_CREATE);
  }
  std::vector<std::string> take() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) names.emplace_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  UniqueFd fd_;
};

std::string temp_name(std::uint64_t number) {
  return ".workspace-" + std::to_string(::getpid()) + "-" + std::to_string(number) + ".tmp";
}

// Parses the counter value out of a temporary name of this process.
std::uint64_t counter_of(const std::string& name) {
  const std::string prefix = ".workspace-" + std::to_string(::getpid()) + "-";
  EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
  EXPECT_TRUE(name.ends_with(".tmp")) << name;
  return std::stoull(name.substr(prefix.size(), name.size() - prefix.size() - 4));
}

// ---- default_path -----------------------------------------------------------

using fixtures::ScopedEnv;

TEST(WorkspaceStoreDefaultPath, FollowsTheXdgDataHome) {
  {
    ScopedEnv data("XDG_DATA_HOME", "/x/data");
    EXPECT_EQ(WorkspaceStore::default_path().value(), fs::path("/x/data/kestrova/workspace.json"));
  }
  for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/data"}) {
    ScopedEnv data("XDG_DATA_HOME", unusable);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(WorkspaceStore::default_path().value(), fs::path("/home/someone/.local/share/kestrova/workspace.json"));
  }
}

// A relative HOME is no home: like an unset one, it gives way to the home
// folder of the user's password entry.
TEST(WorkspaceStoreDefaultPath, RelativeHomeCountsAsUnset) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  for (const char* home : {static_cast<const char*>(nullptr), "relative/home", "."}) {
    ScopedEnv scoped("HOME", home);
    EXPECT_EQ(WorkspaceStore::default_path().value(),
              fs::path(entry->pw_dir) / ".local/share/kestrova/workspace.json");
  }
}

// ---- load_or_default --------------------------------------------------------

TEST_F(StoreTest, LoadingAMissingFileGivesTheDefaultAndCreatesNothing) {
  WorkspaceStore store(dir_ / "a" / "workspace.json");
  EXPECT_EQ(store.load_or_default().value(), model::WorkspaceState{});
  EXPECT_TRUE(names_in(dir_).empty());
}

TEST_F(StoreTest, LoadingFailsForFilesThatDoNotHoldAWorkspace) {
  struct Case {
    const char* name;
    std::string content;
    bool io;  // else a JSON error
  };
  const Case cases[] = {{"empty", "", false}, {"bracket", "[", false}, {"bom", "\xEF\xBB\xBF{}", false},
                        {"folder", "", true}};
  for (const auto& c : cases) {
    const auto path = dir_ / c.name;
    c.io ? (void)fs::create_directory(path) : write_file(path, c.content);
    WorkspaceStore store(path);
    const auto state = store.load_or_default();
    ASSERT_FALSE(state) << c.name;
    EXPECT_EQ(state.error().is<CoreError::Io>(), c.io) << c.name << ": " << state.error().display();
    EXPECT_EQ(state.error().is<CoreError::Json>(), !c.io) << c.name;
  }
}

// ---- save -------------------------------------------------------------------

TEST_F(StoreTest, SaveCreatesFoldersAndWritesTheTextWithoutFinalNewline) {
  const auto path = dir_ / "deep" / "er" / "workspace.json";
  WorkspaceStore store(path);
  ASSERT_TRUE(store.save(sample_workspace()));
  const auto text = read_file(path);
  EXPECT_EQ(text, model::write_workspace_state(sample_workspace()).value());
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{"workspace.json"});
  EXPECT_EQ(store.load_or_default().value(), sample_workspace());

  // A second save replaces the file whole.
  ASSERT_TRUE(store.save(model::WorkspaceState{}));
  EXPECT_EQ(store.load_or_default().value(), model::WorkspaceState{});
  EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{"workspace.json"});
}

TEST_F(StoreTest, BareFileNameIsSavedInTheWorkingDirectory) {
  const auto old_cwd = fs::current_path();
  fs::current_path(dir_);
  CreatedFiles created(dir_);
  WorkspaceStore store(".kestrova-workspace.json");
  const auto saved = store.save(sample_workspace());
  fs::current_path(old_cwd);
  ASSERT_TRUE(saved) << saved.error().display();
  const auto names = created.take();
  ASSERT_EQ(names.size(), 1u);
  counter_of(names[0]);
  EXPECT_EQ(names_in(dir_), std::set<std::string>{".kestrova-workspace.json"});
  EXPECT_EQ(read_file(dir_ / ".kestrova-workspace.json"), model::write_workspace_state(sample_workspace()).value());
}

TEST_F(StoreTest, FailedSavesLeaveTheOldFileAndNoTemporaryFile) {
  // Parent of the workspace file is a file.
  write_file(dir_ / "plain", "not a folder");
  {
    WorkspaceStore store(dir_ / "plain" / "workspace.json");
    const auto saved = store.save(sample_workspace());
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is<CoreError::Io>());
    EXPECT_EQ(read_file(dir_ / "plain"), "not a folder");
  }
  // The workspace path is a folder: the rename fails.
  fs::create_directory(dir_ / "taken");
  write_file(dir_ / "taken" / "inside", "kept");
  {
    WorkspaceStore store(dir_ / "taken");
    const auto saved = store.save(sample_workspace());
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is<CoreError::Io>()) << saved.error().display();
    EXPECT_EQ(read_file(dir_ / "taken" / "inside"), "kept");
  }
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"plain", "taken"}));

  // The write itself fails: the file size limit stops it part-way.
  const auto path = dir_ / "workspace.json";
  const std::string old_text = "{\"cache_cap_gb\": 3}";
  write_file(path, old_text);
  {
    WorkspaceStore store(path);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const auto saved = store.save(sample_workspace());
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is<CoreError::Io>()) << saved.error().display();
  }
  EXPECT_EQ(read_file(path), old_text);
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"plain", "taken", "workspace.json"}));
}

TEST_F(StoreTest, WorkspaceThatCannotBeEncodedTouchesNoFileAndDrawsNoNumber) {
  const auto path = dir_ / "workspace.json";
  WorkspaceStore store(path);
  ASSERT_TRUE(store.save(sample_workspace()));
  const auto old_text = read_file(path);

  CreatedFiles created(dir_);
  ASSERT_TRUE(store.save(sample_workspace()));
  auto bad = sample_workspace();
  bad.folders.emplace_back(std::string("/bad\xFF"));
  const auto saved = store.save(bad);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is<CoreError::Json>());
  EXPECT_EQ(saved.error().display(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(read_file(path), old_text);
  ASSERT_TRUE(store.save(sample_workspace()));
  const auto names = created.take();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(counter_of(names[1]), counter_of(names[0]) + 1);
}

TEST_F(StoreTest, OneCounterNamesTheSavesOfEveryStore) {
  fs::create_directory(dir_ / "one");
  fs::create_directory(dir_ / "two");
  WorkspaceStore first(dir_ / "one" / "workspace.json");
  WorkspaceStore second(dir_ / "two" / "workspace.json");
  CreatedFiles in_one(dir_ / "one");
  CreatedFiles in_two(dir_ / "two");
  ASSERT_TRUE(first.save(sample_workspace()));
  ASSERT_TRUE(second.save(sample_workspace()));
  ASSERT_TRUE(first.save(sample_workspace()));
  const auto one = in_one.take();
  const auto two = in_two.take();
  // Renames are not creations: only the temporary names show.
  ASSERT_EQ(one.size(), 2u);
  ASSERT_EQ(two.size(), 1u);
  const auto n = counter_of(one[0]);
  EXPECT_EQ(two[0], temp_name(n + 1));
  EXPECT_EQ(one[1], temp_name(n + 2));
}

// Runs in a process of its own (see the next test), where no save has drawn
// from the counter yet.
TEST(WorkspaceStoreFreshProcess, ChildFirstSavesUseZeroThenOne) {
  const char* dir = std::getenv("TOVANI_STORE_CHILD_DIR");
  if (dir == nullptr) GTEST_SKIP() << "runs only as the child of FirstSaveOfAProcessUsesZero";
  CreatedFiles created(dir);
  ASSERT_TRUE(WorkspaceStore(fs::path(dir) / "a.json").save(model::WorkspaceState{}));
  ASSERT_TRUE(WorkspaceStore(fs::path(dir) / "b.json").save(model::WorkspaceState{}));
  EXPECT_EQ(created.take(), (std::vector<std::string>{temp_name(0), temp_name(1)}));
}

TEST_F(StoreTest, FirstSaveOfAProcessUsesZero) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("TOVANI_STORE_CHILD_DIR", dir_.c_str(), 1);
    const char* argv[] = {"test_store", "--gtest_filter=WorkspaceStoreFreshProcess.*", nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"a.json", "b.json"}));
}

// ---- a file that could not be loaded is kept ----------------------------------

TEST_F(StoreTest, FileThatDoesNotDecodeIsKeptAsideByTheFirstSave) {
  const auto path = dir_ / "workspace.json";
  const std::string old_text = "{\"schema_version\": 2, \"galleries\": [{\"id\": \"from a newer version\"}]}";
  write_file(path, old_text);
  WorkspaceStore store(path);
  ASSERT_FALSE(store.load_or_default());
  EXPECT_EQ(read_file(path), old_text);  // loading writes nothing

  ASSERT_TRUE(store.save(model::WorkspaceState{}));
  ASSERT_TRUE(store.save(sample_workspace()));
  EXPECT_EQ(store.load_or_default().value(), sample_workspace());
  const auto names = names_in(dir_);
  ASSERT_EQ(names.size(), 2u);
  const auto aside = *names.begin() == "workspace.json" ? *std::next(names.begin()) : *names.begin();
  EXPECT_TRUE(aside.starts_with("workspace.json.unreadable-")) << aside;
  EXPECT_EQ(aside.size(), std::string("workspace.json.unreadable-20261213T080000Z").size()) << aside;
  EXPECT_EQ(read_file(dir_ / aside), old_text);
}

TEST_F(StoreTest, FilesThatLoadedOrWereMissingAreSimplyReplaced) {
  const auto path = dir_ / "workspace.json";
  WorkspaceStore missing(path);
  ASSERT_TRUE(missing.load_or_default());
  ASSERT_TRUE(missing.save(sample_workspace()));
  WorkspaceStore loaded(path);
  ASSERT_TRUE(loaded.load_or_default());
  ASSERT_TRUE(loaded.save(model::WorkspaceState{}));
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"workspace.json"});
}

TEST_F(StoreTest, FailedSaveAfterAFailedLoadStillLosesNothing) {
  // A save that fails (a folder took the file's place) keeps the store's
  // memory of the bad file, so a later save still keeps it aside.
  const auto path = dir_ / "workspace.json";
  write_file(path, "garbage");
  WorkspaceStore store(path);
  ASSERT_FALSE(store.load_or_default());
  fs::remove(path);
  fs::create_directory(path);  // now the rename onto it fails
  ASSERT_FALSE(store.save(sample_workspace()));
  EXPECT_TRUE(fs::is_directory(path));
  fs::remove(path);
  write_file(path, "garbage again");
  ASSERT_TRUE(store.save(sample_workspace()));
  bool kept = false;
  for (const auto& name : names_in(dir_)) kept |= name.starts_with("workspace.json.unreadable-") && read_file(dir_ / name) == "garbage again";
  EXPECT_TRUE(kept);
}

// A link to an endless device, or a file far larger than any workspace, is
// refused after reading at most the limit and one byte more (counted by the
// bytes the process read, not by time), and the first save keeps it aside.
TEST_F(StoreTest, FileLargerThanTheLimitIsAJsonErrorAndIsKeptAside) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
    std::uint64_t most_read;
  };
  const Case cases[] = {
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, kMaxWorkspaceBytes + 1},
      {"one byte too large", [](const fs::path& p) { fixtures::write_sparse_file(p, kMaxWorkspaceBytes + 1); }, 0},
  };
  for (const auto& c : cases) {
    fixtures::TempDir dir("store-large");
    const auto path = dir.file("workspace.json");
    c.make(path);
    WorkspaceStore store(path);
    const auto before = fixtures::bytes_read_by_process();
    const auto state = store.load_or_default();
    EXPECT_LE(fixtures::bytes_read_by_process() - before, c.most_read + 4096) << c.name;
    ASSERT_FALSE(state) << c.name;
    EXPECT_TRUE(state.error().is<CoreError::Json>()) << c.name;
    EXPECT_EQ(state.error().display(), "workspace file is larger than 64 MiB") << c.name;

    ASSERT_TRUE(store.save(sample_workspace())) << c.name;
    EXPECT_EQ(store.load_or_default().value(), sample_workspace()) << c.name;
    std::vector<fs::path> aside;
    for (const auto& name : names_in(dir.path())) {
      if (name.starts_with("workspace.json.unreadable-")) aside.push_back(dir.file(name));
    }
    ASSERT_EQ(aside.size(), 1u) << c.name;
    if (fs::is_symlink(aside[0])) {
      EXPECT_EQ(fs::read_symlink(aside[0]), fs::path("/dev/zero"));
    } else {
      EXPECT_EQ(fs::file_size(aside[0]), kMaxWorkspaceBytes + 1) << c.name;
    }
  }
}

// What a save writes must load at the next start. A workspace that has
// grown past the limit of the load (here one that loaded from a compact
// hand-made file, whose written, indented form is larger) is not saved: the
// error says so, no file is created or touched, no number is drawn, and the
// old file still loads. A text of exactly the limit saves and loads.
TEST_F(StoreTest, SaveLargerThanTheLoadLimitIsRefusedAndTheOldFileStillLoads) {
  const auto path = dir_ / "workspace.json";
  model::WorkspaceState big;
  model::Gallery g;
  g.id = "g";
  g.slug = "g";
  for (int i = 0; i < 200; ++i) g.items.push_back("photo-" + std::to_string(i));
  big.galleries = {g};
  const std::string indented = model::write_workspace_state(big).value();
  // The same JSON without the line breaks and indentation (no text in it
  // holds a line break).
  const std::string compact = std::regex_replace(indented, std::regex("\n *"), "");
  ASSERT_LT(compact.size(), indented.size());

  const std::size_t limit = indented.size() - 1;
  write_file(path, compact);
  WorkspaceStore store(path, limit);
  ASSERT_EQ(store.load_or_default().value(), big);

  CreatedFiles created(dir_);
  const auto saved = store.save(big);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is<CoreError::Io>());
  EXPECT_EQ(saved.error().display(), "the workspace has grown to " + std::to_string(indented.size()) +
                                         " bytes, more than the " + std::to_string(limit) +
                                         " bytes the studio reads at start; remove galleries or photos from galleries");
  EXPECT_TRUE(created.take().empty());
  EXPECT_EQ(read_file(path), compact);
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"workspace.json"});
  EXPECT_EQ(WorkspaceStore(path, limit).load_or_default().value(), big);

  WorkspaceStore exact(path, indented.size());
  ASSERT_TRUE(exact.save(big));
  EXPECT_EQ(WorkspaceStore(path, indented.size()).load_or_default().value(), big);
  EXPECT_EQ(created.take().size(), 1u);
}

// The temporary name is created new: a link planted at it, or a file another
// process made there, is neither followed nor written into, nor removed. The
// save fails; the next one draws the next number and succeeds.
TEST_F(StoreTest, TemporaryNameThatIsTakenFailsTheSaveAndIsLeftAlone) {
  const auto path = dir_ / "workspace.json";
  WorkspaceStore store(path);
  CreatedFiles created(dir_);
  ASSERT_TRUE(store.save(model::WorkspaceState{}));
  const auto first = created.take();
  ASSERT_EQ(first.size(), 1u);
  std::uint64_t next = counter_of(first[0]) + 1;
  const std::string old_text = read_file(path);

  fixtures::TempDir elsewhere("store-victim");
  const auto victim = elsewhere.file("victim");
  write_file(victim, "someone else's file");

  struct Case {
    const char* name;
    void (*plant)(const fs::path& at, const fs::path& victim);
    std::string error;
  };
  const Case cases[] = {
      {"planted link", [](const fs::path& at, const fs::path& v) { fs::create_symlink(v, at); }, "File exists"},
      {"dangling link", [](const fs::path& at, const fs::path& v) { fs::create_symlink(v.string() + "-new", at); },
       "File exists"},
      {"file of another process", [](const fs::path& at, const fs::path&) { write_file(at, "theirs"); },
       "File exists"},
  };
  for (const auto& c : cases) {
    const auto planted = dir_ / temp_name(next++);
    c.plant(planted, victim);
    const auto saved = store.save(sample_workspace());
    ASSERT_FALSE(saved) << c.name;
    EXPECT_TRUE(saved.error().is<CoreError::Io>()) << c.name;
    EXPECT_EQ(saved.error().display(), c.error) << c.name;
    EXPECT_EQ(read_file(path), old_text) << c.name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(planted))) << c.name << ": the planted name stays";
    EXPECT_EQ(read_file(victim), "someone else's file") << c.name;
    EXPECT_FALSE(fs::exists(elsewhere.file("victim-new"))) << c.name;
  }
  EXPECT_EQ(read_file(dir_ / temp_name(next - 1)), "theirs");

  ASSERT_TRUE(store.save(sample_workspace()));
  EXPECT_EQ(store.load_or_default().value(), sample_workspace());
}

TEST_F(StoreTest, FifoInTheFilesPlaceDoesNotBlockTheLoad) {
  const auto path = dir_ / "workspace.json";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  WorkspaceStore store(path);
  const auto state = store.load_or_default();
  ASSERT_FALSE(state);
  EXPECT_TRUE(state.error().is<CoreError::Json>());
}

}  // namespace
}  // namespace tovani::store
