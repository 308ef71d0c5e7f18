// vlmdb lrc, run as a program on the sample collection with an LRC file beside a recording.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/timed_lines.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/temp_folder.h"

namespace {

class VlmdbLrcTest : public ::testing::Test {
 protected:
  // Saves the sample as the database, then uses the same catalogue to work out the LRC name from
  // the current-layout path of the first recording of song n0001. MediaRoot must be the folder
  // later passed as --media, or the two would disagree. The recording itself is never created.
  void SetUp() override {
    TVmData sample;
    const TLoadResult loaded = sample.Open(std::filesystem::path(VLM_SAMPLE_DIR) / "vm.txt");
    ASSERT_TRUE(loaded.Ok()) << loaded.Message;
    sample.SaveAs(m_db, true);
    sample.MediaRoot = m_media;
    m_lrc = TimedLinesFileName(
        sample.FindSong("n0001")->RecordingAt(0)->LocalFileName(TMediaLayout::mlCurrent));
    std::filesystem::create_directories(m_lrc.parent_path());
  }

  static TProgramRun Run(const std::vector<std::string>& args) {
    return RunProgram(VLMDB_PATH, args);
  }

  // Declared first because the paths below are built from it, and members are initialised in order
  // of declaration.
  TTempFolder m_folder;
  std::string m_db = (m_folder / "vm.db").string();
  std::string m_media = (m_folder / "media").string();
  std::filesystem::path m_lrc;
};

TEST_F(VlmdbLrcTest, PrintsTheTimedLinesWithTheOffsetApplied) {
  // The offset of 500 ms makes times earlier: 2.00 becomes 1.50. The line with two times is
  // printed once for each, 6.50 as 6.00 and 40.00 as 39.50.
  WriteBytes(m_lrc,
             "[ar:Keshava]\r\n[offset:500]\r\n[00:02.00]Jaya!\r\n"
             "[00:06.50][00:40.00]Jaya gopa-kumāra, śrī mukunda mālī,\r\n");
  const TProgramRun run = Run({"lrc", m_db, "1", "--media", m_media});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "00:01.50\tJaya!\n"
            "00:06.00\tJaya gopa-kumāra, śrī mukunda mālī,\n"
            "00:39.50\tJaya gopa-kumāra, śrī mukunda mālī,\n");
  // The recording number counts from 1 and means 1 when left out.
  EXPECT_EQ(Run({"lrc", m_db, "1", "1", "--media", m_media}).Out, run.Out);
}

TEST_F(VlmdbLrcTest, CheckReportsTheLinesThatMatchNoLineOfTheSong) {
  // The third line matches despite its small first letter and the spaces around it, and the line
  // without text is not reported. One unmatched line is enough for status 1.
  WriteBytes(m_lrc,
             "[00:02.00]Jaya!\n[00:03.00]Hari bol, all together\n"
             "[00:06.50] jaya gopa-kumāra, śrī mukunda mālī, \n[00:09.00]\n");
  const TProgramRun run = Run({"lrc", m_db, "1", "--media", m_media, "--check"});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(run.Out, "00:03.00\tHari bol, all together\tmatches no line of the song\n");

  WriteBytes(m_lrc, "[00:02.00]Jaya!\n[00:06.50]muralī bāje dūre, nāce māyūra-dala,\n");
  const TProgramRun matching = Run({"lrc", m_db, "1", "--check", "--media", m_media});
  EXPECT_EQ(matching.Status, 0) << matching.Err;
  EXPECT_EQ(matching.Out, "");
}

TEST_F(VlmdbLrcTest, FailsWithTheReasonForAMissingOrDamagedFileOrRecording) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Bytes;  // the LRC file's; none when empty
    int Status;
    std::string Error;
  };
  const TCase cases[] = {
      {{"lrc", m_db, "1", "--media", m_media}, "", 1, "cannot open " + m_lrc.string()},
      {{"lrc", m_db, "1", "--media", m_media}, "[00:61.00]x\n", 1, "\"00:61.00\" is not a time"},
      {{"lrc", m_db, "1", "9", "--media", m_media}, "", 1, "song 0001 has no recording 9"},
      {{"lrc", m_db, "1", "0", "--media", m_media}, "", 2, "recording number"},
      {{"lrc", m_db, "1", "--media", m_media, "--loud"}, "", 2, "--loud"},
  };
  for (const TCase& test : cases) {
    // The file of the case before must go, or a case without bytes would find it. Removing a file
    // that does not exist is no error.
    std::filesystem::remove(m_lrc);
    if (!test.Bytes.empty()) WriteBytes(m_lrc, test.Bytes);
    const TProgramRun run = Run(test.Args);
    EXPECT_EQ(run.Status, test.Status) << test.Error;
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(test.Error), std::string::npos) << run.Err;
  }
}

}  // namespace
