// Benchmark of a recording's download: a large file from vlm-server on loopback, fetched by one
// step of the download queue over the libcurl HTTP client and streamed to disk, beside the curl
// program fetching the same file to disk, measured in the same run. Also the peak memory of
// this process during its downloads above its size before them, and how much of the file a
// download cut at 60 % and then resumed transfers again.
// Usage: download_bench [--megabytes N] [--rounds N]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapters/curl_http/curl_http.h"
#include "bench_server.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "playback/download_queue.h"
#include "updates/download_transfer.h"
#include "util/files.h"

namespace {

using TClock = std::chrono::steady_clock;

// A file of pseudo-random bytes, written piece by piece so that this process never holds it.
void MakeFile(const std::filesystem::path& file, std::size_t bytes) {
  std::ofstream out(file, std::ios::binary);
  std::vector<std::uint64_t> piece(1 << 16);
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (std::size_t written = 0; written < bytes;) {
    for (std::uint64_t& word : piece) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const std::size_t count = std::min(bytes - written, piece.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(count));
    written += count;
  }
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double Milliseconds(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

TVmData& BenchCatalogue(TVmData& catalogue, const std::filesystem::path& folder) {
  if (!catalogue
           .LoadFromText(
               "<vm><songs><n0001><mm><mf><u>/large.mp3</u></mf></mm></n0001></songs></vm>")
           .Ok())
    throw std::runtime_error("the bench catalogue does not parse");
  catalogue.MediaRoot = folder / "media/";
  return catalogue;
}

// The bundle of a program without a window, with the HTTP client given.
TPlatform WithHttp(IHttp& http) {
  TPlatform platform = HeadlessBundle();
  platform.Http = &http;
  return platform;
}

// Whether a step of the queue saved its recording.
class TSavedWatch : public IDownloadObserver {
 public:
  void DownloadFinished(const TDownloadOutcome& outcome) override {
    Saved |= outcome.Result == TDownloadResult::Saved;
  }

  bool Saved = false;
};

// The program's way: one step of the download queue, whose worker streams the body to the
// partial file beside the recording's file name and renames it once whole and on disk.
double FetchThroughQueue(IHttp& http, const std::string& baseUrl,
                         const std::filesystem::path& folder, std::size_t expected) {
  TVmData catalogue("vm");
  TVmMedia& recording = *BenchCatalogue(catalogue, folder).FindSongByNumber(1)->RecordingAt(0);
  TSavedWatch watch;
  TDownloadQueue queue(folder / "data/", WithHttp(http), &watch);
  queue.QueueDownload(recording, false);

  const TClock::time_point start = TClock::now();
  queue.DownloadNext(baseUrl);
  while (queue.WaitDownload(std::chrono::milliseconds(5))) {
  }
  const double elapsed = Milliseconds(start);
  const std::filesystem::path file = recording.LocalFileName(TMediaLayout::mlCurrent);
  if (!watch.Saved || std::filesystem::file_size(file) != expected)
    throw std::runtime_error("the queue's download failed");
  std::filesystem::remove(file);
  return elapsed;
}

// A download cut once 60 % of the file came (the queue ends, as the program would), then the
// download of a new queue. The share of the file that the second one transferred.
double CutAndResume(IHttp& http, const std::string& baseUrl, const std::filesystem::path& folder,
                    std::size_t expected) {
  TVmData catalogue("vm");
  TVmMedia& recording = *BenchCatalogue(catalogue, folder).FindSongByNumber(1)->RecordingAt(0);
  const std::filesystem::path file = recording.LocalFileName(TMediaLayout::mlCurrent);
  {
    TDownloadQueue queue(folder / "data/", WithHttp(http), nullptr);
    queue.QueueDownload(recording, false);
    queue.DownloadNext(baseUrl);
    while (queue.Progress().Received < static_cast<std::int64_t>(expected) * 6 / 10 &&
           queue.WaitDownload(std::chrono::milliseconds(1))) {
    }
  }
  const std::int64_t kept = FileSize(PartialFileName(file), 0);
  TSavedWatch watch;
  TDownloadQueue queue(folder / "data/", WithHttp(http), &watch);
  queue.QueueDownload(recording, false);
  queue.DownloadNext(baseUrl);
  while (queue.WaitDownload(std::chrono::milliseconds(5))) {
  }
  if (!watch.Saved || std::filesystem::file_size(file) != expected)
    throw std::runtime_error("the resumed download failed");
  std::filesystem::remove(file);
  return static_cast<double>(static_cast<std::int64_t>(expected) - kept) /
         static_cast<double>(expected);
}

// The curl program's download to disk; with synced, also until the file is on disk, as the
// queue's download is when it ends.
double FetchThroughCurlProgram(const std::string& url, const std::filesystem::path& target,
                               bool synced) {
  const TClock::time_point start = TClock::now();
  if (Wait(Spawn({"curl", "--silent", "--fail", "--output", target.string(), url}, -1)) != 0)
    throw std::runtime_error("curl failed");
  if (synced && Wait(Spawn({"sync", target.string()}, -1)) != 0)
    throw std::runtime_error("sync failed");
  return Milliseconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 500;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--megabytes") == 0) megabytes = std::stoul(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::stoi(argv[i + 1]);
  }
  const std::size_t bytes = megabytes * 1000 * 1000;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vlm_download_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "served");
  try {
    MakeFile(folder / "served" / "large.mp3", bytes);
    TServer server({"--folder", (folder / "served").string()});
    const std::string url = server.Url() + "/large.mp3";
    TCurlHttp http;

    const double resting = PeakMegabytes();
    std::vector<double> client;
    std::vector<double> reference;
    std::vector<double> syncedReference;
    for (int round = 0; round < rounds; ++round) {
      client.push_back(FetchThroughQueue(http, server.Url(), folder, bytes));
      for (const bool synced : {false, true}) {
        (synced ? syncedReference : reference)
            .push_back(FetchThroughCurlProgram(url, folder / "curl.mp3", synced));
        std::filesystem::remove(folder / "curl.mp3");
      }
    }
    const double peak = PeakMegabytes();
    // A server slowed enough that the cut comes before the end.
    TServer slowed({"--folder", (folder / "served").string(), "--rate", "200000000"});
    const double again = CutAndResume(http, slowed.Url(), folder, bytes);

    std::printf("download of %zu MB from vlm-server on loopback, median of %d rounds\n", megabytes,
                rounds);
    std::printf("%-38s %12s %12s %8s  %s\n", "target", "measured", "reference", "ratio", "limit");
    const double speed = Median(reference) / Median(client);
    std::printf("%-38s %9.1f ms %9.1f ms %8.2f  >= 0.9 x %s\n", "throughput: queue / curl to disk",
                Median(client), Median(reference), speed, speed >= 0.9 ? "(met)" : "(MISSED)");
    const double syncedSpeed = Median(syncedReference) / Median(client);
    std::printf("%-38s %9.1f ms %9.1f ms %8.2f  >= 0.9 x %s\n",
                "throughput: queue / curl to disk + sync", Median(client), Median(syncedReference),
                syncedSpeed, syncedSpeed >= 0.9 ? "(met)" : "(MISSED)");
    std::printf("%-38s %9.1f MB %9.1f MB %8.1f  <= 40 MB %s\n", "peak memory above resting size",
                peak, resting, peak - resting, peak - resting <= 40 ? "(met)" : "(MISSED)");
    std::printf("%-38s %9.1f %%  %9.1f %%  %8.2f  <= 45 %% %s\n",
                "transferred again after a cut at 60 %", again * 100, 100.0, again,
                again <= 0.45 ? "(met)" : "(MISSED)");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "download_bench: %s\n", error.what());
    std::filesystem::remove_all(folder);
    return 1;
  }
  std::filesystem::remove_all(folder);
  return 0;
}
