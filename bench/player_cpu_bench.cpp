// The program's CPU use while a recording plays, the marker's 150 ms poll included: the main
// window with the program's own services (the audio device over GStreamer, to the silent output
// where no sound output opens) plays an MP3 from its Play link for 10 s at its own speed, then
// 10 s at 0.75 times with the pitch kept. Beside them, measured in the same run, the same window
// idle for 10 s with nothing playing, and the budgets of 3 % and 4 % of one core. Needs a display:
// scripts/bench runs it under Xvfb. Usage: player_cpu_bench [SECONDS]
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench_folder.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/vm_admin.h"
#include "shell/qt_platform.h"
#include "shell/vlm_application.h"
#include "shell/vlm_main_form.h"
#include "tone_recordings.h"
#include "util/files.h"

namespace {

constexpr double kBudgetPercent = 3.0;
constexpr double kSlowBudgetPercent = 4.0;
constexpr int kSlowSpeed = 750;
constexpr int kRecordingMs = 60000;

// User and system time of every thread of the process, GStreamer's streaming threads included.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto Seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Runs the window's event loop for the time.
void RunEvents(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// The share of one core that the process used while its event loop ran for the time.
double CpuPercent(int milliseconds) {
  const double cpuBefore = CpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  RunEvents(milliseconds);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  return 100.0 * (CpuSeconds() - cpuBefore) / wall;
}

// A catalogue of one song with one recording on disk, and settings that show that song.
void WriteDataFolder(const TAdminOptions& options) {
  if (!WriteTextFile("<vm V=2><songs><n0001><r>Prathama gana</r><mm><mf>"
                     "<u>/audio/bench.mp3</u></mf></mm></n0001></songs></vm>",
                     options.DataFolder / "vm.db") ||
      !WriteTextFile("<VlmSetup><ViewSong>n0001</ViewSong></VlmSetup>",
                     options.DataFolder / "setup.db"))
    throw std::runtime_error("cannot write the data folder");
  const std::filesystem::path recording = options.MediaRoot / "0001-0100" / "0001_bench.mp3";
  ForceFolders(recording.parent_path());
  WriteToneRecording(recording, TToneFormat::tfMp3, kRecordingMs);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::clamp(std::stoi(argv[1]), 1, kRecordingMs / 2000) : 10;
  try {
    TBenchFolder folder;
    TVlmApplication application(argc, argv);
    TQtPlatform platform;
    const TAdminOptions options{
        folder.Path() / "data/", folder.Path() / "media/", platform.Bundle(), {}};
    WriteDataFolder(options);

    TMainForm window(options);
    window.show();
    RunEvents(2000);  // the window settles: first paint, pane pictures, fonts
    const double idle = CpuPercent(seconds * 1000);

    TVmAdmin& admin = window.Admin();
    TVmMedia* recording = admin.Catalogue().FindSongByNumber(1)->RecordingAt(0);
    admin.HandleLink("cmd:Play=" + recording->HandleString());
    RunEvents(1000);  // the recording starts
    // The share of a core while the recording plays on for the time, at the speed set.
    const auto PlayingPercent = [&](int speed) {
      TPlayOptions speedOptions = admin.PlayOptions();
      speedOptions.Speed = speed;
      admin.SetPlayOptions(speedOptions);
      RunEvents(500);  // the new speed takes over
      const int startPosition = admin.Player().PlayerPosition();
      const double percent = CpuPercent(seconds * 1000);
      const int played = admin.Player().PlayerPosition() - startPosition;
      if (admin.PlayerState() != mpPlaying || played < seconds * speed * 9 / 10)
        throw std::runtime_error("the recording did not play through the measurement (" +
                                 std::to_string(played) + " ms played)");
      return percent;
    };
    const TPlayOptions chosen = admin.PlayOptions();
    const double playing = PlayingPercent(TPlayOptions::kNormalSpeed);
    const double slow = PlayingPercent(kSlowSpeed);
    admin.SetPlayOptions(chosen);
    admin.Player().StopPlayer();

    std::printf("CPU of the program over %d s, %% of one core\n\n", seconds);
    std::printf("%-48s %8s %8s\n", "", "measured", "budget");
    std::printf("%-48s %8.2f %8.2f  %s\n", "recording playing, marker poll included", playing,
                kBudgetPercent, playing <= kBudgetPercent ? "(met)" : "(MISSED)");
    std::printf("%-48s %8.2f %8.2f  %s\n", "the same at 0.75 times, pitch kept", slow,
                kSlowBudgetPercent, slow <= kSlowBudgetPercent ? "(met)" : "(MISSED)");
    std::printf("%-48s %8.2f\n", "reference: the same window idle", idle);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "player_cpu_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
