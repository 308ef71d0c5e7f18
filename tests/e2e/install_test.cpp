// The install of a downloaded version, run with copies of the real program file in a folder of
// the test's own: every process the program starts is watched as it comes and goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/file_bytes.h"
#include "fakes/signing_keys.h"
#include "fakes/temp_folder.h"
#include "system/env_guard.h"
#include "system/instance_lock.h"
#include "system/program_signature.h"
#include "system/vlm_system.h"

extern char** environ;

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

// The processes whose parent is this one: its own children and, as it is their subreaper, the
// orphaned programs its children started.
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadBytes(entry.path() / "stat");
    const std::size_t afterName = stat.rfind(')');
    if (afterName == std::string::npos) continue;
    // After the name: state, then the parent.
    const std::size_t parentAt = stat.find(' ', afterName + 2);
    if (parentAt == std::string::npos) continue;
    if (std::stol(stat.substr(parentAt + 1)) == getpid()) children.push_back(std::stoi(name));
  }
  return children;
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
    EnsureFolders();
    fs::create_directory(m_folder / "app");
    fs::copy_file(VLM_PLAYER_PATH, m_program);
    m_oldProgram = ReadBytes(m_program);
  }

  ~InstallTest() override {
    for (std::vector<pid_t> left = Children(); !left.empty(); left = Children()) {
      for (const pid_t pid : left) kill(pid, SIGKILL);
      for (const pid_t pid : left) waitpid(pid, nullptr, 0);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  // Starts the program file as a user would, without a display.
  pid_t Start(const fs::path& program) {
    std::vector<std::string> texts = {"QT_QPA_PLATFORM=offscreen"};
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (!std::string(*entry).starts_with("QT_QPA_PLATFORM=")) texts.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& text : texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Notes the command line of every process now running and the exit code of every one that
  // has ended.
  void Observe() {
    m_running.clear();
    for (const pid_t pid : Children()) {
      const TCommandLine commandLine = CommandLineOf(pid);
      // A process that has ended shows none until it is collected.
      if (commandLine.empty()) continue;
      m_running[pid] = commandLine;
      m_seen.insert(commandLine);
    }
    for (int status = 0;;) {
      const pid_t ended = waitpid(-1, &status, WNOHANG);
      if (ended <= 0) break;
      m_running.erase(ended);
      m_exitCodes[ended] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

  // Ends the one instance the way the desktop asks a program to end.
  void EndInstance(pid_t pid) {
    kill(pid, SIGTERM);
    EXPECT_TRUE(WatchUntil([&] { return m_exitCodes.contains(pid); }));
  }

  bool LockTaken() { return AnotherInstanceRunning(); }

  TTempFolder m_folder;
  const fs::path m_runtime = m_folder / "runtime";
  const fs::path m_program = m_folder / "app" / "velmora-player";
  std::string m_oldProgram;
  TEnvGuard m_env;
  std::map<pid_t, TCommandLine> m_running;
  std::set<TCommandLine> m_seen;
  std::map<pid_t, int> m_exitCodes;
};

TEST_F(InstallTest, ASignedNewBuildIsInstalledAtTheNextStartAndRunsOnce) {
  const fs::path key = BuildSigningKeyFile();
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";
  // The new build differs from the old one by its signature trailer; it is stored as the
  // download stores it, not executable.
  SignProgramFile(key, m_program, NewVersionFileName());
  fs::permissions(NewVersionFileName(), fs::perms::owner_read | fs::perms::owner_write);
  const std::string newBuild = ReadBytes(NewVersionFileName());
  const fs::path newProgram = DataFolder() / "vlm_new.exe";
  const TCommandLine finalStart = {m_program.string(), "-final"};
  const TCommandLine restartStart = {m_program.string(), "--restart_updated"};

  const pid_t first = Start(m_program);
  const bool settled = WatchUntil([&] {
    return m_seen.contains(finalStart) && m_seen.contains(restartStart) && m_running.size() == 1 &&
           !fs::exists(newProgram) && LockTaken();
  });
  ASSERT_TRUE(settled) << testing::PrintToString(m_seen);

  // Path B in the old program, path A in "vlm_new.exe", then the two starts of the new file.
  EXPECT_EQ(m_exitCodes.at(first), 0);
  EXPECT_TRUE(m_seen.contains(TCommandLine{m_program.string()}));
  EXPECT_TRUE(m_seen.contains(TCommandLine{newProgram.string()}));
  EXPECT_EQ(ReadBytes(m_program), newBuild);
  EXPECT_NE((fs::status(m_program).permissions() & fs::perms::owner_exec), fs::perms::none);
  EXPECT_FALSE(fs::exists(NewVersionFileName()));
  EXPECT_FALSE(fs::exists(DataFolder() / "old.dat"));
  for (const auto& [pid, code] : m_exitCodes) EXPECT_EQ(code, 0) << pid;

  // The one instance stays up: the other start has ended for good.
  const auto [survivor, commandLine] = *m_running.begin();
  EXPECT_TRUE(commandLine == finalStart || commandLine == restartStart);
  WatchFor(2s);
  EXPECT_EQ(m_running.size(), 1u);
  EXPECT_TRUE(m_running.contains(survivor));
  EndInstance(survivor);
  EXPECT_EQ(m_exitCodes.at(survivor), 0);
}

TEST_F(InstallTest, ANewBuildWithABadSignatureIsDeletedAndNeverRun) {
  const fs::path otherKey = m_folder / "other.pem";
  MakeSigningKey(otherKey);
  SignProgramFile(otherKey, m_program, NewVersionFileName());

  const pid_t program = Start(m_program);
  ASSERT_TRUE(WatchUntil([&] { return !fs::exists(NewVersionFileName()) && LockTaken(); }));

  EXPECT_EQ(m_seen, std::set<TCommandLine>{{m_program.string()}});
  EXPECT_EQ(m_running.size(), 1u);
  EXPECT_TRUE(m_running.contains(program));
  EXPECT_FALSE(fs::exists(DataFolder() / "vlm_new.exe"));
  EXPECT_FALSE(fs::exists(DataFolder() / "old.dat"));
  EXPECT_EQ(ReadBytes(m_program), m_oldProgram);
  EndInstance(program);
  EXPECT_EQ(m_exitCodes.at(program), 0);
}

}  // namespace
