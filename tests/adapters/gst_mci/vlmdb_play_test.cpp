// vlmdb play, run as a program on recordings generated for each test.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/temp_folder.h"
#include "tone_recordings.h"

namespace {

// One line of the program's output. Either number may be -1, so the fields are signed.
struct TPoll {
  std::string Mode;
  long long Position = 0;
  long long Length = 0;
};

// Runs the real program in a process of its own and judges it by exit status, output and error
// text alone.
class VlmdbPlayTest : public ::testing::Test {
 protected:
  // The list is taken by value, so putting the subcommand in front leaves the caller's own list
  // unchanged.
  TProgramRun Play(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "play");
    return RunProgram(VLMDB_PATH, arguments);
  }

  // The lines "mode position length" of the run; a failure for any other line.
  static std::vector<TPoll> Polls(const std::string& out) {
    // The whole line has to match, so extra text fails. One mode, "not ready", holds a space
    // itself, so splitting at spaces would not do.
    static const std::regex line(R"((playing|paused|stopped|not ready) (-1|\d+) (-1|\d+))");
    std::vector<TPoll> polls;
    std::istringstream lines(out);
    for (std::string text; std::getline(lines, text);) {
      std::smatch match;
      if (!std::regex_match(text, match, line)) {
        // This marks the test as failed without ending it, so the remaining lines are still parsed
        // and returned.
        ADD_FAILURE() << "not a poll line: " << text;
        continue;
      }
      polls.push_back({match[1], std::stoll(match[2]), std::stoll(match[3])});
    }
    return polls;
  }

  // GoogleTest builds a new fixture for each test, so tests using the same file name do not share
  // a folder.
  TTempFolder m_folder;
};

TEST_F(VlmdbPlayTest, PlaysARecordingToItsEnd) {
  const std::filesystem::path file = m_folder / "tone.mp3";
  WriteToneRecording(file, TToneFormat::tfMp3, 1000);
  const TProgramRun run = Play({file.string()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  const std::vector<TPoll> polls = Polls(run.Out);
  ASSERT_GE(polls.size(), 3u);
  // The last poll is left out, as it alone must read "stopped".
  for (std::size_t i = 0; i + 1 < polls.size(); ++i) EXPECT_EQ(polls[i].Mode, "playing");
  EXPECT_EQ(polls.back().Mode, "stopped");
  EXPECT_EQ(polls.back().Position, polls.back().Length);
  // The expected length comes from the size of the file, since the encoder writes more than the
  // 1000 ms asked for.
  EXPECT_NEAR(polls.back().Length, ToneLength(file, TToneFormat::tfMp3, 1000), 50);
}

TEST_F(VlmdbPlayTest, StartsFromThePositionAndStopsWhenTheSecondsRunOut) {
  const std::filesystem::path file = m_folder / "tone.ogg";
  WriteToneRecording(file, TToneFormat::tfOgg, 6000);
  const TProgramRun run = Play({file.string(), "--from", "2000", "--seconds", "1"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  const std::vector<TPoll> polls = Polls(run.Out);
  ASSERT_FALSE(polls.empty());
  for (const TPoll& poll : polls) {
    EXPECT_EQ(poll.Mode, "playing");
    // Holds from the first poll on: a start at 0 followed by a late jump would fail here.
    EXPECT_GE(poll.Position, 2000);
  }
  // Together with the "playing" mode, this shows that the time limit ended the run and not the end
  // of the recording.
  EXPECT_LT(polls.back().Position, 6000);
}

TEST_F(VlmdbPlayTest, PlaysAtTheRateAndVolumeAsked) {
  const std::filesystem::path file = m_folder / "tone.ogg";
  WriteToneRecording(file, TToneFormat::tfOgg, 6000);
  const TProgramRun run =
      Play({file.string(), "--rate", "1.5", "--volume", "300", "--seconds", "3"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  const std::vector<TPoll> polls = Polls(run.Out);
  ASSERT_FALSE(polls.empty());
  // Three seconds at 1.5 times cover at most about 4500 of the 6000 ms, so the end is not reached.
  EXPECT_EQ(polls.back().Mode, "playing");
  // Three seconds at 1.5 times reach 4.5 s of the recording, still 3.4 s when the start takes
  // 0.7 s (a busy machine, a build with checks); at its own speed some 3.2 s at most.
  EXPECT_GE(polls.back().Position, 3400);
  // The length stays in the recording's own time; scaled by the rate it would be 4000.
  EXPECT_NEAR(polls.back().Length, 6000, 50);
}

TEST_F(VlmdbPlayTest, FilesThatCannotBePlayedExitWithOne) {
  WriteBytes(m_folder / "text.mp3", "Not a recording.\n");
  for (const char* name : {"text.mp3", "missing.mp3"}) {
    SCOPED_TRACE(name);
    const TProgramRun run = Play({(m_folder / name).string()});
    // Status 1 means the file could not be played; wrong options give 2, as the next test checks.
    EXPECT_EQ(run.Status, 1);
    EXPECT_FALSE(run.Err.empty());
    // The text is opened and read "playing" at most once; the missing file does not open.
    const std::vector<TPoll> polls = Polls(run.Out);
    // That leaves room for one "playing" line and the closing "stopped" one.
    EXPECT_LE(polls.size(), 2u);
    if (!polls.empty()) {
      EXPECT_EQ(polls.back().Mode, "stopped");
    }
  }
}

TEST_F(VlmdbPlayTest, BadOptionsAreUsageErrorsThatNameTheRange) {
  const std::filesystem::path file = m_folder / "tone.mp3";
  // The recording is a real one, so a refusal can only come from the arguments.
  WriteToneRecording(file, TToneFormat::tfMp3, 200);
  const std::string rate = "the rate must be between 0.5 and 1.5";
  // Several values lie just past a limit, such as 1.501 and 1001. "1,5" must be refused as a
  // whole, not read as 1 up to the comma.
  const struct {
    std::vector<std::string> Arguments;
    std::string Reason;
  } cases[] = {
      {{file.string(), "--from", "-1"}, "the position must be between 0 and 2147483647"},
      {{file.string(), "--from", "x"}, "the position must be between 0 and 2147483647"},
      {{file.string(), "--seconds"}, "--seconds needs a value"},
      {{file.string(), "--rate", "5"}, rate},
      {{file.string(), "--rate", "7"}, rate},
      {{file.string(), "--rate", "0.1"}, rate},
      {{file.string(), "--rate", "1.501"}, rate},
      {{file.string(), "--rate", "1,5"}, rate},
      {{file.string(), "--volume", "1001"}, "the volume must be between 0 and 1000"},
      {{file.string(), "--loud"}, "unknown option --loud"},
      {{"--rate", "7", file.string()},
       "unexpected argument 7: options come after the other arguments"},
  };
  for (const auto& c : cases) {
    const TProgramRun run = Play(c.Arguments);
    EXPECT_EQ(run.Status, 2) << c.Reason;
    // No poll line may appear, so the arguments are refused before any playing is reported.
    EXPECT_TRUE(run.Out.empty()) << run.Out;
    // The line break after the reason pins the whole first line, while the usage text after FILE
    // is free to change.
    EXPECT_TRUE(run.Err.starts_with("vlmdb: " + c.Reason + "\nusage: vlmdb play FILE ")) << run.Err;
  }
}

}  // namespace
