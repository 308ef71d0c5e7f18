// The program's entry, run as the real program file on a data folder of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_folder.h"
#include "nodestore/xml_file.h"
#include "system/env_guard.h"
#include "system/instance_lock.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 60s;

// Starts the program without a display, its output discarded.
pid_t StartProgram(const std::map<std::string, std::string>& environment) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) variables[name] = value;
  std::vector<std::string> texts;
  for (const auto& [name, value] : variables) texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = VLM_PLAYER_PATH;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0);
  return pid;
}

// The exit code of the process once it ended, or none while it still runs after the wait.
std::optional<int> ExitCode(pid_t pid, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  do {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool LockTakenWithin(std::chrono::seconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < end)
    if (AnotherInstanceRunning()) return true;
  return false;
}

// The program's data and runtime folders of a test's own; the test sees the same lock file.
class EntryTest : public ::testing::Test {
 protected:
  EntryTest() {
    std::filesystem::create_directory(m_runtime);
    std::filesystem::permissions(m_runtime, std::filesystem::perms::owner_all);
    m_env.Set("XDG_RUNTIME_DIR", m_runtime.string());
    SetCommandLine(0, nullptr);
  }

  pid_t Start() const {
    return StartProgram({{"PROGRAMDATA", m_programData.string()},
                         {"XDG_RUNTIME_DIR", m_runtime.string()},
                         {"QT_QPA_PLATFORM", "offscreen"}});
  }

  TTempFolder m_folder;
  const std::filesystem::path m_programData = m_folder / "programdata";

 private:
  const std::filesystem::path m_runtime = m_folder / "runtime";
  TEnvGuard m_env;
};

TEST_F(EntryTest, SecondStartEndsAtOnceAndAStartAfterACrashRuns) {
  const pid_t first = Start();
  ASSERT_TRUE(LockTakenWithin(kPatience));

  const pid_t second = Start();
  const std::optional<int> secondExit = ExitCode(second, kPatience);
  EXPECT_EQ(secondExit, 0);
  if (!secondExit) Kill(second);
  EXPECT_EQ(ExitCode(first, 0ms), std::nullopt);

  Kill(first);
  EXPECT_FALSE(AnotherInstanceRunning());
  const pid_t third = Start();
  EXPECT_TRUE(LockTakenWithin(kPatience));
  EXPECT_EQ(ExitCode(third, 0ms), std::nullopt);
  Kill(third);
}

TEST_F(EntryTest, RequestToEndClosesTheWindowAndSavesTheSettings) {
  const pid_t program = Start();
  ASSERT_TRUE(LockTakenWithin(kPatience));

  kill(program, SIGTERM);
  const std::optional<int> exitCode = ExitCode(program, kPatience);
  EXPECT_EQ(exitCode, 0);
  if (!exitCode) Kill(program);

  TCompressedXmlFile settings;
  settings.Open(m_programData / "Velmora Player" / "data" / "setup.db");
  EXPECT_EQ(settings.Tag, "VlmSetup");
  EXPECT_NE(settings.FindChild("main_form"), nullptr);
  EXPECT_NE(settings.FindChild("ViewSong"), nullptr);
}

}  // namespace
