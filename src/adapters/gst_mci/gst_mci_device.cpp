#include "adapters/gst_mci/gst_mci_device.h"

#include <gst/gst.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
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

bool IsKnownForm(const std::string& verb, const std::vector<std::string>& arguments) {
  if (verb == "play") {
    return arguments.empty() ||
           (arguments.size() == 2 && arguments[0] == "from" && PositionArgument(arguments[1]));
  }
  if (verb == "pause" || verb == "resume" || verb == "stop" || verb == "close") {
    return arguments.empty();
  }
  if (verb == "status") {
    return arguments.size() == 1 &&
           (arguments[0] == "position" || arguments[0] == "length" || arguments[0] == "mode");
  }
  return false;
}

enum class TGstMode { gmNotReady, gmPlaying, gmPaused, gmStopped };

}  // namespace

// One open recording and the playbin that plays it. The mode is what the commands asked for,
// corrected by what the player's messages told since; the playbin follows it.
class TGstRecording {
 public:
  // Starts preparing the file; none when GStreamer cannot make or start a player for it.
  static std::unique_ptr<TGstRecording> Open(const std::string& path) {
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    if (!uri) return nullptr;
    TElementPtr playbin = MakeElement("playbin");
    TElementPtr sink = MakeAudioSink();
    if (playbin && sink) {
      gst_util_set_object_arg(G_OBJECT(playbin.get()), "flags", "audio");
      g_object_set(playbin.get(), "uri", uri, "audio-sink", sink.get(), nullptr);
    }
    g_free(uri);
    if (!playbin || !sink) return nullptr;
    std::unique_ptr<TGstRecording> recording(new TGstRecording(std::move(playbin)));
    if (gst_element_set_state(recording->m_playbin.get(), GST_STATE_PAUSED) ==
        GST_STATE_CHANGE_FAILURE)
      return nullptr;
    return recording;
  }

  ~TGstRecording() { gst_element_set_state(m_playbin.get(), GST_STATE_NULL); }

  // Takes in what happened since the last command.
  void Update() {
    ReadMessages(false);
    if (m_pendingSeek && m_prepared) Advance();
  }

  int Play(std::optional<std::int64_t> from) {
    if (m_failed) return meCannotPlay;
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
  explicit TGstRecording(TElementPtr playbin)
      : m_playbin(std::move(playbin)), m_bus(gst_element_get_bus(m_playbin.get())) {}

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
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    gst_element_seek_simple(m_playbin.get(), GST_FORMAT_TIME, flags,
                            static_cast<gint64>(milliseconds) * GST_MSECOND);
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
};

TGstMciDevice::TGstMciDevice() {
  if (GstReady()) SystemOutputWorks();
}

TGstMciDevice::~TGstMciDevice() = default;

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
  m_recording = TGstRecording::Open(path);
  return m_recording ? 0 : meCannotOpen;
}

int TGstMciDevice::Command(const std::string& verb, const std::vector<std::string>& arguments,
                           std::string& reply) {
  const std::string item = verb == "status" ? arguments[0] : std::string();
  if (verb == "play") {
    return m_recording->Play(arguments.empty() ? std::nullopt : PositionArgument(arguments[1]));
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
  } else if (item == "position") {
    reply = std::to_string(m_recording->Position());
  } else if (const std::optional<std::int64_t> length = m_recording->Length()) {
    reply = std::to_string(*length);
  } else {
    return meNotReady;
  }
  return 0;
}
