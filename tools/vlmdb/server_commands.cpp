// vlmdb fetch, download and downloads: one request of the server client, the download queue run
// to its end over the real HTTP client, for scripts and for checking the client against any
// server, and the queue that the program keeps for its next start.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <stdexcept>

#include "adapters/curl_http/curl_http.h"
#include "adapters/gst_mci/audio_probe.h"
#include "build_settings.h"
#include "catalogue/song_page.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "commands.h"
#include "controller/vm_setup.h"
#include "options.h"
#include "playback/download_queue.h"
#include "playback/kept_downloads.h"
#include "system/vlm_system.h"
#include "updates/server_client.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

constexpr const char* kFetchUsage =
    "URL [--out FILE] [--server URL] [--timeout MS] [--max-size BYTES]";
constexpr const char* kDownloadUsage =
    "DB NUMBER... --media DIR [--data DIR] [--server URL] [--timeout MS] [--max-size BYTES]";
constexpr const char* kDownloadsUsage = "DATAFOLDER";

// A whole number of at least 1 given to the option.
std::int64_t ParseCount(const TOptions& options, const std::string& option) {
  return ParseNumber(*options.Value(option), 1, kNoLimit, "value of " + option);
}

// The HTTP client's limits as --timeout and --max-size give them: --timeout bounds setting up
// the connection and, rounded up to whole seconds, how long a transfer may stall.
TCurlHttpOptions HttpOptions(const TOptions& options) {
  TCurlHttpOptions httpOptions;
  if (options.Value("--timeout")) {
    const std::chrono::milliseconds timeout(ParseCount(options, "--timeout"));
    httpOptions.ConnectTimeout = timeout;
    httpOptions.LowSpeedTime = std::chrono::ceil<std::chrono::seconds>(timeout);
  }
  if (options.Value("--max-size"))
    httpOptions.MaxBodyBytes = static_cast<std::size_t>(ParseCount(options, "--max-size"));
  return httpOptions;
}

// Why a fetch failed: the HTTP client's reason, else the status that is not success.
std::string FailureReason(const TFetchResult& result) {
  if (!result.Error.empty()) return result.Error;
  if (result.Status == kStatusTlsFailed) return "the TLS library could not be loaded";
  return "the server answered with status " + std::to_string(result.Status);
}

// Prints the status value, the failure flag and the body's size, one per line; writes the
// body to --out when the fetch succeeded, leaving the file as it was when it failed. Exits 0
// when the fetch succeeded, 1 with the reason on standard error when it failed.
int Fetch(const std::vector<std::string>& args) {
  const TOptions options(args, 1, {"--out", "--server", "--timeout", "--max-size"}, {});
  TCurlHttp http(HttpOptions(options));

  const TFetchResult result =
      FetchStream(http, args[0], options.Value("--server").value_or(vlm::build::kServerUrl));
  std::cout << "status " << result.Status << "\nfailed " << (result.Failed ? 1 : 0) << "\nsize "
            << result.Body->Size() << '\n';
  if (result.Failed)
    throw std::runtime_error("the fetch of " + args[0] + " failed: " + FailureReason(result));
  if (const auto out = options.Value("--out")) {
    if (!WriteTextFile(result.Body->Bytes(), *out))
      throw std::runtime_error("cannot write " + *out);
  }
  return kExitOk;
}

// What the song headers show of the queue; no player runs here.
class TQueueStatus : public IMediaStatus {
 public:
  explicit TQueueStatus(const TDownloadQueue& queue) : m_queue(queue) {}
  int QueuePosition(const TVmMedia* recording) const override {
    return m_queue.QueuePosition(recording);
  }
  const TVmMedia* CurrentDownload() const override { return m_queue.CurrentDownload(); }
  bool IsFailedDownload(const TVmMedia* recording) const override {
    return m_queue.IsFailedDownload(recording);
  }
  const TVmMedia* PlayerRecording() const override { return nullptr; }
  TPlayerState PlayerState() const override { return mpNone; }

 private:
  const TDownloadQueue& m_queue;
};

// What download works on, read from its arguments before anything is fetched.
struct TDownloadJob {
  TVmData Catalogue;
  TVmSetup Setup;
  std::vector<TVmSong*> Songs;
  std::filesystem::path DataFolder;
  std::string BaseUrl;
  TCurlHttpOptions Http;
};

// Throws TUsageError for arguments it cannot use, checked before any file is read, and
// std::runtime_error for a file it cannot read or a song the catalogue does not hold.
void ReadDownloadArguments(const std::vector<std::string>& args, TDownloadJob& job) {
  std::size_t firstOption = 1;
  while (firstOption < args.size() && !args[firstOption].starts_with("--")) ++firstOption;
  if (args.empty() || firstOption == 1)
    throw TUsageError("a catalogue and at least one song number are needed");
  const TOptions options(args, firstOption,
                         {"--media", "--data", "--server", "--timeout", "--max-size"}, {});
  const std::optional<std::string> media = options.Value("--media");
  if (!media || media->empty()) throw TUsageError("--media is needed");
  job.Http = HttpOptions(options);
  std::vector<int> numbers;
  for (std::size_t i = 1; i < firstOption; ++i) numbers.push_back(SongNumber(args[i]));

  OpenExisting(job.Catalogue, args[0]);
  job.Catalogue.MediaRoot = WithTrailingBackslash(*media);
  for (const int number : numbers) job.Songs.push_back(&SongOf(job.Catalogue, number));

  job.DataFolder = WithTrailingBackslash(options.Value("--data").value_or(DataFolder().string()));
  const std::filesystem::path setupFile = job.DataFolder / "setup.db";
  if (FileExists(setupFile)) OpenExisting(job.Setup, setupFile);
  job.BaseUrl = options.Value("--server").value_or(job.Setup.ServerUrl());
}

// Queues every recording of the songs, runs the queue to its end and prints the header of each
// song. Exits 0 when every download was saved, 1 when any failed (each with its reason on
// standard error), 2 for unusable arguments.
int Download(const std::vector<std::string>& args) {
  TDownloadJob job;
  ReadDownloadArguments(args, job);
  TCurlHttp http(job.Http);
  TGstAudioProbe probe;

  // Each failure is named on standard error with the address of the download that failed.
  class TFailureReport : public IDownloadObserver {
   public:
    void DownloadStarted(TVmMedia& recording) override { m_address = recording.Url(); }
    void DownloadFinished(const TDownloadOutcome& outcome) override {
      if (outcome.Result != TDownloadResult::Failed) return;
      ++Failures;
      const std::string reason = Queue->FailureReason(outcome.Recording);
      std::cerr << "vlmdb: the download of " << m_address << " failed"
                << (reason.empty() ? "" : ": " + reason) << '\n';
    }

    const TDownloadQueue* Queue = nullptr;
    int Failures = 0;

   private:
    std::string m_address;
  } report;
  TPlatform platform = HeadlessBundle();
  platform.Http = &http;
  platform.Audio = &probe;
  TDownloadQueue queue(job.DataFolder, platform, &report);
  report.Queue = &queue;
  const TQueueStatus status(queue);
  job.Catalogue.MediaStatus = &status;
  for (TVmSong* song : job.Songs) {
    for (int i = 0; i < song->Recordings()->Count(); ++i) {
      if (TVmMedia* recording = song->RecordingAt(i)) queue.QueueDownload(*recording, false);
    }
  }
  while (queue.HasPendingDownloads()) {
    queue.DownloadNext(job.BaseUrl);
    while (queue.WaitDownload(std::chrono::milliseconds(200))) {
    }
  }
  for (TVmSong* song : job.Songs) std::cout << RenderHeader(*song, &job.Setup) << '\n';
  return report.Failures == 0 ? kExitOk : kExitFailure;
}

// Lists the queue kept in the data folder, one recording a line: the song as the song list
// names it, the recording as the song page names it and its address, tab-separated; one that
// the folder's catalogue no longer lists shows its song number and "(not in the catalogue)".
// A line that names no recording is passed over and named on standard error; exits 1 when the
// kept queue is damaged, after listing its good lines.
int Downloads(const std::vector<std::string>& args) {
  const std::filesystem::path dataFolder = WithTrailingBackslash(args[0]);
  TVmData catalogue;
  OpenExisting(catalogue, dataFolder / "vm.db");
  const TKeptDownloadsRead kept = ReadKeptDownloads(dataFolder);
  if (!kept.Problem.empty())
    throw std::runtime_error(KeptDownloadsFile(dataFolder).string() + ": " + kept.Problem);
  if (kept.BadLineCount > 0)
    std::cerr << KeptDownloadsFile(dataFolder).string() << ": " << KeptDownloadsNote(kept) << '\n';
  for (const TKeptDownload& entry : kept.Entries) {
    TVmMedia* recording = FindRecording(&catalogue, entry.SongNumber, entry.Url);
    if (recording != nullptr)
      std::cout << SongRowText(*recording->Song()) << '\t' << recording->LabelInSong();
    else
      std::cout << IntToTextPadded(entry.SongNumber, 4) << "\t(not in the catalogue)";
    std::cout << '\t' << entry.Url << '\n';
  }
  return kept.BadLineCount > 0 ? kExitFailure : kExitOk;
}

}  // namespace

std::vector<TCommand> ServerCommands() {
  return {
      {"fetch", kFetchUsage, 1, SIZE_MAX, Fetch,
       "Fetches one address through the server client and prints the status, the failure flag "
       "and the size."},
      {"download", kDownloadUsage, 0, SIZE_MAX, Download,
       "Downloads every recording of the songs through the download queue and prints each "
       "song's header."},
      {"downloads", kDownloadsUsage, 1, 1, Downloads,
       "Lists the download queue that the program keeps in the data folder."},
  };
}
