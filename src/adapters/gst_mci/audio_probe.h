// Tells whether a saved file is audio by letting GStreamer's discoverer read its streams and its
// playing time. Needs no window system and no sound output; any thread may ask.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/platform.h"

class TGstAudioProbe : public IAudioProbe {
 public:
  // The discoverer gives up on one file after the time.
  explicit TGstAudioProbe(std::chrono::milliseconds timeout = std::chrono::seconds(10))
      : m_timeout(timeout) {}

  // A file counts as audio when it decodes and has an audio stream; its duration is 0 when the
  // stream gives none. -1 when it is not audio, is missing or GStreamer cannot start.
  std::int64_t DurationMs(const std::string& file) override;

 private:
  std::chrono::milliseconds m_timeout;
};
