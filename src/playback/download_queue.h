// The download queue: the recordings waiting to be fetched, the one being fetched and those whose
// last download failed. Recordings are held by their handles, with their song and address
// beside: one whose node was replaced meanwhile (a translation update re-creates a song's
// recordings) is found again by those, and one that went away altogether is passed over
// instead of being touched.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "playback/kept_downloads.h"
#include "updates/download_transfer.h"

class TVmData;
class TVmMedia;

// How a download step ended.
enum class TDownloadResult {
  Saved,    // the recording's file is in place
  Failed,   // listed with the failed ones, with the reason
  Stopped,  // stopped by the user, listed with the failed ones as stopped
};

// The end of one download step.
struct TDownloadOutcome {
  TDownloadResult Result = TDownloadResult::Failed;
  // The recording; none when the catalogue no longer lists it (the step then failed).
  TVmMedia* Recording = nullptr;
  // The HTTP client's TLS library failed to load: no download can succeed.
  bool TlsMissing = false;
};

// What the queue tells its owner, each step with its own values. The recordings named are the
// catalogue's nodes, valid while the call lasts.
class IDownloadObserver {
 public:
  virtual ~IDownloadObserver() = default;
  // The recording was appended to the queue.
  virtual void DownloadQueued(TVmMedia& /*recording*/) {}
  // The recording's download began.
  virtual void DownloadStarted(TVmMedia& /*recording*/) {}
  // The current download failed in a way that may pass and waits before its retry number
  // attempt (from 1).
  virtual void DownloadRetrying(TVmMedia& /*recording*/, int /*attempt*/,
                                std::chrono::milliseconds /*wait*/) {}
  // The current download's step ended.
  virtual void DownloadFinished(const TDownloadOutcome& /*outcome*/) {}
  // The recording left the queue or the failed list unfetched.
  virtual void DownloadRemoved(TVmMedia& /*recording*/) {}
  // The number of recordings waiting changed, or a step ended.
  virtual void QueueChanged(std::size_t /*waiting*/) {}
};

// One step fetches one recording. The transfer runs on a worker thread that touches neither a
// node nor anything of the core but the HTTP request; the step starts and ends on the thread
// that owns the queue, so the events come in the order of the steps: DownloadStarted,
// DownloadRetrying for each retry of a failure that may pass, then DownloadFinished, and
// QueueChanged last.
// The body goes to a partial file beside the recording's file as it arrives; a download that
// breaks off or is stopped keeps it, and the next one of the recording asks for the rest.
class TDownloadQueue {
 public:
  // "_last_error.dat" goes into the data folder. The transfers request through the platform's
  // HTTP client and check each file with its audio probe (none: no check); an address opens in
  // the browser through its shell. The steps are told to the observer (none: to nobody). The
  // services and the observer must outlive the queue.
  TDownloadQueue(std::filesystem::path dataFolder, const TPlatform& platform,
                 IDownloadObserver* observer);
  // Stops a transfer that still runs and waits for its worker; the step is not ended.
  ~TDownloadQueue();
  TDownloadQueue(const TDownloadQueue&) = delete;
  TDownloadQueue& operator=(const TDownloadQueue&) = delete;

  // Appends the recording (also one queued already) and tells DownloadQueued, then
  // QueueChanged; or, asked to open it in the browser, opens its address as stored, which
  // queues nothing.
  void QueueDownload(TVmMedia& recording, bool openInBrowser);
  // The queue exists and holds a recording.
  bool HasPendingDownloads() const;
  // Starts the step of the first recording unless one is current: it leaves the queue and the
  // failed list, becomes current, DownloadStarted is told and its address is requested (a
  // relative one from the base address). Returns at once; PollDownload ends the step.
  void DownloadNext(const std::string& baseUrl);
  // Ends the current step once its transfer is complete: saves the body or counts the failure.
  // A recording no longer in the catalogue ends its step as failed, without a mark. The step
  // is no longer current when DownloadFinished goes out. Returns whether a download is still
  // current.
  bool PollDownload();
  // Waits up to the time for the current transfer to complete, then PollDownload.
  bool WaitDownload(std::chrono::milliseconds wait);
  // Stops the current transfer; its step then ends as stopped, keeping no body, and the
  // recording is listed with the failed ones as stopped (a retry takes it up again).
  void CancelDownload();
  // Takes every entry of the recording out of the queue and tells DownloadRemoved, then
  // QueueChanged; false, telling nothing, when it was not queued.
  bool RemoveQueued(const TVmMedia& recording);
  // Takes a failed recording off the failed list and queues it again (QueueDownload); false,
  // changing nothing, when it is not listed as failed.
  bool RetryFailed(TVmMedia& recording);
  // Takes a failed or stopped recording off the failed list and tells DownloadRemoved; false,
  // telling nothing, when it is not listed.
  bool DismissFailed(const TVmMedia& recording);

  // The waits before the retries of a failure that may pass, one retry each; 2, 8 and 30 s
  // unless set. A step takes those set before it starts.
  void SetRetryWaits(std::vector<std::chrono::milliseconds> waits);
  // The latest retry that the current download waits for or makes: its number (from 1), how
  // many its step makes at most, the wait before it and why the try before it failed. Number 0
  // when there is no current download or it has not been retried.
  struct TRetry {
    int Number = 0;
    int Count = 0;
    std::chrono::milliseconds Wait{0};
    std::string Reason;
  };
  TRetry CurrentRetry() const;

  // The recordings waiting, in their order; gone ones left out.
  std::vector<TVmMedia*> QueuedDownloads() const;
  // What a restart takes up again: the current download, then the queue, by song and address.
  std::vector<TKeptDownload> KeptDownloads() const;
  // Queues, in their order, the entries' recordings that the catalogue lists; the others are
  // passed over. The number queued.
  int QueueKept(TVmData& catalogue, const std::vector<TKeptDownload>& entries);

  // Index of the recording in the queue; -1 when absent or when no queue exists.
  int QueuePosition(const TVmMedia* recording) const;
  // The recording being fetched, or none (also while its node is replaced and not yet found).
  TVmMedia* CurrentDownload() const;
  TDownloadProgress Progress() const;
  // Listed as failed, also when it was stopped.
  bool IsFailedDownload(const TVmMedia* recording) const;
  // Listed as failed because its download was stopped.
  bool IsStoppedDownload(const TVmMedia* recording) const;
  // The recordings whose last download failed, in the order they failed; gone ones left out.
  std::vector<TVmMedia*> FailedDownloads() const;
  // Adds the recording unless it is listed already.
  void AddFailedDownload(TVmMedia& recording);
  void RemoveFailedDownload(const TVmMedia& recording);
  // Why the recording's last download failed in this session, short, for the user ("server
  // unreachable", "the server does not have this recording (404)", "not audio", ...); empty
  // when it did not fail, was stopped or no reason is known.
  std::string FailureReason(const TVmMedia* recording) const;

 private:
  // A recording as the queue holds it. The handle names its node while that lives; the
  // catalogue's handle, the song number and the address find the node that replaced it, whose
  // handle then takes the old one's place.
  struct TEntry {
    mutable std::string Handle;
    std::string CatalogueHandle;
    int SongNumber = 0;
    std::string Url;
    std::string Reason;    // why it failed, in the failed list
    bool Stopped = false;  // in the failed list: the download was stopped
  };
  static TEntry EntryOf(TVmMedia& recording);
  // The entry's recording, or none when it is gone from the catalogue.
  static TVmMedia* Find(const TEntry& entry);
  // The failed list's entry of the recording, or none.
  const TEntry* FailedEntry(const TVmMedia* recording) const;
  void AddFailed(TVmMedia& recording, std::string reason, bool stopped = false);
  // Tells DownloadRetrying for each retry of the current transfer not told yet.
  void TellRetries();

  void FinishDownload();
  // Saves the body or marks the failure, and tells DownloadFinished.
  void FinishStep(TDownloadTransfer& transfer, TVmMedia& recording);
  void EndStep();
  void TellFinished(TDownloadResult result, TVmMedia* recording, bool tlsMissing = false) const;
  void TellQueueChanged() const;

  std::filesystem::path m_dataFolder;
  const TPlatform m_platform;
  IDownloadObserver* m_observer;
  std::vector<std::chrono::milliseconds> m_retryWaits;
  std::vector<std::chrono::milliseconds> m_stepWaits;  // those the current step took
  int m_toldRetries = 0;
  std::optional<std::vector<TEntry>> m_queue;  // none until the first is queued
  std::optional<TEntry> m_current;             // the current download
  std::filesystem::path m_currentFile;         // where the current download saves
  std::vector<TEntry> m_failed;
  std::unique_ptr<TDownloadTransfer> m_transfer;
};

// The catalogue's recording of the song with the address; none when it lists no such one.
TVmMedia* FindRecording(TVmData* catalogue, int songNumber, const std::string& url);

// Deletes the partial downloads (and their validators) that the queue left in the group folders
// of the catalogue's media folder for a recording the catalogue no longer lists: files named as
// it names a recording's partial file, in its song's group folder. A listed recording's own
// partial file stays for its next download, and every other "*.part" stays. Failures are silent.
void RemoveOrphanedPartialFiles(TVmData& catalogue);
