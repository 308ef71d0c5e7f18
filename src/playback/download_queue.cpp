#include "playback/download_queue.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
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

TDownloadQueue::TDownloadQueue(std::filesystem::path dataFolder, IHttp& http,
                               TDownloadNotify notify)
    : m_dataFolder(std::move(dataFolder)), m_http(http), m_notify(std::move(notify)) {}

TDownloadQueue::~TDownloadQueue() = default;

TDownloadQueue::TEntry TDownloadQueue::EntryOf(TVmMedia& recording) {
  const TVmData* catalogue = recording.Catalogue();
  const TVmSong* song = recording.Song();
  return {recording.HandleString(),
          catalogue != nullptr ? catalogue->HandleString() : std::string(),
          song != nullptr ? song->Number() : 0, recording.Url()};
}

TVmMedia* TDownloadQueue::Find(const TEntry& entry) {
  if (TVmMedia* recording = RecordingFromHandle(entry.Handle)) return recording;
  auto* catalogue = dynamic_cast<TVmData*>(
      entry.CatalogueHandle.empty() ? nullptr : NodeFromHandle(entry.CatalogueHandle));
  TVmSong* song = catalogue != nullptr ? catalogue->FindSongByNumber(entry.SongNumber) : nullptr;
  TXMLNode* list = song != nullptr ? song->FindChild("mm") : nullptr;
  for (int i = 0; list != nullptr && i < list->Count(); ++i) {
    auto* recording = dynamic_cast<TVmMedia*>(list->Child(i));
    if (recording == nullptr || recording->Url() != entry.Url) continue;
    // Later look-ups go straight to the node that took the old one's place.
    entry.Handle = recording->HandleString();
    return recording;
  }
  return nullptr;
}

void TDownloadQueue::Notify(TDownloadEvent event, std::int64_t value) const {
  if (m_notify) m_notify(event, value);
}

void TDownloadQueue::QueueDownload(TVmMedia& recording, bool openInBrowser) {
  if (openInBrowser) {
    OpenAddress(recording.Url());
    return;
  }
  if (!m_queue) m_queue.emplace();
  m_queue->push_back(EntryOf(recording));
  Notify(TDownloadEvent::Queued, HandleValue(recording));
  Notify(TDownloadEvent::QueueChanged, static_cast<std::int64_t>(m_queue->size()));
}

bool TDownloadQueue::HasPendingDownloads() const {
  return m_queue && !m_queue->empty();
}

void TDownloadQueue::DownloadNext(const std::string& baseUrl) {
  if (!HasPendingDownloads() || m_current) return;
  m_current = std::move(m_queue->front());
  m_queue->erase(m_queue->begin());
  TVmMedia* recording = Find(*m_current);
  // A recording that went away while it waited has nothing to fetch.
  if (recording == nullptr) {
    EndStep();
    return;
  }
  try {
    RemoveFailedDownload(*recording);
    Notify(TDownloadEvent::Started, HandleValue(*recording));
    m_transfer = std::make_unique<TDownloadTransfer>(m_http, recording->Url(), baseUrl);
  } catch (const std::exception&) {
    m_current.reset();
    Notify(TDownloadEvent::Failed);
    EndStep();
  }
}

bool TDownloadQueue::PollDownload() {
  if (!m_current) return false;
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
  TVmMedia* recording = Find(*m_current);
  // The notices below redraw the recording, which must no longer show as being fetched.
  m_current.reset();
  if (transfer && recording != nullptr) {
    FinishStep(*transfer, *recording);
  } else if (transfer) {
    // The catalogue no longer lists the recording: there is no file to save the body as.
    Notify(TDownloadEvent::Failed);
  }
  EndStep();
}

void TDownloadQueue::FinishStep(TDownloadTransfer& transfer, TVmMedia& recording) {
  bool saved = false;
  bool tlsFailed = false;
  try {
    TFetchResult result = transfer.Take();
    const bool cancelled = transfer.Cancelled();
    tlsFailed = result.Status == kStatusTlsFailed;
    if (!cancelled && !result.Failed && result.Body->Size() > 0) {
      recording.SaveDownload(*result.Body);
      saved = true;
    } else if (!cancelled && result.Body->Size() > 0) {
      WriteTextFile(result.Body->Bytes(), m_dataFolder / "_last_error.dat");
    }
  } catch (const std::exception&) {
    // A recording that could not be saved failed as much as one that never came.
  }
  if (saved) {
    Notify(TDownloadEvent::Saved);
    return;
  }
  AddFailedDownload(recording);
  Notify(TDownloadEvent::Failed);
  if (tlsFailed) Notify(TDownloadEvent::TlsMissing);
}

void TDownloadQueue::EndStep() {
  m_current.reset();
  Notify(TDownloadEvent::QueueChanged, m_queue ? static_cast<std::int64_t>(m_queue->size()) : 0);
}

int TDownloadQueue::QueuePosition(const TVmMedia* recording) const {
  if (!m_queue || recording == nullptr) return -1;
  const auto found =
      std::find_if(m_queue->begin(), m_queue->end(),
                   [recording](const TEntry& entry) { return Find(entry) == recording; });
  return found == m_queue->end() ? -1 : static_cast<int>(found - m_queue->begin());
}

TVmMedia* TDownloadQueue::CurrentDownload() const {
  return m_current ? Find(*m_current) : nullptr;
}

TDownloadProgress TDownloadQueue::Progress() const {
  return m_transfer ? m_transfer->Progress() : TDownloadProgress{};
}

bool TDownloadQueue::IsFailedDownload(const TVmMedia* recording) const {
  return recording != nullptr &&
         std::any_of(m_failed.begin(), m_failed.end(),
                     [recording](const TEntry& entry) { return Find(entry) == recording; });
}

std::vector<TVmMedia*> TDownloadQueue::FailedDownloads() const {
  std::vector<TVmMedia*> recordings;
  for (const TEntry& entry : m_failed) {
    if (TVmMedia* recording = Find(entry)) recordings.push_back(recording);
  }
  return recordings;
}

void TDownloadQueue::AddFailedDownload(TVmMedia& recording) {
  if (!IsFailedDownload(&recording)) m_failed.push_back(EntryOf(recording));
}

void TDownloadQueue::RemoveFailedDownload(const TVmMedia& recording) {
  std::erase_if(m_failed, [&recording](const TEntry& entry) { return Find(entry) == &recording; });
}
