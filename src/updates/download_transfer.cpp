#include "updates/download_transfer.h"

#include <utility>

TDownloadTransfer::TDownloadTransfer(IHttp& http, std::string url, std::string baseUrl)
    : m_result(std::async(std::launch::async, [this, &http, url = std::move(url),
                                               baseUrl = std::move(baseUrl)] {
        return FetchStream(http, url, baseUrl, [this](std::int64_t received, std::int64_t total) {
          m_received = received;
          m_total = total;
          return !m_cancelled;
        });
      })) {}

// The future of std::async waits for the worker; stopping it first keeps that short.
TDownloadTransfer::~TDownloadTransfer() {
  Cancel();
}

bool TDownloadTransfer::Wait(std::chrono::milliseconds wait) const {
  return m_result.wait_for(wait) == std::future_status::ready;
}

TFetchResult TDownloadTransfer::Take() {
  return m_result.get();
}

void TDownloadTransfer::Cancel() {
  m_cancelled = true;
}

bool TDownloadTransfer::Cancelled() const {
  return m_cancelled;
}

TDownloadProgress TDownloadTransfer::Progress() const {
  return {m_received, m_total};
}
