// Benchmark of a recording's download: a large file from vlm-server on loopback, fetched by one
// step of the download queue over the libcurl HTTP client and saved to disk, beside the curl
// program fetching the same file to disk, measured in the same run. Also the peak memory of
// this process during its downloads, beside twice the file's size.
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

// The program's way: one step of the download queue, which receives the whole body into memory
// on its worker and saves it beside the recording's file name before renaming it over.
double FetchThroughQueue(IHttp& http, const std::string& baseUrl,
                         const std::filesystem::path& folder, std::size_t expected) {
  TVmData catalogue("vm");
  catalogue.LoadFromText(
      "<vm><songs><n0001><mm><mf><u>/large.mp3</u></mf></mm></n0001></songs></vm>");
  catalogue.MediaRoot = folder / "media/";
  TVmMedia& recording = *catalogue.FindSongByNumber(1)->RecordingAt(0);
  bool saved = false;
  TDownloadQueue queue(folder / "data/", http, [&saved](TDownloadEvent event, std::int64_t) {
    saved |= event == TDownloadEvent::Saved;
  });
  queue.QueueDownload(recording, false);

  const TClock::time_point start = TClock::now();
  queue.DownloadNext(baseUrl);
  while (queue.WaitDownload(std::chrono::milliseconds(5))) {
  }
  const double elapsed = Milliseconds(start);
  const std::filesystem::path file = recording.LocalFileName(TMediaLayout::mlCurrent);
  if (!saved || std::filesystem::file_size(file) != expected)
    throw std::runtime_error("the queue's download failed");
  std::filesystem::remove(file);
  return elapsed;
}

double FetchThroughCurlProgram(const std::string& url, const std::filesystem::path& target) {
  const TClock::time_point start = TClock::now();
  if (Wait(Spawn({"curl", "--silent", "--fail", "--output", target.string(), url}, -1)) != 0)
    throw std::runtime_error("curl failed");
  return Milliseconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 50;
  int rounds = 5;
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

    const double baseline = PeakMegabytes();
    std::vector<double> client;
    std::vector<double> reference;
    for (int round = 0; round < rounds; ++round) {
      client.push_back(FetchThroughQueue(http, server.Url(), folder, bytes));
      reference.push_back(FetchThroughCurlProgram(url, folder / "curl.mp3"));
      std::filesystem::remove(folder / "curl.mp3");
    }
    const double peak = PeakMegabytes();
    const double size = static_cast<double>(bytes) / (1024.0 * 1024.0);

    std::printf("download of %zu MB from vlm-server on loopback, median of %d rounds\n", megabytes,
                rounds);
    std::printf("%-34s %12s %12s %8s  %s\n", "target", "measured", "reference", "ratio", "limit");
    const double ratio = Median(client) / Median(reference);
    std::printf("%-34s %9.1f ms %9.1f ms %8.2f  1.5 x %s\n", "save through queue / curl to disk",
                Median(client), Median(reference), ratio, ratio <= 1.5 ? "(met)" : "(MISSED)");
    std::printf("%-34s %9.1f MB %9.1f MB %8.2f  2.0 x %s\n", "peak memory / file size", peak, size,
                peak / size, peak < 2 * size ? "(met)" : "(MISSED)");
    std::printf("(memory before the downloads %.1f MB)\n", baseline);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "download_bench: %s\n", error.what());
    std::filesystem::remove_all(folder);
    return 1;
  }
  std::filesystem::remove_all(folder);
  return 0;
}
