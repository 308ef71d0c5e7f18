/*
 * Turns the path into a URI, lets a GStreamer discoverer examine it within the timeout, and
 * reduces the findings to one number. Each step that fails ends the call with -1, so the length is
 * worked out only for a file with an audio stream. The calls share nothing but the one-time start
 * of GStreamer.
 */
#include "adapters/gst_mci/audio_probe.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

struct TGUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct TGFree {
  void operator()(gchar* text) const { g_free(text); }
};
struct TErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct TStreamListFree {
  void operator()(GList* list) const { gst_discoverer_stream_info_list_free(list); }
};

bool GstReady() {
  // Initialised once even when several threads arrive together; a failed start is remembered, not
  // retried.
  static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
  return ready;
}

}  // namespace

std::int64_t TGstAudioProbe::DurationMs(const std::string& file) {
  if (!GstReady()) return -1;
  GError* failure = nullptr;
  const std::unique_ptr<gchar, TGFree> uri(gst_filename_to_uri(file.c_str(), &failure));
  // Takes over the error before any return; when a URI was made, failure is still null, as the
  // next call requires.
  std::unique_ptr<GError, TErrorFree> uriError(failure);
  if (!uri) return -1;
  const std::unique_ptr<GstDiscoverer, TGUnref> discoverer(
      gst_discoverer_new(static_cast<GstClockTime>(m_timeout.count()) * GST_MSECOND, &failure));
  std::unique_ptr<GError, TErrorFree> makeError(failure);
  if (!discoverer) return -1;
  const std::unique_ptr<GstDiscovererInfo, TGUnref> info(
      gst_discoverer_discover_uri(discoverer.get(), uri.get(), &failure));
  std::unique_ptr<GError, TErrorFree> discoverError(failure);
  // A failed discovery can still return an info object, so its result is checked too.
  if (!info || gst_discoverer_info_get_result(info.get()) != GST_DISCOVERER_OK) return -1;
  const std::unique_ptr<GList, TStreamListFree> audio(
      gst_discoverer_info_get_audio_streams(info.get()));
  if (!audio) return -1;
  const GstClockTime duration = gst_discoverer_info_get_duration(info.get());
  if (GST_CLOCK_TIME_IS_VALID(duration) && duration > 0)
    return static_cast<std::int64_t>(duration / GST_MSECOND);
  // The discoverer may answer before the parser has measured the stream (an mp3 whose header
  // does not state its length, on a busy machine): the stream's bit rate and the file's size
  // tell it then.
  const guint bitrate =
      gst_discoverer_audio_info_get_bitrate(static_cast<GstDiscovererAudioInfo*>(audio->data));
  std::error_code sizeError;
  const std::uintmax_t size = std::filesystem::file_size(file, sizeError);
  if (bitrate == 0 || sizeError) return 0;
  // Bytes to bits to milliseconds: 1,000,000 bytes at 128,000 bits a second give 62,500.
  return static_cast<std::int64_t>(size * 8 * 1000 / bitrate);
}
