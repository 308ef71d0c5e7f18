// One file's request on a worker thread of its own, for the transfers that must leave the
// window's thread free: a recording of the download queue and the program file of the update.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "updates/server_client.h"

// Bytes of a transfer received so far and announced in all (-1 while unknown).
struct TDownloadProgress {
  std::int64_t Received = 0;
  std::int64_t Total = -1;
};

// A download straight to a file. The body goes to the partial file beside the file as it
// arrives; the validator of the first answer (its ETag, else its Last-Modified) is kept in a
// small file beside that, so that a later download of the same file, also after a restart, asks
// only for the rest and only while the server's file is still that one.
struct TFileDownload {
  std::filesystem::path File;  // the final name; its folder is created when the body comes
  // Checks the finished file before it takes the final name; none: every file passes.
  IAudioProbe* Probe = nullptr;
  // The wait before each retry of a failure that may pass (no connection, a time-out, a 5xx
  // answer, a body that broke off); one retry per entry.
  std::vector<std::chrono::milliseconds> RetryWaits;
};

// The partial file of a download: the file's name and ".part"; a name too long for the suffixes
// is cut and given a number of its own first.
std::filesystem::path PartialFileName(const std::filesystem::path& file);
// Beside the partial file, its validator: the partial file's name and ".meta".
std::filesystem::path PartialValidatorName(const std::filesystem::path& file);
// Whether a file name (without its folder) is one that partial files or validators have.
bool IsPartialFileName(const std::string& name);
// What the validator file beside a partial file holds: the validator of the server's file that
// the partial file began (sent back in If-Range), and that file's length when its first answer
// announced one (-1 otherwise).
struct TPartialValidator {
  std::string Validator;
  std::int64_t Length = -1;
};
// The content of a validator file: the validator and, when known, a line with the length.
std::string PartialValidatorText(const TPartialValidator& kept);
// Reads a validator file's content as PartialValidatorText writes it (a final line end may be
// missing). False for anything else: no validator, one that IsHttpValidator refuses, a length
// that is no number, further lines.
[[nodiscard]] bool ParsePartialValidator(std::string_view content, TPartialValidator& kept);

// How a download takes a 206 answer to its request for the rest of a partial file of `have`
// bytes: appended when it begins exactly there and its range, length and validator fit the file
// the partial file began; else the reason to drop the partial file and start over.
struct TRangeCheck {
  bool Append = false;
  std::string Reason;  // empty when appended
};
[[nodiscard]] TRangeCheck CheckRangeAnswer(const THttpAnswerHead& head, std::int64_t have,
                                           const TPartialValidator& kept);
// Why a finished file is not whole: "the server sent 30,700 of 61,200 bytes".
std::string ShortFileReason(std::int64_t have, std::int64_t total);

// Removes the partial file and its validator.
void DropPartialFile(const std::filesystem::path& file);
// Gives the finished partial file of a download that succeeded the file's name (replacing what
// had it) and removes its validator. The reason when that fails (the partial file is removed
// then), else empty.
std::string PlaceDownloadedFile(const std::filesystem::path& file);

// Starts the request of the address (a relative one from the base address) through the HTTP
// client on the worker when made. The worker sees only that client, the two addresses, the
// target and the counters, never the installed platform; the owner takes the result back on its
// own thread once it is complete.
class TDownloadTransfer {
 public:
  // Into memory: FetchStream. The HTTP client must outlive the transfer and allow a request on
  // another thread.
  TDownloadTransfer(IHttp& http, std::string url, std::string baseUrl);
  // Into the file, resumed and retried as TFileDownload says; the probe must outlive the
  // transfer too. Take gives Failed cleared once the partial file is complete (as long as the
  // answers announced), on disk and has passed the probe, for the owner to place
  // (PlaceDownloadedFile); else the short reason in Error ("server unreachable", "the server
  // does not have this recording (404)", "the transfer broke off", "the server sent 30,700 of
  // 61,200 bytes", "cannot write to <folder>: disk full", "not audio", ...) and, for a 1xx or 2xx
  // answer other than 200 and 206, its body.
  TDownloadTransfer(IHttp& http, std::string url, std::string baseUrl, TFileDownload target);
  // Stops the transfer and waits for the worker, which then ends soon.
  ~TDownloadTransfer();
  TDownloadTransfer(const TDownloadTransfer&) = delete;
  TDownloadTransfer& operator=(const TDownloadTransfer&) = delete;

  // Waits up to the time; true once the transfer is complete.
  bool Wait(std::chrono::milliseconds wait) const;
  // Only once, after Wait said it is complete; throws what the worker threw.
  TFetchResult Take();
  // Asks the worker to stop; the transfer then completes as a failure without a body. A partial
  // file stays for a later download.
  void Cancel();
  bool Cancelled() const;
  TDownloadProgress Progress() const;
  // The retries begun so far.
  int Retries() const;
  // Why the try before the latest retry failed, as Take's Error words it; empty before the first
  // retry.
  std::string RetryReason() const;

 private:
  TFetchResult FetchFile(IHttp& http, const TJoinedAddress& address, const TFileDownload& target);
  // Waits the time unless the transfer is stopped first; false when it was.
  bool WaitToRetry(std::chrono::milliseconds wait) const;

  // Set before the worker starts, which the order of the members ensures.
  std::atomic<std::int64_t> m_received{0};
  std::atomic<std::int64_t> m_total{-1};
  std::atomic<bool> m_cancelled{false};
  std::atomic<int> m_retries{0};
  mutable std::mutex m_retryMutex;
  std::string m_retryReason;  // guarded by m_retryMutex
  std::future<TFetchResult> m_result;
};
