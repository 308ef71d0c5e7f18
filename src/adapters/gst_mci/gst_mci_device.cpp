#include "adapters/gst_mci/gst_mci_device.h"

#include <gst/gst.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "util/text_utils.h"

namespace {

constexpr std::string_view kAlias = "mySound";
constexpr std::string_view kOpenHead = "open \"";
constexpr std::string_view kOpenTail = "\" alias mySound";

// How long a command that must know whether the file plays waits for it to be prepared, once
// per recording: a local file is prepared in milliseconds, but a busy machine may take seconds
// to load the plug-ins for the first one. A file that takes longer goes on being prepared while
// commands answer at once.
constexpr GstClockTime kPreparationWait = 5 * GST_SECOND;

struct TGstUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
using TElementPtr = std::unique_ptr<GstElement, TGstUnref>;

// Takes the floating reference of a new element, so that every path below can drop it alike.
TElementPtr MakeElement(const char* factory) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (element) gst_object_ref_sink(element);
  return TElementPtr(element);
}

bool GstReady() {
  static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
  return ready;
}

// The auto-detecting sink stands in a fake sink of its own when no output opens.
bool HoldsRealOutput(GstElement* sink) {
  if (!GST_IS_BIN(sink)) return true;
  bool real = false;
  GST_OBJECT_LOCK(sink);
  for (GList* child = GST_BIN_CHILDREN(GST_BIN(sink)); child; child = child->next) {
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(child->data));
    if (factory && std::string_view(GST_OBJECT_NAME(factory)) != "fakesink") real = true;
  }
  GST_OBJECT_UNLOCK(sink);
  return real;
}

// Asked once per process: a machine without a sound server answers the same every time, and
// each asking costs a connection attempt.
bool SystemOutputWorks() {
  static const bool works = [] {
    TElementPtr sink = MakeElement("autoaudiosink");
    if (!sink) return false;
    const bool opened =
        gst_element_set_state(sink.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE &&
        HoldsRealOutput(sink.get());
    gst_element_set_state(sink.get(), GST_STATE_NULL);
    return opened;
  }();
  return works;
}

// The system's default output, else a silent sink that still consumes the sound in real time
// so that positions advance as they would with a speaker.
TElementPtr MakeAudioSink() {
  if (SystemOutputWorks()) return MakeElement("autoaudiosink");
  TElementPtr sink = MakeElement("fakesink");
  if (sink) g_object_set(sink.get(), "sync", TRUE, nullptr);
  return sink;
}

// The output behind a volume element of its own, named "level". It comes after the playbin's
// queue, so that a change is heard at once. None when the elements cannot be made or linked.
TElementPtr BehindVolume(TElementPtr output) {
  TElementPtr level = MakeElement("volume");
  if (!output || !level) return nullptr;
  gst_object_set_name(GST_OBJECT(level.get()), "level");
  TElementPtr bin = MakeElement("bin");
  if (!bin) return nullptr;
  gst_bin_add_many(GST_BIN(bin.get()), level.get(), output.get(), nullptr);
  GstPad* input = gst_element_get_static_pad(level.get(), "sink");
  const bool linked = gst_element_link(level.get(), output.get()) && input &&
                      gst_element_add_pad(bin.get(), gst_ghost_pad_new("sink", input));
  if (input) gst_object_unref(input);
  return linked ? std::move(bin) : nullptr;
}

// The parser's input turned into time at the rate of the frames it has read so far.
std::optional<gint64> InputTime(GstElement* parser) {
  std::optional<gint64> time;
  GstPad* input = gst_element_get_static_pad(parser, "sink");
  GstPad* output = gst_element_get_static_pad(parser, "src");
  gint64 bytes = 0;
  gint64 nanoseconds = 0;
  if (input && output && gst_pad_peer_query_duration(input, GST_FORMAT_BYTES, &bytes) &&
      gst_pad_query_convert(output, GST_FORMAT_BYTES, bytes, GST_FORMAT_TIME, &nanoseconds) &&
      nanoseconds >= 0)
    time = nanoseconds;
  if (input) gst_object_unref(input);
  if (output) gst_object_unref(output);
  return time;
}

// A recording whose header tells no length (an MPEG audio file without a Xing frame, say) gets
// one from its parser only after a second or more of it was read; the parser can turn the size
// of the file into time much earlier, from its first frames.
std::optional<gint64> ParserEstimate(GstElement* playbin) {
  std::optional<gint64> estimate;
  GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(playbin));
  GValue item = G_VALUE_INIT;
  while (!estimate && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
    GstElement* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    const gchar* kind =
        factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    if (kind && std::string_view(kind).find("Parser") != std::string_view::npos)
      estimate = InputTime(element);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(elements);
  return estimate;
}

std::int64_t Milliseconds(gint64 nanoseconds) {
  return nanoseconds / static_cast<gint64>(GST_MSECOND);
}

// A position in milliseconds written as plain decimal digits; none for anything else.
std::optional<std::int64_t> PositionArgument(const std::string& text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  const std::int64_t value = TextToInt64(text, -1);
  if (value < 0 || value > std::numeric_limits<gint64>::max() / static_cast<gint64>(GST_MSECOND))
    return std::nullopt;
  return value;
}

std::vector<std::string> Words(const std::string& command) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t blank; (blank = command.find(' ', start)) != std::string::npos;) {
    words.push_back(command.substr(start, blank - start));
    start = blank + 1;
  }
  words.push_back(command.substr(start));
  return words;
}

// A whole number from 0 to the maximum, written as plain decimal digits; none for anything else.
std::optional<int> LevelArgument(const std::string& text, int maximum) {
  const std::optional<std::int64_t> value = PositionArgument(text);
  if (!value || *value > maximum) return std::nullopt;
  return static_cast<int>(*value);
}

constexpr int kMaxVolume = 1000;
constexpr int kNormalSpeed = 1000;
constexpr int kMinSpeed = 250;
constexpr int kMaxSpeed = 4000;

std::optional<int> SpeedArgument(const std::string& text) {
  const std::optional<int> speed = LevelArgument(text, kMaxSpeed);
  if (!speed || *speed < kMinSpeed) return std::nullopt;
  return speed;
}

// "play mySound from A to B repeat", with A before B.
bool IsRepeatForm(const std::vector<std::string>& arguments) {
  if (arguments.size() != 5 || arguments[0] != "from" || arguments[2] != "to" ||
      arguments[4] != "repeat")
    return false;
  const std::optional<std::int64_t> from = PositionArgument(arguments[1]);
  const std::optional<std::int64_t> to = PositionArgument(arguments[3]);
  return from && to && *from < *to;
}

bool IsKnownForm(const std::string& verb, const std::vector<std::string>& arguments) {
  if (verb == "play") {
    return arguments.empty() ||
           (arguments.size() == 2 && arguments[0] == "from" && PositionArgument(arguments[1])) ||
           IsRepeatForm(arguments);
  }
  if (verb == "setaudio") {
    return arguments.size() == 3 && arguments[0] == "volume" && arguments[1] == "to" &&
           LevelArgument(arguments[2], kMaxVolume);
  }
  if (verb == "set") {
    return (arguments.size() == 2 && arguments[0] == "speed" && SpeedArgument(arguments[1])) ||
           (arguments.size() == 2 && arguments[0] == "repeat" && arguments[1] == "off");
  }
  if (verb == "pause" || verb == "resume" || verb == "stop" || verb == "close") {
    return arguments.empty();
  }
  if (verb == "status") {
    return arguments.size() == 1 &&
           (arguments[0] == "position" || arguments[0] == "length" || arguments[0] == "mode" ||
            arguments[0] == "volume" || arguments[0] == "speed");
  }
  return false;
}

enum class TGstMode { gmNotReady, gmPlaying, gmPaused, gmStopped };

// The stretch played over and over, in nanoseconds of the recording.
struct TLoopSpan {
  gint64 From = 0;
  gint64 To = 0;
  bool operator==(const TLoopSpan&) const = default;
};

// What the streaming threads share with the commands' thread to play a stretch over and over:
// its end is told by a message from a streaming thread, and the jump back is made at once from
// one of GStreamer's own threads rather than at the next command. Every seek holds seekLock, so
// that a jump back asked before a command changed the stretch never lands after it.
struct TLoopShare {
  std::mutex seekLock;
  std::mutex spanLock;  // never held while seeking: a streaming thread may wait for it
  std::optional<TLoopSpan> span;
  double rate = 1.0;

  std::optional<TLoopSpan> Span() {
    const std::lock_guard<std::mutex> lock(spanLock);
    return span;
  }
  double Rate() {
    const std::lock_guard<std::mutex> lock(spanLock);
    return rate;
  }
};

// Seeks at the share's rate: to the position and on to the end, or over the stretch that starts
// there, whose end then posts a segment-done message rather than the end of the stream. Without
// flushing, what was decoded before still plays first. The end is always set: left unchanged,
// the end of a stretch played before would stay the end of the stream.
void SeekAt(GstElement* playbin, TLoopShare& share, gint64 position,
            const std::optional<TLoopSpan>& span, bool flush = true) {
  auto flags = static_cast<GstSeekFlags>(flush ? GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE
                                               : GST_SEEK_FLAG_ACCURATE);
  if (span) flags = static_cast<GstSeekFlags>(flags | GST_SEEK_FLAG_SEGMENT);
  gst_element_seek(playbin, share.Rate(), GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, position,
                   GST_SEEK_TYPE_SET, span ? span->To : GST_CLOCK_TIME_NONE);
}

struct TJumpBack {
  std::shared_ptr<TLoopShare> Share;
  TLoopSpan Span;
};

void JumpBack(GstElement* playbin, gpointer data) {
  const auto* jump = static_cast<const TJumpBack*>(data);
  const std::lock_guard<std::mutex> lock(jump->Share->seekLock);
  // The stretch may have been changed or cleared since its end was reached. The end is told
  // when the stretch has been read, ahead of what is heard: the next round queues up behind it.
  if (jump->Share->Span() == jump->Span)
    SeekAt(playbin, *jump->Share, jump->Span.From, jump->Span, false);
}

void FreeJumpBack(gpointer data) {
  delete static_cast<TJumpBack*>(data);
}

// The end of the stretch is the playbin's own message: it tells it once all its streams got there.
GstBusSyncReply OnStreamingMessage(GstBus*, GstMessage* message, gpointer data) {
  if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_SEGMENT_DONE) return GST_BUS_PASS;
  auto& share = *static_cast<std::shared_ptr<TLoopShare>*>(data);
  if (const std::optional<TLoopSpan> span = share->Span())
    gst_element_call_async(GST_ELEMENT(GST_MESSAGE_SRC(message)), JumpBack,
                           new TJumpBack{share, *span}, FreeJumpBack);
  gst_message_unref(message);
  return GST_BUS_DROP;
}

void FreeShareHandle(gpointer data) {
  delete static_cast<std::shared_ptr<TLoopShare>*>(data);
}

}  // namespace

// One open recording and the playbin that plays it. The mode is what the commands asked for,
// corrected by what the player's messages told since; the playbin follows it.
class TGstRecording {
 public:
  // Starts preparing the file; none when GStreamer cannot make or start a player for it.
  static std::unique_ptr<TGstRecording> Open(const std::string& path,
                                             const TGstSinkMaker& makeSink) {
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    if (!uri) return nullptr;
    TElementPtr playbin = MakeElement("playbin");
    TElementPtr sink = makeSink ? TElementPtr(makeSink()) : MakeAudioSink();
    if (sink && g_object_is_floating(sink.get())) gst_object_ref_sink(sink.get());
    sink = BehindVolume(std::move(sink));
    // Other speeds keep the pitch: the filter stretches the sound rather than resampling it.
    TElementPtr tempo = MakeElement("scaletempo");
    if (playbin && sink) {
      gst_util_set_object_arg(G_OBJECT(playbin.get()), "flags", "audio");
      g_object_set(playbin.get(), "uri", uri, "audio-sink", sink.get(), nullptr);
      if (tempo) g_object_set(playbin.get(), "audio-filter", tempo.get(), nullptr);
    }
    g_free(uri);
    if (!playbin || !sink) return nullptr;
    std::unique_ptr<TGstRecording> recording(new TGstRecording(
        std::move(playbin), TElementPtr(gst_bin_get_by_name(GST_BIN(sink.get()), "level"))));
    if (gst_element_set_state(recording->m_playbin.get(), GST_STATE_PAUSED) ==
        GST_STATE_CHANGE_FAILURE)
      return nullptr;
    return recording;
  }

  ~TGstRecording() {
    gst_element_set_state(m_playbin.get(), GST_STATE_NULL);
    gst_bus_set_sync_handler(m_bus.get(), nullptr, nullptr, nullptr);
  }

  // Takes in what happened since the last command.
  void Update() {
    ReadMessages(false);
    if (m_pendingSeek && m_prepared) Advance();
  }

  // Plays from the position, or on from where it stands; with a stretch, from its start over
  // and over until another play or "repeat off".
  int Play(std::optional<std::int64_t> from, std::optional<TLoopSpan> span = std::nullopt) {
    if (m_failed) return meCannotPlay;
    if (span || (from && m_share->Span())) {
      const std::lock_guard<std::mutex> lock(m_share->spanLock);
      m_share->span = span;
    }
    if (from) {
      m_pendingSeek = from;
    } else if (m_ended) {
      m_pendingSeek = 0;
    }
    m_ended = false;
    m_mode = TGstMode::gmPlaying;
    // Waiting here lets the position apply now rather than at the next command.
    if (m_pendingSeek && !m_prepared) AwaitPreparation();
    Advance();
    return m_failed ? meCannotPlay : 0;
  }

  void Pause() {
    if (m_mode != TGstMode::gmPlaying) return;
    m_mode = TGstMode::gmPaused;
    Hold();
  }

  void Resume() {
    if (m_mode != TGstMode::gmPaused) return;
    m_mode = TGstMode::gmPlaying;
    Advance();
  }

  void Stop() {
    m_mode = TGstMode::gmStopped;
    Hold();
  }

  std::string Mode() {
    // The first answer while the file is prepared is "playing" at once; a later one waits for
    // the outcome, so that a file that cannot play reads "playing" at most once.
    if (m_mode == TGstMode::gmPlaying && !m_prepared) {
      if (m_answeredWhilePreparing) AwaitPreparation();
      m_answeredWhilePreparing = true;
    }
    switch (m_mode) {
      case TGstMode::gmNotReady:
        return "not ready";
      case TGstMode::gmPlaying:
        return "playing";
      case TGstMode::gmPaused:
        return "paused";
      case TGstMode::gmStopped:
        break;
    }
    return "stopped";
  }

  // 0 to 1000, 1000 being the recording's own loudness; heard at once while playing. What was
  // prepared before the first play is decoded again at the new volume.
  void SetVolume(int volume) {
    m_volume = volume;
    g_object_set(m_level.get(), "volume", volume / static_cast<double>(kMaxVolume), nullptr);
    if (m_mode == TGstMode::gmNotReady) PrepareAgain();
  }
  int Volume() const { return m_volume; }

  // 1000 is the recording's own speed. A recording that plays goes on at the new speed from
  // where it stands; one not yet prepared starts at it.
  void SetSpeed(int speed) {
    m_speed = speed;
    {
      const std::lock_guard<std::mutex> lock(m_share->spanLock);
      m_share->rate = speed / static_cast<double>(kNormalSpeed);
    }
    if (m_mode == TGstMode::gmNotReady) {
      PrepareAgain();
    } else if (!m_failed && !m_ended && !m_pendingSeek && m_prepared) {
      Seek(Position());
    }
  }
  int Speed() const { return m_speed; }

  // Before the first play: the start is sought again once it plays.
  void PrepareAgain() {
    if (!m_failed && !m_pendingSeek) m_pendingSeek = 0;
  }

  // Ends playing the stretch over and over: the recording plays on from where it stands.
  void RepeatOff() {
    if (!m_share->Span()) return;
    {
      const std::lock_guard<std::mutex> lock(m_share->spanLock);
      m_share->span.reset();
    }
    if (!m_failed && !m_ended && !m_pendingSeek && m_prepared) Seek(Position());
  }

  std::int64_t Position() {
    if (m_pendingSeek) return *m_pendingSeek;
    if (m_ended) return Length().value_or(m_lastPosition);
    gint64 position = 0;
    if (!m_failed && gst_element_query_position(m_playbin.get(), GST_FORMAT_TIME, &position) &&
        position >= 0)
      m_lastPosition = Milliseconds(position);
    return m_lastPosition;
  }

  std::optional<std::int64_t> Length() {
    if (m_failed) return m_length;
    gint64 duration = 0;
    if (gst_element_query_duration(m_playbin.get(), GST_FORMAT_TIME, &duration) && duration >= 0) {
      m_length = Milliseconds(duration);
    } else if (m_prepared && !m_length) {
      if (const std::optional<gint64> estimate = ParserEstimate(m_playbin.get()))
        m_length = Milliseconds(*estimate);
    }
    return m_length;
  }

 private:
  TGstRecording(TElementPtr playbin, TElementPtr level)
      : m_playbin(std::move(playbin)),
        m_level(std::move(level)),
        m_bus(gst_element_get_bus(m_playbin.get())),
        m_share(std::make_shared<TLoopShare>()) {
    gst_bus_set_sync_handler(m_bus.get(), OnStreamingMessage,
                             new std::shared_ptr<TLoopShare>(m_share), FreeShareHandle);
  }

  // An end read right after a seek belongs to the stretch before it: the flushing seek has
  // stopped the streaming by the time it returns, so no later end can be among them.
  void ReadMessages(bool endIsStale) {
    while (GstMessage* message = gst_bus_pop(m_bus.get())) {
      switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
          if (!endIsStale) {
            m_ended = true;
            m_mode = TGstMode::gmStopped;
          }
          break;
        case GST_MESSAGE_ERROR:
          Fail();
          break;
        case GST_MESSAGE_ASYNC_DONE:
          if (GST_MESSAGE_SRC(message) == GST_OBJECT(m_playbin.get()) && !m_prepared) {
            m_prepared = true;
            // A picture or a video without sound prepares as well as a recording does.
            gint audioStreams = 0;
            g_object_get(m_playbin.get(), "n-audio", &audioStreams, nullptr);
            if (audioStreams == 0) Fail();
          }
          break;
        default:
          break;
      }
      gst_message_unref(message);
    }
  }

  // Brings the playbin to what the mode asks: to the pending position once the file is
  // prepared, and playing.
  void Advance() {
    if (m_mode != TGstMode::gmPlaying || m_failed) return;
    if (m_pendingSeek) {
      if (!m_prepared) return;
      const std::int64_t target = *m_pendingSeek;
      m_pendingSeek.reset();
      Seek(target);
    }
    if (gst_element_set_state(m_playbin.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
      Fail();
  }

  void Seek(std::int64_t milliseconds) {
    {
      const std::lock_guard<std::mutex> lock(m_share->seekLock);
      SeekAt(m_playbin.get(), *m_share, static_cast<gint64>(milliseconds) * GST_MSECOND,
             m_share->Span());
    }
    m_lastPosition = milliseconds;
    ReadMessages(true);
  }

  // Keeps the playbin where it is, prepared, without playing.
  void Hold() {
    if (!m_failed) gst_element_set_state(m_playbin.get(), GST_STATE_PAUSED);
  }

  void AwaitPreparation() {
    if (m_prepared || m_failed || m_awaitedPreparation) return;
    m_awaitedPreparation = true;
    const GstStateChangeReturn outcome =
        gst_element_get_state(m_playbin.get(), nullptr, nullptr, kPreparationWait);
    Update();
    // The failure is told to waiters before its message reaches the bus.
    if (outcome == GST_STATE_CHANGE_FAILURE) Fail();
  }

  void Fail() {
    m_failed = true;
    m_mode = TGstMode::gmStopped;
    m_pendingSeek.reset();
    gst_element_set_state(m_playbin.get(), GST_STATE_NULL);
  }

  TElementPtr m_playbin;
  TElementPtr m_level;  // the volume element before the output
  std::unique_ptr<GstBus, TGstUnref> m_bus;
  TGstMode m_mode = TGstMode::gmNotReady;
  bool m_prepared = false;  // the file was prerolled once: its streams are known
  bool m_failed = false;    // the player reported an error; it is shut down
  bool m_ended = false;     // the recording played to its end
  bool m_awaitedPreparation = false;
  bool m_answeredWhilePreparing = false;
  std::optional<std::int64_t> m_pendingSeek;  // asked before the file was prepared
  std::int64_t m_lastPosition = 0;
  std::optional<std::int64_t> m_length;
  std::shared_ptr<TLoopShare> m_share;
  int m_volume = kMaxVolume;
  int m_speed = kNormalSpeed;
};

TGstMciDevice::TGstMciDevice() = default;

TGstMciDevice::TGstMciDevice(TGstSinkMaker makeSink) : m_makeSink(std::move(makeSink)) {
  GstReady();
}

TGstMciDevice::~TGstMciDevice() = default;

void TGstMciDevice::Prepare() {
  if (m_preparation.valid() || m_makeSink) return;
  m_preparation = std::async(std::launch::async, [] {
    if (GstReady()) SystemOutputWorks();
  });
}

int TGstMciDevice::SendCommand(const std::string& command, std::string& reply) {
  reply.clear();
  if (command.starts_with(kOpenHead)) {
    if (command.size() < kOpenHead.size() + kOpenTail.size() || !command.ends_with(kOpenTail))
      return meUnknownCommand;
    return Open(
        command.substr(kOpenHead.size(), command.size() - kOpenHead.size() - kOpenTail.size()));
  }
  const std::vector<std::string> words = Words(command);
  if (words.size() < 2) return meUnknownCommand;
  const std::vector<std::string> arguments(words.begin() + 2, words.end());
  if (!IsKnownForm(words[0], arguments)) return meUnknownCommand;
  if (words[1] != kAlias) return meUnknownDevice;
  if (!m_recording) return meNotOpen;
  m_recording->Update();
  return Command(words[0], arguments, reply);
}

int TGstMciDevice::Open(const std::string& path) {
  if (m_recording) return meAliasInUse;
  // Only a regular file: opening a pipe or a device could block the caller for good.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return meFileNotFound;
  if (!GstReady()) return meCannotOpen;
  m_recording = TGstRecording::Open(path, m_makeSink);
  return m_recording ? 0 : meCannotOpen;
}

int TGstMciDevice::Command(const std::string& verb, const std::vector<std::string>& arguments,
                           std::string& reply) {
  const std::string item = verb == "status" ? arguments[0] : std::string();
  if (verb == "play" && arguments.size() == 5) {
    const std::int64_t from = *PositionArgument(arguments[1]);
    const std::int64_t to = *PositionArgument(arguments[3]);
    return m_recording->Play(from, TLoopSpan{static_cast<gint64>(from) * GST_MSECOND,
                                             static_cast<gint64>(to) * GST_MSECOND});
  } else if (verb == "play") {
    return m_recording->Play(arguments.empty() ? std::nullopt : PositionArgument(arguments[1]));
  } else if (verb == "setaudio") {
    m_recording->SetVolume(*LevelArgument(arguments[2], kMaxVolume));
  } else if (verb == "set" && arguments[0] == "speed") {
    m_recording->SetSpeed(*SpeedArgument(arguments[1]));
  } else if (verb == "set") {
    m_recording->RepeatOff();
  } else if (verb == "pause") {
    m_recording->Pause();
  } else if (verb == "resume") {
    m_recording->Resume();
  } else if (verb == "stop") {
    m_recording->Stop();
  } else if (verb == "close") {
    m_recording.reset();
  } else if (item == "mode") {
    reply = m_recording->Mode();
  } else if (item == "volume") {
    reply = std::to_string(m_recording->Volume());
  } else if (item == "speed") {
    reply = std::to_string(m_recording->Speed());
  } else if (item == "position") {
    reply = std::to_string(m_recording->Position());
  } else if (const std::optional<std::int64_t> length = m_recording->Length()) {
    reply = std::to_string(*length);
  } else {
    return meNotReady;
  }
  return 0;
}
