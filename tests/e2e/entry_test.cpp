// The program's entry, run as the real program file on a data folder of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/env_guard.h"
#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/temp_folder.h"
#include "nodestore/xml_file.h"
#include "system/instance_lock.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 60s;

bool LockTakenWithin(std::chrono::seconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < end)
    if (AnotherInstanceRunning(SystemClock())) return true;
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

  // Starts the program without a display on the test's folders, with the C library's tunables
  // given (none: without any).
  std::unique_ptr<TProgramProcess> Start(
      const std::optional<std::string>& tunables = std::nullopt) const {
    return std::make_unique<TProgramProcess>(VLM_PLAYER_PATH, std::vector<std::string>{},
                                             TEnvironment{{"PROGRAMDATA", m_programData.string()},
                                                          {"XDG_RUNTIME_DIR", m_runtime.string()},
                                                          {"QT_QPA_PLATFORM", "offscreen"},
                                                          {"GLIBC_TUNABLES", tunables}});
  }

  TTempFolder m_folder;
  const std::filesystem::path m_programData = m_folder / "programdata";

 private:
  const std::filesystem::path m_runtime = m_folder / "runtime";
  TEnvGuard m_env;
};

TEST_F(EntryTest, SecondStartEndsAtOnceAndAStartAfterACrashRuns) {
  const std::unique_ptr<TProgramProcess> first = Start();
  ASSERT_TRUE(LockTakenWithin(kPatience));

  EXPECT_EQ(Start()->Wait(kPatience), 0);
  EXPECT_EQ(first->Wait(0ms), std::nullopt);

  first->Kill();
  EXPECT_FALSE(AnotherInstanceRunning(SystemClock()));
  const std::unique_ptr<TProgramProcess> third = Start();
  EXPECT_TRUE(LockTakenWithin(kPatience));
  EXPECT_EQ(third->Wait(0ms), std::nullopt);
}

// The name the system lists the running program under.
std::string ProcessName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The environment that the running program was started with, one "NAME=value" a line.
std::vector<std::string> StartEnvironment(pid_t pid) {
  std::vector<std::string> variables;
  std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  for (std::string variable; std::getline(environ, variable, '\0');) variables.push_back(variable);
  return variables;
}

// The program runs as the process it was started in: under its own name, with the environment
// it was given.
TEST_F(EntryTest, RunsUnderItsOwnNameWithTheEnvironmentItWasGiven) {
  const std::unique_ptr<TProgramProcess> program = Start("glibc.malloc.mmap_threshold=200000");
  ASSERT_TRUE(LockTakenWithin(kPatience));
  EXPECT_EQ(ProcessName(program->Pid()), "velmora-player");
  std::vector<std::string> tunables;
  for (const std::string& variable : StartEnvironment(program->Pid())) {
    if (variable.find("TUNABLES") != std::string::npos) tunables.push_back(variable);
  }
  EXPECT_EQ(tunables,
            std::vector<std::string>{"GLIBC_TUNABLES=glibc.malloc.mmap_threshold=200000"});
  program->Kill();
}

TEST_F(EntryTest, RequestToEndClosesTheWindowAndSavesTheSettings) {
  const std::unique_ptr<TProgramProcess> program = Start();
  ASSERT_TRUE(LockTakenWithin(kPatience));

  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(kPatience), 0);

  TCompressedXmlFile settings;
  EXPECT_TRUE(settings.Open(m_programData / "Velmora Player" / "data" / "setup.db").Ok());
  EXPECT_EQ(settings.Tag, "VlmSetup");
  EXPECT_NE(settings.FindChild("main_form"), nullptr);
  EXPECT_NE(settings.FindChild("ViewSong"), nullptr);
}

TEST_F(EntryTest, DamagedSettingsAreKeptAsideAndTheProgramComesUp) {
  const std::filesystem::path data = m_programData / "Velmora Player" / "data";
  std::filesystem::create_directories(data);
  const std::string damaged = "<VlmSetup V=2>\r\n<LoopPL>1</LoopPL>\r\n<playl";
  WriteBytes(data / "setup.db", damaged);

  const std::unique_ptr<TProgramProcess> program = Start();
  ASSERT_TRUE(LockTakenWithin(kPatience));
  std::vector<std::filesystem::path> kept;
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (kept.empty() && std::chrono::steady_clock::now() < end) {
    for (const auto& entry : std::filesystem::directory_iterator(data))
      if (entry.path().filename().string().starts_with("setup.db.damaged-"))
        kept.push_back(entry.path());
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadBytes(kept.front()), damaged);
  // It runs on: its window is up, with the notice over it.
  EXPECT_EQ(program->Wait(2000ms), std::nullopt) << program->Err();
  program->Kill();
  EXPECT_EQ(ReadBytes(kept.front()), damaged);
}

}  // namespace
