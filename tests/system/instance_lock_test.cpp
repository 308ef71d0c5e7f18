/*
 * Checks how a start notices another running instance through a lock file, how long it waits for
 * that lock, and how starts pass a gate one at a time. A forked child holds the lock as a real
 * second process, while fake clocks count the sleeps instead of sleeping and can end the holder at
 * a chosen one. The command line set before a check decides between the short wait, the long wait
 * and upload mode, which ignores the lock. Command line and lock are shared by the whole process,
 * so each test has to leave the lock released.
 */
#include "system/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/env_guard.h"
#include "fakes/fake_platform.h"
#include "fakes/run_program.h"
#include "fakes/temp_folder.h"

namespace {

// Adds the program name as argument 0, so tests list the real arguments alone. The vector is taken
// by value and the caller's list stays as it was.
void UseCommandLine(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "vlm");
  SetCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

// Another instance: a forked copy of this process that takes the lock and waits to be killed.
class THolderProcess {
 public:
  // Returns once the child has reported through the pipe that it went through taking the lock;
  // otherwise a test could look too early. The child never leaves this constructor, so it runs no
  // tests.
  THolderProcess() {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid == 0) {
      close(ready[0]);
      HoldInstanceLock(true);
      const char signal = 'x';
      // _exit skips the exit handlers and buffered output inherited from the test process.
      if (write(ready[1], &signal, 1) != 1) _exit(1);
      // pause returns after a handled signal, hence the loop.
      for (;;) pause();
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // instead of blocking forever.
    close(ready[1]);
    char signal = 0;
    const bool started = m_pid > 0 && read(ready[0], &signal, 1) == 1;
    close(ready[0]);
    if (!started) throw std::runtime_error("the holder did not start");
  }
  ~THolderProcess() { Kill(); }
  THolderProcess(const THolderProcess&) = delete;
  THolderProcess& operator=(const THolderProcess&) = delete;

  // Ends the holder the hard way, as a crash would.
  void Kill() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    // Waits until the process is gone, and with it its open files and the lock. Resetting m_pid
    // then keeps the destructor from signalling a number the system may have given to another
    // process.
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
};

class InstanceLockTest : public ::testing::Test {
 protected:
  InstanceLockTest() {
    m_env.Set("XDG_RUNTIME_DIR", m_runtime.Path().string());
    UseCommandLine({});
  }
  ~InstanceLockTest() override {
    UseCommandLine({});
    HoldInstanceLock(false);
  }

  // Milliseconds slept by the checks since the test began.
  std::uint64_t Waited() const { return m_platform.Clock.Ticks - 1000; }

  TTempFolder m_runtime;
  TEnvGuard m_env;
  TFakePlatform m_platform;
};

TEST_F(InstanceLockTest, HolderInAnotherProcessIsSeenUntilItIsKilled) {
  EXPECT_EQ(InstanceLockFile(), m_runtime / "VelmoraMutex");
  THolderProcess holder;
  EXPECT_TRUE(AnotherInstanceRunning(m_platform.Clock));
  // Three looks, each after a sleep of 50 milliseconds.
  EXPECT_EQ(Waited(), 150u);

  holder.Kill();
  EXPECT_FALSE(AnotherInstanceRunning(m_platform.Clock));
  // The free lock is found at the first look: 150 + 50.
  EXPECT_EQ(Waited(), 200u);
}

TEST_F(InstanceLockTest, NothingIsSeenWhenNoInstanceRuns) {
  EXPECT_FALSE(AnotherInstanceRunning(m_platform.Clock));
  EXPECT_EQ(Waited(), 50u);
  HoldInstanceLock(true);
  HoldInstanceLock(false);
  EXPECT_FALSE(AnotherInstanceRunning(m_platform.Clock));
}

struct TWaitCase {
  std::vector<const char*> Arguments;
  std::uint64_t Waited;
};

TEST_F(InstanceLockTest, RestartInTheFirstTwoArgumentsWaitsOneHundredChecks) {
  // 5000 is 100 checks of 50 milliseconds, 150 is 3. The word is sought in the first two arguments
  // joined without a space, so "re" and "start" match; capitals or a third argument do not.
  const TWaitCase cases[] = {
      {{}, 150},
      {{"-final"}, 150},
      {{"--restart_updated"}, 5000},
      {{"-final", "--restart_updated"}, 5000},
      {{"re", "start"}, 5000},
      {{"RESTART"}, 150},
      {{"a", "b", "restart"}, 150},
  };
  // Lives through all cases, so each one runs its full wait.
  THolderProcess holder;
  for (const TWaitCase& c : cases) {
    SCOPED_TRACE(
        testing::PrintToString(std::vector<std::string>(c.Arguments.begin(), c.Arguments.end())));
    UseCommandLine(c.Arguments);
    const std::uint64_t before = m_platform.Clock.Ticks;
    EXPECT_TRUE(AnotherInstanceRunning(m_platform.Clock));
    EXPECT_EQ(m_platform.Clock.Ticks - before, c.Waited);
  }
}

// A clock that ends the holder at a given sleep, as an instance that is shutting down.
class TEndingClock : public TFakeClock {
 public:
  TEndingClock(THolderProcess& holder, int endAtSleep) : m_holder(holder), m_endAt(endAtSleep) {}
  void Sleep(unsigned milliseconds) override {
    TFakeClock::Sleep(milliseconds);
    // Equality makes this happen once, after the sleep and before the look that follows it.
    if (++Sleeps == m_endAt) m_holder.Kill();
  }
  int Sleeps = 0;

 private:
  THolderProcess& m_holder;
  int m_endAt;
};

TEST_F(InstanceLockTest, RestartStartsAsSoonAsTheEarlierInstanceHasEnded) {
  THolderProcess holder;
  TEndingClock clock(holder, 10);

  UseCommandLine({"--restart_updated"});
  EXPECT_FALSE(AnotherInstanceRunning(clock));
  // The look after the tenth sleep finds the lock free, and the other 90 checks are not used.
  EXPECT_EQ(clock.Sleeps, 10);
}

TEST_F(InstanceLockTest, ShortWaitGivesUpBeforeASlowInstanceHasEnded) {
  THolderProcess holder;
  TEndingClock clock(holder, 10);

  UseCommandLine({"-final"});
  EXPECT_TRUE(AnotherInstanceRunning(clock));
  // The wait is over at the third sleep, so the holder is still running.
  EXPECT_EQ(clock.Sleeps, 3);
}

TEST_F(InstanceLockTest, UploadModeNeitherSeesNorTakesTheLock) {
  struct TModeCase {
    std::vector<const char*> Arguments;
    bool Upload;
  };
  // Case does not matter and the text may stand inside a longer argument, but it needs both dashes
  // and has to be in the first argument.
  const TModeCase modes[] = {
      {{"--UPLOAD"}, true},    {{"--upload"}, true},
      {{"x--Upload-y"}, true}, {{"-final", "--UPLOAD"}, false},
      {{"-upload"}, false},    {{}, false},
  };
  for (const TModeCase& c : modes) {
    UseCommandLine(c.Arguments);
    EXPECT_EQ(IsUploadMode(), c.Upload) << (c.Arguments.empty() ? "" : c.Arguments[0]);
  }

  {
    THolderProcess holder;
    UseCommandLine({"--UPLOAD"});
    EXPECT_FALSE(AnotherInstanceRunning(m_platform.Clock));
    EXPECT_EQ(Waited(), 0u);
  }

  // Upload mode is still on, so nothing is taken. The normal command line has to come back before
  // the check, which would otherwise see no lock in any case.
  HoldInstanceLock(true);
  UseCommandLine({});
  EXPECT_FALSE(AnotherInstanceRunning(m_platform.Clock));
}

TEST_F(InstanceLockTest, TakingTheLockTwiceNeedsOneRelease) {
  HoldInstanceLock(true);
  HoldInstanceLock(true);
  EXPECT_TRUE(AnotherInstanceRunning(m_platform.Clock));
  HoldInstanceLock(false);
  EXPECT_FALSE(AnotherInstanceRunning(m_platform.Clock));
  // Releasing a lock that is not held does no harm.
  HoldInstanceLock(false);
  EXPECT_FALSE(AnotherInstanceRunning(m_platform.Clock));
}

TEST_F(InstanceLockTest, ProgramsStartedByTheHolderDoNotKeepTheLock) {
  HoldInstanceLock(true);
  // Still running at the check: a lock handed down to it through an inherited file would stay held
  // after the release.
  const TProgramProcess child("sleep", {"30"});
  HoldInstanceLock(false);
  EXPECT_FALSE(AnotherInstanceRunning(m_platform.Clock));
}

// A clock that runs an action at a given sleep.
class TActionClock : public TFakeClock {
 public:
  TActionClock(int actAtSleep, std::function<void()> action)
      : m_actAt(actAtSleep), m_action(std::move(action)) {}
  void Sleep(unsigned milliseconds) override {
    TFakeClock::Sleep(milliseconds);
    if (++Sleeps == m_actAt) m_action();
  }
  int Sleeps = 0;

 private:
  int m_actAt;
  std::function<void()> m_action;
};

TEST_F(InstanceLockTest, AStartWaitsAtTheGateUntilTheStartBeforeItHasPassed) {
  // An optional, so that the gate can be released in the middle of the other start's wait.
  std::optional<TInstanceStartGate> earlier(std::in_place, m_platform.Clock);
  TActionClock clock(7, [&earlier] { earlier.reset(); });

  { const TInstanceStartGate gate(clock); }
  // The gate is tried again right after the seventh sleep, in which it was released.
  EXPECT_EQ(clock.Sleeps, 7);
  // The gate was free again once this start had passed it.
  { const TInstanceStartGate gate(clock); }
  EXPECT_EQ(clock.Sleeps, 7);
}

TEST_F(InstanceLockTest, TheGateIsGivenUpAfterTenSecondsAndUnusedInUploadMode) {
  const TInstanceStartGate stuck(m_platform.Clock);
  { const TInstanceStartGate gate(m_platform.Clock); }
  // The constructor returns after 10 seconds although the first gate is still held, so a stuck
  // start cannot block later ones for good.
  EXPECT_EQ(Waited(), 10000u);

  UseCommandLine({"--UPLOAD"});
  { const TInstanceStartGate gate(m_platform.Clock); }
  EXPECT_EQ(Waited(), 10000u);
}

class InstanceLockFolderTest : public ::testing::Test {
 protected:
  InstanceLockFolderTest() {
    m_env.Set("XDG_RUNTIME_DIR", std::nullopt);
    m_env.Set("TMPDIR", m_temp.Path().string());
    UseCommandLine({});
  }
  ~InstanceLockFolderTest() override { HoldInstanceLock(false); }

  // The effective user id keeps the folders of different users apart, as in "velmora-1000".
  std::filesystem::path UserFolder() const {
    return m_temp / ("velmora-" + std::to_string(geteuid()));
  }

  TTempFolder m_temp;
  TEnvGuard m_env;
  TFakePlatform m_platform;
};

TEST_F(InstanceLockFolderTest, WithoutRuntimeFolderAPrivateTempFolderIsMade) {
  // A relative path counts as no runtime folder at all. The cast gives both list elements the same
  // type.
  for (const char* runtime : {static_cast<const char*>(nullptr), "relative/run"}) {
    m_env.Set("XDG_RUNTIME_DIR", runtime ? std::optional<std::string>(runtime) : std::nullopt);
    EXPECT_EQ(InstanceLockFile(), UserFolder() / "VelmoraMutex");
  }
  struct stat info {};
  // No lock has been taken yet: asking for the file name already made the folder.
  ASSERT_EQ(stat(UserFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  HoldInstanceLock(true);
  EXPECT_TRUE(AnotherInstanceRunning(m_platform.Clock));
}

TEST_F(InstanceLockFolderTest, AFolderOthersCanEnterOrALinkIsNotUsed) {
  const std::filesystem::path elsewhere = m_temp / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  // The target itself is private, so the refusal below is due to the link alone.
  chmod(elsewhere.c_str(), 0700);

  std::filesystem::create_directory_symlink(elsewhere, UserFolder());
  EXPECT_EQ(InstanceLockFile(), std::filesystem::path());
  HoldInstanceLock(true);
  // Without a usable folder there is no lock, and a start goes on as if alone.
  EXPECT_FALSE(AnotherInstanceRunning(m_platform.Clock));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  HoldInstanceLock(false);

  std::filesystem::remove(UserFolder());
  std::filesystem::create_directory(UserFolder());
  // Set separately because the umask would take bits away from the mode at creation.
  chmod(UserFolder().c_str(), 0777);
  EXPECT_EQ(InstanceLockFile(), std::filesystem::path());
  HoldInstanceLock(true);
  EXPECT_TRUE(std::filesystem::is_empty(UserFolder()));
}

}  // namespace
