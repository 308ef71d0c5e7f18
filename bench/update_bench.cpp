// Benchmark of the translation update: every song of the full-size synthetic catalogue from
// vlm-server on loopback, in batches of 100, into an empty catalogue, through the update loop
// and the libcurl HTTP client. The run as the program does it (merged songs saved at the end,
// and after the save interval in a long run) is measured beside the same run saving after
// every batch, as a merge that saves at once would, in the same process; each shows its share
// of saving.
// The update's pauses (100 + 100 + 1000 ms a batch) are counted on a clock but not waited.
// Usage: update_bench SERVER_DB
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "adapters/curl_http/curl_http.h"
#include "bench_server.h"
#include "catalogue/vm_data.h"
#include "updates/translation_update.h"
#include "updates/update_host.h"

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The real clock, moved on at once by what is slept instead of sleeping: the waits of the
// update end as soon as they begin, while the save interval sees the time the program would.
class TSkipWaitsClock : public IClock {
 public:
  std::uint64_t TickCount64() override {
    const auto real =
        std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - m_start);
    return static_cast<std::uint64_t>(real.count()) + Skipped;
  }
  TLocalTime Now() override { return SystemClock().Now(); }
  void Sleep(unsigned milliseconds) override { Skipped += milliseconds == 0 ? 1 : milliseconds; }

  std::uint64_t Skipped = 0;

 private:
  TClock::time_point m_start = TClock::now();
};

// The catalogue with the time of its saves counted.
class TTimedCatalogue : public TVmData {
 public:
  void Save() override {
    const TClock::time_point start = TClock::now();
    TVmData::Save();
    SaveTime += TClock::now() - start;
  }

  TClock::duration SaveTime{};
};

class TQuietHost : public IUpdateHost {
 public:
  void ShowPage(const std::string&) override {}
  bool KeepUpdating() override { return true; }
  void CatalogueReloaded() override {}
};

struct TRunFigures {
  double Total = 0;   // ms of work, the pauses not waited
  double Saving = 0;  // ms of that in saving the catalogue
  double Paused = 0;  // ms of the update's pauses, counted and skipped
  int Saves = 0;
  int Received = 0;
  int Songs = 0;
};

TRunFigures RunUpdate(IHttp& http, const std::string& serverUrl,
                      const std::filesystem::path& folder, std::uint64_t saveInterval) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  TSkipWaitsClock clock;
  TPlatform platform = HeadlessBundle();
  platform.Http = &http;
  platform.Clock = &clock;

  TTimedCatalogue catalogue;
  catalogue.SetServices(platform);
  if (!catalogue.Open(folder / "vm.db").Ok()) throw std::runtime_error("vm.db breaks off");
  TQuietHost host;
  TTranslationUpdate update(catalogue, serverUrl, host, platform);
  update.SaveInterval = saveInterval;
  const TClock::time_point start = TClock::now();
  update.UpdateTranslations();
  const TClock::duration total = TClock::now() - start;
  if (update.Errors() != 0) throw std::runtime_error("the update ended with an error");

  TVmData saved;
  if (!saved.Open(folder / "vm.db").Ok()) throw std::runtime_error("the saved vm.db breaks off");
  return {Milliseconds(total),
          Milliseconds(catalogue.SaveTime),
          static_cast<double>(clock.Skipped),
          update.Saves(),
          update.Received(),
          saved.SongCount()};
}

void PrintRun(const char* name, const TRunFigures& run) {
  std::printf("%-36s %9.0f ms %9.0f ms %6.1f %% %6d\n", name, run.Total, run.Saving,
              100.0 * run.Saving / run.Total, run.Saves);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: update_bench SERVER_DB\n");
    return 2;
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vlm_update_bench_" + std::to_string(getpid()));
  try {
    TServer server({"--catalogue", argv[1], "--batch", "100"});
    TCurlHttp http;

    const TRunFigures measured = RunUpdate(http, server.Url(), folder, kUpdateSaveInterval);
    const TRunFigures reference = RunUpdate(http, server.Url(), folder, 0);
    if (measured.Songs != measured.Received || reference.Songs != reference.Received)
      throw std::runtime_error("the catalogue on disk does not hold every song received");

    std::printf("translation update of %d songs from vlm-server on loopback, batches of 100\n",
                measured.Received);
    std::printf("%-36s %12s %12s %8s %6s\n", "run", "total", "saving", "share", "saves");
    PrintRun("saved at the end of the run", measured);
    PrintRun("reference: saved after every batch", reference);
    const double share = measured.Saving / measured.Total;
    std::printf("saving's share %.1f %% against %.1f %% for the reference: limit 50 %% %s\n",
                100.0 * share, 100.0 * reference.Saving / reference.Total,
                share < 0.5 ? "(met)" : "(MISSED)");
    std::printf("(the update's pauses, %.1f s, are counted but not waited in either run)\n",
                measured.Paused / 1000.0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "update_bench: %s\n", error.what());
    std::filesystem::remove_all(folder);
    return 1;
  }
  std::filesystem::remove_all(folder);
  return 0;
}
