// The install of a downloaded version, run with copies of the real program file in a folder of
// the test's own: every process the program starts is watched as it comes and goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "fakes/env_guard.h"
#include "fakes/file_bytes.h"
#include "fakes/file_size_limit.h"
#include "fakes/program_files.h"
#include "fakes/run_program.h"
#include "fakes/signing_keys.h"
#include "fakes/temp_folder.h"
#include "system/instance_lock.h"
#include "system/program_signature.h"
#include "system/vlm_system.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using TCommandLine = std::vector<std::string>;

constexpr auto kPatience = 60s;

TCommandLine CommandLineOf(pid_t pid) {
  const std::string bytes = ReadBytes("/proc/" + std::to_string(pid) + "/cmdline");
  TCommandLine items;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    items.push_back(bytes.substr(start, end - start));
  return items;
}

class InstallTest : public ::testing::Test {
 protected:
  InstallTest() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    fs::create_directory(m_runtime);
    fs::permissions(m_runtime, fs::perms::owner_all);
    m_env.Set("XDG_RUNTIME_DIR", m_runtime.string());
    m_env.Set("PROGRAMDATA", (m_folder / "programdata").string());
    SetCommandLine(0, nullptr);
    EnsureFolders(DataFolder(), MediaRootFolder());
    fs::create_directory(m_folder / "app");
    fs::copy_file(VLM_PLAYER_PATH, m_program);
    m_oldProgram = ReadBytes(m_program);
  }

  ~InstallTest() override {
    m_started.clear();
    EndChildProcesses();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  // Starts the program file as a user would, without a display, on the test's folders.
  TProgramProcess& Start(const fs::path& program) {
    m_started.push_back(std::make_unique<TProgramProcess>(
        program, std::vector<std::string>{}, TEnvironment{{"QT_QPA_PLATFORM", "offscreen"}}));
    return *m_started.back();
  }

  bool StartedHere(pid_t pid) const {
    for (const std::unique_ptr<TProgramProcess>& process : m_started)
      if (process->Pid() == pid) return true;
    return false;
  }

  // Notes the command line of every process now running and the exit code of every program
  // the started ones left behind that has ended.
  void Observe() {
    m_running.clear();
    for (const pid_t pid : ChildProcesses()) {
      const TCommandLine commandLine = CommandLineOf(pid);
      if (!commandLine.empty()) {
        m_running[pid] = commandLine;
        m_seen.insert(commandLine);
        continue;
      }
      // A process that has ended shows no command line until it is collected.
      int status = 0;
      if (!StartedHere(pid) && waitpid(pid, &status, WNOHANG) == pid)
        m_exitCodes[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }

  // Observes until the condition holds; false when the patience ran out first.
  bool WatchUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < end) {
      Observe();
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  void WatchFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      Observe();
      std::this_thread::sleep_for(10ms);
    }
  }

  bool LockTaken() { return AnotherInstanceRunning(SystemClock()); }

  TTempFolder m_folder;
  const fs::path m_runtime = m_folder / "runtime";
  const fs::path m_program = m_folder / "app" / "velmora-player";
  std::string m_oldProgram;
  TEnvGuard m_env;
  std::vector<std::unique_ptr<TProgramProcess>> m_started;
  std::map<pid_t, TCommandLine> m_running;
  std::set<TCommandLine> m_seen;
  std::map<pid_t, int> m_exitCodes;
};

TEST_F(InstallTest, ASignedNewBuildIsInstalledAtTheNextStartAndRunsOnce) {
  const fs::path key = BuildSigningKeyFile();
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";
  // The new build differs from the old one by its signature trailer; it is stored as the
  // download stores it, not executable.
  SignProgramFile(key, m_program, NewVersionFileName(DataFolder()), vlm::build::kAppId,
                  kNewerProgramVersion);
  fs::permissions(NewVersionFileName(DataFolder()), fs::perms::owner_read | fs::perms::owner_write);
  const std::string newBuild = ReadBytes(NewVersionFileName(DataFolder()));
  const fs::path newProgram = DataFolder() / "vlm_new.exe";
  const TCommandLine finalStart = {m_program.string(), "-final"};
  const TCommandLine restartStart = {m_program.string(), "--restart_updated"};

  TProgramProcess& first = Start(m_program);
  const bool settled = WatchUntil([&] {
    return m_seen.contains(finalStart) && m_seen.contains(restartStart) && m_running.size() == 1 &&
           !fs::exists(newProgram) && LockTaken();
  });
  ASSERT_TRUE(settled) << testing::PrintToString(m_seen);

  // Path B in the old program, path A in "vlm_new.exe", then the two starts of the new file.
  EXPECT_EQ(first.Wait(0ms), 0);
  EXPECT_TRUE(m_seen.contains(TCommandLine{m_program.string()}));
  EXPECT_TRUE(m_seen.contains(TCommandLine{newProgram.string()}));
  EXPECT_EQ(ReadBytes(m_program), newBuild);
  EXPECT_NE((fs::status(m_program).permissions() & fs::perms::owner_exec), fs::perms::none);
  EXPECT_FALSE(fs::exists(NewVersionFileName(DataFolder())));
  EXPECT_FALSE(fs::exists(DataFolder() / "old.dat"));
  for (const auto& [pid, code] : m_exitCodes) EXPECT_EQ(code, 0) << pid;

  // The one instance stays up: the other start has ended for good.
  const auto [survivor, commandLine] = *m_running.begin();
  EXPECT_TRUE(commandLine == finalStart || commandLine == restartStart);
  WatchFor(2s);
  EXPECT_EQ(m_running.size(), 1u);
  EXPECT_TRUE(m_running.contains(survivor));
  // Ended the way the desktop asks a program to end.
  kill(survivor, SIGTERM);
  ASSERT_TRUE(WatchUntil([&] { return m_exitCodes.contains(survivor); }));
  EXPECT_EQ(m_exitCodes.at(survivor), 0);
}

TEST_F(InstallTest, ANewBuildWithABadSignatureIsDeletedAndNeverRun) {
  const fs::path otherKey = m_folder / "other.pem";
  MakeSigningKey(otherKey);
  SignProgramFile(otherKey, m_program, NewVersionFileName(DataFolder()), vlm::build::kAppId,
                  kNewerProgramVersion);

  TProgramProcess& program = Start(m_program);
  ASSERT_TRUE(
      WatchUntil([&] { return !fs::exists(NewVersionFileName(DataFolder())) && LockTaken(); }));

  EXPECT_EQ(m_seen, std::set<TCommandLine>{{m_program.string()}});
  EXPECT_EQ(m_running.size(), 1u);
  EXPECT_TRUE(m_running.contains(program.Pid()));
  EXPECT_FALSE(fs::exists(DataFolder() / "vlm_new.exe"));
  EXPECT_FALSE(fs::exists(DataFolder() / "old.dat"));
  EXPECT_EQ(ReadBytes(m_program), m_oldProgram);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kPatience), 0);
}

// A signed new version that the system refuses to run (here no program file at all, as a file
// system mounted without the right to run programs refuses every one): the old program starts
// with its window and keeps the download for its next start.
TEST_F(InstallTest, ANewBuildThatCannotBeRunIsKeptAndTheOldProgramStarts) {
  const fs::path key = BuildSigningKeyFile();
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";
  WriteBytes(m_folder / "not-a-program", "no program file the system can run");
  SignProgramFile(key, m_folder / "not-a-program", NewVersionFileName(DataFolder()),
                  vlm::build::kAppId, kNewerProgramVersion);
  const std::string download = ReadBytes(NewVersionFileName(DataFolder()));

  TProgramProcess& program = Start(m_program);
  // The window is up once the lock is taken, and the notice is taken when it is shown.
  ASSERT_TRUE(
      WatchUntil([&] { return LockTaken() && !fs::exists(DataFolder() / "install_failed.txt"); }));
  WatchFor(500ms);
  EXPECT_TRUE(m_running.contains(program.Pid()));
  EXPECT_EQ(ReadBytes(NewVersionFileName(DataFolder())), download);
  EXPECT_FALSE(fs::exists(DataFolder() / "vlm_new.exe"));
  EXPECT_FALSE(fs::exists(DataFolder() / "old.dat"));
  EXPECT_EQ(ReadBytes(m_program), m_oldProgram);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kPatience), 0);
}

// "vlm_new" in a folder's name alone is no install in progress.
TEST_F(InstallTest, AProgramInAFolderNamedVlmNewBuildsStartsWithItsWindow) {
  const fs::path folder = m_folder / "vlm_new_builds";
  fs::create_directory(folder);
  fs::copy_file(m_program, folder / "velmora-player");

  TProgramProcess& program = Start(folder / "velmora-player");
  ASSERT_TRUE(WatchUntil([&] { return LockTaken(); }));
  WatchFor(500ms);
  EXPECT_TRUE(m_running.contains(program.Pid()));
  EXPECT_EQ(m_seen, std::set<TCommandLine>{{(folder / "velmora-player").string()}});
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kPatience), 0);
}

TEST_F(InstallTest, ACopyCutShortByAFileSizeLimitLeavesTheOldProgramWholeAndItStarts) {
  const fs::path key = BuildSigningKeyFile();
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";
  SignProgramFile(key, m_program, NewVersionFileName(DataFolder()), vlm::build::kAppId,
                  kNewerProgramVersion);
  const TCommandLine newProgram = {(DataFolder() / "vlm_new.exe").string()};
  {
    // The programs started from here inherit the limit: the copy of the new version into the
    // program folder breaks off half way.
    const TFileSizeLimit limit(m_oldProgram.size() / 2);
    Start(m_program);
  }
  const auto copying = [&] {
    return std::ranges::any_of(m_running,
                               [&](const auto& process) { return process.second == newProgram; });
  };
  ASSERT_TRUE(WatchUntil([&] { return m_seen.contains(newProgram) && !copying(); }))
      << testing::PrintToString(m_seen);
  EXPECT_EQ(ReadBytes(m_program), m_oldProgram);

  // The old program runs again: restarted by the install, or else by the user.
  Start(m_program);
  ASSERT_TRUE(WatchUntil([&] { return LockTaken() && !fs::exists(newProgram[0]); }));
  EXPECT_EQ(ReadBytes(m_program), m_oldProgram);
  EXPECT_FALSE(m_running.empty());
}

}  // namespace
