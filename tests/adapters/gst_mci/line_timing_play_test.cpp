// Timed lines over the program's player and the real audio device: stamps taken at a slower
// speed are the recording's own time, and a line loops at a slower speed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "adapters/gst_mci/gst_mci_device.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "fakes/temp_folder.h"
#include "playback/line_timing.h"
#include "playback/vm_player.h"
#include "tone_recordings.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

class TPlayerHost : public IPlayerHost {
 public:
  int Speed = TPlayOptions::kNormalSpeed;

  void PlayerStateChanged(TPlayerState) override {}
  void PlaylistMoved() override {}
  void ShowStartedSong(TVmSong*) override {}
  void PlayerTitleChanged() override {}
  bool FocusOnStart() override { return false; }
  bool LoopPlaylist() override { return false; }
  bool IsBusy() const override { return false; }
  TPlayOptions PlayOptions() override {
    TPlayOptions options;
    options.Speed = Speed;
    return options;
  }
  void RecordingNotPlayed(TVmMedia&, bool) override { ADD_FAILURE() << "not played"; }
  std::uint64_t TickCount() override { return 0; }
};

class LineTimingPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_catalogue.MediaRoot = m_folder.Path();
    m_catalogue.ChildByPath("songs>n0001>mm>mf>u")->SetText("/audio/tone.ogg");
    m_recording = m_catalogue.FindSong("n0001")->RecordingAt(0);
    ASSERT_NE(m_recording, nullptr);
    const std::filesystem::path file = m_recording->DownloadFileName();
    std::filesystem::create_directories(file.parent_path());
    WriteToneRecording(file, TToneFormat::tfOgg, 8000);
  }

  // Plays the recording at the speed and waits until its position moves.
  void PlayAt(int speed) {
    m_host.Speed = speed;
    m_player.PlayAlone(m_recording);
    ASSERT_EQ(m_player.PlayerState(), mpPlaying);
    ASSERT_TRUE(WaitFor([&] { return m_player.PlayerPosition() > 0; }));
  }

  static bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = TClock::now() + 20s;
    while (!condition()) {
      if (TClock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  static double MillisecondsSince(TClock::time_point start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
  }

  TTempFolder m_folder;
  TVmData m_catalogue{"vm"};
  TVmMedia* m_recording = nullptr;
  TGstMciDevice m_device;
  TPlayerHost m_host;
  TVmPlayer m_player{m_device, m_host};
};

TEST_F(LineTimingPlayTest, StampsAtThreeQuartersSpeedAreTheRecordingsTimeAndPlayBackInTime) {
  PlayAt(750);
  // The recording's time runs at 0.75 of the clock's from a reading taken once it plays.
  const TClock::time_point start = TClock::now();
  const int startPosition = m_player.PlayerPosition();
  TLineStamper stamper({"one", "two", "three", "four"});
  for (int i = 1; i <= 4; ++i) {
    std::this_thread::sleep_until(start + i * 1200ms);
    const double expected = startPosition + 0.75 * MillisecondsSince(start);
    ASSERT_TRUE(stamper.Stamp(m_player.PlayerPosition()));
    // At the clock's rate the stamp would be 300 ms (and more) out.
    EXPECT_NEAR(stamper.Result("", "").Lines.back().Time, expected, 100) << "stamp " << i;
  }
  const TTimedLines written = stamper.Result("Tone", "Singer");
  const std::filesystem::path file =
      TimedLinesFileName(m_recording->LocalFileName(TMediaLayout::mlCurrent));
  WriteTimedLines(file, written);
  const TTimedLinesRead read = ReadTimedLines(file);
  ASSERT_TRUE(read.Ok) << read.Error;
  ASSERT_EQ(read.Lines, written);

  // At the normal speed the lines come as far apart on the clock as their stamps are. The
  // clock starts when the second line comes, not when the play starts, which a slow machine
  // may take a while to begin.
  m_player.StopPlayer();
  PlayAt(TPlayOptions::kNormalSpeed);
  const TVerseTimes times(read.Lines, {0, 0, 1, 1});
  TClock::time_point secondLine;
  for (std::size_t line = 1; line < read.Lines.Lines.size(); ++line) {
    ASSERT_TRUE(WaitFor(
        [&] { return times.PlaceAt(m_player.PlayerPosition()).Line == static_cast<int>(line); }));
    if (line == 1) {
      secondLine = TClock::now();
      continue;
    }
    EXPECT_NEAR(MillisecondsSince(secondLine), read.Lines.StartOf(line) - read.Lines.StartOf(1),
                100)
        << "line " << line;
  }
}

TEST_F(LineTimingPlayTest, ALineLoopsAtThreeQuartersSpeedWithinItsStartAndTheNextLines) {
  TTimedLines lines;
  lines.Lines = {{0, "one"}, {1500, "two"}, {2500, "three"}, {4000, "four"}};
  PlayAt(750);
  ASSERT_TRUE(WaitFor([&] { return m_player.PlayerPosition() >= 1600; }));
  TLineLoop loop;
  ASSERT_TRUE(loop.Start(m_player, lines));
  EXPECT_EQ(loop.First(), 1);
  EXPECT_EQ(m_player.MarkAPosition(), 1500);
  EXPECT_EQ(m_player.MarkBPosition(), 2500);

  // Three returns to the line's start; the reading just before one may lie a poll past the end.
  int returns = 0;
  int previous = m_player.PlayerPosition();
  std::vector<int> readings;
  ASSERT_TRUE(WaitFor([&] {
    const int position = m_player.PlayerPosition();
    readings.push_back(position);
    if (position < previous) ++returns;
    previous = position;
    return returns >= 3;
  }));
  for (const int reading : readings) {
    EXPECT_GE(reading, 1500);
    EXPECT_LE(reading, 2600);
  }
  EXPECT_TRUE(loop.Active(m_player));

  ASSERT_TRUE(loop.Extend(m_player, lines));
  EXPECT_EQ(m_player.MarkBPosition(), 4000);
  loop.End(m_player);
  EXPECT_FALSE(loop.Active(m_player));
  EXPECT_EQ(m_player.MarkAPosition(), -1);
  EXPECT_TRUE(WaitFor([&] { return m_player.PlayerPosition() >= 4300; }));
}

TEST_F(LineTimingPlayTest, AnEndedLoopPlaysOnPastItsEnd) {
  TTimedLines lines;
  lines.Lines = {{0, "one"}, {500, "two"}, {1000, "three"}, {2500, "four"}};
  // The sample's short mono MPEG file and the generated tone; a line's loop ended with L, and an
  // A-B stretch marked while playing and cleared.
  const struct {
    const char* Url;
    bool Line;
  } cases[] = {{"/audio/Forest Paths.mp3", true},
               {"/audio/Forest Paths.mp3", false},
               {"/audio/tone.ogg", true},
               {"/audio/tone.ogg", false}};
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.Url) + (test.Line ? " L" : " A-B"));
    m_catalogue.ChildByPath("songs>n0001>mm>mf>u")->SetText(test.Url);
    if (!std::filesystem::exists(m_recording->DownloadFileName()))
      std::filesystem::copy_file(VLM_SAMPLE_DIR "/audio/0001-0100/Forest Paths.mp3",
                                 m_recording->DownloadFileName());
    PlayAt(750);
    TLineLoop loop;
    if (test.Line) {
      ASSERT_TRUE(WaitFor([&] { return m_player.PlayerPosition() >= 600; }));
      ASSERT_TRUE(loop.Start(m_player, lines));
    } else {
      ASSERT_TRUE(WaitFor([&] { return m_player.PlayerPosition() >= 500; }));
      m_player.MarkA();
      ASSERT_TRUE(WaitFor([&] { return m_player.PlayerPosition() >= 1000; }));
      m_player.MarkB();
    }
    const int loopEnd = m_player.MarkBPosition();
    ASSERT_GE(loopEnd, 1000);
    int previous = m_player.PlayerPosition();
    ASSERT_TRUE(WaitFor([&] {
      const int position = m_player.PlayerPosition();
      const bool returned = position < previous;
      previous = position;
      return returned;
    }));

    if (test.Line)
      loop.End(m_player);
    else
      m_player.ClearMarks();
    const auto playsOn = [&] {
      m_player.PollPlayer();
      return m_player.PlayerState() == mpPlaying;
    };
    EXPECT_TRUE(WaitFor([&] { return m_player.PlayerPosition() >= loopEnd + 400 || !playsOn(); }));
    EXPECT_TRUE(playsOn());
    EXPECT_GE(m_player.PlayerPosition(), loopEnd + 400);
    m_player.StopPlayer();
  }
}

}  // namespace
