// The audio device with real GStreamer on recordings generated for each test. On a machine
// without sound the device plays into its silent output, in real time.
#include "adapters/gst_mci/gst_mci_device.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"
#include "tone_recordings.h"

namespace {

using namespace std::chrono_literals;

// The controller's poll period.
constexpr auto kPollPeriod = 150ms;

// Every GStreamer object is counted from the start of the process, so that a test can tell which
// of them outlived what it did. The sanitizer cannot: GLib keeps pointers to its objects in
// tables of its own.
const bool kObjectsCounted = g_setenv("GST_TRACERS", "leaks", TRUE);

// How many of the GStreamer objects made since Start are still alive, by type name.
class TObjectCount {
 public:
  TObjectCount() {
    GList* tracers = gst_tracing_get_active_tracers();
    for (GList* tracer = tracers; tracer; tracer = tracer->next) {
      // Compared by type name, because the tracer's type lives in a GStreamer plugin and has no
      // header to test against. The list holds references of its own that are released below,
      // hence the extra one for the member.
      if (std::string_view(G_OBJECT_TYPE_NAME(tracer->data)) == "GstLeaksTracer")
        m_tracer = GST_TRACER(gst_object_ref(tracer->data));
    }
    g_list_free_full(tracers, gst_object_unref);
  }
  ~TObjectCount() {
    // Tracking is stopped only if it was started, and before the reference goes, since the signal
    // needs the tracer.
    if (m_started) g_signal_emit_by_name(m_tracer, "activity-stop-tracking");
    if (m_tracer) gst_object_unref(m_tracer);
  }

  // To be asked before Start and Survivors, which emit signals on the tracer and so need it to be
  // there.
  bool Counting() const { return kObjectsCounted && m_tracer; }
  void Start() {
    // Only objects made from here on are followed; what GStreamer set up earlier does not count.
    g_signal_emit_by_name(m_tracer, "activity-start-tracking");
    m_started = true;
  }

  // A streaming thread may drop its last reference a moment after the player has let it go,
  // so the answer can shrink when asked again.
  std::map<std::string, int> Survivors() {
    // Each checkpoint covers the time since the one before, so the set of living objects is
    // carried in m_alive from call to call.
    GstStructure* checkpoint = nullptr;
    g_signal_emit_by_name(m_tracer, "activity-get-checkpoint", &checkpoint);
    ForEach(checkpoint, "objects-created-list",
            [&](const std::string& address, const char* type) { m_alive[address] = type; });
    // Removals come after creations: an object that appears in both lists was made and freed in
    // between and must end up as gone.
    ForEach(checkpoint, "objects-removed-list",
            [&](const std::string& address, const char*) { m_alive.erase(address); });
    // The structure returned by the signal belongs to the caller.
    gst_structure_free(checkpoint);
    std::map<std::string, int> survivors;
    for (const auto& [address, type] : m_alive) ++survivors[type];
    return survivors;
  }

 private:
  static void ForEach(const GstStructure* checkpoint, const char* list,
                      const std::function<void(const std::string&, const char*)>& visit) {
    const GValue* objects = gst_structure_get_value(checkpoint, list);
    // A list that is not in the checkpoint gives a null value, and nothing is visited.
    for (guint i = 0; objects && i < gst_value_list_get_size(objects); ++i) {
      const GstStructure* object = gst_value_get_structure(gst_value_list_get_value(objects, i));
      visit(gst_structure_get_string(object, "address"),
            gst_structure_get_string(object, "type-name"));
    }
  }

  // A reference of its own, or null when the leaks tracer is not active.
  GstTracer* m_tracer = nullptr;
  bool m_started = false;
  std::map<std::string, std::string> m_alive;  // type name by address
};

// A 1 x 1 pixel PNG picture.
constexpr char kPictureBytes[] =
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\r"
    "IDAT\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99\x3d\x1d\0\0\0\0IEND\xae\x42"
    "\x60\x82";
// Built with a length because the picture contains zero bytes; sizeof also counts the literal's
// closing zero, hence the minus one.
const std::string kPicture(kPictureBytes, sizeof kPictureBytes - 1);

struct TAnswer {
  // -1 until the device has answered; 0 is success in all the tests.
  int Code = -1;
  std::string Reply;
};

class GstMciDeviceTest : public ::testing::Test {
 protected:
  TAnswer Send(const std::string& command) {
    TAnswer answer;
    answer.Code = m_device.SendCommand(command, answer.Reply);
    return answer;
  }

  int Code(const std::string& command) { return Send(command).Code; }

  static std::string OpenCommand(const std::filesystem::path& file) {
    // The path goes between the quotes as it is, with nothing escaped, even when it contains
    // quotes itself.
    return "open \"" + file.string() + "\" alias mySound";
  }

  // The error code is dropped here; a refused command shows as an empty text.
  std::string Mode() { return Send("status mySound mode").Reply; }

  // The reply as a number; -1 when the device did not answer with one.
  std::int64_t Number(const std::string& item) {
    const TAnswer answer = Send("status mySound " + item);
    // An error and an empty reply both become -1, which is why tests wait for Length() >= 0 before
    // they use the length.
    if (answer.Code != 0 || answer.Reply.empty()) return -1;
    return std::stoll(answer.Reply);
  }
  std::int64_t Position() { return Number("position"); }
  std::int64_t Length() { return Number("length"); }

  std::filesystem::path Tone(const std::string& name, TToneFormat format, int milliseconds) {
    const std::filesystem::path file = m_folder / name;
    WriteToneRecording(file, format, milliseconds);
    return file;
  }

  // Polls until the condition holds; false when it still does not after a generous time.
  static bool WaitFor(const std::function<bool()>& condition) {
    // The condition is tried before the deadline is looked at, so it runs at least once, and not
    // again after it has held. Several tests depend on this and collect readings inside their
    // condition.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // The position once two readings a little apart agree.
  std::int64_t SteadyPosition() {
    // A pause or stop may need a moment to take hold, so a single reading right after it could
    // still move. The loop allows 100 rounds of 50 ms, about 5 s.
    std::int64_t previous = Position();
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(50ms);
      const std::int64_t now = Position();
      if (now == previous) return now;
      previous = now;
    }
    // Recorded without an assertion, since a gtest assertion cannot leave a function that returns
    // a value.
    ADD_FAILURE() << "the position never came to rest";
    return previous;
  }

  TTempFolder m_folder;
  // Declared after the folder and therefore destroyed before it: the device lets go of its
  // recording while the file's folder still exists.
  TGstMciDevice m_device;
};

class GstMciPlayTest : public GstMciDeviceTest, public ::testing::WithParamInterface<TToneFormat> {
 protected:
  // Hides the three-argument Tone of the base, which the qualified call reaches, so that each test
  // below runs unchanged for both formats.
  std::filesystem::path Tone(int milliseconds) {
    const bool mp3 = GetParam() == TToneFormat::tfMp3;
    return GstMciDeviceTest::Tone(mp3 ? "tone.mp3" : "tone.ogg", GetParam(), milliseconds);
  }
};

TEST_P(GstMciPlayTest, PositionAdvancesWhilePlayingAndHoldsWhilePaused) {
  ASSERT_EQ(Code(OpenCommand(Tone(3000))), 0);
  ASSERT_EQ(Code("play mySound"), 0);
  ASSERT_TRUE(WaitFor([&] { return Position() >= 300; }));

  ASSERT_EQ(Code("pause mySound"), 0);
  EXPECT_EQ(Mode(), "paused");
  // Taken only after the position has come to rest; otherwise the comparison 400 ms later could
  // fail on the tail of the pause itself.
  const std::int64_t held = SteadyPosition();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(Position(), held);
  EXPECT_EQ(Mode(), "paused");

  ASSERT_EQ(Code("resume mySound"), 0);
  EXPECT_EQ(Mode(), "playing");
  // Measured from the held position, so resuming has to go on from there; a restart would first
  // have to catch up.
  EXPECT_TRUE(WaitFor([&] { return Position() >= held + 200; }));
}

TEST_P(GstMciPlayTest, LengthIsRightWithin50Ms) {
  const std::filesystem::path file = Tone(2500);
  ASSERT_EQ(Code(OpenCommand(file)), 0);
  // The length is unknown until the file has been prepared, some time after the open command has
  // returned.
  ASSERT_TRUE(WaitFor([&] { return Length() >= 0; }));
  EXPECT_NEAR(Length(), ToneLength(file, GetParam(), 2500), 50);
  // Knowing the length does not change the mode: it stays "not ready" until a play or a stop.
  EXPECT_EQ(Mode(), "not ready");
}

TEST_P(GstMciPlayTest, PlayFromAPositionStartsThere) {
  ASSERT_EQ(Code(OpenCommand(Tone(4000))), 0);
  // Asked before the file is ready, and again as a click on the play bar sends it.
  for (const std::int64_t from : {2000, 1000}) {
    // The second round goes to 1000 after playing past 2200, so the position must also jump back.
    if (from == 1000) {
      ASSERT_EQ(Code("stop mySound"), 0);
    }
    ASSERT_EQ(Code("play mySound from " + std::to_string(from)), 0);
    EXPECT_EQ(Mode(), "playing");
    std::vector<std::int64_t> readings;
    ASSERT_TRUE(WaitFor([&] {
      // Noted before it is judged, so the first entry is the very first reading after the play
      // command.
      readings.push_back(Position());
      return readings.back() >= from + 200;
    }));
    // For a start at 2000 the first reading must lie from 2000 to 2149. Neither 0 nor the place
    // played before may show through, since a play bar would visibly jump.
    EXPECT_GE(readings.front(), from);
    EXPECT_LT(readings.front(), from + 150);
    for (const std::int64_t reading : readings) EXPECT_GE(reading, from);
  }
}

TEST_P(GstMciPlayTest, TheEndReadsAModeOtherThanPlayingWithinOnePollPeriod) {
  ASSERT_EQ(Code(OpenCommand(Tone(1000))), 0);
  ASSERT_TRUE(WaitFor([&] { return Length() >= 0; }));
  // Read before playing, to be compared with the position at the end.
  const std::int64_t length = Length();
  ASSERT_EQ(Code("play mySound"), 0);

  int playingAtTheEnd = 0;
  // Polls as the controller does; the count of 100 bounds the loop at about 15 s if the mode never
  // changes.
  for (int poll = 0; poll < 100 && Mode() == "playing"; ++poll) {
    // The last stretch is shorter than one compressed frame.
    if (Position() >= length - 30) ++playingAtTheEnd;
    std::this_thread::sleep_for(kPollPeriod);
  }
  EXPECT_EQ(Mode(), "stopped");
  // One poll may catch the last 30 ms while the sound still plays; a second one would mean that
  // the end is noticed more than a poll period late.
  EXPECT_LE(playingAtTheEnd, 1);
  // After the end the position equals the length exactly, so a display driven by it is full.
  EXPECT_EQ(Position(), length);
}

INSTANTIATE_TEST_SUITE_P(Formats, GstMciPlayTest,
                         ::testing::Values(TToneFormat::tfMp3, TToneFormat::tfOgg),
                         [](const ::testing::TestParamInfo<TToneFormat>& info) {
                           // These become the suffixes of the test names, where gtest accepts only
                           // letters, digits and underscores.
                           return info.param == TToneFormat::tfMp3 ? "Mp3" : "Ogg";
                         });

TEST_F(GstMciDeviceTest, ModesFollowTheCommands) {
  ASSERT_EQ(Code(OpenCommand(Tone("tone.mp3", TToneFormat::tfMp3, 3000))), 0);
  EXPECT_EQ(Mode(), "not ready");
  ASSERT_EQ(Code("play mySound"), 0);
  // Taken for playing at once, while the file may still be prepared.
  EXPECT_EQ(Mode(), "playing");
  ASSERT_TRUE(WaitFor([&] { return Position() >= 200; }));
  EXPECT_EQ(Code("pause mySound"), 0);
  EXPECT_EQ(Mode(), "paused");
  EXPECT_EQ(Code("resume mySound"), 0);
  EXPECT_EQ(Mode(), "playing");

  EXPECT_EQ(Code("stop mySound"), 0);
  EXPECT_EQ(Mode(), "stopped");
  const std::int64_t stoppedAt = SteadyPosition();
  // A pause after a stop is accepted but changes nothing; it must not turn "stopped" into
  // "paused".
  EXPECT_EQ(Code("pause mySound"), 0);
  EXPECT_EQ(Mode(), "stopped");
  EXPECT_EQ(Code("play mySound"), 0);
  EXPECT_EQ(Mode(), "playing");
  // Stop keeps the place: the next play goes on from there and not from the start, unlike a play
  // after the natural end, which a test below covers.
  EXPECT_GE(Position(), stoppedAt);
  EXPECT_TRUE(WaitFor([&] { return Position() >= stoppedAt + 100; }));

  EXPECT_EQ(Code("close mySound"), 0);
  // After the close the alias is unknown again, so the code is meNotOpen and Mode(), which drops
  // the code, gives an empty text.
  EXPECT_EQ(Code("status mySound mode"), meNotOpen);
  EXPECT_EQ(Mode(), "");
}

TEST_F(GstMciDeviceTest, StopBeforeTheFirstPlayReadsStopped) {
  ASSERT_EQ(Code(OpenCommand(Tone("tone.mp3", TToneFormat::tfMp3, 1000))), 0);
  // Stop counts even when nothing has played yet; the mode leaves "not ready".
  EXPECT_EQ(Code("stop mySound"), 0);
  EXPECT_EQ(Mode(), "stopped");
}

TEST_F(GstMciDeviceTest, PlayAfterTheEndStartsAgain) {
  ASSERT_EQ(Code(OpenCommand(Tone("tone.mp3", TToneFormat::tfMp3, 600))), 0);
  ASSERT_EQ(Code("play mySound"), 0);
  ASSERT_TRUE(WaitFor([&] { return Mode() == "stopped"; }));
  ASSERT_EQ(Code("play mySound"), 0);
  EXPECT_EQ(Mode(), "playing");
  // The recording is 600 ms long, so a position under 300 shows a new start and not a device still
  // resting at the end.
  EXPECT_LT(Position(), 300);
  EXPECT_TRUE(WaitFor([&] { return Mode() == "stopped"; }));
}

TEST_F(GstMciDeviceTest, PlayFromBeyondTheEndEnds) {
  ASSERT_EQ(Code(OpenCommand(Tone("tone.mp3", TToneFormat::tfMp3, 600))), 0);
  // 5000 lies far past the 600 ms recording. The command is still accepted, and the playback ends
  // by itself.
  ASSERT_EQ(Code("play mySound from 5000"), 0);
  EXPECT_TRUE(WaitFor([&] { return Mode() == "stopped"; }));
}

TEST_F(GstMciDeviceTest, FilesThatCannotPlayReadPlayingAtMostOnce) {
  // The fixed seed gives the same noise in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(20000, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  const struct {
    std::string Name;
    std::string Bytes;
  } cases[] = {
      {"picture.png", kPicture}, {"picture named as a recording.mp3", kPicture},
      {"empty.mp3", ""},         {"text.mp3", "Not a recording at all.\n"},
      {"damaged.mp3", noise},
  };
  for (const auto& file : cases) {
    SCOPED_TRACE(file.Name);
    WriteBytes(m_folder / file.Name, file.Bytes);
    ASSERT_EQ(Code(OpenCommand(m_folder / file.Name)), 0);
    // The code is not checked: whether the device already knows by now that the file cannot play
    // depends on timing.
    Send("play mySound");
    const std::string first = Mode();
    // "playing" is allowed once, directly after the command. From the next poll on the mode must
    // be "stopped" and stay so, as otherwise the controller would go on waiting for a sound that
    // never comes.
    EXPECT_TRUE(first == "playing" || first == "stopped") << first;
    for (int poll = 0; poll < 4; ++poll) {
      std::this_thread::sleep_for(kPollPeriod);
      EXPECT_EQ(Mode(), "stopped");
    }
    // The position must still be answered with a number; Number gives -1 otherwise.
    EXPECT_GE(Position(), 0);
    // By now the failure is known, so another play is refused instead of seeming to start.
    EXPECT_EQ(Code("play mySound"), meCannotPlay);
    EXPECT_EQ(Mode(), "stopped");
    // A file that cannot play still occupies the alias; without the close the next open would be
    // refused.
    EXPECT_EQ(Code("close mySound"), 0);
  }
}

TEST_F(GstMciDeviceTest, AMissingFileDoesNotOpen) {
  EXPECT_EQ(Code(OpenCommand(m_folder / "missing.mp3")), meFileNotFound);
  // A folder exists as a path but is not a file, and gets the same code as one that is not there.
  EXPECT_EQ(Code(OpenCommand(m_folder.Path())), meFileNotFound);
  // With nothing open, the empty name is reported as a file not found. The same command while a
  // sound is open gives meAliasInUse in a test below, so the alias is checked before the file.
  EXPECT_EQ(Code(OpenCommand("")), meFileNotFound);
  // A failed open leaves nothing behind that could be played.
  EXPECT_EQ(Code("play mySound"), meNotOpen);
  const TAnswer mode = Send("status mySound mode");
  EXPECT_EQ(mode.Code, meNotOpen);
  EXPECT_EQ(mode.Reply, "");
}

TEST_F(GstMciDeviceTest, ANameWithAQuoteBlanksAndBengaliLettersPlays) {
  // The name has quotes of its own inside the quoted path, so the device cannot take the first
  // quote after the opening one for its end. The letters outside ASCII are UTF-8 bytes.
  const std::filesystem::path file =
      Tone("\xe0\xa6\x97\xe0\xa6\xbe\xe0\xa6\xa8 \"\xe0\xa6\x8f\xe0\xa6\x95\" o 2.mp3",
           TToneFormat::tfMp3, 2000);
  ASSERT_EQ(Code(OpenCommand(file)), 0);
  ASSERT_EQ(Code("play mySound"), 0);
  EXPECT_TRUE(WaitFor([&] { return Position() >= 200; }));
  EXPECT_NEAR(Length(), ToneLength(file, TToneFormat::tfMp3, 2000), 50);
  EXPECT_EQ(Mode(), "playing");
}

TEST_F(GstMciDeviceTest, CommandsItDoesNotUnderstandGetAnErrorCode) {
  // The grammar is exact: lower case, single blanks, nothing after the last word, and numbers of
  // digits alone. Volume 1001 and speeds 249 and 4001 are out of range, and a stretch must end
  // after it starts, so 500 to 500 is refused. A well-formed command for another alias gives
  // meUnknownDevice instead.
  const struct {
    std::string Command;
    int Code;
  } cases[] = {
      {"", meUnknownCommand},
      {"play", meUnknownCommand},
      {"PLAY mySound", meUnknownCommand},
      {"play  mySound", meUnknownCommand},
      {"play mySound ", meUnknownCommand},
      {"play mySound from", meUnknownCommand},
      {"play mySound from -5", meUnknownCommand},
      {"play mySound from +5", meUnknownCommand},
      {"play mySound from 5x", meUnknownCommand},
      {"play mySound from 99999999999999999999", meUnknownCommand},
      {"play mySound to 500", meUnknownCommand},
      {"status mySound volume now", meUnknownCommand},
      {"setaudio mySound volume to 1001", meUnknownCommand},
      {"setaudio mySound volume -1", meUnknownCommand},
      {"setaudio mySound volume to", meUnknownCommand},
      {"set mySound speed 249", meUnknownCommand},
      {"set mySound speed 4001", meUnknownCommand},
      {"set mySound speed 1.5", meUnknownCommand},
      {"set mySound repeat on", meUnknownCommand},
      {"play mySound from 900 to 500 repeat", meUnknownCommand},
      {"play mySound from 500 to 500 repeat", meUnknownCommand},
      {"play mySound from 500 to 900", meUnknownCommand},
      {"status mySound", meUnknownCommand},
      {"set mySound time format milliseconds", meUnknownCommand},
      {"seek mySound to start", meUnknownCommand},
      {"open mySound", meUnknownCommand},
      {"open /tmp/x.mp3 alias mySound", meUnknownCommand},
      {"open \"/tmp/x.mp3\" alias yourSound", meUnknownCommand},
      {"open \" alias mySound", meUnknownCommand},
      {"open \"\" alias mySound", meAliasInUse},
      {"play yourSound", meUnknownDevice},
      {"status yourSound mode", meUnknownDevice},
  };
  // Something is open during all cases, so no answer can come from the check for an open sound.
  ASSERT_EQ(Code(OpenCommand(Tone("tone.mp3", TToneFormat::tfMp3, 1000))), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    const TAnswer answer = Send(c.Command);
    EXPECT_EQ(answer.Code, c.Code);
    EXPECT_EQ(answer.Reply, "");
  }
  // None of the refused commands had an effect, the malformed play commands included.
  EXPECT_EQ(Mode(), "not ready");
}

TEST_F(GstMciDeviceTest, CommandsWithNothingOpenFail) {
  // These are well-formed, so the error tells about the state and not about the text.
  for (const char* command :
       {"play mySound", "play mySound from 10", "pause mySound", "resume mySound", "stop mySound",
        "close mySound", "status mySound position", "status mySound length",
        "setaudio mySound volume to 500", "set mySound speed 500", "set mySound repeat off",
        "play mySound from 10 to 20 repeat"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Code(command), meNotOpen);
  }
}

TEST_F(GstMciDeviceTest, ASecondOpenIsRefusedUntilTheFirstIsClosed) {
  const std::filesystem::path first = Tone("first.mp3", TToneFormat::tfMp3, 500);
  const std::filesystem::path second = Tone("second.ogg", TToneFormat::tfOgg, 1500);
  ASSERT_EQ(Code(OpenCommand(first)), 0);
  EXPECT_EQ(Code(OpenCommand(second)), meAliasInUse);
  ASSERT_TRUE(WaitFor([&] { return Length() >= 0; }));
  // The lengths of 500 and 1500 ms tell the recordings apart: the refused open must not have
  // replaced the first one.
  EXPECT_NEAR(Length(), ToneLength(first, TToneFormat::tfMp3, 500), 50);
  ASSERT_EQ(Code("close mySound"), 0);
  ASSERT_EQ(Code(OpenCommand(second)), 0);
  ASSERT_TRUE(WaitFor([&] { return Length() >= 0; }));
  EXPECT_NEAR(Length(), 1500, 50);
}

TEST_F(GstMciDeviceTest, HalfSpeedAdvancesAtHalfTheRateAndKeepsTheLength) {
  ASSERT_EQ(Code(OpenCommand(Tone("tone.ogg", TToneFormat::tfOgg, 6000))), 0);
  // Speed is given in thousandths: 1000 is normal and 500 is half.
  EXPECT_EQ(Number("speed"), 1000);
  ASSERT_EQ(Code("set mySound speed 500"), 0);
  EXPECT_EQ(Number("speed"), 500);
  ASSERT_EQ(Code("play mySound"), 0);
  ASSERT_TRUE(WaitFor([&] { return Position() >= 100; }));
  // The position follows the clock, but falls behind for a moment when the decoder is starved of
  // the processor (a busy machine, a build with checks) and catches up after. The rate is the
  // median of the rates between readings at least 1.5 s apart, so that the few readings taken
  // behind weigh little.
  using TClock = std::chrono::steady_clock;
  std::vector<std::pair<TClock::time_point, std::int64_t>> readings;
  // Three seconds at about 50 ms per round give some 60 readings at most, and fewer on a busy
  // machine.
  for (const auto end = TClock::now() + 3s; TClock::now() < end;) {
    readings.emplace_back(TClock::now(), Position());
    std::this_thread::sleep_for(50ms);
  }
  std::vector<double> rates;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    for (std::size_t j = i + 1; j < readings.size(); ++j) {
      const auto apart = std::chrono::duration_cast<std::chrono::microseconds>(readings[j].first -
                                                                               readings[i].first);
      // Over a short distance a small delay would distort the rate strongly; over 1.5 s it hardly
      // matters.
      if (apart < 1500ms) continue;
      // Milliseconds of sound over microseconds of clock: 750 ms gained in 1500000 µs is 1000 *
      // 750 / 1500000 = 0.5.
      rates.push_back(1000.0 * static_cast<double>(readings[j].second - readings[i].second) /
                      static_cast<double>(apart.count()));
    }
  }
  // Without any pair there would be no median to point at below.
  ASSERT_FALSE(rates.empty());
  const auto median = rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2);
  // Puts the middle value in its place without sorting all the rates.
  std::nth_element(rates.begin(), median, rates.end());
  EXPECT_NEAR(*median, 0.5, 0.025);
  // The length is counted in the recording's own time, so half speed does not turn 6000 into
  // 12000.
  EXPECT_NEAR(Length(), 6000, 50);
}

TEST_F(GstMciDeviceTest, ASpeedChangeWhilePlayingGoesOnFromWhereItStood) {
  ASSERT_EQ(Code(OpenCommand(Tone("tone.ogg", TToneFormat::tfOgg, 8000))), 0);
  ASSERT_EQ(Code("play mySound"), 0);
  ASSERT_TRUE(WaitFor([&] { return Position() >= 500; }));
  const std::int64_t before = Position();
  ASSERT_EQ(Code("set mySound speed 1500"), 0);
  EXPECT_EQ(Mode(), "playing");
  const std::int64_t after = Position();
  // The change must neither fall back nor skip ahead; the 300 ms allow for the sound that plays
  // between the two readings.
  EXPECT_GE(after, before);
  EXPECT_LT(after, before + 300);
  EXPECT_TRUE(WaitFor([&] { return Position() >= after + 600; }));
}

// Plays into a sink that notes the loudest sample it is handed.
class TLevelProbe {
 public:
  // The returned maker and the signal handler keep a pointer to this probe, so it has to outlive
  // the device that uses them.
  TGstSinkMaker Maker() {
    return [this] {
      GError* error = nullptr;
      // sync=true makes the sink keep to the clock; a fakesink otherwise takes data as fast as it
      // is decoded and the position would race ahead. S16LE fixes the sample layout that Handoff
      // reads, and the handoff signal is off unless switched on.
      GstElement* bin = gst_parse_bin_from_description(
          "audioconvert ! audio/x-raw,format=S16LE ! "
          "fakesink name=probe sync=true signal-handoffs=true",
          TRUE, &error);
      g_clear_error(&error);
      if (!bin) return bin;
      // The lookup returns a new reference, given back below; the bin keeps the sink alive.
      GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "probe");
      g_signal_connect(sink, "handoff", G_CALLBACK(&TLevelProbe::Handoff), this);
      gst_object_unref(sink);
      return bin;
    };
  }
  // Reads and clears in one step, so each measurement starts from zero and no peak falls between
  // the two.
  int TakePeak() { return m_peak.exchange(0); }

 private:
  // Called on GStreamer's streaming thread while the test thread takes the peak, which is why the
  // peak is atomic.
  static void Handoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
    auto* probe = static_cast<TLevelProbe*>(data);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    int peak = 0;
    // The bound leaves out an odd last byte, which would be half a sample.
    for (gsize i = 0; i + 1 < map.size; i += 2) {
      // The low byte comes first: bytes 0x00 0x80 give 0x8000, which as a signed sample is -32768.
      const auto sample = static_cast<std::int16_t>(map.data[i] | (map.data[i + 1] << 8));
      // Widened before abs, since 32768 does not fit in 16 bits.
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    gst_buffer_unmap(buffer, &map);
    int seen = probe->m_peak.load();
    // A failed exchange reloads the stored value into seen, so the loop ends either with this peak
    // stored or with a larger one already there.
    while (peak > seen && !probe->m_peak.compare_exchange_weak(seen, peak)) {
    }
  }

  std::atomic<int> m_peak{0};
};

TEST_F(GstMciDeviceTest, VolumeZeroIsSilentAndFullVolumeIsNot) {
  TLevelProbe probe;
  // A device of its own with the probe as its sink, declared after the probe so that it is
  // destroyed first.
  TGstMciDevice device(probe.Maker());
  const auto send = [&](const std::string& command) {
    std::string reply;
    return device.SendCommand(command, reply);
  };
  const auto position = [&] {
    std::string reply;
    device.SendCommand("status mySound position", reply);
    return std::stoll(reply);
  };
  ASSERT_EQ(send(OpenCommand(Tone("tone.ogg", TToneFormat::tfOgg, 4000))), 0);
  // Set before the play, so that not even the first samples are loud.
  ASSERT_EQ(send("setaudio mySound volume to 0"), 0);
  std::string volume;
  ASSERT_EQ(device.SendCommand("status mySound volume", volume), 0);
  EXPECT_EQ(volume, "0");
  ASSERT_EQ(send("play mySound"), 0);
  // A probe that was handed nothing would also show 0; 800 ms of progress make sure that samples
  // have passed.
  ASSERT_TRUE(WaitFor([&] { return position() >= 800; }));
  EXPECT_EQ(probe.TakePeak(), 0);

  ASSERT_EQ(send("setaudio mySound volume to 1000"), 0);
  const std::int64_t loudFrom = position();
  // Gives samples prepared at the old volume time to run out before the peak is taken.
  ASSERT_TRUE(WaitFor([&] { return position() >= loudFrom + 500; }));
  // The tone's samples reach some 80 % of the full scale.
  EXPECT_GT(probe.TakePeak(), 10000);
}

TEST_F(GstMciDeviceTest, AStretchRepeatsBackAtItsStartWithin100MsOfItsEnd) {
  ASSERT_EQ(Code(OpenCommand(Tone("tone.ogg", TToneFormat::tfOgg, 5000))), 0);
  ASSERT_EQ(Code("play mySound from 500 to 1000 repeat"), 0);
  // Each return is timed by the positions around it, not by how often they are read (a build
  // with checks reads them far more slowly): the last reading before it tells when the end was
  // due, the first one after it how long the start has played since.
  using TClock = std::chrono::steady_clock;
  struct TReading {
    TClock::time_point At;
    std::int64_t Position;
  };
  std::vector<std::int64_t> readings;
  std::vector<std::int64_t> lateness;
  std::optional<TReading> before;
  ASSERT_TRUE(WaitFor([&] {
    // The clock is read before the position, and in the same order for each reading, so the
    // differences compare like with like.
    const TReading now{TClock::now(), Position()};
    readings.push_back(now.Position);
    // Within a stretch the position only grows, so a drop means that it has returned to its start.
    if (before && now.Position < before->Position) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(now.At - before->At).count();
      // The elapsed time less what was left before the end and what has played since the start.
      // With 950 before, 520 after and 90 ms between them, the return came 90 - 50 - 20 = 20 ms
      // late.
      lateness.push_back(elapsed - (1000 - before->Position) - (now.Position - 500));
    }
    before = now;
    return lateness.size() >= 3;
  }));
  for (const std::int64_t late : lateness) EXPECT_LE(late, 100);
  for (const std::int64_t reading : readings) {
    EXPECT_GE(reading, 500);
    // The stretch ends at 1000; the 100 ms above it are the same lateness that is allowed for the
    // return.
    EXPECT_LE(reading, 1100);
  }
  EXPECT_EQ(Mode(), "playing");

  ASSERT_EQ(Code("set mySound repeat off"), 0);
  // Switching the repeat off lets the sound run through the old end at 1000 and on to the end of
  // the recording.
  EXPECT_TRUE(WaitFor([&] { return Position() >= 1300; }));
  EXPECT_TRUE(WaitFor([&] { return Mode() == "stopped"; }));
}

TEST_F(GstMciDeviceTest, AStretchEndedPlaysOnPastItsEnd) {
  // A short mono MPEG file of the sample beside the generated tones.
  const std::vector<std::filesystem::path> recordings = {
      VLM_SAMPLE_DIR "/audio/0001-0100/Forest Paths.mp3",
      Tone("tone.mp3", TToneFormat::tfMp3, 3000), Tone("tone.ogg", TToneFormat::tfOgg, 3000)};
  // Cleared where it stands, or left by a play from elsewhere (a click on the play bar).
  for (const char* ending : {"set mySound repeat off", "play mySound from 800"}) {
    for (const std::filesystem::path& recording : recordings) {
      SCOPED_TRACE(recording.filename().string() + ", " + ending);
      ASSERT_EQ(Code(OpenCommand(recording)), 0);
      ASSERT_EQ(Code("play mySound from 500 to 1000 repeat"), 0);
      std::int64_t previous = Position();
      // Waits for one real return, so the repeat is known to be in force before it is ended.
      ASSERT_TRUE(WaitFor([&] {
        const std::int64_t now = Position();
        const bool returned = now < previous;
        previous = now;
        return returned;
      }));

      ASSERT_EQ(Code(ending), 0);
      EXPECT_EQ(Mode(), "playing");
      // Also stops waiting when the mode changes, so a sound that wrongly ends at 1000 fails the
      // next check at once instead of after the full wait.
      EXPECT_TRUE(WaitFor([&] { return Position() >= 1400 || Mode() != "playing"; }));
      EXPECT_GE(Position(), 1400);
      EXPECT_EQ(Mode(), "playing");
      ASSERT_EQ(Code("close mySound"), 0);
    }
  }
}

TEST_F(GstMciDeviceTest, TwoHundredOpenPlayCloseCyclesLeaveNothingBehind) {
  // Long enough that no cycle reaches the end, also in a build many times slower.
  const std::string open = OpenCommand(Tone("tone.mp3", TToneFormat::tfMp3, 10000));
  // The first cycle makes what GStreamer keeps for the whole process.
  ASSERT_EQ(Code(open), 0);
  ASSERT_EQ(Code("play mySound"), 0);
  ASSERT_TRUE(WaitFor([&] { return Position() > 0; }));
  ASSERT_EQ(Code("close mySound"), 0);

  // Made after the first cycle, so that what GStreamer keeps for good is not counted as left
  // behind.
  TObjectCount objects;
  // Without the tracer there would be nothing to count with, so the test fails here instead of
  // seeming to pass.
  ASSERT_TRUE(objects.Counting());
  objects.Start();
  for (int cycle = 0; cycle < 200; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(Code(open), 0);
    ASSERT_EQ(Code("play mySound"), 0);
    // Cycles 0, 50, 100 and 150 wait until sound really advances; the others close right after the
    // play, while the file may still be prepared. Both ways of ending have to release everything.
    if (cycle % 50 == 0) {
      ASSERT_TRUE(WaitFor([&] { return Position() > 0; }));
    }
    ASSERT_EQ(Mode(), "playing");
    ASSERT_EQ(Code("close mySound"), 0);
  }
  // Asked repeatedly because streaming threads may let go a little late. On failure the message
  // lists the surviving types with their counts.
  EXPECT_TRUE(WaitFor([&] { return objects.Survivors().empty(); }))
      << ::testing::PrintToString(objects.Survivors());
}

}  // namespace
