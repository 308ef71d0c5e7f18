/*
 * Checks an update from both sides, each entered through InstallPendingVersion, which is told the
 * path of the running program. Run from its usual place, the program checks a signed download,
 * puts it in the data folder as "vlm_new.exe", writes its own path into "old.dat" and starts the
 * new file. Run as "vlm_new.exe", it reads that path, puts its own bytes in place of the old file
 * and starts the program there. The tests lay out the files for one side, make the call, then
 * compare file contents, leftovers and the starts recorded by the fake shell.
 */
#include "system/install_hand_over.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_settings.h"
#include "fakes/env_guard.h"
#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/file_size_limit.h"
#include "fakes/program_files.h"
#include "fakes/signing_keys.h"
#include "fakes/temp_folder.h"
#include "system/instance_lock.h"
#include "system/program_signature.h"
#include "system/vlm_system.h"

namespace fs = std::filesystem;

namespace {

// Mode 0751: 0700 for the owner, 0050 for the group and 0001 for others. The missing read right
// for others makes it differ from the usual 0755, so a file that merely got a default mode fails
// the comparisons.
constexpr fs::perms kProgramPermissions =
    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_exec;

// A data folder and an installed program file of a test's own; programs are started by the
// fake shell only.
class InstallHandOverTest : public ::testing::Test {
 protected:
  // The lock file goes into a runtime folder of the test's own, so an instance running on the same
  // machine cannot affect the result.
  InstallHandOverTest() {
    m_env.Set("XDG_RUNTIME_DIR", m_runtime.string());
    fs::create_directory(m_runtime);
    // The command line is process-wide and decides how the lock behaves, so arguments left by an
    // earlier test are cleared.
    SetCommandLine(0, nullptr);
    fs::create_directory(m_data);
    fs::create_directory(m_folder / "app");
    WriteBytes(m_program, "old program");
    fs::permissions(m_program, kProgramPermissions);
  }
  // The lock belongs to the process, not to the test. This body runs before the members are
  // destroyed, so the lock is released while its folder still exists.
  ~InstallHandOverTest() override { HoldInstanceLock(false); }

  // Places a new program file signed with the key as "vlm.lib", as the download leaves it.
  std::string PlaceDownload(const fs::path& key, const std::string& version = kNewerProgramVersion,
                            const std::string& appId = vlm::build::kAppId) {
    // The trailing underscore keeps the name apart from the keyword.
    const fs::path unsigned_ = m_folder / "new-build";
    WriteBytes(unsigned_, "new program, version 2");
    SignProgramFile(key, unsigned_, NewVersionFileName(m_data), appId, version);
    // The download has no execute right (0600), so finding kProgramPermissions on "vlm_new.exe"
    // proves that the hand-over set the mode.
    fs::permissions(NewVersionFileName(m_data), fs::perms::owner_read | fs::perms::owner_write);
    return ReadBytes(NewVersionFileName(m_data));
  }

  // Throws when fewer programs were started, which fails the test instead of reading past the end.
  std::vector<std::string> StartedArguments(std::size_t index) const {
    return m_platform.Shell.Starts.at(index).Arguments;
  }

  // Members are initialised in the order of declaration, and the paths below are built from this
  // folder, so it has to stay first.
  TTempFolder m_folder;
  const fs::path m_runtime = m_folder / "runtime";
  const fs::path m_program = m_folder / "app" / "velmora-player";
  // With the trailing slash, parent_path() of "x/data/" is "x/data", the data folder itself. The
  // check of the working folder relies on this.
  const fs::path m_data = m_folder / "data/";
  TEnvGuard m_env;
  TFakePlatform m_platform;
};

TEST_F(InstallHandOverTest, ASignedDownloadIsHandedOverAsVlmNewExe) {
  const fs::path key = BuildSigningKeyFile();
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";
  const std::string download = PlaceDownload(key);
  WriteBytes(m_data / "vlm_new.exe", "a leftover");
  // Held by the test process itself, so that the last check can show the hand-over released it.
  HoldInstanceLock(true);

  // True tells the caller that another program was started in its place and this process has to
  // end; false lets the start go on.
  EXPECT_TRUE(InstallPendingVersion(m_platform.Bundle(), m_data, m_program));

  const fs::path newProgram = m_data / "vlm_new.exe";
  EXPECT_FALSE(fs::exists(NewVersionFileName(m_data)));
  EXPECT_EQ(ReadBytes(newProgram), download);
  EXPECT_EQ(fs::status(newProgram).permissions(), kProgramPermissions);
  // The path stands alone, without a line end, because the new version takes the whole content as
  // the path.
  EXPECT_EQ(ReadBytes(m_data / "old.dat"), m_program.string());
  EXPECT_EQ(ReadBytes(m_program), "old program");
  ASSERT_EQ(m_platform.Shell.Starts.size(), 1u);
  EXPECT_EQ(m_platform.Shell.Starts[0].Program, newProgram.string());
  EXPECT_EQ(StartedArguments(0), std::vector<std::string>());
  EXPECT_EQ(m_platform.Shell.Starts[0].WorkingFolder, m_data.parent_path().string());
  // The lock is free for the new version.
  EXPECT_FALSE(AnotherInstanceRunning(m_platform.Clock));
}

TEST_F(InstallHandOverTest, ADownloadThatCannotTakeItsPlaceIsKeptAndNothingStarts) {
  const fs::path key = BuildSigningKeyFile();
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";
  const std::string download = PlaceDownload(key);
  // A file cannot be written or renamed over a directory, even an empty one, so the hand-over
  // fails before it reaches the start.
  fs::create_directory(m_data / "vlm_new.exe");

  EXPECT_FALSE(InstallPendingVersion(m_platform.Bundle(), m_data, m_program));

  EXPECT_EQ(ReadBytes(NewVersionFileName(m_data)), download);
  EXPECT_TRUE(m_platform.Shell.Starts.empty());
}

// A new version that the system will not run (its folder on a file system mounted without the
// right to run programs) leaves this start to go on with a notice, and waits for the next one.
TEST_F(InstallHandOverTest, ANewVersionThatCannotBeStartedIsKeptAndTold) {
  const fs::path key = BuildSigningKeyFile();
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";
  const std::string download = PlaceDownload(key);
  // The fake shell still records an attempt that fails, so one start is expected below.
  m_platform.Shell.StartsSucceed = false;

  EXPECT_FALSE(InstallPendingVersion(m_platform.Bundle(), m_data, m_program));

  ASSERT_EQ(m_platform.Shell.Starts.size(), 1u);
  EXPECT_EQ(m_platform.Shell.Starts[0].Program, (m_data / "vlm_new.exe").string());
  // The hand-over is undone: the download is back under its own name. Left as "vlm_new.exe" it
  // would be taken for the remains of a finished install and deleted by the next start.
  EXPECT_EQ(ReadBytes(NewVersionFileName(m_data)), download);
  EXPECT_FALSE(fs::exists(m_data / "vlm_new.exe"));
  EXPECT_FALSE(fs::exists(m_data / "old.dat"));
  EXPECT_EQ(ReadBytes(m_program), "old program");
  const std::string notice = TakeInstallNotice(m_data);
  EXPECT_NE(notice.find("the update to version " + std::string(kNewerProgramVersion) +
                        " could not be started: the system could not run " +
                        (m_data / "vlm_new.exe").string()),
            std::string::npos)
      << notice;

  // The next start tries again.
  m_platform.Shell.StartsSucceed = true;
  EXPECT_TRUE(InstallPendingVersion(m_platform.Bundle(), m_data, m_program));
  EXPECT_EQ(ReadBytes(m_data / "vlm_new.exe"), download);
  // The failed attempt and the repeated one.
  EXPECT_EQ(m_platform.Shell.Starts.size(), 2u);
}

// Only an install in progress puts a program in a folder named for the new version: one that
// merely has "vlm_new" in a folder's name starts as any program.
TEST_F(InstallHandOverTest, AProgramInAFolderNamedLikeTheNewVersionStartsNormally) {
  const fs::path folder = m_folder / "vlm_new_builds";
  fs::create_directory(folder);
  const fs::path program = folder / "velmora-player";
  WriteBytes(program, "a build");
  fs::permissions(program, kProgramPermissions);
  // This "old.dat" lies in the data folder, not beside the program, and so does not make the start
  // an install. The test with the folder "vlm_new build" puts one beside the program and gets an
  // install.
  WriteBytes(m_data / "old.dat", m_program.string());

  EXPECT_FALSE(InstallPendingVersion(m_platform.Bundle(), m_data, program));
  EXPECT_TRUE(m_platform.Shell.Starts.empty());
  EXPECT_EQ(ReadBytes(m_program), "old program");
  EXPECT_EQ(ReadBytes(program), "a build");
}

// Bytes to put in place of the download, with a name for the failure message.
struct TBadDownloadCase {
  std::string Name;
  std::string Bytes;
};

TEST_F(InstallHandOverTest, ADownloadThatFailsTheCheckIsDeletedAndNeverStarted) {
  const fs::path key = BuildSigningKeyFile();
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";
  const fs::path otherKey = m_folder / "other.pem";
  MakeSigningKey(otherKey);
  const std::string otherSigned = PlaceDownload(otherKey);
  // PlaceDownload overwrites the same file at each call, so what counts here is the bytes it
  // returns; the loop writes them back one case at a time. The version has to be higher than the
  // running one: an equal version is refused just as "0.9" is.
  const TBadDownloadCase cases[] = {
      {"unsigned", "new program, version 2"},
      {"signed with another key", otherSigned},
      {"appended to", PlaceDownload(key) + "x"},
      {"signed for another program", PlaceDownload(key, kNewerProgramVersion, "example.Other")},
      {"the running version", PlaceDownload(key, ProgramVersion())},
      {"an older version", PlaceDownload(key, "0.9")},
      {"empty", ""},
  };
  for (const TBadDownloadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(NewVersionFileName(m_data), c.Bytes);
    EXPECT_FALSE(InstallPendingVersion(m_platform.Bundle(), m_data, m_program));
    // A refused download is deleted, while one that could not be placed or started is kept for
    // another try.
    EXPECT_FALSE(fs::exists(NewVersionFileName(m_data)));
    EXPECT_FALSE(fs::exists(m_data / "vlm_new.exe"));
    EXPECT_FALSE(fs::exists(m_data / "old.dat"));
  }
  EXPECT_TRUE(m_platform.Shell.Starts.empty());
  EXPECT_EQ(ReadBytes(m_program), "old program");
}

TEST_F(InstallHandOverTest, ASystemInstallHandsNothingOverAndLeavesTheFilesAlone) {
  const fs::path key = BuildSigningKeyFile();
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";
  const std::string download = PlaceDownload(key);
  WriteBytes(m_data / "vlm_new.exe", "a leftover");

  // A program in "/usr/bin" belongs to the package manager. That is decided before any clean-up,
  // so even the leftover "vlm_new.exe" stays, and a correctly signed download is not used.
  EXPECT_FALSE(InstallPendingVersion(m_platform.Bundle(), m_data, "/usr/bin/velmora-player"));

  EXPECT_EQ(ReadBytes(NewVersionFileName(m_data)), download);
  EXPECT_EQ(ReadBytes(m_data / "vlm_new.exe"), "a leftover");
  EXPECT_FALSE(fs::exists(m_data / "old.dat"));
  EXPECT_TRUE(m_platform.Shell.Starts.empty());
}

TEST_F(InstallHandOverTest, AFinishedInstallLeavesNoVlmNewExeBehind) {
  WriteBytes(m_data / "vlm_new.exe", "the new version, run once");
  // The clock is read first because the wait is measured as a difference.
  const std::uint64_t before = m_platform.Clock.Ticks;
  EXPECT_FALSE(InstallPendingVersion(m_platform.Bundle(), m_data, m_program));
  EXPECT_FALSE(fs::exists(m_data / "vlm_new.exe"));
  // One wait of 100 milliseconds goes with the removal of the leftover, giving the process that
  // ran from it time to end.
  EXPECT_EQ(m_platform.Clock.Ticks - before, 100u);
  EXPECT_TRUE(m_platform.Shell.Starts.empty());

  // Nothing waiting: nothing to do, and no wait.
  EXPECT_FALSE(InstallPendingVersion(m_platform.Bundle(), m_data, m_program));
  EXPECT_EQ(m_platform.Clock.Ticks - before, 100u);
}

// The process running "vlm_new.exe" in the data folder, handed over from the old program.
class InstallNewVersionTest : public InstallHandOverTest {
 protected:
  // The skip is made in SetUp because GoogleTest then leaves out the test body, which could not
  // work without a key the program accepts.
  void SetUp() override {
    if (BuildSigningKeyFile().empty()) GTEST_SKIP() << "the build was given no private key";
    // 200000 bytes is twice the file size limit used below to cut a copy short.
    PlaceNewProgram(SignedProgramBytes(200000, BuildSigningKeyFile()));
    WriteBytes(m_data / "old.dat", m_program.string());
  }

  // Keeps the bytes in m_newBytes, so that a test can compare the installed file with what was
  // placed last.
  void PlaceNewProgram(const std::string& bytes) {
    WriteBytes(m_newProgram, bytes);
    fs::permissions(m_newProgram, kProgramPermissions);
    m_newBytes = bytes;
  }

  // Expects the old program file as it was, started again once to tell the notice, which
  // contains the text.
  void ExpectTheOldProgramGoesOnAndTells(const std::string& text) {
    EXPECT_EQ(ReadBytes(m_program), "old program");
    EXPECT_EQ(fs::status(m_program).permissions(), kProgramPermissions);
    // A single name in the folder shows that no partly written copy was left beside the program.
    EXPECT_EQ(DirectoryNames(m_folder / "app"), std::vector<std::string>{"velmora-player"});
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(m_platform.Shell.Starts.size(), 1u);
    EXPECT_EQ(m_platform.Shell.Starts[0].Program, m_program.string());
    // This argument makes the started program wait up to 5000 milliseconds for the lock instead of
    // 150, enough for the present process to end.
    EXPECT_EQ(StartedArguments(0), std::vector<std::string>{"--restart_updated"});
    const std::string notice = TakeInstallNotice(m_data);
    EXPECT_TRUE(notice.starts_with("Velmora Player cannot update itself: ")) << notice;
    EXPECT_NE(notice.find(text), std::string::npos) << notice;
    // Told once.
    EXPECT_EQ(TakeInstallNotice(m_data), "");
  }

  // The order of a directory_iterator is unspecified, so the result suits comparison with a list
  // of one name, as used here.
  static std::vector<std::string> DirectoryNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    return names;
  }

  const fs::path m_newProgram = m_data / "vlm_new.exe";
  std::string m_newBytes;
};

TEST_F(InstallNewVersionTest, TheNewVersionReplacesTheOldFileAndStartsItTwice) {
  // Passing "vlm_new.exe" as the running program selects the installing side.
  EXPECT_TRUE(InstallPendingVersion(m_platform.Bundle(), m_data, m_newProgram));

  EXPECT_EQ(ReadBytes(m_program), m_newBytes);
  EXPECT_EQ(fs::status(m_program).permissions(), kProgramPermissions);
  EXPECT_EQ(DirectoryNames(m_folder / "app"), std::vector<std::string>{"velmora-player"});
  EXPECT_FALSE(fs::exists(m_data / "old.dat"));
  EXPECT_EQ(TakeInstallNotice(m_data), "");
  // "vlm_new.exe" is left to the started copies, which delete it.
  EXPECT_TRUE(fs::exists(m_newProgram));
  ASSERT_EQ(m_platform.Shell.Starts.size(), 2u);
  for (const TFakeProgramStart& start : m_platform.Shell.Starts) {
    EXPECT_EQ(start.Program, m_program.string());
    EXPECT_EQ(start.WorkingFolder, (m_folder / "app").string());
  }
  // The two starts differ in their patience: "-final" gives up on a held lock after 150
  // milliseconds, "--restart_updated" after 5000. Their order is part of the check.
  EXPECT_EQ(StartedArguments(0), std::vector<std::string>{"-final"});
  EXPECT_EQ(StartedArguments(1), std::vector<std::string>{"--restart_updated"});
}

TEST_F(InstallNewVersionTest, ACopyCutShortLeavesTheOldProgramWholeAndRunning) {
  {
    // The copy fails about halfway through the new program. The scope lifts the limit before the
    // results are examined.
    const TFileSizeLimit limit(100000);
    // True even though the install failed: the old program has been started again, so this process
    // ends all the same.
    EXPECT_TRUE(InstallPendingVersion(m_platform.Bundle(), m_data, m_newProgram));
  }
  ExpectTheOldProgramGoesOnAndTells("could not be written into the folder " +
                                    (m_folder / "app").string());
}

// A folder nobody may write into: without write permission for a user, marked immutable for
// root (the permission bits do not bind root). Unlocked again when the lock goes.
class TFolderWriteLock {
 public:
  explicit TFolderWriteLock(const fs::path& folder) : m_folder(folder) {
    if (geteuid() != 0) {
      // Mode 0500: the folder can still be listed and entered, but no entry can be added, renamed
      // or removed.
      fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec);
      m_locked = true;
    } else {
      // Fails on file systems without this flag; callers ask Locked() before they rely on the
      // lock.
      m_locked = SetImmutable(true);
    }
  }
  // Without unlocking, the entries of the folder could not be deleted with the temporary folder.
  // Nothing is undone when the lock was never set.
  ~TFolderWriteLock() {
    if (!m_locked) return;
    if (geteuid() != 0)
      fs::permissions(m_folder, fs::perms::owner_all);
    else
      SetImmutable(false);
  }
  // A copy would unlock the folder while the original still counts on it.
  TFolderWriteLock(const TFolderWriteLock&) = delete;
  TFolderWriteLock& operator=(const TFolderWriteLock&) = delete;
  bool Locked() const { return m_locked; }

 private:
  bool SetImmutable(bool on) {
    const int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first so that the other ones are kept.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    // Skipped when the flags could not be read, since writing a value built from zero would clear
    // the others.
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }

  fs::path m_folder;
  bool m_locked = false;
};

TEST(IsSystemInstallTest, ThePackageManagersFoldersAndUnwritableFoldersAreTheSystems) {
  const TTempFolder temp;
  const fs::path locked = temp / "locked";
  fs::create_directory(locked);
  // Declared after the temporary folder, and so destroyed before it: the folder is writable again
  // when it is deleted.
  const TFolderWriteLock lock(locked);
  const bool root = geteuid() == 0;
  // Applies is false for a row that cannot be judged on this machine, such as a missing
  // "/usr/local/bin". The second row resolves to "/usr/bin" once ".." is taken out. An empty path
  // and a bare file name name no folder, and count as a system install.
  const struct {
    fs::path Program;
    bool System;
    bool Applies;
  } cases[] = {
      {"/usr/bin/velmora-player", true, true},
      {"/usr/local/../bin/velmora-player", true, true},
      {"/bin/velmora-player", true, true},
      {"/sbin/velmora-player", true, true},
      // Writable only by root: a user may not replace it either.
      {"/usr/local/bin/velmora-player", !root, ::access("/usr/local/bin", F_OK) == 0},
      {temp / "velmora-player", false, true},
      {locked / "velmora-player", true, lock.Locked()},
      {"", true, true},
      {"velmora-player", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Program);
    if (!c.Applies) continue;
    EXPECT_EQ(IsSystemInstall(c.Program), c.System);
  }
}

TEST_F(InstallNewVersionTest, AFolderTheUserCannotWriteLeavesTheOldProgramAndSaysWhatToDo) {
  const fs::path app = m_folder / "app";
  {
    // Ends with the scope, before the folder and the notice are examined. A skip inside the scope
    // also runs its destructor.
    const TFolderWriteLock lock(app);
    if (!lock.Locked()) GTEST_SKIP() << "this file system cannot lock a folder against root";
    EXPECT_TRUE(InstallPendingVersion(m_platform.Bundle(), m_data, m_newProgram));
  }
  ExpectTheOldProgramGoesOnAndTells("the folder " + app.string() +
                                    " is not writable. Install the new version with your "
                                    "package manager, or give yourself write access");
}

// The new version checks its own file again before it replaces anything, so a file that got past
// the hand-over, or was changed after it, is still refused.
TEST_F(InstallNewVersionTest, ANewVersionThatFailsItsCheckIsNotInstalled) {
  const fs::path otherKey = m_folder / "other.pem";
  MakeSigningKey(otherKey);
  const struct {
    std::string Name;
    std::string Bytes;
    std::string Why;
  } cases[] = {
      {"unsigned", ProgramBytes(200000), "the file is not signed"},
      {"signed with another key", SignedProgramBytes(200000, otherKey),
       "the file is not signed by the publisher"},
      {"signed for another program",
       SignedProgramBytes(200000, BuildSigningKeyFile(), kNewerProgramVersion, "example.Other"),
       "the file is signed for another program (example.Other)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The helper expects exactly one start, so those of the case before are dropped.
    m_platform.Shell.Starts.clear();
    PlaceNewProgram(c.Bytes);
    // Written anew so that each case begins alike, whatever the one before left.
    WriteBytes(m_data / "old.dat", m_program.string());
    EXPECT_TRUE(InstallPendingVersion(m_platform.Bundle(), m_data, m_newProgram));
    ExpectTheOldProgramGoesOnAndTells("the new version was refused because " + c.Why);
  }
}

TEST_F(InstallNewVersionTest, WithoutAnOldFileToReplaceItEndsAndChangesNothing) {
  // No path, a path without a file, and the right path with a line end added. The last one is not
  // trimmed, so it names no existing file.
  const std::string cases[] = {"", (m_folder / "app" / "gone").string(), m_program.string() + "\n"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    WriteBytes(m_data / "old.dat", text);
    EXPECT_TRUE(InstallPendingVersion(m_platform.Bundle(), m_data, m_newProgram));
    EXPECT_TRUE(fs::exists(m_data / "old.dat"));
  }
  // The fourth case: no "old.dat" at all. The checks below cover all four calls together.
  fs::remove(m_data / "old.dat");
  EXPECT_TRUE(InstallPendingVersion(m_platform.Bundle(), m_data, m_newProgram));

  EXPECT_TRUE(m_platform.Shell.Starts.empty());
  EXPECT_EQ(ReadBytes(m_program), "old program");
  EXPECT_TRUE(fs::exists(m_newProgram));
  EXPECT_EQ(TakeInstallNotice(m_data), "");
}

TEST_F(InstallNewVersionTest, AProgramFolderNamedVlmNewTakesTheNewVersionsPath) {
  const fs::path folder = m_folder / "vlm_new build";
  fs::create_directory(folder);
  WriteBytes(folder / "velmora-player", m_newBytes);
  WriteBytes(folder / "old.dat", m_program.string());
  // Unsigned text, which the handing-over side would delete after its check. That it survives
  // shows that this side was not entered.
  WriteBytes(NewVersionFileName(m_data), "never looked at");

  EXPECT_TRUE(InstallPendingVersion(m_platform.Bundle(), m_data, folder / "velmora-player"));

  EXPECT_EQ(ReadBytes(m_program), m_newBytes);
  EXPECT_TRUE(fs::exists(NewVersionFileName(m_data)));
  EXPECT_EQ(m_platform.Shell.Starts.size(), 2u);
}

}  // namespace
