// The fault layer itself, on a program that replaces a file with and without syncing it first:
// a crash after an unsynced rename must show the loss, a synced one must keep the new bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/temp_folder.h"
#include "faults/fault_runs.h"
#include "util/text_utils.h"

namespace fs = std::filesystem;

namespace {

// Runs the probe as a child process with the fault library preloaded, then judges the layer by the
// exit status and by what is left on disk. The fixture gives each test a folder holding "file"
// with the bytes "old", so old and new content can be told apart. The fault numbers follow the
// probe's order of calls, so a call added to or removed from the probe shifts them.
class FaultLayerTest : public ::testing::Test {
 protected:
  FaultLayerTest() {
    fs::create_directory(m_folder);
    WriteBytes(m_folder / "file", "old");
  }

  long Count(const std::string& mode) {
    // Kept beside the watched folder, not in it.
    const fs::path count = m_temp / "count";
    const TProgramRun run =
        RunProgram(VLM_FAULT_PROBE, {m_folder, mode}, CountingEnvironment(m_folder, count));
    EXPECT_EQ(run.Status, 0) << run.Err;
    return TextToInt64(Trim(ReadBytes(count)), 0);
  }

  TProgramRun Fault(const std::string& mode, long at, const std::string& kind) {
    return RunProgram(VLM_FAULT_PROBE, {m_folder, mode}, FaultingEnvironment(m_folder, at, kind));
  }

  TTempFolder m_temp;
  // Must stay declared after m_temp, which its initialiser reads. Only the parent is made
  // canonical, since "w" does not exist until the constructor body runs.
  const fs::path m_folder = fs::canonical(m_temp.Path()) / "w";
};

TEST_F(FaultLayerTest, CountsEveryCallInTheFolder) {
  // open, write, close, rename, open, close; the sync adds one.
  EXPECT_EQ(Count("unsynced"), 6);
  fs::remove(m_folder / "after");
  EXPECT_EQ(Count("synced"), 7);
}

TEST_F(FaultLayerTest, ACrashAfterAnUnsyncedRenameLeavesTheFileEmpty) {
  // Call 4 is the rename and stays done; call 5 opens "after". The data was never synced, so it
  // falls back to the empty file that O_TRUNC left at the first open.
  const TProgramRun run = Fault("unsynced", 5, "crash");
  EXPECT_EQ(run.Status, kFaultCrashStatus);
  EXPECT_NE(run.Err.find("call 5 (open " + (m_folder / "after").string() + "): crash"),
            std::string::npos)
      << run.Err;
  EXPECT_TRUE(fs::exists(m_folder / "file"));
  EXPECT_EQ(ReadBytes(m_folder / "file"), "");
  EXPECT_FALSE(fs::exists(m_folder / "after"));
}

TEST_F(FaultLayerTest, ACrashAfterASyncedRenameKeepsTheNewBytes) {
  EXPECT_EQ(Fault("synced", 6, "crash").Status, kFaultCrashStatus);
  EXPECT_EQ(ReadBytes(m_folder / "file"), "new");
}

TEST_F(FaultLayerTest, ACrashBeforeTheRenameLeavesTheOldFile) {
  // With the sync as call 3, call 4 is the close: the new bytes are already kept, but the rename
  // has not run.
  EXPECT_EQ(Fault("synced", 4, "crash").Status, kFaultCrashStatus);
  EXPECT_EQ(ReadBytes(m_folder / "file"), "old");
  EXPECT_EQ(ReadBytes(m_folder / "file.tmp"), "new");
}

TEST_F(FaultLayerTest, AFailedCallReportsItsErrorAndDoesNothing) {
  for (const std::string kind : {"eio", "enospc"}) {
    // Call 2 is the write, so the open before it has already created or emptied file.tmp.
    const TProgramRun run = Fault("synced", 2, kind);
    EXPECT_EQ(run.Status, 1) << kind;
    EXPECT_EQ(ReadBytes(m_folder / "file.tmp"), "") << kind;
    EXPECT_EQ(ReadBytes(m_folder / "file"), "old") << kind;
  }
  // A failed rename leaves both names as they were.
  EXPECT_EQ(Fault("synced", 5, "eio").Status, 1);
  EXPECT_EQ(ReadBytes(m_folder / "file"), "old");
  EXPECT_EQ(ReadBytes(m_folder / "file.tmp"), "new");
}

TEST_F(FaultLayerTest, CallsOutsideTheFolderAreNeitherCountedNorFailed) {
  const fs::path elsewhere = m_temp / "elsewhere";
  fs::create_directory(elsewhere);
  // A single counted call would crash this run, as the fault is set at call 1.
  const TProgramRun run =
      RunProgram(VLM_FAULT_PROBE, {elsewhere, "synced"}, FaultingEnvironment(m_folder, 1, "crash"));
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ReadBytes(elsewhere / "file"), "new");
}

}  // namespace
