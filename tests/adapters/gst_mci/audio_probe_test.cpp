// The check that a saved file is audio, on real files: the sample recordings (short tones encoded
// as mp3) and what a server may send instead under the same name.
#include "adapters/gst_mci/audio_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"

namespace {

TEST(AudioProbeTest, ARecordingHasItsDurationAndOtherBytesAreNotAudio) {
  TGstAudioProbe probe;
  const std::int64_t tone = probe.DurationMs(VLM_SAMPLE_DIR "/audio/0001-0100/Forest Paths.mp3");
  // The sample tones last about three seconds.
  EXPECT_GT(tone, 2500);
  EXPECT_LT(tone, 3500);

  TTempFolder folder;
  const struct {
    const char* What;
    std::string Bytes;
  } cases[] = {
      {"a web page", "<!DOCTYPE html><html><body>Service unavailable</body></html>\n"},
      {"empty", ""},
      {"a cut-off head of the recording",
       ReadBytes(VLM_SAMPLE_DIR "/audio/0001-0100/Forest Paths.mp3").substr(0, 40)},
  };
  for (const auto& c : cases) {
    const std::filesystem::path file = folder / "0001_forest_paths.mp3";
    WriteBytes(file, c.Bytes);
    EXPECT_EQ(probe.DurationMs(file.string()), -1) << c.What;
  }
  EXPECT_EQ(probe.DurationMs((folder / "missing.mp3").string()), -1);
}

}  // namespace
