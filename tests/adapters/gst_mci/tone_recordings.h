// Short recordings made on the spot with GStreamer, for the tests and benchmarks of the audio
// device.
#pragma once

#include <cstdint>
#include <filesystem>

enum class TToneFormat {
  tfMp3,  // MPEG layer 3 at a constant 128 kbit/s, as the catalogue's recordings
  tfOgg,  // Ogg Vorbis
};

// Writes a 440 Hz tone of the given length, 44.1 kHz stereo, to the file. Throws
// std::runtime_error when GStreamer cannot make it.
void WriteToneRecording(const std::filesystem::path& file, TToneFormat format, int milliseconds);

// The length in milliseconds of a recording written so: an MPEG file holds whole frames and the
// encoder's delay, some 30 to 60 ms more than asked, an Ogg Vorbis file just what was asked.
std::int64_t ToneLength(const std::filesystem::path& file, TToneFormat format, int milliseconds);
