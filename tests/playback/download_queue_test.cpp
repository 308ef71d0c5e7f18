// The download queue on its own: a transfer that runs while its owner goes on through the HTTP
// client the queue was given (the installed platform holds the fakes), its progress, stopping it,
// and recordings that go away or are replaced while they wait or are fetched.
#include "playback/download_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/catalogue_fixture.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "fakes/download_events.h"
#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"
#include "updates/download_transfer.h"

namespace {

using namespace std::chrono_literals;

// An HTTP client whose requests report some progress and then wait until the test lets them
// answer or the watcher stops them.
class TGatedHttp : public IHttp {
 public:
  // Passes a null callback, so the stop check in the loop is skipped and a plain Get comes back
  // only after Release.
  THttpResponse Get(const std::string& url) override { return GetWithProgress(url, nullptr); }
  THttpResponse GetWithProgress(const std::string& url, const THttpProgress& progress) override {
    std::unique_lock lock(m_mutex);
    // The request is noted before any waiting, so a test can learn from TakenRequests that a
    // transfer has reached the client while it still hangs there.
    Requests.push_back(url);
    THttpResponse response;
    for (;;) {
      // The watcher is asked before m_released is looked at: a stop wins over a release, and a
      // watched request reports 300 of 1000 at least once even when the gate was opened
      // beforehand.
      if (progress && !progress(300, 1000)) {
        response.Cancelled = true;
        response.Error = "stopped by the watcher";
        return response;
      }
      if (m_released) {
        response.Status = 200;
        response.Body = "the recording";
        return response;
      }
      // The wait gives up the mutex, which lets Release and TakenRequests in. Its 5 ms limit is
      // needed because a stop comes only as the return value of progress and nothing signals
      // m_wake for it; without the limit a stopped request would sleep until Release.
      m_wake.wait_for(lock, 5ms);
    }
  }

  void Release() {
    const std::lock_guard lock(m_mutex);
    // The flag is not set back, so later requests on the same client are answered right after
    // their first progress report.
    m_released = true;
    m_wake.notify_all();
  }
  std::vector<std::string> TakenRequests() {
    // The copy is made under the lock because a running transfer may be adding to Requests on its
    // own thread.
    const std::lock_guard lock(m_mutex);
    return Requests;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_released = false;
  std::vector<std::string> Requests;
};

// An HTTP client that never reaches its server.
class TUnreachableHttp : public IHttp {
 public:
  // Answers at once, so each try fails without delay. The retry test expects its reason to follow
  // from Failure, as "server unreachable", and not from the text in Error.
  THttpResponse Get(const std::string&) override {
    THttpResponse response;
    response.Error = "Couldn't connect to server";
    response.Failure = THttpFailure::Unreachable;
    return response;
  }
};

class DownloadQueueTest : public ::testing::Test {
 protected:
  DownloadQueueTest()
      : Catalogue(CatalogueOf(SongText("n0001", "<mm>" + RecordingText("mf", "/a/One.mp3") +
                                                    RecordingText("mf", "/a/Two.mp3") + "</mm>"))) {
    // Finished files land below this root, so tests can look for them in the temporary folder:
    // song 1's "/a/One.mp3" becomes media/0001-0100/0001_one.mp3.
    Catalogue->MediaRoot = Folder / "media/";
    Song = Catalogue->FindSongByNumber(1);
  }

  // The index is looked up anew on each call. Once child 0 is deleted, Recording(0) is the node
  // that was second, so a reference taken earlier must not be used any more.
  TVmMedia& Recording(int index) { return *Song->RecordingAt(index); }

  TFakePlatform Fakes;
  TTempFolder Folder;
  std::unique_ptr<TVmData> Catalogue;
  TVmSong* Song = nullptr;
  TDownloadRecorder Record;
  std::vector<std::string> Notices() const { return StepTexts(Record.Steps); }
  TGatedHttp Http;
  // Declared last on purpose. Its initialiser uses Folder, Fakes, Http and Record, which therefore
  // have to be built before it, and members are destroyed in reverse order, so the queue and its
  // transfer end while the client and the recorder still exist.
  TDownloadQueue Queue{Folder / "data/", Fakes.WithHttp(Http), &Record};
};

TEST_F(DownloadQueueTest, TheTransferRunsWhileTheOwnerGoesOnAndEndsOnlyWhenPolled) {
  Queue.QueueDownload(Recording(0), false);
  Queue.DownloadNext("http://server.test");
  EXPECT_EQ(Queue.CurrentDownload(), &Recording(0));
  // The gate is still closed, so the transfer cannot have ended here, however slow or fast the
  // machine is; the poll has to answer true.
  EXPECT_TRUE(Queue.PollDownload());
  while (Queue.Progress().Received == 0) Queue.WaitDownload(5ms);
  EXPECT_EQ(Queue.Progress().Received, 300);
  EXPECT_EQ(Queue.Progress().Total, 1000);
  EXPECT_EQ(Http.TakenRequests(), std::vector<std::string>{"http://server.test/a/One.mp3"});
  // Fakes has an HTTP client of its own. Its empty request list shows that the queue went through
  // the client handed over with WithHttp.
  EXPECT_TRUE(Fakes.Http.Requests.empty());
  // Progress adds no step, and starting does not lower the count: the recording being fetched
  // still counts as one until its end is reported.
  EXPECT_EQ(Notices(), (std::vector<std::string>{"queued:r", "count:1", "started:r"}));

  // Opening the gate lets the request answer, but the end is carried out inside the owner's
  // WaitDownload calls, which return false once nothing is running. The saved step is looked for
  // only after that loop.
  Http.Release();
  while (Queue.WaitDownload(20ms)) {
  }
  EXPECT_EQ(Notices(),
            (std::vector<std::string>{"queued:r", "count:1", "started:r", "saved:r", "count:0"}));
  EXPECT_EQ(ReadBytes(Folder / "media/0001-0100/0001_one.mp3"), "the recording");
  EXPECT_EQ(Queue.CurrentDownload(), nullptr);
  EXPECT_EQ(Queue.Progress().Received, 0);
}

TEST_F(DownloadQueueTest, AStoppedTransferIsListedAsStoppedAndKeepsNothing) {
  Queue.QueueDownload(Recording(0), false);
  // The second recording is there to show that a stop touches the current one alone: the count
  // falls from 2 to 1, and the one behind moves up to position 0.
  Queue.QueueDownload(Recording(1), false);
  Queue.DownloadNext("http://server.test");
  // No wait comes before this stop, so it may arrive before or after the request reaches the
  // client. Both must end alike, and since the gate stays closed, a stop that got lost would leave
  // the loop below running for good.
  Queue.CancelDownload();
  while (Queue.WaitDownload(20ms)) {
  }
  EXPECT_EQ(Notices(), (std::vector<std::string>{"queued:r", "count:1", "queued:r", "count:2",
                                                 "started:r", "stopped:r", "count:1"}));
  EXPECT_TRUE(Queue.IsFailedDownload(&Recording(0)));
  EXPECT_TRUE(Queue.IsStoppedDownload(&Recording(0)));
  // A stopped recording is on the failed list too, but with an empty reason; IsStoppedDownload is
  // what tells it from a real failure.
  EXPECT_EQ(Queue.FailureReason(&Recording(0)), "");
  EXPECT_FALSE(std::filesystem::exists(Folder / "media"));
  EXPECT_FALSE(std::filesystem::exists(Folder / "data/_last_error.dat"));
  EXPECT_EQ(Queue.QueuePosition(&Recording(1)), 0);
}

// While it waits for a retry the current download tells which one, of how many, how long it
// waits and why the try before failed; a stop then ends the wait.
TEST_F(DownloadQueueTest, ARetryTellsItsNumberWaitAndReasonAndAStopEndsItsWait) {
  // Has to be declared before the queue that uses it, so that it is destroyed after it.
  TUnreachableHttp unreachable;
  TDownloadQueue queue(Folder / "data/", Fakes.WithHttp(unreachable), &Record);
  // Two waits mean two retries. The first is so short that it passes at once; the second is so
  // long that the queue is certain to be found in the middle of it.
  queue.SetRetryWaits({1ms, 10min});
  EXPECT_EQ(queue.CurrentRetry().Number, 0);
  queue.QueueDownload(Recording(0), false);
  queue.DownloadNext("http://server.test");
  while (queue.CurrentRetry().Number < 2) ASSERT_TRUE(queue.WaitDownload(5ms));
  // The loop above ends when retry 2 is announced. Its assertion makes a queue that gave up too
  // early fail here rather than spin without end.
  const TDownloadQueue::TRetry retry = queue.CurrentRetry();
  EXPECT_EQ(retry.Number, 2);
  EXPECT_EQ(retry.Count, 2);
  EXPECT_EQ(retry.Wait, 10min);
  EXPECT_EQ(retry.Reason, "server unreachable");

  // If a stop did not cut the wait short, the loop below would go on for the ten minutes of the
  // second wait.
  queue.CancelDownload();
  while (queue.WaitDownload(20ms)) {
  }
  EXPECT_EQ(Notices(), (std::vector<std::string>{"queued:r", "count:1", "started:r", "retrying:1",
                                                 "retrying:2", "stopped:r", "count:0"}));
  // Steps 0 to 2 are queued, count and started, so the two retries stand at 3 and 4. get_if gives
  // null when a step is of another kind, which the assertion catches before the pointers are used.
  const auto* first = std::get_if<TRetryingStep>(&Record.Steps[3]);
  const auto* second = std::get_if<TRetryingStep>(&Record.Steps[4]);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  EXPECT_EQ(first->Recording, &Recording(0));
  EXPECT_EQ(first->Wait, 1ms);
  EXPECT_EQ(second->Wait, 10min);
  EXPECT_EQ(queue.CurrentRetry().Number, 0);
  EXPECT_TRUE(queue.IsStoppedDownload(&Recording(0)));
}

TEST_F(DownloadQueueTest, AFailedOrStoppedRecordingIsTakenOffTheListWithoutBeingQueued) {
  Queue.QueueDownload(Recording(0), false);
  Queue.DownloadNext("http://server.test");
  Queue.CancelDownload();
  while (Queue.WaitDownload(20ms)) {
  }
  // Clears the steps of the stop, so that the single "removed:r" below can only come from the
  // dismissals.
  Record.Steps.clear();
  // Recording 1 was never queued, so there is nothing to dismiss. Recording 0 can be dismissed
  // once; the second try finds it gone and adds no step.
  EXPECT_FALSE(Queue.DismissFailed(Recording(1)));
  EXPECT_TRUE(Queue.DismissFailed(Recording(0)));
  EXPECT_FALSE(Queue.DismissFailed(Recording(0)));
  EXPECT_EQ(Notices(), std::vector<std::string>{"removed:r"});
  EXPECT_TRUE(Queue.FailedDownloads().empty());
  EXPECT_FALSE(Queue.HasPendingDownloads());
}

TEST_F(DownloadQueueTest, DestroyingTheQueueStopsARunningTransfer) {
  {
    // A null recorder is passed here, so the queue must also work with nobody listening to its
    // steps.
    TDownloadQueue queue(Folder / "data/", Fakes.WithHttp(Http), nullptr);
    queue.QueueDownload(Recording(0), false);
    // The loop that follows waits until the request is inside the client, so the destructor at the
    // end of the block meets a transfer that hangs at the closed gate. It returns only if it stops
    // that transfer itself.
    queue.DownloadNext("http://server.test");
    while (Http.TakenRequests().empty()) queue.WaitDownload(5ms);
  }
  EXPECT_FALSE(std::filesystem::exists(Folder / "media"));
}

TEST_F(DownloadQueueTest, ARecordingThatWentAwayWhileQueuedIsPassedOver) {
  // Opened in advance, because here the second recording should simply finish once it is started.
  Http.Release();
  Queue.QueueDownload(Recording(0), false);
  Queue.QueueDownload(Recording(1), false);
  // Both recordings are in the queue by now, so it holds an entry whose node no longer exists.
  // From here on Recording(0) is "/a/Two.mp3".
  Song->Recordings()->DeleteChild(0);
  Record.Steps.clear();

  Queue.DownloadNext("http://server.test");
  // The first DownloadNext dropped the missing recording, told the new count and started nothing,
  // so there is nothing to wait for. It does not go on to the next entry by itself; the second
  // call below does that.
  EXPECT_FALSE(Queue.WaitDownload(0ms));
  EXPECT_EQ(Notices(), std::vector<std::string>{"count:1"});
  EXPECT_TRUE(Http.TakenRequests().empty());

  Queue.DownloadNext("http://server.test");
  while (Queue.WaitDownload(20ms)) {
  }
  EXPECT_EQ(Http.TakenRequests(), std::vector<std::string>{"http://server.test/a/Two.mp3"});
  EXPECT_EQ(ReadBytes(Folder / "media/0001-0100/0001_two.mp3"), "the recording");
}

TEST_F(DownloadQueueTest, AFailedRecordingThatWentAwayLeavesTheList) {
  Queue.QueueDownload(Recording(0), false);
  Queue.DownloadNext("http://server.test");
  Queue.CancelDownload();
  while (Queue.WaitDownload(20ms)) {
  }
  ASSERT_EQ(Queue.FailedDownloads().size(), 1u);
  // No poll or wait stands between this and the next check, so FailedDownloads itself has to
  // notice that the recording is gone.
  Song->Recordings()->DeleteChild(0);
  EXPECT_TRUE(Queue.FailedDownloads().empty());
}

TEST_F(DownloadQueueTest, ARecordingReplacedOrRemovedDuringItsTransferEndsAsItsSongNowSays) {
  const struct {
    const char* What;
    bool Replaced;  // a node of the same address takes each recording's place; else none does
    std::vector<std::string> Step;
    bool Saved;
  } cases[] = {
      {"replaced", true, {"started:r", "saved:r", "count:1"}, true},
      {"removed", false, {"started:r", "failed:0", "count:1"}, false},
  };
  for (const auto& c : cases) {
    TTempFolder folder;
    Catalogue->MediaRoot = folder / "media/";
    // Each case changes the song's recordings, so the list is emptied and the two nodes are added
    // again for the next one.
    Song->Recordings()->Clear();
    for (const char* url : {"/a/One.mp3", "/a/Two.mp3"})
      Song->Recordings()->AddChild("mf")->AddChild("u", url);
    TGatedHttp http;
    TDownloadQueue queue(folder / "data/", Fakes.WithHttp(http), &Record);
    queue.QueueDownload(Recording(0), false);
    queue.QueueDownload(Recording(1), false);
    Record.Steps.clear();
    queue.DownloadNext("http://server.test");

    // Taken before the nodes are deleted, to prove further down that the first node itself is gone
    // and not just moved within the list.
    const std::string oldHandle = Recording(0).HandleString();
    TXMLNode* list = Song->Recordings();
    // Each round deletes the first node and, when replacing, adds its copy at the end. One, Two
    // becomes Two, One' and then One', Two', so the old order is back after two rounds. Without
    // replacing, the list ends up empty.
    for (int i = 0; i < 2; ++i) {
      // Copied into a string first, because the node that holds the address is deleted on the next
      // line.
      const std::string url = Recording(0).Url();
      list->DeleteChild(0);
      if (c.Replaced) list->AddChild("mf")->AddChild("u", url);
    }
    ASSERT_EQ(NodeFromHandle(oldHandle), nullptr) << c.What;
    // The current download is found again by its address: the new node when there is one,
    // otherwise null, although the transfer itself still runs.
    EXPECT_EQ(queue.CurrentDownload(), c.Replaced ? &Recording(0) : nullptr) << c.What;
    http.Release();
    while (queue.WaitDownload(20ms)) {
    }

    EXPECT_EQ(Notices(), c.Step) << c.What;
    // Even the removed case, which reports a failed step, lists nothing, as there is no recording
    // left that could be shown or tried again.
    EXPECT_TRUE(queue.FailedDownloads().empty()) << c.What;
    EXPECT_EQ(std::filesystem::exists(folder / "media/0001-0100/0001_one.mp3"), c.Saved) << c.What;
    if (c.Replaced) {
      EXPECT_EQ(Recording(0).DownloadStatus(), dsOnDisk) << c.What;
      EXPECT_EQ(queue.QueuePosition(&Recording(1)), 0) << c.What;
    }
    // The recording queued behind is fetched as it is now, or passed over when it is gone.
    queue.DownloadNext("http://server.test");
    while (queue.WaitDownload(20ms)) {
    }
    // One request for the current recording in both cases. The one behind adds a second request
    // when it was replaced; when it was removed it never reaches the client.
    EXPECT_EQ(http.TakenRequests().size(), c.Replaced ? 2u : 1u) << c.What;
    EXPECT_FALSE(queue.HasPendingDownloads()) << c.What;
  }
}

// Only the partial files and validators that the queue names for no listed recording go; the
// listed recordings' own, other programs' and the user's "*.part" files, and files that are not
// partial downloads, stay.
TEST_F(DownloadQueueTest, TheStartDropsOnlyThePartialDownloadsOfNoRecording) {
  const std::filesystem::path group = Folder / "media/0001-0100";
  const std::filesystem::path owned = group / "0001_one.mp3";
  const std::filesystem::path orphan = group / "0001_gone.mp3";
  // The catalogue holds song 1 alone, whose files belong in 0001-0100. The last six names miss the
  // queue's own form by a capital letter, a space, a number without a song, a missing underscore,
  // the wrong group and a folder that is no group.
  const std::filesystem::path kept[] = {owned,
                                        PartialFileName(owned),
                                        PartialValidatorName(owned),
                                        group / "notes.txt",
                                        group / "lecture-notes.part",
                                        group / "lecture-notes.part.meta",
                                        group / "0001_Gone.mp3.part",
                                        group / "0001_my gone.mp3.part",
                                        group / "0002_gone.mp3.part",
                                        group / "0001gone.mp3.part",
                                        Folder / "media/0101-0200/0001_gone.mp3.part",
                                        Folder / "media/notes/0001_gone.mp3.part"};
  for (const auto& file : kept) std::filesystem::create_directories(file.parent_path());
  for (const auto& file : kept) WriteBytes(file, "x");
  WriteBytes(PartialFileName(orphan), "x");
  WriteBytes(PartialValidatorName(orphan), "x");

  // Takes nothing but the catalogue, so it must work out from MediaRoot and the recordings which
  // partial files have an owner.
  RemoveOrphanedPartialFiles(*Catalogue);
  for (const auto& file : kept) EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_FALSE(std::filesystem::exists(PartialFileName(orphan)));
  EXPECT_FALSE(std::filesystem::exists(PartialValidatorName(orphan)));
}

}  // namespace
