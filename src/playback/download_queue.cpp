/*
 * Moves recordings through three states: waiting in m_queue, current in m_current, and listed in
 * m_failed. QueueDownload appends an entry, DownloadNext makes the front one current and gives it
 * a transfer, and PollDownload or WaitDownload has to be called until that step ends. Nothing here
 * starts the following step, so the owner calls DownloadNext again. Entries are matched to
 * recordings through Find, which resolves stored handles to the present node or to null. The free
 * functions at the end work on the catalogue and the disk alone, clearing out partial files that
 * no listed recording owns.
 */
#include "playback/download_queue.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "nodestore/app_xml.h"
#include "updates/server_client.h"
#include "util/desktop.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

// The cast also yields null when the handle now names a node of another kind, so callers have one
// "not found" case to handle.
TVmMedia* RecordingFromHandle(const std::string& handle) {
  return handle.empty() ? nullptr : dynamic_cast<TVmMedia*>(NodeFromHandle(handle));
}

}  // namespace

TDownloadQueue::TDownloadQueue(std::filesystem::path dataFolder, const TPlatform& platform,
                               IDownloadObserver* observer)
    : m_dataFolder(std::move(dataFolder)),
      m_platform(platform),
      m_observer(observer),
      m_retryWaits{std::chrono::seconds(2), std::chrono::seconds(8), std::chrono::seconds(30)} {}

// m_transfer is the last member declared and so the first destroyed, while the paths, the waits
// and the copied platform are still there.
TDownloadQueue::~TDownloadQueue() = default;

// Copies all that Find needs later, so the entry stays usable after the node is gone. A recording
// outside a catalogue gets an empty catalogue handle, one without a song gets number 0, and both
// can then be found only by their own handle.
TDownloadQueue::TEntry TDownloadQueue::EntryOf(TVmMedia& recording) {
  const TVmData* catalogue = recording.Catalogue();
  const TVmSong* song = recording.Song();
  return {recording.HandleString(),
          catalogue != nullptr ? catalogue->HandleString() : std::string(),
          song != nullptr ? song->Number() : 0, recording.Url(), std::string()};
}

// Tries the recording's own handle first, and searches the catalogue by song number and address
// only when that fails. The address is not compared while the handle still resolves. Handle is
// mutable so that this look-up can refresh it in a const entry.
TVmMedia* TDownloadQueue::Find(const TEntry& entry) {
  if (TVmMedia* recording = RecordingFromHandle(entry.Handle)) return recording;
  auto* catalogue = dynamic_cast<TVmData*>(
      entry.CatalogueHandle.empty() ? nullptr : NodeFromHandle(entry.CatalogueHandle));
  TVmMedia* recording = FindRecording(catalogue, entry.SongNumber, entry.Url);
  // Later look-ups go straight to the node that took the old one's place.
  if (recording != nullptr) entry.Handle = recording->HandleString();
  return recording;
}

// Null at any stage (no catalogue, no such song, no "mm" list) ends in null. The address must
// match exactly, and of two recordings with the same address the first in the list wins.
TVmMedia* FindRecording(TVmData* catalogue, int songNumber, const std::string& url) {
  TVmSong* song = catalogue != nullptr ? catalogue->FindSongByNumber(songNumber) : nullptr;
  TXMLNode* list = song != nullptr ? song->FindChild("mm") : nullptr;
  for (int i = 0; list != nullptr && i < list->Count(); ++i) {
    auto* recording = dynamic_cast<TVmMedia*>(list->Child(i));
    if (recording != nullptr && recording->Url() == url) return recording;
  }
  return nullptr;
}

void TDownloadQueue::TellFinished(TDownloadResult result, TVmMedia* recording,
                                  bool tlsMissing) const {
  if (m_observer) m_observer->DownloadFinished({result, recording, tlsMissing});
}

void TDownloadQueue::TellQueueChanged() const {
  if (m_observer) m_observer->QueueChanged(m_queue ? m_queue->size() : 0);
}

void TDownloadQueue::QueueDownload(TVmMedia& recording, bool openInBrowser) {
  if (openInBrowser) {
    OpenAddress(*m_platform.Shell, *m_platform.Clock, recording.Url());
    return;
  }
  // Once created the queue stays, even when it runs empty, so having a queue does not mean that
  // something waits; HasPendingDownloads checks both.
  if (!m_queue) m_queue.emplace();
  m_queue->push_back(EntryOf(recording));
  if (m_observer) m_observer->DownloadQueued(recording);
  TellQueueChanged();
}

bool TDownloadQueue::HasPendingDownloads() const {
  return m_queue && !m_queue->empty();
}

void TDownloadQueue::DownloadNext(const std::string& baseUrl) {
  // With a step already current the call does nothing and the waiting entries keep their places.
  if (!HasPendingDownloads() || m_current) return;
  m_current = std::move(m_queue->front());
  m_queue->erase(m_queue->begin());
  TVmMedia* recording = Find(*m_current);
  // A recording that went away while it waited has nothing to fetch.
  if (recording == nullptr) {
    // Only QueueChanged goes out here, without DownloadStarted or DownloadFinished. The entry is
    // used up, and the next one waits for another call.
    EndStep();
    return;
  }
  try {
    // The old mark has to go before the new try: AddFailed ignores a recording already listed, so
    // a new failure would otherwise keep the old reason.
    RemoveFailedDownload(*recording);
    // The count belongs to one transfer. Left at 2 from the step before, it would keep the first
    // two retries of this one from being told.
    m_toldRetries = 0;
    if (m_observer) m_observer->DownloadStarted(*recording);
    m_currentFile = recording->DownloadFileName();
    // A copy, so that SetRetryWaits during the step does not change the waits that TellRetries and
    // CurrentRetry report for it.
    m_stepWaits = m_retryWaits;
    m_transfer = std::make_unique<TDownloadTransfer>(
        *m_platform.Http, recording->Url(), baseUrl,
        TFileDownload{m_currentFile, m_platform.Audio, m_stepWaits});
  } catch (const std::exception& error) {
    // Cleared before the notice, so that an observer asking for the current download no longer
    // gets this one.
    m_current.reset();
    AddFailed(*recording, error.what());
    TellFinished(TDownloadResult::Failed, recording);
    EndStep();
  }
}

bool TDownloadQueue::PollDownload() {
  if (!m_current) return false;
  // Called on both sides of the check: here for a transfer still running, and below for retries
  // made between this call and its completion, which must be told before FinishDownload takes the
  // transfer away.
  TellRetries();
  if (m_transfer && !m_transfer->Wait(std::chrono::milliseconds(0))) return true;
  TellRetries();
  FinishDownload();
  return false;
}

bool TDownloadQueue::WaitDownload(std::chrono::milliseconds wait) {
  // The result can be ignored because PollDownload asks the transfer again.
  if (m_transfer) m_transfer->Wait(wait);
  return PollDownload();
}

// Catches up with the transfer's own count, as several retries may fall between two polls. With 2
// retries made, none told and waits of 2, 8 and 30 s, it tells attempt 1 with 2 s, then attempt 2
// with 8 s. The count also advances when there is no observer or the recording is gone, so those
// retries are not told later.
void TDownloadQueue::TellRetries() {
  const int retries = m_transfer ? m_transfer->Retries() : 0;
  TVmMedia* recording = m_current ? Find(*m_current) : nullptr;
  while (m_toldRetries < retries) {
    // Raised before the notice, so that CurrentRetry called from the observer already gives this
    // attempt.
    ++m_toldRetries;
    const std::size_t index = static_cast<std::size_t>(m_toldRetries) - 1;
    const std::chrono::milliseconds wait =
        index < m_stepWaits.size() ? m_stepWaits[index] : std::chrono::milliseconds(0);
    if (m_observer && recording != nullptr)
      m_observer->DownloadRetrying(*recording, m_toldRetries, wait);
  }
}

void TDownloadQueue::SetRetryWaits(std::vector<std::chrono::milliseconds> waits) {
  m_retryWaits = std::move(waits);
}

// Goes by the retries already told, not by the transfer's count, so it agrees with the last
// DownloadRetrying. With 2 told and waits of 2, 8 and 30 s it gives number 2 of 3 and a wait of 8
// s.
TDownloadQueue::TRetry TDownloadQueue::CurrentRetry() const {
  if (!m_current || !m_transfer || m_toldRetries <= 0 ||
      static_cast<std::size_t>(m_toldRetries) > m_stepWaits.size())
    return {};
  return {m_toldRetries, static_cast<int>(m_stepWaits.size()),
          m_stepWaits[static_cast<std::size_t>(m_toldRetries) - 1], m_transfer->RetryReason()};
}

// Leaves m_current and m_transfer in place; the step ends in the PollDownload that finds the
// transfer complete.
void TDownloadQueue::CancelDownload() {
  if (m_transfer) m_transfer->Cancel();
}

bool TDownloadQueue::RemoveQueued(const TVmMedia& recording) {
  // The catalogue's node, found through an entry, is what the observer is told of.
  TVmMedia* removed = nullptr;
  // Removes duplicates in one pass but leads to a single DownloadRemoved. A count above 0 means
  // that the lambda has set removed, so it can be dereferenced below.
  if (!m_queue || std::erase_if(*m_queue, [&recording, &removed](const TEntry& entry) {
                    TVmMedia* found = Find(entry);
                    if (found != &recording) return false;
                    removed = found;
                    return true;
                  }) == 0)
    return false;
  if (m_observer) m_observer->DownloadRemoved(*removed);
  TellQueueChanged();
  return true;
}

bool TDownloadQueue::DismissFailed(const TVmMedia& recording) {
  const TEntry* entry = FailedEntry(&recording);
  // Resolved before the removal, which leaves the entry pointer dangling.
  TVmMedia* dismissed = entry != nullptr ? Find(*entry) : nullptr;
  if (dismissed == nullptr) return false;
  RemoveFailedDownload(recording);
  if (m_observer) m_observer->DownloadRemoved(*dismissed);
  return true;
}

// The recording goes to the end of the queue, and the observer hears DownloadQueued and
// QueueChanged but no DownloadRemoved.
bool TDownloadQueue::RetryFailed(TVmMedia& recording) {
  if (!IsFailedDownload(&recording)) return false;
  RemoveFailedDownload(recording);
  QueueDownload(recording, false);
  return true;
}

void TDownloadQueue::FinishDownload() {
  // Taken into a local, so that Progress and CurrentRetry are already empty during the notices,
  // while the transfer itself lives until this method returns.
  const std::unique_ptr<TDownloadTransfer> transfer = std::move(m_transfer);
  TVmMedia* recording = Find(*m_current);
  // The notices below redraw the recording, which must no longer show as being fetched.
  m_current.reset();
  if (transfer && recording != nullptr) {
    FinishStep(*transfer, *recording);
  } else if (transfer) {
    // The catalogue no longer lists the recording: there is no file to save the body as.
    DropPartialFile(m_currentFile);
    TellFinished(TDownloadResult::Failed, nullptr);
  }
  EndStep();
}

void TDownloadQueue::FinishStep(TDownloadTransfer& transfer, TVmMedia& recording) {
  // Both stand outside the try because the failure path at the end needs them after an exception
  // too; tlsFailed then keeps what the result said.
  std::string reason;
  bool tlsFailed = false;
  try {
    TFetchResult result = transfer.Take();
    tlsFailed = result.Status == kStatusTlsFailed;
    // Success is handled before Cancelled is asked, so a stop that came too late for a finished
    // transfer still ends as Saved.
    if (!result.Failed) {
      // An empty text means that the file is in place; otherwise the text becomes the failure
      // reason.
      result.Error = PlaceDownloadedFile(m_currentFile);
      if (result.Error.empty()) {
        TellFinished(TDownloadResult::Saved, &recording);
        return;
      }
    }
    // The user's stop is no failure: it keeps no body and is told as what it is.
    if (transfer.Cancelled()) {
      AddFailed(recording, std::string(), true);
      TellFinished(TDownloadResult::Stopped, &recording);
      return;
    }
    reason = std::move(result.Error);
    if (result.Body->Size() > 0)
      WriteTextFile(result.Body->Bytes(), m_dataFolder / "_last_error.dat");
  } catch (const std::exception& error) {
    // A recording that could not be saved failed as much as one that never came.
    reason = error.what();
  }
  AddFailed(recording, std::move(reason));
  TellFinished(TDownloadResult::Failed, &recording, tlsFailed);
}

void TDownloadQueue::EndStep() {
  m_current.reset();
  TellQueueChanged();
}

// Counts entries whose recording is gone, unlike QueuedDownloads: with a gone entry in front, the
// next recording has position 1 here but index 0 there. A recording queued twice gives its first
// place. Null is refused first because Find returns null for gone entries and would match it.
int TDownloadQueue::QueuePosition(const TVmMedia* recording) const {
  if (!m_queue || recording == nullptr) return -1;
  const auto found =
      std::find_if(m_queue->begin(), m_queue->end(),
                   [recording](const TEntry& entry) { return Find(entry) == recording; });
  return found == m_queue->end() ? -1 : static_cast<int>(found - m_queue->begin());
}

std::vector<TVmMedia*> TDownloadQueue::QueuedDownloads() const {
  std::vector<TVmMedia*> recordings;
  if (!m_queue) return recordings;
  for (const TEntry& entry : *m_queue) {
    if (TVmMedia* recording = Find(entry)) recordings.push_back(recording);
  }
  return recordings;
}

// Entries are copied without a look-up, so one whose recording is gone for now is kept as well.
// The current download is added separately because DownloadNext took it out of the queue.
std::vector<TKeptDownload> TDownloadQueue::KeptDownloads() const {
  std::vector<TKeptDownload> kept;
  if (m_current) kept.push_back({m_current->SongNumber, m_current->Url});
  if (!m_queue) return kept;
  for (const TEntry& entry : *m_queue) kept.push_back({entry.SongNumber, entry.Url});
  return kept;
}

// Goes through QueueDownload, so the observer hears of each recording, and one that is listed
// twice or already waiting is queued again.
int TDownloadQueue::QueueKept(TVmData& catalogue, const std::vector<TKeptDownload>& entries) {
  int queued = 0;
  for (const TKeptDownload& entry : entries) {
    if (TVmMedia* recording = FindRecording(&catalogue, entry.SongNumber, entry.Url)) {
      QueueDownload(*recording, false);
      ++queued;
    }
  }
  return queued;
}

TVmMedia* TDownloadQueue::CurrentDownload() const {
  return m_current ? Find(*m_current) : nullptr;
}

TDownloadProgress TDownloadQueue::Progress() const {
  return m_transfer ? m_transfer->Progress() : TDownloadProgress{};
}

// The pointer leads into m_failed and holds only until that list changes. Null is refused first,
// as it would match an entry whose recording is gone.
const TDownloadQueue::TEntry* TDownloadQueue::FailedEntry(const TVmMedia* recording) const {
  if (recording == nullptr) return nullptr;
  const auto found =
      std::find_if(m_failed.begin(), m_failed.end(),
                   [recording](const TEntry& entry) { return Find(entry) == recording; });
  return found == m_failed.end() ? nullptr : &*found;
}

bool TDownloadQueue::IsFailedDownload(const TVmMedia* recording) const {
  return FailedEntry(recording) != nullptr;
}

bool TDownloadQueue::IsStoppedDownload(const TVmMedia* recording) const {
  const TEntry* entry = FailedEntry(recording);
  return entry != nullptr && entry->Stopped;
}

std::vector<TVmMedia*> TDownloadQueue::FailedDownloads() const {
  std::vector<TVmMedia*> recordings;
  for (const TEntry& entry : m_failed) {
    if (TVmMedia* recording = Find(entry)) recordings.push_back(recording);
  }
  return recordings;
}

void TDownloadQueue::AddFailedDownload(TVmMedia& recording) {
  AddFailed(recording, std::string());
}

// A recording already listed keeps its first reason and stopped flag. The observer is not told
// here; callers do that.
void TDownloadQueue::AddFailed(TVmMedia& recording, std::string reason, bool stopped) {
  if (IsFailedDownload(&recording)) return;
  m_failed.push_back(EntryOf(recording));
  m_failed.back().Reason = std::move(reason);
  m_failed.back().Stopped = stopped;
}

// Entries whose recording cannot be found match nothing and stay in the list, where
// FailedDownloads leaves them out.
void TDownloadQueue::RemoveFailedDownload(const TVmMedia& recording) {
  std::erase_if(m_failed, [&recording](const TEntry& entry) { return Find(entry) == &recording; });
}

std::string TDownloadQueue::FailureReason(const TVmMedia* recording) const {
  const TEntry* entry = FailedEntry(recording);
  return entry != nullptr ? entry->Reason : std::string();
}

namespace {

// The names a recording of the catalogue may own: its file, its partial file and validator.
std::set<std::filesystem::path> OwnedNames(TVmData& catalogue) {
  std::set<std::filesystem::path> owned;
  for (int s = 0; s < catalogue.SongCount(); ++s) {
    TVmSong* song = catalogue.SongAt(s);
    TXMLNode* list = song != nullptr ? song->Recordings() : nullptr;
    for (int i = 0; list != nullptr && i < list->Count(); ++i) {
      TVmMedia* recording = song->RecordingAt(i);
      if (recording == nullptr) continue;
      const std::filesystem::path file = recording->MediaFolder(TMediaLayout::mlCurrent) /
                                         RecordingFileName(song->Digits(), recording->Url());
      // Normalised in the same way as the scanned paths later on, since the set compares spelling:
      // "media/./a" and "media/a" would otherwise count as different files.
      for (const std::filesystem::path& name :
           {file, PartialFileName(file), PartialValidatorName(file)})
        owned.insert(name.lexically_normal());
    }
  }
  return owned;
}

// Whether the file's name is one the queue gives a partial download: a recording's file name
// (its song's four digits, "_", the last segment of its address lower-cased, with no blank or
// control character) and ".part" or ".part.meta", in the group folder of that song. Any other
// "*.part" is some other program's or the user's.
bool IsRecordingPartialFile(TVmData& catalogue, const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  std::size_t suffix = 0;
  for (const std::string_view end : {".part.meta", ".part"}) {
    if (name.ends_with(end)) {
      suffix = end.size();
      break;
    }
  }
  // The 6 stands for four digits, "_" and at least one more character: "0123_a.part" has 11
  // characters, just 5 + 6. Checking the length first also keeps name[4] and the iterator offsets
  // below within the name.
  if (suffix == 0 || name.size() < suffix + 6 || name[4] != '_') return false;
  const std::string base = name.substr(0, name.size() - suffix);
  if (!std::all_of(base.begin(), base.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // The cast matters where char is signed: bytes above 127, as in UTF-8 names, would be negative
  // and pass for control characters.
  if (std::any_of(base.begin() + 5, base.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 32 || (c >= 'A' && c <= 'Z');
      }))
    return false;
  const TVmSong* song =
      catalogue.FindSongByNumber(static_cast<int>(TextToInt64(base.substr(0, 4), 0)));
  // The song must still be listed, since its group folder is what the file's place is checked
  // against; a partial file with an unlisted song number stays.
  return song != nullptr &&
         file.parent_path().filename() == song->MediaFolderName(TMediaLayout::mlCurrent);
}

}  // namespace

// The partial files are looked for first: most starts find none, and then the names of the
// whole catalogue are not needed.
void RemoveOrphanedPartialFiles(TVmData& catalogue) {
  if (catalogue.MediaRoot.empty()) return;
  std::vector<std::filesystem::path> partials;
  std::error_code error;
  // The error_code forms do not throw: a missing or unreadable media folder just ends the loop.
  // Files are only collected here and deleted after the scan, so the folders do not change while
  // they are being listed.
  for (std::filesystem::directory_iterator group(catalogue.MediaRoot, error), end;
       !error && group != end; group.increment(error)) {
    // Separate from the loop's error, so that one unreadable entry is skipped without ending the
    // scan. Linked folders are passed over, as they may lead outside the media folder.
    std::error_code statusError;
    if (!group->is_directory(statusError) || group->is_symlink(statusError)) continue;
    std::error_code listError;
    for (std::filesystem::directory_iterator it(group->path(), listError), last;
         !listError && it != last; it.increment(listError)) {
      if (IsPartialFileName(it->path().filename().string())) partials.push_back(it->path());
    }
  }
  if (partials.empty()) return;
  const std::set<std::filesystem::path> owned = OwnedNames(catalogue);
  for (const std::filesystem::path& partial : partials) {
    // Both tests must agree. If song 123 changed its address from a.mp3 to b.mp3,
    // "0123_a.mp3.part" in its group folder is deleted, while "0123_b.mp3.part" is owned and
    // stays.
    if (!owned.contains(partial.lexically_normal()) && IsRecordingPartialFile(catalogue, partial))
      DeleteFile(partial);
  }
}
