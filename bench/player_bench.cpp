// Benchmarks of the audio device on a 5 MB MP3 recording made at start, each beside the
// reference it is judged against: the time from a play command to the position first moving,
// as a listener waits for the sound after a click, and from a speed change while playing to the
// position moving on at the new speed. Usage: player_bench [RUNS]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "adapters/gst_mci/gst_mci_device.h"
#include "bench_folder.h"
#include "tone_recordings.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::int64_t kRecordingBytes = 5 * 1024 * 1024;
constexpr double kReferenceMs = 150;  // one poll period of the main window

void Send(IMciDevice& device, const std::string& command) {
  std::string reply;
  if (const int error = device.SendCommand(command, reply))
    throw std::runtime_error(command + " failed with " + std::to_string(error));
}

std::int64_t Position(IMciDevice& device) {
  std::string reply;
  device.SendCommand("status mySound position", reply);
  return reply.empty() ? -1 : std::stoll(reply);
}

// Milliseconds from just before the commands to the first position beyond the mark; without
// one, beyond the position right after the commands.
double TimeToAdvance(IMciDevice& device, const std::vector<std::string>& commands,
                     std::optional<std::int64_t> mark) {
  const TClock::time_point start = TClock::now();
  for (const std::string& command : commands) Send(device, command);
  if (!mark) mark = Position(device);
  while (Position(device) <= *mark) {
    if (TClock::now() - start > std::chrono::seconds(10))
      throw std::runtime_error("the position did not move");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

void Report(const char* target, double median, double worst) {
  std::printf("%-34s %10.1f %10.1f %12.0f  %s\n", target, median, worst, kReferenceMs,
              median <= kReferenceMs ? "(met)" : "(MISSED)");
}

// The first run apart: it loads GStreamer's plug-ins and looks for a sound output, once per
// process.
void Report(const char* first, const char* later, std::vector<double> times) {
  Report(first, times.front(), times.front());
  times.erase(times.begin());
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  Report(later, times[times.size() / 2], times.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 11;
  try {
    TBenchFolder folder;
    const std::filesystem::path file = folder.Path() / "recording.mp3";
    // 16 bytes are one millisecond at 128 kbit/s.
    WriteToneRecording(file, TToneFormat::tfMp3, static_cast<int>(kRecordingBytes / 16));
    const std::string open = "open \"" + file.string() + "\" alias mySound";
    std::printf("recording: %.1f MB MP3, %d runs each\n",
                static_cast<double>(std::filesystem::file_size(file)) / 1e6, runs);

    TGstMciDevice device;
    std::vector<double> fromStart;
    std::vector<double> fromMiddle;
    std::vector<double> speedChanges;
    for (int run = 0; run < runs; ++run) {
      // As the controller starts a recording: the open and the play one after the other.
      fromStart.push_back(TimeToAdvance(device, {open, "play mySound"}, 0));
      // As a click on the play bar seeks: a stop and a play from the position.
      const std::int64_t middle = kRecordingBytes / 16 / 2;
      fromMiddle.push_back(TimeToAdvance(
          device, {"stop mySound", "play mySound from " + std::to_string(middle)}, middle));
      // As the speed control does: the recording goes on from where it stood, in turn slower
      // and back.
      for (const char* speed : {"750", "1000"})
        speedChanges.push_back(
            TimeToAdvance(device, {std::string("set mySound speed ") + speed}, std::nullopt));
      Send(device, "close mySound");
    }
    std::printf("\n%-34s %10s %10s %12s\n", "play command to position moving", "median ms",
                "worst ms", "reference ms");
    Report("open + play, first in the process", "open + play", fromStart);
    std::sort(fromMiddle.begin(), fromMiddle.end());
    Report("seek: stop + play from the middle", fromMiddle[fromMiddle.size() / 2],
           fromMiddle.back());
    std::sort(speedChanges.begin(), speedChanges.end());
    Report("speed change, 0.75x and back", speedChanges[speedChanges.size() / 2],
           speedChanges.back());
  } catch (const std::exception& error) {
    std::cerr << "player_bench: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
