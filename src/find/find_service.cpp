/*
 * Keeps an index file in step with the catalogue and answers queries from it. Prepare opens the
 * file or starts a build; Poll then feeds the worker slices of copied texts and, once it has
 * finished, renames its file into place, opens it and lets Refresh add the songs merged meanwhile.
 * Worker and owner share a TBuild: its lock guards the queue, its atomics carry progress and
 * cancelling. StartBuild closes the index first, so an open index and a running build never exist
 * together.
 */
#include "find/find_service.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "catalogue/vm_data.h"
#include "util/files.h"

// The songs reach the worker through a queue that the owner's thread fills slice by slice, so
// that copying the texts out of the catalogue never holds its thread long.
namespace {

// How long one call copies texts for the worker: short beside a window's frame.
constexpr double kSliceMilliseconds = 8;

}  // namespace

// Must stay at one address while Worker runs, since the thread holds a plain pointer to it. Worker
// must be joined before this is destroyed, as destroying a joinable std::thread ends the program.
struct TFindService::TBuild {
  std::mutex Lock;
  std::condition_variable Arrived;
  std::deque<TFindSongTexts> Songs;  // grows at its end only: the worker's song stays put
  std::size_t Taken = 0;             // songs the worker took
  bool AllCopied = false;
  int NextToCopy = 0;  // the catalogue's index of the next song to copy (owner's thread)
  int Total = 0;
  TFindSource Source;
  std::filesystem::path File;
  std::atomic<int> Done{0};
  std::atomic<bool> Cancel{false};
  std::atomic<bool> Finished{false};
  TFindBuildResult Result;  // written by the worker before Finished
  std::thread Worker;
};

TFindService::TFindService(TVmData& catalogue, std::filesystem::path indexFile)
    : m_catalogue(catalogue), m_indexFile(std::move(indexFile)) {}

TFindService::~TFindService() {
  if (!m_build) return;
  {
    // The worker tests Cancel under this lock before it sleeps. A flag set without the lock could
    // fall between the test and the sleep; the wake-up would be missed and join would hang.
    const std::lock_guard lock(m_build->Lock);
    m_build->Cancel = true;
  }
  m_build->Arrived.notify_all();
  m_build->Worker.join();
  DeleteFile(m_build->File);
}

TFindSource TFindService::CatalogueSource(TVmData& catalogue) {
  std::error_code error;
  const std::filesystem::path& file = catalogue.FileName;
  const auto size = file.empty() ? -1 : FileSize(file, -1);
  const auto time = file.empty() ? std::filesystem::file_time_type()
                                 : std::filesystem::last_write_time(file, error);
  const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
  const int recordNumber = catalogue.MaxRecordNumber();
  // For example, 5000 bytes, a time that could not be read, 120 songs and a highest record number
  // of 118 give "5000:0:120:118".
  return {std::to_string(size) + ":" + std::to_string(error ? 0 : ticks.count()) + ":" +
              std::to_string(catalogue.SongCount()) + ":" + std::to_string(recordNumber),
          recordNumber};
}

void TFindService::Prepare() {
  if (m_build) return;
  const TFindOpenResult opened = m_index.Open(m_indexFile, CatalogueSource(m_catalogue).Stamp);
  if (opened.Status != TFindOpenStatus::fsReady) StartBuild();
}

void TFindService::StartBuild() {
  m_index.Close();
  m_buildError.clear();
  auto build = std::make_unique<TBuild>();
  // Taken before any text is copied, so a song merged during the build with a higher record number
  // is picked up by Refresh afterwards.
  build->Source = CatalogueSource(m_catalogue);
  build->File = m_indexFile;
  build->File += ".new";
  build->Total = m_catalogue.SongCount();
  // The worker sees only its own TBuild; it touches no node.
  TBuild* work = build.get();
  build->Worker = std::thread([work] {
    const auto next = [work]() -> const TFindSongTexts* {
      std::unique_lock lock(work->Lock);
      work->Arrived.wait(lock, [work] {
        return work->Cancel || work->AllCopied || work->Taken < work->Songs.size();
      });
      if (work->Cancel || work->Taken == work->Songs.size()) return nullptr;
      // The pointer is used after the lock is released. That works because push_back on a deque
      // leaves existing elements where they are and nothing removes a song during the build.
      return &work->Songs[work->Taken++];
    };
    work->Result = TFindIndex::Build(work->File, next, work->Source, &work->Done, &work->Cancel);
    work->Finished.store(true, std::memory_order_release);
  });
  m_build = std::move(build);
  CopySlice(kSliceMilliseconds);
}

void TFindService::CopySlice(double milliseconds) {
  TBuild& build = *m_build;
  if (build.AllCopied) return;
  const auto start = std::chrono::steady_clock::now();
  std::vector<TFindSongTexts> slice;
  bool all = false;
  while (true) {
    if (build.NextToCopy >= m_catalogue.SongCount()) {
      all = true;
      break;
    }
    if (TVmSong* song = m_catalogue.SongAt(build.NextToCopy)) slice.push_back(CopyFindTexts(*song));
    ++build.NextToCopy;
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    // Tested after a song, so a call moves on by at least one however slow the copy is. A negative
    // limit turns the test off.
    if (milliseconds >= 0 && spent.count() >= milliseconds) break;
  }
  {
    const std::lock_guard lock(build.Lock);
    for (TFindSongTexts& song : slice) build.Songs.push_back(std::move(song));
    build.AllCopied = all;
  }
  build.Arrived.notify_all();
}

int TFindService::PercentBuilt() const {
  if (!m_build) return Ready() ? 100 : 0;
  const auto total = static_cast<long long>(m_build->Total);
  // Capped at 99 because the new file is not in use while m_build exists: 50 of 200 songs give 25,
  // 200 of 200 give 99.
  return total == 0 ? 0 : static_cast<int>(std::min(99LL, m_build->Done.load() * 100LL / total));
}

bool TFindService::Poll() {
  if (!m_build) return false;
  if (!m_build->Finished.load(std::memory_order_acquire)) {
    CopySlice(kSliceMilliseconds);
    return false;
  }
  if (m_build->Worker.joinable()) m_build->Worker.join();
  // Emptying m_build first lets Refresh below start a new build if it has to.
  const std::unique_ptr<TBuild> build = std::move(m_build);
  if (!build->Result.Built) {
    m_buildError = build->Result.Reason;
    return true;
  }
  std::error_code error;
  std::filesystem::rename(build->File, m_indexFile, error);
  if (error) {
    m_buildError = "cannot put the index in place: " + error.message();
    DeleteFile(build->File);
    return true;
  }
  SyncFolderOf(m_indexFile);
  // Checked against the stamp the build began with, not the catalogue's present one, which may
  // have moved on; Refresh closes that gap.
  const TFindOpenResult opened = m_index.Open(m_indexFile, build->Source.Stamp);
  if (opened.Status != TFindOpenStatus::fsReady) {
    m_buildError = opened.Reason;
    return true;
  }
  Refresh();
  return true;
}

void TFindService::Wait() {
  if (!m_build) return;
  // All texts must be queued before the join: the worker sleeps until AllCopied is set, and this
  // thread is the one that sets it.
  CopySlice(-1);
  m_build->Worker.join();
  Poll();
}

TFindAnswer TFindService::Find(const std::string& text, TFindWay way, int limit) {
  if (!Ready()) {
    TFindAnswer answer;
    answer.Way = DecideWay(text, way);
    if (m_build) {
      answer.Note = "the index is " + std::to_string(PercentBuilt()) + " % built";
    } else {
      answer.Note = m_buildError.empty() ? "there is no index"
                                         : "the index could not be built: " + m_buildError;
    }
    return answer;
  }
  TFindAnswer answer = m_index.Find(m_catalogue, text, way, limit);
  if (answer.Damaged) {
    StartBuild();
    answer.Note = "the index was damaged and is being rebuilt";
  }
  return answer;
}

int TFindService::Refresh() {
  if (!Ready()) return 0;
  const TFindSource source = CatalogueSource(m_catalogue);
  if (source.Stamp == m_index.Source().Stamp) return 0;
  std::vector<TFindSongTexts> songs;
  const int count = m_catalogue.SongCount();
  for (int i = 0; i < count; ++i) {
    TVmSong* song = m_catalogue.SongAt(i);
    if (song && song->ChildInt("rn", 0) > m_index.Source().RecordNumber)
      songs.push_back(CopyFindTexts(*song));
  }
  // Called with an empty list too, so that the new stamp is recorded and the next call can return
  // early.
  if (!m_index.ReplaceSongs(songs, source)) {
    StartBuild();
    return 0;
  }
  return static_cast<int>(songs.size());
}
