/*
 * Makes tone files by running a throwaway GStreamer pipeline to its end, and works out how long
 * such a file plays.
 */
#include "tone_recordings.h"

#include <gst/gst.h>

#include <stdexcept>
#include <string>

void WriteToneRecording(const std::filesystem::path& file, TToneFormat format, int milliseconds) {
  if (!gst_init_check(nullptr, nullptr, nullptr))
    throw std::runtime_error("GStreamer does not start");
  // Buffers of 10 ms make the length exact.
  const std::string encoder = format == TToneFormat::tfMp3
                                  ? "lamemp3enc target=bitrate bitrate=128 cbr=true"
                                  : "vorbisenc ! oggmux";
  // At 44100 Hz, 441 samples last 10 ms, so 1000 ms takes 100 buffers; a remainder under 10 ms is
  // dropped.
  const std::string description =
      "audiotestsrc samplesperbuffer=441 num-buffers=" + std::to_string(milliseconds / 10) +
      " ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! " + encoder + " ! filesink name=out";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (!pipeline) {
    const std::string message = error ? error->message : "no pipeline";
    g_clear_error(&error);
    throw std::runtime_error("cannot make a tone: " + message);
  }
  // The parser can return a pipeline and still set an error, so it is cleared on this path too.
  g_clear_error(&error);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  // Set as a property, the path is not parsed as pipeline text, so spaces in it do no harm.
  g_object_set(sink, "location", file.c_str(), nullptr);
  gst_object_unref(sink);

  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  // Blocks until the end of the stream, an error or 120 s; a timeout gives null, which counts as
  // not written.
  GstMessage* done = gst_bus_timed_pop_filtered(
      bus, 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool written = done && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
  if (done) gst_message_unref(done);
  gst_object_unref(bus);
  // An element must be back in the NULL state before its last reference goes. Throwing waits until
  // after this.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  if (!written) throw std::runtime_error("cannot write the tone " + file.string());
}

std::int64_t ToneLength(const std::filesystem::path& file, TToneFormat format, int milliseconds) {
  // At a constant 128 kbit/s every 16 bytes are a millisecond.
  if (format == TToneFormat::tfMp3)
    return static_cast<std::int64_t>(std::filesystem::file_size(file)) / 16;
  return milliseconds;
}
