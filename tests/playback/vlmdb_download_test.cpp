// vlmdb download run as a program against the reference server on the sample collection and a
// server that has nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "build_settings.h"
#include "fakes/file_bytes.h"
#include "fakes/loopback_http.h"
#include "fakes/run_program.h"
#include "fakes/server_process.h"
#include "fakes/temp_folder.h"
#include "util/files.h"

namespace {

const std::filesystem::path kSample = VLM_SAMPLE_DIR;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search goes on one character after each match, so overlapping matches count as well: "aa"
  // is found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class VlmdbDownloadTest : public ::testing::Test {
 protected:
  // Each test packs a catalogue of its own with the program itself. EXPECT is used because the
  // fatal ASSERT macros cannot be used in a constructor; a failed pack is reported and the test
  // body still runs.
  VlmdbDownloadTest() {
    const TProgramRun pack =
        RunProgram(VLMDB_PATH, {"pack", (kSample / "vm.txt").string(), Catalogue()});
    EXPECT_EQ(pack.Status, 0) << pack.Err;
  }

  std::string Catalogue() const { return (m_folder / "vm.db").string(); }
  std::string Media() const { return (m_folder / "media").string(); }
  std::string Data() const { return (m_folder / "data").string(); }

  TTempFolder m_folder;
};

TEST_F(VlmdbDownloadTest, SavesEveryRecordingOfTheSongsAndPrintsTheirHeaders) {
  // Port 0 lets the system pick a free port, so tests running side by side do not collide; the
  // address has to be asked of server.Url() afterwards.
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--folder", kSample.string()});
  const TProgramRun run =
      RunProgram(VLMDB_PATH, {"download", Catalogue(), "1", "7", "--media", Media(), "--data",
                              Data(), "--server", server.Url()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  // Two songs give two tables, and their three recordings give three play links. No download link
  // may be left, because the headers are printed after the files have arrived.
  EXPECT_EQ(Count(run.Out, "<table"), 2u) << run.Out;
  EXPECT_EQ(Count(run.Out, "cmd:Play="), 3u) << run.Out;
  EXPECT_EQ(Count(run.Out, "cmd:Download="), 0u) << run.Out;
  const std::filesystem::path group = m_folder / "media" / "0001-0100";
  // Song number in front, lower case, underscores for spaces: "Forest Paths (KD).mp3" of song 1 is
  // saved as "0001_forest_paths_(kd).mp3". The contents must equal the served files byte for byte.
  EXPECT_EQ(ReadBytes(group / "0001_forest_paths.mp3"),
            ReadBytes(kSample / "audio/0001-0100/Forest Paths.mp3"));
  EXPECT_EQ(ReadBytes(group / "0001_forest_paths_(kd).mp3"),
            ReadBytes(kSample / "audio/0001-0100/Forest Paths (KD).mp3"));
  EXPECT_EQ(ReadBytes(group / "0007_ever_new_stream.mp3"),
            ReadBytes(kSample / "audio/0001-0100/Ever New Stream.mp3"));
  // Two empty results would be equal too, so this makes sure that the comparison above had
  // something to compare.
  EXPECT_FALSE(ReadBytes(group / "0001_forest_paths.mp3").empty());
}

TEST_F(VlmdbDownloadTest, WithoutAServerTheAddressComesFromTheSettings) {
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--folder", kSample.string()});
  // The settings lie in the folder that the download below gets as --data, which is how it can
  // find the address without --server.
  const std::string setup = (m_folder / "data" / "setup.db").string();
  std::filesystem::create_directories(m_folder / "data");
  const TProgramRun set = RunProgram(VLMDB_PATH, {"setting", setup, "url", server.Url()});
  // Fatal, since without the stored address the download that follows would tell nothing.
  ASSERT_EQ(set.Status, 0) << set.Err;
  const TProgramRun run =
      RunProgram(VLMDB_PATH, {"download", Catalogue(), "7", "--media", Media(), "--data", Data()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(std::filesystem::exists(m_folder / "media/0001-0100/0007_ever_new_stream.mp3"));
}

TEST_F(VlmdbDownloadTest, AFailedDownloadGivesOneAndShowsItsMark) {
  TLoopbackServer server;
  const TProgramRun run = RunProgram(VLMDB_PATH, {"download", Catalogue(), "7", "--media", Media(),
                                                  "--data", Data(), "--server", server.Url("")});
  // A failed download is status 1, apart from the 2 for unusable arguments, and the song's header
  // is printed all the same, with the download link and the mark.
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_NE(run.Out.find("cmd:Download="), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find(" <font color=red>(!)</font>"), std::string::npos) << run.Out;
  // The error names the address as it was asked for, with its spaces as %20.
  EXPECT_NE(run.Err.find("/audio/0001-0100/Ever%20New%20Stream.mp3"), std::string::npos) << run.Err;
  EXPECT_FALSE(std::filesystem::exists(m_folder / "media/0001-0100/0007_ever_new_stream.mp3"));
}

TEST_F(VlmdbDownloadTest, ASecondRunContinuesWhatAnEndedFirstRunLeft) {
  // Song 7's recording, made large enough to be cut: its tone, then bytes a decoder passes over.
  TTempFolder served;
  // The audio is copied because one file is overwritten below, and the sample collection must stay
  // as it is.
  std::filesystem::copy(kSample / "audio", served / "audio",
                        std::filesystem::copy_options::recursive);
  const std::filesystem::path source = served / "audio/0001-0100/Ever New Stream.mp3";
  // With 3 MiB added, the file is far larger than the 1 MiB at which the first run is killed,
  // which leaves room to catch it in the middle.
  const std::string bytes = ReadBytes(source) + std::string(std::size_t{3} << 20, '\0');
  WriteBytes(source, bytes);
  TServerProcess server(VLM_SERVER_PATH,
                        {"--port", "0", "--folder", served.Path().string(), "--rate", "2000000"});
  const std::vector<std::string> args = {"download", Catalogue(), "7",        "--media",   Media(),
                                         "--data",   Data(),      "--server", server.Url()};
  const std::filesystem::path file = m_folder / "media/0001-0100/0007_ever_new_stream.mp3";
  const std::filesystem::path partial = file.string() + ".part";
  {
    TProgramProcess first(VLMDB_PATH, args);
    // Ends when the partial file has reached 1 MiB or when the program has finished by itself, so
    // a run that fails early cannot hang the test.
    while (FileSize(partial, 0) < (std::int64_t{1} << 20) &&
           !first.Wait(std::chrono::milliseconds(5))) {
    }
    // The program is killed, not asked to stop, so what the second run finds is just what was on
    // disk at that moment.
    first.Kill();
  }
  const std::int64_t kept = FileSize(partial, 0);
  // Proves that the first run was really cut: at least 1 MiB is there, but not the whole file.
  // Otherwise the second run would have nothing to continue.
  ASSERT_GE(kept, std::int64_t{1} << 20);
  ASSERT_LT(kept, static_cast<std::int64_t>(bytes.size()));
  // A mark in the kept bytes survives only when the second run asks for the rest alone.
  std::string part = ReadBytes(partial);
  // Offset 500000 lies well within the first 1048576 bytes, and the mark replaces exactly 7 bytes,
  // so the length from which the second run continues does not change.
  part.replace(500000, 7, "resumed");
  WriteBytes(partial, part);

  const TProgramRun second = RunProgram(VLMDB_PATH, args);
  EXPECT_EQ(second.Status, 0) << second.Err;
  std::string expected = bytes;
  expected.replace(500000, 7, "resumed");
  // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of audio, as EXPECT_EQ
  // would.
  EXPECT_TRUE(ReadBytes(file) == expected);
  EXPECT_FALSE(std::filesystem::exists(partial));
}

TEST_F(VlmdbDownloadTest, ArgumentsItCannotUseGiveTwoAndAMissingCatalogueOne) {
  const std::string missing = (m_folder / "missing.db").string();
  // The arguments are good here and only the catalogue is missing, which gives status 1 and a
  // message without the usage text.
  const TProgramRun unread = RunProgram(VLMDB_PATH, {"download", missing, "1", "--media", Media()});
  EXPECT_EQ(unread.Status, 1);
  EXPECT_EQ(unread.Err, "vlmdb: cannot read " + missing + ": no such file\n");
  // The case with both a missing catalogue and number 5019 gives 2, not 1, so the number is
  // checked before the catalogue is opened. Others leave out --media or its value, or give a
  // timeout of zero or an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {"download"},
      {"download", Catalogue()},
      {"download", Catalogue(), "--media", Media()},
      {"download", Catalogue(), "1"},
      {"download", Catalogue(), "1", "--media"},
      {"download", Catalogue(), "x", "--media", Media()},
      {"download", Catalogue(), "5019", "--media", Media()},
      {"download", missing, "5019", "--media", Media()},
      {"download", Catalogue(), "1", "--media", Media(), "--timeout", "0"},
      {"download", Catalogue(), "1", "--media", Media(), "--colour", "red"},
  };
  for (const std::vector<std::string>& args : cases) {
    const TProgramRun run = RunProgram(VLMDB_PATH, args);
    EXPECT_EQ(run.Status, 2) << args.size() << " " << args.back() << ": " << run.Err;
    EXPECT_NE(run.Err.find("\nusage: vlmdb download DB NUMBER..."), std::string::npos) << run.Err;
  }
  // Several cases name a good catalogue and a media folder, yet none may leave that folder behind:
  // arguments are checked before anything is created.
  EXPECT_FALSE(std::filesystem::exists(m_folder / "media"));
}

TEST_F(VlmdbDownloadTest, DownloadsListsTheKeptQueueAndNamesWhatTheCatalogueDropped) {
  // Written by hand beside vm.db, as the command is given this one folder and finds both the
  // catalogue and the kept queue in it.
  const std::filesystem::path kept = m_folder / "downloads.lst";
  WriteBytes(kept,
             "Velmora Player download queue 1\n"
             "1\t/audio/0001-0100/Forest%20Paths%20(KD).mp3\n"
             "9\t/gone.mp3\n");
  const TProgramRun run = RunProgram(VLMDB_PATH, {"downloads", m_folder.Path().string()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  // The song's title stands between the number and the first tab. The start of the line and the
  // part from the tab on are checked apart, so the title itself need not be repeated here.
  const std::size_t tab = run.Out.find('\t');
  ASSERT_NE(tab, std::string::npos) << run.Out;
  EXPECT_TRUE(run.Out.starts_with("0001 ")) << run.Out;
  // The "#2" shows that the address was matched to the second recording of song 1. Song 9 is not
  // in the catalogue but is still listed with its address, and that alone does not change status
  // 0.
  EXPECT_EQ(run.Out.substr(tab), std::string("\t#2 ") + vlm::build::kSingerKD +
                                     "\t/audio/0001-0100/Forest%20Paths%20(KD).mp3\n"
                                     "0009\t(not in the catalogue)\t/gone.mp3\n");

  // A damaged line is named, and the lines around it are listed.
  WriteBytes(kept, "Velmora Player download queue 1\nnine\t/gone.mp3\n9\t/gone.mp3\n\n");
  const TProgramRun damaged = RunProgram(VLMDB_PATH, {"downloads", m_folder.Path().string()});
  // Damage gives status 1, with the message on the error output, while the readable entries still
  // go to the normal output. The blank line at the end is not counted as damage.
  EXPECT_EQ(damaged.Status, 1);
  EXPECT_NE(damaged.Err.find("line 2 names no recording"), std::string::npos) << damaged.Err;
  EXPECT_EQ(damaged.Out, "0009\t(not in the catalogue)\t/gone.mp3\n");
}

}  // namespace
