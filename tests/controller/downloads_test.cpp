// The controller's download queue over the fake HTTP client: the Download link, the notices of a
// step, the status blocks of the header, saving, every kind of failure, the server address and
// the reply node.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "build_settings.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/controller_fixture.h"
#include "controller/update_runner.h"
#include "controller/vm_setup.h"
#include "fakes/file_bytes.h"
#include "fakes/file_size_limit.h"
#include "fakes/temp_folder.h"
#include "playback/kept_downloads.h"
#include "playlists/vm_playlists.h"
#include "updates/vm_updater.h"

namespace {

using namespace std::chrono_literals;

// Written into the settings by the fixture and put before relative addresses by Address, so
// requests and prepared answers agree.
constexpr const char* kServer = "http://server.test";
// Green marks the recording at the head of the queue; those behind it show the same word in gray.
constexpr const char* kQueuedNext = "<font color=green>Queued...</font>";
constexpr const char* kQueued = "<font color=gray>Queued...</font>";
constexpr const char* kDownloading = "<font color=green>Downloading...</font>";
// Begins with a blank because it follows directly on a link or a status text.
constexpr const char* kFailedMark = " <font color=red>(!)</font>";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Song 1 with three recordings on the server, song 2 with one elsewhere; the settings name the
// server.
class DownloadsTest : public ControllerTest {
 protected:
  // Both files must be in place before the controller starts. The four recordings differ so that
  // the tests can tell cases apart: indexes 0 and 2 name a singer, index 2 has the tag mf2, and
  // index 3 has a full address on another server.
  DownloadsTest() {
    WriteDataFile("vm.db",
                  "<vm V=2><songs>"
                  "<n0001><r>First song</r><mm>"
                  "<mf><u>/audio/0001-0100/One.mp3</u><g>P</g></mf>"
                  "<mf><u>/audio/0001-0100/Song%20Two.MP3</u></mf>"
                  "<mf2><u>/audio/0001-0100/Three.mp3</u><g>KD</g></mf2>"
                  "</mm></n0001>"
                  "<n0002><r>Second song</r><mm><mf><u>http://other.test/a/Far%20Away.mp3</u></mf>"
                  "</mm></n0002>"
                  "</songs></vm>");
    WriteDataFile("setup.db", std::string("<VlmSetup><url>") + kServer + "</url></VlmSetup>");
  }

  // Starts the controller and collects its recordings: indexes 0 to 2 belong to song 1, index 3 to
  // song 2. They are appended, so a test that starts more than once must clear Recording first, or
  // the indexes would still lead to nodes of the destroyed catalogue.
  TVmAdmin& StartDownloads() {
    m_admin = &Start();
    // Waits of a millisecond let a failure that is tried again run through its three retries
    // without slowing the tests.
    m_admin->Downloads().SetRetryWaits(
        {std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
    for (int i = 0; i < 3; ++i) Recording.push_back(Song(1)->RecordingAt(i));
    Recording.push_back(Song(2)->RecordingAt(0));
    return *m_admin;
  }

  std::string Address(int index) const {
    const std::string url = Recording[index]->Url();
    return url.starts_with("http") ? url : kServer + url;
  }
  // The path where the recording belongs, whether or not a file is there; tests write to it to put
  // a recording on disk without a download.
  std::filesystem::path File(int index) const {
    return Recording[index]->LocalFileName(TMediaLayout::mlCurrent);
  }
  std::string Block(int index) const { return Recording[index]->LinksHtml(); }
  // Follows the recording's Download link; the prefix names the modifier keys held. Without CTRL
  // this only queues: no request goes out before DownloadNext.
  void Click(int index, const std::string& prefix = std::string()) {
    m_admin->HandleLink(prefix + "cmd:Download=" + Recording[index]->HandleString());
  }
  // Runs one step to its end, as the window's timers do.
  void Step() {
    // DownloadNext starts the head of the queue, and WaitDownload reports true while it runs,
    // retries included. The result is taken in by those calls, so the notices and the recording's
    // new state are there when the loop ends.
    m_admin->DownloadNext();
    while (m_admin->Downloads().WaitDownload(20ms)) {
    }
  }

  // The download events as "name:value", a recording's value as "r" and its index.
  std::vector<std::string> Notices() const {
    std::vector<std::string> notices;
    for (const TNotification& n : Notifications) {
      if (n.Code != TSeen::Download) continue;
      std::string value = std::to_string(n.Value);
      for (std::size_t i = 0; i < Recording.size(); ++i) {
        // The value is compared with handles only for events that name a recording. A queue count
        // or a retry's number could equal a handle by chance and would then be shown as a
        // recording.
        if (NamesRecording(n.Download, n.Value) && value == Recording[i]->HandleString())
          value = "r" + std::to_string(i);
      }
      notices.push_back(DownloadEventName(n.Download) + ":" + value);
    }
    return notices;
  }

  // The text of the last Notice told; empty for none.
  std::string LastNotice() const {
    // Searched from the end, since a step with retries tells several notices and the latest is
    // wanted.
    for (auto n = Notifications.rbegin(); n != Notifications.rend(); ++n)
      if (n->Code == TSeen::Notice) return n->Text;
    return {};
  }

  // Nodes owned by the running controller's catalogue: they are gone after Stop or once another
  // controller has taken its place.
  std::vector<TVmMedia*> Recording;

 private:
  // Not owned; the base class holds the controller. StartDownloads sets it, so Click and Step must
  // come after that call.
  TVmAdmin* m_admin = nullptr;
};

using TNotices = std::vector<std::string>;

TEST_F(DownloadsTest, TheDownloadLinkQueuesTheRecordingAndTellsTheWindow) {
  TVmAdmin& admin = StartDownloads();
  EXPECT_FALSE(admin.Downloads().HasPendingDownloads());
  EXPECT_EQ(admin.Downloads().QueuePosition(Recording[0]), -1);
  Click(0);
  // SHIFT changes nothing for this link: the recording is queued as by a plain click.
  Click(1, "SHIFT+");
  EXPECT_EQ(Notices(), (TNotices{"queued:r0", "count:1", "queued:r1", "count:2"}));
  EXPECT_TRUE(admin.Downloads().HasPendingDownloads());
  EXPECT_EQ(admin.Downloads().QueuePosition(Recording[0]), 0);
  EXPECT_EQ(admin.Downloads().QueuePosition(Recording[1]), 1);
  // Queuing alone asks the server for nothing.
  EXPECT_TRUE(Fakes.Http.Requests.empty());

  // A recording may be queued twice; there is no check.
  Click(0);
  // Now at places 0 and 2, the recording reports the first of them.
  EXPECT_EQ(admin.Downloads().QueuePosition(Recording[0]), 0);
  EXPECT_EQ(Notices().back(), "count:3");
}

TEST_F(DownloadsTest, ALinkThatNamesNoLiveRecordingDoesNothing) {
  TVmAdmin& admin = StartDownloads();
  // In turn: a live node that is a song, a number that belongs to no node, a text that is no
  // number, and nothing at all. Each must be ignored without a notice.
  for (const std::string& argument :
       {Song(1)->HandleString(), std::string("999999999"), std::string("x"), std::string()})
    admin.HandleLink("cmd:Download=" + argument);
  // The right handle under a verb in lower case is ignored too, as verbs are case-sensitive.
  admin.HandleLink("cmd:download=" + Recording[0]->HandleString());
  EXPECT_FALSE(admin.Downloads().HasPendingDownloads());
  EXPECT_TRUE(Notifications.empty());
}

TEST_F(DownloadsTest, WithControlTheAddressOpensAsStoredAndNothingIsQueued) {
  TVmAdmin& admin = StartDownloads();
  Click(3, "CTRL+");
  Click(0, "CTRL+SHIFT+");  // a path on the server opens nothing
  ASSERT_EQ(Fakes.Shell.Calls.size(), 1u);
  // The address goes to the browser with its %20 still encoded.
  EXPECT_EQ(Fakes.Shell.Calls[0].Target, "http://other.test/a/Far%20Away.mp3");
  EXPECT_FALSE(admin.Downloads().HasPendingDownloads());
  EXPECT_TRUE(Notifications.empty());
  EXPECT_TRUE(Fakes.Http.Requests.empty());
}

TEST_F(DownloadsTest, ThreeQueuedShowGreenThenGrayAndTheFetchedOneDownloading) {
  TVmAdmin& admin = StartDownloads();
  // The other two recordings need no answer, since this test runs a single step.
  Fakes.Http.Responses[Address(0)] = HttpAnswer(200, "first recording");
  for (int i = 0; i < 3; ++i) Click(i);
  // At the head of the queue the recording shows the green text in place of its link; the singer's
  // line below stays.
  EXPECT_EQ(Block(0),
            std::string(kQueuedNext) + "<br><font size=-1>" + vlm::build::kSingerP + "</font>");
  EXPECT_TRUE(Block(1).starts_with(kQueued)) << Block(1);
  EXPECT_TRUE(Block(2).starts_with(kQueued)) << Block(2);

  // The step has begun but is not ended until the window's thread takes its result back.
  admin.DownloadNext();
  // The running recording has left the queue, so the second one moves up to place 0 and turns
  // green before the first has ended.
  EXPECT_EQ(admin.Downloads().CurrentDownload(), Recording[0]);
  EXPECT_TRUE(Block(0).starts_with(kDownloading)) << Block(0);
  EXPECT_TRUE(Block(1).starts_with(kQueuedNext)) << Block(1);
  EXPECT_TRUE(Block(2).starts_with(kQueued)) << Block(2);
  // While it is fetched the recording offers no link that could queue it again.
  EXPECT_FALSE(Contains(Block(0), "href"));

  while (admin.Downloads().WaitDownload(20ms)) {
  }
  EXPECT_EQ(admin.Downloads().CurrentDownload(), nullptr);
  EXPECT_TRUE(Block(0).starts_with("<a href=\"cmd:Play=" + Recording[0]->HandleString() + "\">"))
      << Block(0);
  EXPECT_TRUE(Block(1).starts_with(kQueuedNext)) << Block(1);
  // The count is told at the end of a step, not at its start: three were queued, and count:2 comes
  // after saved.
  EXPECT_EQ(Notices(), (TNotices{"queued:r0", "count:1", "queued:r1", "count:2", "queued:r2",
                                 "count:3", "started:r0", "saved:r0", "count:2"}));
}

TEST_F(DownloadsTest, SavesTheBodyInTheGroupFolderUnderTheRecordingsName) {
  TVmAdmin& admin = StartDownloads();
  // The length is given because the text holds a zero byte, at which a plain C string would end
  // after three characters. It is 6 bytes up to the 0xff and 12 for the rest, 18 in all.
  const std::string body("ID3\0\x01\xff audio bytes", 18);
  Fakes.Http.Responses[Address(1)] = HttpAnswer(200, body);
  Fakes.Http.Responses[Address(3)] = HttpAnswer(200, "far away");
  Click(1);
  Click(3);
  Step();
  Step();
  EXPECT_FALSE(admin.Downloads().HasPendingDownloads());
  // The request keeps the address as stored, %20 and capitals included; the file name below is
  // what gets changed.
  EXPECT_EQ(Fakes.Http.Requests,
            (std::vector<std::string>{"http://server.test/audio/0001-0100/Song%20Two.MP3",
                                      "http://other.test/a/Far%20Away.mp3"}));
  // A file name is the song's four digits and the decoded end of the address in lower case, with
  // blanks as underscores: Song%20Two.MP3 of song 1 becomes 0001_song_two.mp3. Songs 1 and 2 share
  // the folder of the first hundred.
  EXPECT_EQ(
      FilesBelow(Options.MediaRoot),
      (std::vector<std::string>{"0001-0100/0001_song_two.mp3", "0001-0100/0002_far_away.mp3"}));
  EXPECT_EQ(ReadBytes(Options.MediaRoot / "0001-0100/0001_song_two.mp3"), body);
  EXPECT_TRUE(Recording[1]->IsDownloaded());
  // A saved body leaves no error file.
  EXPECT_FALSE(std::filesystem::exists(DataFile("_last_error.dat")));
}

TEST_F(DownloadsTest, EveryFailureMarksTheRecordingAndKeepsOnlyBodiesThatReachTheCaller) {
  struct TCase {
    const char* What;
    THttpResponse Response;
    bool Throws;
    std::string LastError;  // what "_last_error.dat" holds afterwards; "-" for the earlier one
    TNotices Step;
    std::string Reason;  // what the queue keeps for the window
  };
  // Of these, only the 500 is tried again, three times, before it fails. The 202 and the answer
  // with the TLS flag leave their body in the error file; the other cases leave that file as it
  // was. The missing TLS library also gets an event of its own, between the failure and the count.
  const TCase cases[] = {
      {"not found",
       HttpAnswer(404, "no such file"),
       false,
       "-",
       {"started:r0", "failed:r0", "count:0"},
       "the server does not have this recording (404)"},
      {"server error",
       HttpAnswer(500, "stack trace"),
       false,
       "-",
       {"started:r0", "retrying:1", "retrying:2", "retrying:3", "failed:r0", "count:0"},
       "the server has a problem (500)"},
      {"moved",
       HttpAnswer(302, "see elsewhere"),
       false,
       "-",
       {"started:r0", "failed:r0", "count:0"},
       "the server answered 302"},
      {"empty",
       HttpAnswer(200, ""),
       false,
       "-",
       {"started:r0", "failed:r0", "count:0"},
       "the server sent an empty file"},
      {"accepted",
       HttpAnswer(202, "try later"),
       false,
       "try later",
       {"started:r0", "failed:r0", "count:0"},
       "the server answered 202"},
      {"no answer",
       HttpAnswer(0, ""),
       false,
       "-",
       {"started:r0", "failed:r0", "count:0"},
       "no answer"},
      {"exception",
       HttpAnswer(200, "never"),
       true,
       "-",
       {"started:r0", "failed:r0", "count:0"},
       "-"},
      {"no TLS",
       HttpAnswer(200, "tls", true),
       false,
       "tls",
       {"started:r0", "failed:r0", "tls:0", "count:0"},
       "the TLS library is missing"},
  };
  for (const TCase& c : cases) {
    TPlatformGuard platform;
    // Each case gets fresh fakes, put into Options before the start because that is where the
    // controller takes them from.
    Options.Platform = platform.Bundle();
    Notifications.clear();
    // StartDownloads appends, so the recordings of the case before must go first.
    Recording.clear();
    TVmAdmin& admin = StartDownloads();
    // A known text in the file tells "left alone" from "emptied" or "removed" in the check below.
    WriteDataFile("_last_error.dat", "earlier");
    platform.Http.Responses[Address(0)] = c.Response;
    platform.Http.Throws = c.Throws;
    Click(0);
    // Drops the notices of the click, so that the expected list holds the step alone.
    Notifications.clear();
    Step();

    EXPECT_EQ(Notices(), c.Step) << c.What;
    // After a failure the link is offered again, with the mark between the link and the singer's
    // line.
    EXPECT_EQ(Block(0), "<a href=\"cmd:Download=" + Recording[0]->HandleString() +
                            "\"><img src=\"download.png\" noborder width=32 height=24 border=0 "
                            "align=middle />Download</a>" +
                            kFailedMark + "<br><font size=-1>" + vlm::build::kSingerP + "</font>")
        << c.What;
    EXPECT_EQ(admin.Downloads().FailedDownloads(), std::vector<TVmMedia*>{Recording[0]}) << c.What;
    // An exception's reason is whatever the fake threw.
    if (c.Reason != "-") {
      EXPECT_EQ(admin.Downloads().FailureReason(Recording[0]), c.Reason) << c.What;
    }
    // No failure may leave a file behind, not even a partial one.
    EXPECT_TRUE(FilesBelow(Options.MediaRoot).empty()) << c.What;
    EXPECT_EQ(ReadBytes(DataFile("_last_error.dat")), c.LastError == "-" ? "earlier" : c.LastError)
        << c.What;
    // The status line names the recording and tells the reason.
    if (c.Reason != "-") {
      EXPECT_EQ(LastNotice(), "The download of song 0001, recording #1 by " +
                                  std::string(vlm::build::kSingerP) + " failed: " + c.Reason + ".")
          << c.What;
    }
    // Ends the controller while this case's fakes still exist; they go at the end of the loop
    // body.
    Stop();
  }
}

TEST_F(DownloadsTest, TheFailedMarkStaysUntilTheNextDownloadStarts) {
  TVmAdmin& admin = StartDownloads();
  Click(0);
  Click(1);
  // The fake has no answer for either address, so both steps fail.
  Step();
  Step();
  EXPECT_EQ(admin.Downloads().FailedDownloads(),
            (std::vector<TVmMedia*>{Recording[0], Recording[1]}));
  EXPECT_TRUE(admin.Downloads().IsFailedDownload(Recording[0]));

  Fakes.Http.Responses[Address(0)] = HttpAnswer(200, "now it comes");
  Click(0);
  // Queuing again does not clear the failure: the recording shows its place in the queue and the
  // mark together.
  EXPECT_TRUE(Block(0).starts_with(std::string(kQueuedNext) + kFailedMark)) << Block(0);
  admin.DownloadNext();
  // The mark goes as soon as the transfer starts, before its outcome is known. The other
  // recording's failure is untouched.
  EXPECT_EQ(Block(0).find(kFailedMark), std::string::npos) << Block(0);
  EXPECT_EQ(admin.Downloads().FailedDownloads(), std::vector<TVmMedia*>{Recording[1]});
  while (admin.Downloads().WaitDownload(20ms)) {
  }
  EXPECT_TRUE(Recording[0]->IsDownloaded());
}

// The notices of the download queue, in order: told ("+") and withdrawn ("-").
std::vector<std::string> StatusLineNotices(const std::vector<TNotification>& notifications) {
  std::vector<std::string> notices;
  for (const TNotification& n : notifications) {
    if (n.Code == TSeen::Notice) notices.push_back("+" + n.Text);
    if (n.Code == TSeen::NoticeWithdrawn) notices.push_back("-" + n.Text);
  }
  return notices;
}

// The kind of failure decides what happens: an unreachable server is tried again, while the plain
// empty answer in the table above fails at once. The notices also take their words from the kind,
// not from the Error text.
THttpResponse Unreachable() {
  THttpResponse response;
  response.Error = "Couldn't connect to server";
  response.Failure = THttpFailure::Unreachable;
  return response;
}

TEST_F(DownloadsTest, EachRetrySaysWhyAndWhenAtOnceAndTheLastFailureSaysWhy) {
  TVmAdmin& admin = StartDownloads();
  // Three waits mean three retries. They are told as 1 s, 2 s and 1 s, since 1 ms and 1200 ms are
  // both rounded up to the next whole second.
  admin.Downloads().SetRetryWaits({1ms, 1200ms, 1ms});
  Fakes.Http.Responses[Address(0)] = Unreachable();
  Click(0);
  Notifications.clear();
  Step();
  const std::string failure = "The download of song 0001, recording #1 by " +
                              std::string(vlm::build::kSingerP) + " failed: server unreachable.";
  // A wait is told in whole seconds, rounded up.
  EXPECT_EQ(StatusLineNotices(Notifications),
            (std::vector<std::string>{"+Server unreachable: trying again in 1 s (1 of 3)",
                                      "+Server unreachable: trying again in 2 s (2 of 3)",
                                      "+Server unreachable: trying again in 1 s (3 of 3)",
                                      "+" + failure}));
}

TEST_F(DownloadsTest, AStopSaysNothingOfAFailureAndWithdrawsTheRetrysNotice) {
  TVmAdmin& admin = StartDownloads();
  // The first wait is long enough for the stop to fall within it.
  admin.Downloads().SetRetryWaits({2s, 8s, 30s});
  Fakes.Http.Responses[Address(0)] = Unreachable();
  Click(0);
  Notifications.clear();
  // Not Step, which would run through the retries to the end; the loop below waits just until the
  // first retry is announced.
  admin.DownloadNext();
  while (LastNotice().empty()) ASSERT_TRUE(admin.Downloads().WaitDownload(5ms));
  const std::string retry = "Server unreachable: trying again in 2 s (1 of 3)";
  EXPECT_EQ(LastNotice(), retry);
  // The stop ends the wait at once.
  admin.Downloads().CancelDownload();
  while (admin.Downloads().WaitDownload(20ms)) {
  }
  // The withdrawal repeats the text of the notice it takes back, and no failure is told after it.
  EXPECT_EQ(StatusLineNotices(Notifications), (std::vector<std::string>{"+" + retry, "-" + retry}));
  // A stop has an event of its own in place of failed, and the recording leaves the queue.
  EXPECT_EQ(Notices(), (TNotices{"started:r0", "retrying:1", "stopped:r0", "count:0"}));
  EXPECT_TRUE(admin.Downloads().IsStoppedDownload(Recording[0]));
  // Though nothing was announced, the reason can still be asked for, and it says stopped rather
  // than failed.
  EXPECT_EQ(admin.DownloadFailureText(*Recording[0]),
            "The download of song 0001, recording #1 by " + std::string(vlm::build::kSingerP) +
                " was stopped.");
}

TEST_F(DownloadsTest, ASuccessWithdrawsOnlyTheNoticeOfItsOwnRecordingsFailure) {
  TVmAdmin& admin = StartDownloads();
  Fakes.Http.Responses[Address(1)] = HttpAnswer(200, "the second");
  // This recording has no answer yet, so its failure is the notice in view.
  Click(0);
  Step();
  const std::string failure = LastNotice();
  ASSERT_FALSE(failure.empty());
  Notifications.clear();
  // Another recording's success leaves the failure in view.
  Click(1);
  Step();
  // Neither told nor withdrawn: a success has no notice of its own.
  EXPECT_EQ(StatusLineNotices(Notifications), std::vector<std::string>{});

  Fakes.Http.Responses[Address(0)] = HttpAnswer(200, "now it comes");
  // Puts the failed recording back into the queue; the Step after it does the fetching.
  admin.Downloads().RetryFailed(*Recording[0]);
  Step();
  // The text must be exactly the one told earlier, so that the window can find the notice to
  // remove.
  EXPECT_EQ(StatusLineNotices(Notifications), std::vector<std::string>{"-" + failure});
  EXPECT_TRUE(Recording[0]->IsDownloaded());
}

TEST_F(DownloadsTest, AFailedOrStoppedRecordingIsTakenOffTheListAndLosesItsMark) {
  TVmAdmin& admin = StartDownloads();
  Click(0);
  Step();
  ASSERT_TRUE(Contains(Block(0), kFailedMark)) << Block(0);
  Notifications.clear();
  admin.Downloads().DismissFailed(*Recording[0]);
  // No count follows, because the queue did not change: the recording was on the failed list, not
  // in the queue.
  EXPECT_EQ(Notices(), TNotices{"removed:r0"});
  EXPECT_FALSE(Contains(Block(0), kFailedMark)) << Block(0);
  EXPECT_FALSE(admin.Downloads().HasPendingDownloads());
}

TEST_F(DownloadsTest, ARecordingOnDiskShowsPlayWhileQueuedAndItsMarkAfterTheLink) {
  TVmAdmin& admin = StartDownloads();
  Click(0);
  Step();  // fails: the fake server has nothing
  ForceFolders(File(0).parent_path());
  // The file appears without the queue's doing, so the earlier failure stays on record.
  WriteBytes(File(0), "already here");
  Click(0);
  Click(0);
  const std::string handle = Recording[0]->HandleString();
  EXPECT_EQ(admin.Downloads().QueuePosition(Recording[0]), 0);
  // Being on disk outweighs being queued: the block offers Play although the recording is at the
  // head of the queue. The mark comes right after that link and before the one for favourites.
  EXPECT_EQ(Block(0), "<a href=\"cmd:Play=" + handle +
                          "\"><img src=\"play.png\" noborder width=36 height=24 border=0 "
                          "align=middle />Play</a>" +
                          kFailedMark + " &middot;  <a href=\"cmd:pl=add@" + handle +
                          "\"><img src=\"addfav.png\" noborder height=28 width=30 border=0 "
                          "align=middle /> Fav</a><br><font size=-1>" +
                          vlm::build::kSingerP + "</font>");
}

TEST_F(DownloadsTest, AWriteFailureIsAFailedDownloadThatLeavesNothingBehind) {
  TVmAdmin& admin = StartDownloads();
  // Larger than the limit of 50000 bytes set below, so the write breaks off partway; the second
  // body fits easily.
  Fakes.Http.Responses[Address(0)] = HttpAnswer(200, std::string(200000, 'a'));
  Fakes.Http.Responses[Address(1)] = HttpAnswer(200, "small");
  Click(0);
  Click(1);
  {
    // As a full disk would: the file can be started but not finished.
    const TFileSizeLimit limit(50000);
    // The block bounds the limit to this step, so the next one writes without it.
    Step();
  }
  // A failed write is not tried again: failed follows started with no retry between.
  EXPECT_EQ(Notices(), (TNotices{"queued:r0", "count:1", "queued:r1", "count:2", "started:r0",
                                 "failed:r0", "count:1"}));
  EXPECT_TRUE(Contains(Block(0), kFailedMark)) << Block(0);
  EXPECT_TRUE(Contains(Block(0), "cmd:Download=")) << Block(0);
  EXPECT_TRUE(FilesBelow(Options.MediaRoot).empty());
  // The answer itself was good, so its body is not kept as an error.
  EXPECT_FALSE(std::filesystem::exists(DataFile("_last_error.dat")));

  // The queue goes on.
  Step();
  EXPECT_EQ(FilesBelow(Options.MediaRoot), std::vector<std::string>{"0001-0100/0001_song_two.mp3"});
  EXPECT_FALSE(admin.Downloads().HasPendingDownloads());
}

TEST_F(DownloadsTest, TheHeaderRedrawnAtTheEndOfAStepShowsItsOutcome) {
  const struct {
    const char* What;
    THttpResponse Response;
    bool FullDisk;  // the file cannot be finished
    TDownloadEvent Outcome;
    std::string Starts;  // how the first recording's block begins in the header then
  } cases[] = {
      {"saved", HttpAnswer(200, "the recording"), false, TDownloadEvent::Saved,
       "<a href=\"cmd:Play="},
      {"not found", HttpAnswer(404, "no such file"), false, TDownloadEvent::Failed,
       "<a href=\"cmd:Download="},
      {"write failure", HttpAnswer(200, std::string(200000, 'a')), true, TDownloadEvent::Failed,
       "<a href=\"cmd:Download="},
  };
  for (const auto& c : cases) {
    TTempFolder folder;
    // A media folder for each case, set before the start; otherwise the file saved in the first
    // case would make the later ones show Play.
    Options.MediaRoot = folder / "media/";
    Recording.clear();
    TVmAdmin& admin = StartDownloads();
    admin.ShowSong(Song(1));
    Fakes.Http.Responses[Address(0)] = c.Response;
    // As the window does: the outcome's notice renders the header again.
    std::vector<std::string> redrawn;
    // Renders the header from inside the notice, which shows whether the recording's new state is
    // already in place when the outcome is told. A local class cannot use the test's variables, so
    // it is given pointers to the controller and the list.
    struct TRedrawer : IAdminObserver {
      TVmAdmin* Admin = nullptr;
      std::vector<std::string>* Redrawn = nullptr;
      void DownloadChanged(TDownloadEvent event, std::int64_t /*value*/) override {
        if (event == TDownloadEvent::Saved || event == TDownloadEvent::Failed)
          Redrawn->push_back(DownloadEventName(event) + " " + Admin->HeaderText());
      }
    } redrawer;
    redrawer.Admin = &admin;
    redrawer.Redrawn = &redrawn;
    admin.Observers().Subscribe(redrawer);
    Click(0);
    if (c.FullDisk) {
      const TFileSizeLimit limit(50000);
      Step();
    } else {
      Step();
    }

    // One outcome, one redraw.
    ASSERT_EQ(redrawn.size(), 1u) << c.What;
    const std::string block = Block(0);
    EXPECT_TRUE(block.starts_with(c.Starts + Recording[0]->HandleString() + "\">")) << c.What;
    // What was drawn during the notice must equal what is drawn now. If the state changed only
    // after the notice, the window would keep showing Downloading.
    EXPECT_EQ(redrawn[0], DownloadEventName(c.Outcome) + " " + admin.HeaderText()) << c.What;
    EXPECT_TRUE(Contains(redrawn[0], block)) << c.What << ": " << redrawn[0];
    EXPECT_FALSE(Contains(redrawn[0], kDownloading)) << c.What;
    EXPECT_EQ(Contains(block, kFailedMark), c.Outcome == TDownloadEvent::Failed) << c.What;
    // Unsubscribed before Stop, so that nothing reaches the redrawer while the controller goes
    // down.
    admin.Observers().Unsubscribe(redrawer);
    Stop();
  }
}

TEST_F(DownloadsTest, OneDownloadAtATime) {
  TVmAdmin& admin = StartDownloads();
  Click(0);
  Click(1);
  admin.DownloadNext();
  // The second call finds a transfer running and starts nothing; the other recording just waits at
  // place 0.
  admin.DownloadNext();
  EXPECT_EQ(admin.Downloads().CurrentDownload(), Recording[0]);
  EXPECT_EQ(admin.Downloads().QueuePosition(Recording[1]), 0);
  while (admin.Downloads().WaitDownload(20ms)) {
  }
  // One request went out and the other recording is still pending.
  EXPECT_EQ(Fakes.Http.Requests.size(), 1u);
  EXPECT_TRUE(admin.Downloads().HasPendingDownloads());
}

TEST_F(DownloadsTest, ClosingStopsTheTransferAndSavesNothing) {
  TVmAdmin& admin = StartDownloads();
  // A complete answer is ready, so an empty media folder below is due to the close and not to a
  // failed download.
  Fakes.Http.Responses[Address(0)] = HttpAnswer(200, "complete body");
  Click(0);
  Click(1);
  admin.DownloadNext();
  Notifications.clear();
  admin.PrepareClose();
  while (admin.Downloads().WaitDownload(20ms)) {
  }
  // Starts nothing after PrepareClose, though the second recording was queued: the number of
  // requests stays at one.
  admin.DownloadNext();
  EXPECT_TRUE(FilesBelow(Options.MediaRoot).empty());
  EXPECT_EQ(Fakes.Http.Requests.size(), 1u);
  // Only the player's stop at close is announced.
  EXPECT_EQ(Codes(), (std::vector<TSeen>{TSeen::Player, TSeen::Buttons, TSeen::Title}));
}

TEST_F(DownloadsTest, TheServerAddressFollowsTheDeveloperFlagThenTheSettingThenTheBuild) {
  // The developer flag wins even over a stored address. A setting of "0" or an empty one counts as
  // none and gives the build's address, as does a missing child.
  const struct {
    const char* Setting;  // nullptr: no "url" child
    bool Developer;
    std::string Expected;
  } cases[] = {
      {"http://mirror.test/base/", false, "http://mirror.test/base/"},
      {"http://mirror.test", true, vlm::build::kDevServerUrl},
      {"0", false, vlm::build::kServerUrl},
      {"", false, vlm::build::kServerUrl},
      {nullptr, false, vlm::build::kServerUrl},
      {nullptr, true, vlm::build::kDevServerUrl},
  };
  for (const auto& c : cases) {
    WriteDataFile("setup.db", c.Setting == nullptr ? std::string("<VlmSetup></VlmSetup>")
                                                   : std::string("<VlmSetup><url>") + c.Setting +
                                                         "</url></VlmSetup>");
    Recording.clear();
    TVmAdmin& admin = StartDownloads();
    // Set after the start and before the click: the address is worked out when it is asked for.
    admin.Settings().DeveloperServer = c.Developer;
    EXPECT_EQ(admin.Settings().ServerUrl(), c.Expected) << (c.Setting ? c.Setting : "none");
    // The fakes serve all the cases, so requests of the earlier ones must go.
    Fakes.Http.Requests.clear();
    Click(0);
    Step();
    ASSERT_EQ(Fakes.Http.Requests.size(), 1u);
    // The expected address is put together here, since Address assumes the server of the fixture.
    // The two parts are joined unchanged, so a setting that ends in a slash gives two slashes in a
    // row.
    EXPECT_EQ(Fakes.Http.Requests[0], c.Expected + "/audio/0001-0100/One.mp3");
    Stop();
  }
  EXPECT_TRUE(std::string(vlm::build::kDevServerUrl).ends_with(":8080"));
}

TEST_F(DownloadsTest, TheReplyNodeIsMadeOnceAndLeavesItsErrorsInTheDataFolder) {
  TVmAdmin& admin = StartDownloads();
  TVmUpdater& updater = admin.Updates().Updater();
  // Asking again must give the same object, so the addresses are compared.
  EXPECT_EQ(&admin.Updates().Updater(), &updater);
  EXPECT_EQ(updater.Tag, "x");
  updater.LoadAnswer("not an answer", false);
  EXPECT_TRUE(updater.HasError());
  // The answer that could not be read is kept word for word below a line with the time.
  EXPECT_EQ(ReadBytes(DataFile("LastError.txt")),
            "2026-12-13-15-04-09 API response:\r\nnot an answer");
}

}  // namespace

namespace {

TEST_F(DownloadsTest, DownloadAllQueuesInOrderWhatIsNeitherOnDiskNorQueued) {
  TVmAdmin& admin = StartDownloads();
  // Sets up one recording of each kind: index 1 on disk, index 2 already queued, 0 and 3 neither.
  ForceFolders(ExtractFolder(File(1)));
  WriteBytes(File(1), "on disk");
  Click(2);
  TVmPlaylist* playlist = admin.Settings().Playlists()->AddPlaylist(
      "Mixed", {Recording[3], Recording[1], Recording[0], Recording[2]});
  // Counts the rendered lines that are exactly the playlist's Download all link: 1 while it is
  // offered, 0 when it is not.
  const auto links = [&] {
    std::vector<std::string> lines;
    playlist->RenderPlaylist({}, lines);
    return std::count(
        lines.begin(), lines.end(),
        "<p><li><a href=\"cmd:pl=downloadall@" + playlist->HandleString() + "\">Download all</a>");
  };
  EXPECT_EQ(links(), 1);
  Notifications.clear();
  admin.HandleLink("cmd:pl=downloadall@" + playlist->HandleString());
  // The playlist's order decides, not the catalogue's: 3 comes before 0, while 1 and 2 are
  // skipped. The counts begin at 2 because index 2 was waiting already.
  EXPECT_EQ(Notices(), (TNotices{"queued:r3", "count:2", "queued:r0", "count:3"}));

  // The song on view: its recordings that are neither on disk nor queued by now, none here.
  admin.ShowSong(Song(1));
  Notifications.clear();
  admin.DownloadAllOfSong();
  EXPECT_EQ(Notices(), TNotices{});

  for (int i : {0, 2, 3}) WriteBytes(File(i), "on disk");
  // The link goes once every entry is on disk, although three of them are still in the queue.
  EXPECT_EQ(links(), 0);
}

// Download all takes what the header offers: song 1 has Roman lyrics, so its "mf2" recording
// is neither shown nor fetched; without them it is both.
TEST_F(DownloadsTest, DownloadAllOfTheSongTakesExactlyTheRecordingsItsHeaderShows) {
  TVmAdmin& admin = StartDownloads();
  const auto shown = [&](int index) {
    // The closing quote belongs to the search: without it a handle 12 would also be found in a
    // link to 123.
    return Contains(admin.HeaderText(), "cmd:Download=" + Recording[index]->HandleString() + "\"");
  };
  admin.ShowSong(Song(1));
  ASSERT_TRUE(shown(0) && shown(1));
  ASSERT_FALSE(shown(2));
  Notifications.clear();
  admin.DownloadAllOfSong();
  EXPECT_EQ(Notices(), (TNotices{"queued:r0", "count:1", "queued:r1", "count:2"}));

  // With its Roman text emptied, the song shows the mf2 recording, and Download all must follow at
  // once.
  Song(1)->ChildByPath("r")->SetText("");
  ASSERT_TRUE(shown(2));
  Notifications.clear();
  admin.DownloadAllOfSong();
  // The two queued before are passed over, so the third brings the count to 3.
  EXPECT_EQ(Notices(), (TNotices{"queued:r2", "count:3"}));
}

TEST_F(DownloadsTest, TheQueueAndTheFailedListTakeRemoveAndRetry) {
  TVmAdmin& admin = StartDownloads();
  Click(0);
  Click(1);
  Click(2);
  Notifications.clear();
  // Taken from the middle of the queue; the others keep their order.
  admin.Downloads().RemoveQueued(*Recording[1]);
  EXPECT_EQ(Notices(), (TNotices{"removed:r1", "count:2"}));
  EXPECT_EQ(admin.Downloads().QueuedDownloads(),
            (std::vector<TVmMedia*>{Recording[0], Recording[2]}));
  EXPECT_EQ(Block(1).find("Queued"), std::string::npos) << Block(1);
  // Neither one that is not queued nor one that did not fail is touched.
  Notifications.clear();
  admin.Downloads().RemoveQueued(*Recording[1]);
  // Index 2 is queued but has not failed, so there is nothing to retry and it must not be queued
  // twice.
  admin.Downloads().RetryFailed(*Recording[2]);
  EXPECT_EQ(Notices(), TNotices{});

  Step();  // the first one is not on the server
  EXPECT_EQ(admin.Downloads().FailedDownloads(), std::vector<TVmMedia*>{Recording[0]});
  Notifications.clear();
  admin.Downloads().RetryFailed(*Recording[0]);
  // One was left after the step; the retry adds the failed one behind it, which makes two.
  EXPECT_EQ(Notices(), (TNotices{"queued:r0", "count:2"}));
  // RetryFailed clears the failure at once, unlike a click on the Download link, which leaves the
  // mark until the transfer starts.
  EXPECT_TRUE(admin.Downloads().FailedDownloads().empty());
  EXPECT_EQ(admin.Downloads().QueuedDownloads(),
            (std::vector<TVmMedia*>{Recording[2], Recording[0]}));
  EXPECT_EQ(Block(0).find(kFailedMark), std::string::npos) << Block(0);
}

TEST_F(DownloadsTest, TheQueueIsKeptAcrossARestartWithoutWhatTheCatalogueDropped) {
  TVmAdmin& admin = StartDownloads();
  Fakes.Http.Responses[Address(0)] = HttpAnswer(200, "saved");
  for (int i : {0, 3, 1, 2}) Click(i);
  Step();                // saved: it is not kept
  admin.DownloadNext();  // running at the end: kept first, to be resumed
  // An entry is a song number and an address, which stay meaningful after a restart, as handles
  // would not. The list is made before Stop because the recordings go with the controller.
  const std::vector<TKeptDownload> kept = {
      {2, Recording[3]->Url()}, {1, Recording[1]->Url()}, {1, Recording[2]->Url()}};
  Stop();
  EXPECT_EQ(ReadKeptDownloads(Options.DataFolder).Entries, kept);

  // Song 1's second recording is gone from the catalogue by the next start.
  WriteDataFile("vm.db",
                "<vm V=2><songs><n0001><r>First song</r><mm>"
                "<mf><u>/audio/0001-0100/One.mp3</u></mf>"
                "<mf2><u>/audio/0001-0100/Three.mp3</u></mf2>"
                "</mm></n0001>"
                "<n0002><r>Second song</r><mm><mf><u>http://other.test/a/Far%20Away.mp3</u></mf>"
                "</mm></n0002></songs></vm>");
  // Start and not StartDownloads: song 1 now has two recordings, and Recording still holds
  // pointers into the old catalogue, so the nodes are looked up anew below.
  TVmAdmin& again = Start();
  // A start alone does not restore the queue; QueueKeptDownloads does.
  EXPECT_FALSE(again.Downloads().HasPendingDownloads());
  Notifications.clear();
  again.QueueKeptDownloads();
  TVmMedia* far = Song(2)->RecordingAt(0);
  // This was the third recording and is now the second, so it must be found again by its address
  // and not by its position.
  TVmMedia* three = Song(1)->RecordingAt(1);
  EXPECT_EQ(again.Downloads().QueuedDownloads(), (std::vector<TVmMedia*>{far, three}));
  EXPECT_EQ(std::count_if(Notifications.begin(), Notifications.end(),
                          [](const TNotification& n) {
                            return n.Download == TDownloadEvent::QueueChanged && n.Value == 2;
                          }),
            1);
  // The kept file is written again without the dropped entry.
  EXPECT_EQ(ReadKeptDownloads(Options.DataFolder).Entries,
            (std::vector<TKeptDownload>{{2, far->Url()}, {1, three->Url()}}));
}

TEST_F(DownloadsTest, ADamagedKeptQueueIsPassedOverWithANote) {
  // The length is given because of the zero byte, which would otherwise cut the text to two
  // characters.
  WriteBytes(KeptDownloadsFile(Options.DataFolder), std::string("\x78\x9c\x00garbage", 10));
  TVmAdmin& admin = StartDownloads();
  // The capture surrounds this one call, so notes from the start cannot pass for the one expected.
  testing::internal::CaptureStderr();
  admin.QueueKeptDownloads();
  const std::string note = testing::internal::GetCapturedStderr();
  EXPECT_NE(note.find("not a kept download queue"), std::string::npos) << note;
  EXPECT_FALSE(admin.Downloads().HasPendingDownloads());
  // Written anew, so the note is not repeated at every start.
  EXPECT_EQ(ReadKeptDownloads(Options.DataFolder).Problem, "");
}

TEST_F(DownloadsTest, AKeptQueuesBadLineIsPassedOverAloneWithItsNumber) {
  // Started first because the file written below needs the recordings' addresses.
  TVmAdmin& admin = StartDownloads();
  WriteBytes(KeptDownloadsFile(Options.DataFolder),
             "Velmora Player download queue 1\n2\t" + Recording[3]->Url() + "\nsong one\t" +
                 Recording[1]->Url() + "\n1\t" + Recording[2]->Url() + "\n\n");
  testing::internal::CaptureStderr();
  admin.QueueKeptDownloads();
  const std::string note = testing::internal::GetCapturedStderr();
  EXPECT_NE(note.find("line 3 names no recording"), std::string::npos) << note;
  EXPECT_EQ(admin.Downloads().QueuedDownloads(),
            (std::vector<TVmMedia*>{Recording[3], Recording[2]}));
  // Written again with what was read, so the note is told once.
  EXPECT_EQ(ReadBytes(KeptDownloadsFile(Options.DataFolder)),
            KeptDownloadsText({{2, Recording[3]->Url()}, {1, Recording[2]->Url()}}));
}

TEST_F(DownloadsTest, HoverTextsNameTheRecordingAndTellWhyItsDownloadFailed) {
  TVmAdmin& admin = StartDownloads();
  Fakes.Http.Responses[Address(0)] = HttpAnswer(404, "no such file");
  Click(0);
  Step();
  // The order is reversed on purpose of the checks: entry 0 is the third recording and entry 1 the
  // first, so a mix-up of entry and recording positions shows.
  TVmPlaylist* playlist =
      admin.Settings().Playlists()->AddPlaylist("Two of one song", {Recording[2], Recording[0]});
  playlist->EntryRecordings();
  // A playlist entry is a node of its own with its own handle; the Remove link carries that one,
  // while Play and Download carry the recording's.
  const auto entry = [&](int index) { return playlist->Entries()->Child(index)->HandleString(); };
  const auto handle = [&](int index) { return Recording[index]->HandleString(); };

  // Recordings are numbered from 1 in texts, so index 0 reads as #1 and index 2 as #3. The number
  // is left out for a song with a single recording, and a recording without a singer is by
  // Unknown.
  const std::string first = "Song 0001, recording #1 by " + std::string(vlm::build::kSingerP);
  const std::string failure = "The download of song 0001, recording #1 by " +
                              std::string(vlm::build::kSingerP) +
                              " failed: the server does not have this recording (404).";
  const std::string third = "Song 0001, recording #3 by " + std::string(vlm::build::kSingerKD);
  // Address is the link under the mouse, empty over plain text; Paragraph lists the links around
  // it. Plain text explains a failure if a link beside it leads to a failed recording. A View link
  // names only the song, so the entry's Remove link tells which of its recordings is meant.
  const struct {
    const char* What;
    std::string Address;
    std::vector<std::string> Paragraph;
    std::string Text;
  } cases[] = {
      {"failed recording's link", "cmd:Download=" + handle(0), {}, first + "\n" + failure},
      {"its red mark", "", {"cmd:Download=" + handle(0)}, failure},
      {"another recording's link", "cmd:Download=" + handle(2), {}, third},
      {"text beside a link that did not fail", "", {"cmd:Download=" + handle(2)}, ""},
      {"the only recording of a song", "cmd:Download=" + handle(3), {}, "Song 0002 by Unknown"},
      {"playlist entry's Remove", "cmd:pl=remove@" + entry(0), {}, third},
      {"playlist entry's Play", "cmd:pl=play_n@" + handle(2), {}, third},
      {"playlist entry's View, by the entry's other links",
       "cmd:pl=view@" + Song(1)->HandleString(),
       {"cmd:pl=view@" + Song(1)->HandleString(), "cmd:pl=remove@" + entry(1)},
       first + "\n" + failure},
      {"a playlist's own link", "cmd:pl=open@" + playlist->HandleString(), {}, ""},
      {"a web address", "http://example.test/", {}, ""},
      {"a handle of no node", "cmd:Download=999999999", {}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(admin.RecordingHoverText(c.Address, c.Paragraph), c.Text) << c.What;
}

}  // namespace
