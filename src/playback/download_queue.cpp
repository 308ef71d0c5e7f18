#include "playback/download_queue.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "catalogue/vm_media.h"
#include "nodestore/app_xml.h"
#include "updates/server_client.h"
#include "util/desktop.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

TVmMedia* RecordingFromHandle(const std::string& handle) {
  return handle.empty() ? nullptr : dynamic_cast<TVmMedia*>(NodeFromHandle(handle));
}

std::int64_t HandleValue(const TVmMedia& recording) {
  return TextToInt64(recording.HandleString(), 0);
}

}  // namespace

TDownloadQueue::TDownloadQueue(std::filesystem::path dataFolder, TDownloadNotify notify)
    : m_dataFolder(std::move(dataFolder)), m_notify(std::move(notify)) {}

TDownloadQueue::~TDownloadQueue() = default;

void TDownloadQueue::Notify(int kind, std::int64_t value) const {
  if (m_notify) m_notify(kind, value);
}

void TDownloadQueue::QueueDownload(TVmMedia& recording, bool openInBrowser) {
  if (openInBrowser) {
    OpenAddress(recording.Url());
    return;
  }
  if (!m_queue) m_queue.emplace();
  m_queue->push_back(recording.HandleString());
  Notify(5, HandleValue(recording));
  Notify(1, static_cast<std::int64_t>(m_queue->size()));
}

bool TDownloadQueue::HasPendingDownloads() const {
  return m_queue && !m_queue->empty();
}

void TDownloadQueue::DownloadNext(const std::string& baseUrl) {
  if (!HasPendingDownloads() || !m_current.empty()) return;
  m_current = m_queue->front();
  m_queue->erase(m_queue->begin());
  TVmMedia* recording = RecordingFromHandle(m_current);
  // A recording that went away while it waited has nothing to fetch.
  if (recording == nullptr) {
    EndStep();
    return;
  }
  try {
    RemoveFailedDownload(*recording);
    Notify(2, HandleValue(*recording));
    m_transfer = std::make_unique<TDownloadTransfer>(recording->Url(), baseUrl);
  } catch (const std::exception&) {
    Notify(4);
    EndStep();
  }
}

bool TDownloadQueue::PollDownload() {
  if (m_current.empty()) return false;
  if (m_transfer && !m_transfer->Wait(std::chrono::milliseconds(0))) return true;
  FinishDownload();
  return false;
}

bool TDownloadQueue::WaitDownload(std::chrono::milliseconds wait) {
  if (m_transfer) m_transfer->Wait(wait);
  return PollDownload();
}

void TDownloadQueue::CancelDownload() {
  if (m_transfer) m_transfer->Cancel();
}

void TDownloadQueue::FinishDownload() {
  const std::unique_ptr<TDownloadTransfer> transfer = std::move(m_transfer);
  TVmMedia* recording = RecordingFromHandle(m_current);
  if (transfer && recording != nullptr) {
    try {
      TFetchResult result = transfer->Take();
      const bool cancelled = transfer->Cancelled();
      if (!cancelled && !result.Failed && result.Body->Size() > 0) {
        recording->SaveDownload(*result.Body);
        m_current.clear();
        Notify(3);
      } else {
        AddFailedDownload(*recording);
        m_current.clear();
        if (!cancelled && result.Body->Size() > 0)
          WriteTextFile(result.Body->Bytes(), m_dataFolder / "_last_error.dat");
        Notify(4);
        if (result.Status == kStatusTlsFailed) Notify(6);
      }
    } catch (const std::exception&) {
      // A recording that could not be saved failed as much as one that never came.
      AddFailedDownload(*recording);
      Notify(4);
    }
  }
  EndStep();
}

void TDownloadQueue::EndStep() {
  m_current.clear();
  Notify(1, m_queue ? static_cast<std::int64_t>(m_queue->size()) : 0);
}

int TDownloadQueue::QueuePosition(const TVmMedia* recording) const {
  if (!m_queue || recording == nullptr) return -1;
  const auto found = std::find(m_queue->begin(), m_queue->end(), recording->HandleString());
  return found == m_queue->end() ? -1 : static_cast<int>(found - m_queue->begin());
}

TVmMedia* TDownloadQueue::CurrentDownload() const {
  return RecordingFromHandle(m_current);
}

TDownloadProgress TDownloadQueue::Progress() const {
  return m_transfer ? m_transfer->Progress() : TDownloadProgress{};
}

bool TDownloadQueue::IsFailedDownload(const TVmMedia* recording) const {
  return recording != nullptr &&
         std::find(m_failed.begin(), m_failed.end(), recording->HandleString()) != m_failed.end();
}

std::vector<TVmMedia*> TDownloadQueue::FailedDownloads() const {
  std::vector<TVmMedia*> recordings;
  for (const std::string& handle : m_failed) {
    if (TVmMedia* recording = RecordingFromHandle(handle)) recordings.push_back(recording);
  }
  return recordings;
}

void TDownloadQueue::AddFailedDownload(const TVmMedia& recording) {
  if (!IsFailedDownload(&recording)) m_failed.push_back(recording.HandleString());
}

void TDownloadQueue::RemoveFailedDownload(const TVmMedia& recording) {
  std::erase(m_failed, recording.HandleString());
}
