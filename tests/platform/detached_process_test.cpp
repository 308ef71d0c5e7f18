#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// What the started program found: its arguments one a line, then its folder, its session, its
// parent, its blocked and ignored signals and whether descriptor 100 was open. The signal
// lines are read by the shell itself: a shell blocks every signal while it starts a command, so
// a command reading the shell's status could catch that moment. Written aside and renamed, so
// the file is either missing or whole.
constexpr char kReport[] =
    "{ printf '%s\\n' \"$@\"; pwd; cut -d' ' -f4,6 /proc/$$/stat;"
    " while read -r key value; do case $key in SigBlk:|SigIgn:) printf '%s\\t%s\\n' $key $value;;"
    " esac; done < /proc/$$/status; if [ -e /proc/$$/fd/100 ]; then echo fd100; fi;"
    " } > report.new && mv report.new report";

std::string WaitForReport(const fs::path& file) {
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(file) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  return ReadBytes(file);
}

// Blocks one signal and ignores another for its lifetime, as a program with signal handling
// may do when it starts another.
class TSignalState {
 public:
  TSignalState() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &m_oldMask);
    m_oldHandler = signal(SIGUSR2, SIG_IGN);
  }
  ~TSignalState() {
    signal(SIGUSR2, m_oldHandler);
    pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
  }
  TSignalState(const TSignalState&) = delete;
  TSignalState& operator=(const TSignalState&) = delete;

 private:
  sigset_t m_oldMask{};
  void (*m_oldHandler)(int) = nullptr;
};

TEST(DetachedProcessTest, TheProgramGetsItsArgumentsAsGivenAndASessionOfItsOwn) {
  TTempFolder folder;
  const int open = dup2(STDERR_FILENO, 100);
  ASSERT_EQ(open, 100);
  bool started = false;
  {
    const TSignalState signals;
    started = StartDetachedProcess(
        "/bin/sh", {"-c", kReport, "sh", "two words", "\"quoted\"", "$HOME", "-final", ""},
        folder.Path().string());
  }
  close(100);
  ASSERT_TRUE(started);

  const std::string report = WaitForReport(folder / "report");
  std::string expected = "two words\n\"quoted\"\n$HOME\n-final\n\n" + folder.Path().string() + "\n";
  ASSERT_EQ(report.substr(0, expected.size()), expected) << report;
  const std::string rest = report.substr(expected.size());
  const std::size_t blank = rest.find(' ');
  const std::size_t end = rest.find('\n');
  ASSERT_NE(blank, std::string::npos) << report;
  const std::string parent = rest.substr(0, blank);
  const std::string session = rest.substr(blank + 1, end - blank - 1);
  EXPECT_NE(parent, std::to_string(getpid()));
  EXPECT_NE(session, std::to_string(getsid(0)));
  EXPECT_NE(rest.find("SigBlk:\t0000000000000000\n"), std::string::npos) << report;
  EXPECT_NE(rest.find("SigIgn:\t0000000000000000\n"), std::string::npos) << report;
  EXPECT_EQ(rest.find("fd100"), std::string::npos) << report;
}

TEST(DetachedProcessTest, AProgramThatCannotRunIsReported) {
  TTempFolder folder;
  WriteBytes(folder / "not-executable", "#!/bin/sh\n");
  EXPECT_FALSE(StartDetachedProcess((folder / "missing").string(), {}, ""));
  EXPECT_FALSE(StartDetachedProcess((folder / "not-executable").string(), {}, ""));
  EXPECT_FALSE(StartDetachedProcess(folder.Path().string(), {}, ""));
  EXPECT_FALSE(StartDetachedProcess("/bin/true", {}, (folder / "no-such-folder").string()));
  EXPECT_TRUE(StartDetachedProcess("/bin/true", {}, ""));
}

TEST(DetachedProcessTest, TheHeadlessShellStartsProgramsButOpensNothing) {
  TTempFolder folder;
  IShell& shell = *HeadlessBundle().Shell;
  EXPECT_EQ(shell.Open((folder / "x").string(), "", ""), 0);
  ASSERT_TRUE(
      shell.StartProgram("/bin/sh", {"-c", kReport, "sh", "-final"}, folder.Path().string()));
  const std::string report = WaitForReport(folder / "report");
  EXPECT_EQ(report.substr(0, 7), "-final\n") << report;
}

}  // namespace
