// One file's request on a worker thread of its own, for the transfers that must leave the
// window's thread free: a recording of the download queue and the program file of the update.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>

#include "updates/server_client.h"

// Bytes of a transfer received so far and announced in all (-1 while unknown).
struct TDownloadProgress {
  std::int64_t Received = 0;
  std::int64_t Total = -1;
};

// Starts FetchStream of the address (a relative one from the base address) through the HTTP
// client on the worker when made. The worker sees only that client, the two addresses and the
// counters, never the installed platform; the owner takes the result back on its own thread
// once it is complete.
class TDownloadTransfer {
 public:
  // The HTTP client must outlive the transfer and allow a request on another thread.
  TDownloadTransfer(IHttp& http, std::string url, std::string baseUrl);
  // Stops the transfer and waits for the worker, which then ends soon.
  ~TDownloadTransfer();
  TDownloadTransfer(const TDownloadTransfer&) = delete;
  TDownloadTransfer& operator=(const TDownloadTransfer&) = delete;

  // Waits up to the time; true once the transfer is complete.
  bool Wait(std::chrono::milliseconds wait) const;
  // Only once, after Wait said it is complete; throws what the worker threw.
  TFetchResult Take();
  // Asks the worker to stop; the transfer then completes as a failure without a body.
  void Cancel();
  bool Cancelled() const;
  TDownloadProgress Progress() const;

 private:
  // Set before the worker starts, which the order of the members ensures.
  std::atomic<std::int64_t> m_received{0};
  std::atomic<std::int64_t> m_total{-1};
  std::atomic<bool> m_cancelled{false};
  std::future<TFetchResult> m_result;
};
