// The controller's download queue over the real HTTP client, against the reference server and a
// misbehaving one on loopback: what is saved where, how every bad answer ends, and a
// translation update that replaces the recordings while one of them is fetched.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "adapters/curl_http/curl_http.h"
#include "adapters/gst_mci/audio_probe.h"
#include "build_settings.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/controller_fixture.h"
#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/loopback_http.h"
#include "fakes/server_process.h"
#include "fakes/temp_folder.h"
#include "nodestore/app_xml.h"
#include "updates/download_transfer.h"
#include "util/files.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxBody = 100000;

// Bytes that are not text, so that nothing along the way can pass for a change of line ends.
std::string Bytes(std::size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 256);
  return bytes;
}

TScriptedReply Reply(int status, const std::string& body) {
  TScriptedReply reply;
  reply.Status = status;
  reply.Body = body;
  return reply;
}

class DownloadLoopbackTest : public ControllerTest {
 protected:
  DownloadLoopbackTest() : m_http(HttpOptions()), m_installed(m_http) {
    Options.Platform.Http = &m_http;
  }

  static TCurlHttpOptions HttpOptions() {
    TCurlHttpOptions options;
    options.LowSpeedTime = 1s;  // a stall ends the request soon
    options.MaxBodyBytes = kMaxBody;
    return options;
  }

  // Song 1 with a recording for each address, the server's address in the settings.
  void WriteData(const std::vector<std::string>& addresses, const std::string& serverUrl) {
    std::string recordings;
    for (const std::string& address : addresses) recordings += "<mf><u>" + address + "</u></mf>";
    WriteDataFile("vm.db", "<vm V=2><songs><n0001><r>First song</r><mm>" + recordings +
                               "</mm></n0001></songs></vm>");
    WriteDataFile("setup.db", "<VlmSetup><url>" + serverUrl + "</url></VlmSetup>");
  }

  // Queues every recording of song 1 through its link and runs the queue to its end; the
  // download events of each step as "name:value" (the recording's as "r").
  std::vector<std::vector<std::string>> DownloadAll(TVmAdmin& admin) {
    // Failures that may pass are tried again at once, as often as the program does.
    admin.Downloads().SetRetryWaits({1ms, 1ms, 1ms});
    TXMLNode* list = Song(1)->Recordings();
    for (int i = 0; i < list->Count(); ++i)
      admin.HandleLink("cmd:Download=" + Song(1)->RecordingAt(i)->HandleString());
    std::vector<std::vector<std::string>> steps;
    while (admin.Downloads().HasPendingDownloads()) {
      Notifications.clear();
      admin.DownloadNext();
      while (admin.Downloads().WaitDownload(50ms)) {
      }
      std::vector<std::string> step;
      for (const TNotification& n : Notifications) {
        if (n.Code != TSeen::Download) continue;
        step.push_back(DownloadEventName(n.Download) + ":" +
                       (NamesRecording(n.Download, n.Value) ? "r" : std::to_string(n.Value)));
      }
      steps.push_back(step);
    }
    return steps;
  }

  TTempFolder Served;

 private:
  TCurlHttp m_http;
  THttpGuard m_installed;
};

// Song 123 of the sample has Roman lyrics and three recordings, the second tagged "mf2": its
// page offers the first and the third, and Download all brings exactly those.
TEST_F(DownloadLoopbackTest, DownloadAllOfASampleSongFetchesTheRecordingsItsPageShows) {
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--folder", VLM_SAMPLE_DIR});
  ASSERT_FALSE(server.Url().empty());
  WriteDataFile("vm.db", ReadBytes(VLM_SAMPLE_DIR "/vm.txt"));
  WriteDataFile("setup.db", "<VlmSetup><url>" + server.Url() + "</url></VlmSetup>");
  TVmAdmin& admin = Start();
  admin.Downloads().SetRetryWaits({1ms, 1ms, 1ms});
  admin.ShowSong(Song(123));
  ASSERT_EQ(Song(123)->RecordingAt(1)->Tag, "mf2");
  admin.DownloadAllOfSong();
  while (admin.Downloads().HasPendingDownloads()) {
    admin.DownloadNext();
    while (admin.Downloads().WaitDownload(50ms)) {
    }
  }
  EXPECT_TRUE(Song(123)->RecordingAt(0)->IsDownloaded());
  EXPECT_FALSE(Song(123)->RecordingAt(1)->IsDownloaded());
  EXPECT_TRUE(Song(123)->RecordingAt(2)->IsDownloaded());
  EXPECT_EQ(FilesBelow(Options.MediaRoot).size(), 2u)
      << testing::PrintToString(FilesBelow(Options.MediaRoot));
}

TEST_F(DownloadLoopbackTest, SavesFromTheReferenceServerAndEveryBadAnswerIsAFailure) {
  const std::string one = Bytes(40000, 1);
  const std::string two = Bytes(3000, 2);
  ForceFolders(Served / "audio/0001-0100");
  WriteBytes(Served / "audio/0001-0100/Song One.mp3", one);
  WriteBytes(Served / "audio/0001-0100/Two.mp3", two);
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--folder", Served.Path().string(),
                                          "--catalogue", VLM_SAMPLE_DIR "/server/vm.txt"});
  ASSERT_FALSE(server.Url().empty());

  TLoopbackServer bad;
  bad.Script("/missing", Reply(404, "no such recording"));
  bad.Script("/error", Reply(500, "internal error"));
  TScriptedReply moved = Reply(302, "moved");
  moved.Headers = {"Location: " + bad.Url("/elsewhere")};
  bad.Script("/moved", moved);
  bad.Script("/elsewhere", Reply(200, "followed"));
  bad.Script("/empty", Reply(200, ""));
  bad.Script("/accepted", Reply(202, "held back"));
  TScriptedReply broken = Reply(200, Bytes(20000, 3));
  broken.SentBytes = 5000;
  bad.Script("/broken", broken);
  TScriptedReply stalled = Reply(200, Bytes(20000, 4));
  stalled.SentBytes = 100;
  stalled.Stall = true;
  bad.Script("/stalled", stalled);
  bad.Script("/huge", Reply(200, Bytes(kMaxBody + 1, 5)));

  const std::vector<std::string> failing = {"/missing",  "/error",  "/moved",   "/empty",
                                            "/accepted", "/broken", "/stalled", "/huge"};
  std::vector<std::string> addresses = {"/audio/0001-0100/Song%20One.mp3"};
  for (const std::string& path : failing) addresses.push_back(bad.Url(path));
  addresses.push_back("/audio/0001-0100/Two.mp3");
  WriteData(addresses, server.Url());
  TVmAdmin& admin = Start();

  const std::vector<std::vector<std::string>> steps = DownloadAll(admin);
  ASSERT_EQ(steps.size(), addresses.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const bool saved = i == 0 || i + 1 == steps.size();
    const std::string left = std::to_string(steps.size() - 1 - i);
    std::vector<std::string> step = {"started:r"};
    // A 5xx answer, a body that broke off and a stall may pass: each is tried three times more.
    for (const char* transient : {"/error", "/broken", "/stalled"}) {
      if (addresses[i].ends_with(transient))
        step.insert(step.end(), {"retrying:1", "retrying:2", "retrying:3"});
    }
    step.insert(step.end(), {saved ? "saved:r" : "failed:r", "count:" + left});
    EXPECT_EQ(steps[i], step) << addresses[i];
  }

  EXPECT_EQ(FilesBelow(Options.MediaRoot),
            (std::vector<std::string>{"0001-0100/0001_song_one.mp3", "0001-0100/0001_two.mp3"}));
  EXPECT_EQ(ReadBytes(Options.MediaRoot / "0001-0100/0001_song_one.mp3"), one);
  EXPECT_EQ(ReadBytes(Options.MediaRoot / "0001-0100/0001_two.mp3"), two);

  for (std::size_t i = 1; i + 1 < addresses.size(); ++i) {
    TVmMedia* recording = Song(1)->RecordingAt(static_cast<int>(i));
    const std::string block = recording->LinksHtml();
    EXPECT_TRUE(block.starts_with("<a href=\"cmd:Download=")) << addresses[i] << ": " << block;
    EXPECT_NE(block.find(" <font color=red>(!)</font>"), std::string::npos) << addresses[i];
  }
  EXPECT_EQ(admin.Downloads().FailedDownloads().size(), failing.size());
  // Only the 2xx answer other than 200 hands its body on; later failures left it alone.
  EXPECT_EQ(ReadBytes(DataFile("_last_error.dat")), "held back");
  // The redirection was not followed.
  for (const std::string& head : bad.RequestHeads())
    EXPECT_FALSE(head.starts_with("GET /elsewhere ")) << head;
}

TEST_F(DownloadLoopbackTest, ADownloadThatLaterSucceedsLosesItsMark) {
  TLoopbackServer server;
  server.Script("/audio/late.mp3", Reply(503, "busy"));
  WriteData({"/audio/late.mp3"}, server.Url(""));
  TVmAdmin& admin = Start();
  DownloadAll(admin);
  TVmMedia* recording = Song(1)->RecordingAt(0);
  EXPECT_TRUE(admin.Downloads().IsFailedDownload(recording));

  server.Script("/audio/late.mp3", Reply(200, "now"));
  DownloadAll(admin);
  EXPECT_FALSE(admin.Downloads().IsFailedDownload(recording));
  EXPECT_EQ(ReadBytes(Options.MediaRoot / "0001-0100/0001_late.mp3"), "now");
  EXPECT_EQ(recording->LinksHtml().find("(!)"), std::string::npos);
}

// The translation update asks the production address, where no server of the test listens: its
// answers come from the fakes, and every other request goes out over loopback.
class TUpdatesFromFakes : public IHttp {
 public:
  TUpdatesFromFakes(IHttp& updates, IHttp& others) : m_updates(updates), m_others(others) {}

  THttpResponse Get(const std::string& url) override { return Route(url).Get(url); }
  THttpResponse GetWithProgress(const std::string& url, const THttpProgress& progress) override {
    return Route(url).GetWithProgress(url, progress);
  }

 private:
  IHttp& Route(const std::string& url) const {
    return url.starts_with(vlm::build::kServerUrl) ? m_updates : m_others;
  }

  IHttp& m_updates;
  IHttp& m_others;
};

class DownloadDuringUpdateTest : public DownloadLoopbackTest {
 protected:
  DownloadDuringUpdateTest() : m_routed(Fakes.Http, m_curl), m_routedInstalled(m_routed) {
    Options.Platform.Http = &m_routed;
  }

 private:
  TCurlHttp m_curl;  // the usual time limit: the test, not the clock, decides when answers come
  TUpdatesFromFakes m_routed;
  THttpGuard m_routedInstalled;
};

TEST_F(DownloadDuringUpdateTest, ATranslationUpdateDuringATransferLosesNothing) {
  const std::string body = Bytes(30000, 6);
  TLoopbackServer server;
  server.Script("/audio/held.mp3", Reply(200, body));
  server.Script("/audio/next.mp3", Reply(200, "next"));
  WriteData({"/audio/held.mp3", "/audio/next.mp3"}, server.Url(""));
  Fakes.Http.Responses[std::string(vlm::build::kServerUrl) + "/?op=update&rn=0"] =
      HttpAnswer(200,
                 "<vlm_server><response><songs><n0001><rn>1</rn><mm>"
                 "<mf><u>/audio/held.mp3</u><g>KD</g></mf><mf><u>/audio/next.mp3</u></mf>"
                 "</mm></n0001></songs></response></vlm_server>");
  TVmAdmin& admin = Start();
  const std::string held = Song(1)->RecordingAt(0)->HandleString();
  const std::string next = Song(1)->RecordingAt(1)->HandleString();
  admin.HandleLink("cmd:Download=" + held);
  admin.HandleLink("cmd:Download=" + next);

  server.Hold();
  admin.DownloadNext();
  admin.HandleLink("cmd:update=vm.xml");
  EXPECT_EQ(admin.State(), asIdle);
  EXPECT_EQ(NodeFromHandle(held), nullptr);
  EXPECT_EQ(NodeFromHandle(next), nullptr);
  TVmMedia* replaced = Song(1)->RecordingAt(0);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->ChildText("g"), "KD");
  // The transfer still runs, and the node that replaced its recording shows it.
  EXPECT_TRUE(admin.Downloads().PollDownload());
  EXPECT_EQ(admin.Downloads().CurrentDownload(), replaced);
  EXPECT_EQ(admin.Downloads().QueuePosition(Song(1)->RecordingAt(1)), 0);

  Notifications.clear();
  server.Release();
  while (admin.Downloads().WaitDownload(50ms)) {
  }
  std::vector<std::string> step;
  for (const TNotification& n : Notifications) {
    if (n.Code == TSeen::Download)
      step.push_back(DownloadEventName(n.Download) + ":" + std::to_string(n.Value));
  }
  EXPECT_EQ(step, (std::vector<std::string>{"saved:" + replaced->HandleString(), "count:1"}));
  const std::string saved = ReadBytes(Options.MediaRoot / "0001-0100/0001_held.mp3");
  EXPECT_EQ(saved.size(), body.size());
  EXPECT_TRUE(saved == body);
  EXPECT_EQ(replaced->DownloadStatus(), dsOnDisk);
  EXPECT_TRUE(replaced->LinksHtml().starts_with("<a href=\"cmd:Play=" + replaced->HandleString()))
      << replaced->LinksHtml();

  // The recording queued behind it was replaced too, and follows.
  admin.DownloadNext();
  while (admin.Downloads().WaitDownload(50ms)) {
  }
  EXPECT_EQ(ReadBytes(Options.MediaRoot / "0001-0100/0001_next.mp3"), "next");
  EXPECT_EQ(Song(1)->RecordingAt(1)->DownloadStatus(), dsOnDisk);
  EXPECT_TRUE(admin.Downloads().FailedDownloads().empty());
}

}  // namespace

namespace {

// The steps of the download queue of a recording over the reference server: a transfer that
// breaks off, one cut by the end of the program, a body that is no audio.
class DownloadResumeLoopbackTest : public DownloadLoopbackTest {
 protected:
  DownloadResumeLoopbackTest() { Options.Platform.Audio = &m_probe; }

  // Serves a recording: the sample's tone followed by bytes that a decoder passes over, so that
  // the file is audio and large enough to be cut.
  std::string ServeRecording(const std::string& name) {
    ForceFolders(Served / "audio");
    std::string bytes;
    LoadTextFile(VLM_SAMPLE_DIR "/audio/0001-0100/Forest Paths.mp3", bytes);
    bytes += std::string(kMaxBody - 1000 - bytes.size(), '\0');
    WriteBytes(Served / "audio" / name, bytes);
    return bytes;
  }

  std::filesystem::path Saved(const std::string& name) const {
    return Options.MediaRoot / "0001-0100" / name;
  }

 private:
  TGstAudioProbe m_probe;
};

TEST_F(DownloadResumeLoopbackTest, ATransferThatBreaksOffIsRetriedAndResumed) {
  const std::string bytes = ServeRecording("one.mp3");
  TServerProcess server(VLM_SERVER_PATH,
                        {"--port", "0", "--folder", Served.Path().string(), "--catalogue",
                         VLM_SAMPLE_DIR "/server/vm.txt", "--flaky"});
  ASSERT_FALSE(server.Url().empty());
  WriteData({"/audio/one.mp3"}, server.Url());
  TVmAdmin& admin = Start();
  EXPECT_EQ(
      DownloadAll(admin),
      (std::vector<std::vector<std::string>>{{"started:r", "retrying:1", "saved:r", "count:0"}}));
  EXPECT_TRUE(ReadBytes(Saved("0001_one.mp3")) == bytes);
  EXPECT_EQ(FilesBelow(Options.MediaRoot), std::vector<std::string>{"0001-0100/0001_one.mp3"});
}

TEST_F(DownloadResumeLoopbackTest, ADownloadCutByTheEndOfTheProgramContinuesAfterARestart) {
  const std::string bytes = ServeRecording("one.mp3");
  TServerProcess server(VLM_SERVER_PATH,
                        {"--port", "0", "--folder", Served.Path().string(), "--catalogue",
                         VLM_SAMPLE_DIR "/server/vm.txt", "--rate", "100000"});
  ASSERT_FALSE(server.Url().empty());
  WriteData({"/audio/one.mp3"}, server.Url());
  {
    TVmAdmin& admin = Start();
    admin.HandleLink("cmd:Download=" + Song(1)->RecordingAt(0)->HandleString());
    admin.DownloadNext();
    while (admin.Downloads().Progress().Received < 40000) admin.Downloads().WaitDownload(10ms);
    Stop();
  }
  const std::int64_t kept = FileSize(PartialFileName(Saved("0001_one.mp3")), 0);
  EXPECT_GE(kept, 30000);
  EXPECT_LT(kept, static_cast<std::int64_t>(bytes.size()));
  // A partial file of a recording the catalogue does not list goes at the start.
  WriteBytes(PartialFileName(Saved("0001_unknown.mp3")), "old");

  TVmAdmin& admin = Start();
  EXPECT_EQ(FilesBelow(Options.MediaRoot),
            (std::vector<std::string>{"0001-0100/0001_one.mp3.part",
                                      "0001-0100/0001_one.mp3.part.meta"}));
  admin.HandleLink("cmd:Download=" + Song(1)->RecordingAt(0)->HandleString());
  admin.DownloadNext();
  std::int64_t firstSeen = 0;
  while (admin.Downloads().WaitDownload(5ms)) {
    if (firstSeen == 0) firstSeen = admin.Downloads().Progress().Received;
  }
  // The second transfer started where the first ended.
  EXPECT_GE(firstSeen, kept);
  EXPECT_TRUE(ReadBytes(Saved("0001_one.mp3")) == bytes);
  EXPECT_EQ(FilesBelow(Options.MediaRoot), std::vector<std::string>{"0001-0100/0001_one.mp3"});
}

TEST_F(DownloadResumeLoopbackTest, ABodyThatIsNotAudioIsRemovedAndFailsAsSuch) {
  ForceFolders(Served / "audio");
  WriteBytes(Served / "audio/page.mp3", "<html><body>Please log in</body></html>\n");
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--folder", Served.Path().string(),
                                          "--catalogue", VLM_SAMPLE_DIR "/server/vm.txt"});
  ASSERT_FALSE(server.Url().empty());
  WriteData({"/audio/page.mp3"}, server.Url());
  TVmAdmin& admin = Start();
  EXPECT_EQ(DownloadAll(admin),
            (std::vector<std::vector<std::string>>{{"started:r", "failed:r", "count:0"}}));
  EXPECT_EQ(admin.Downloads().FailureReason(Song(1)->RecordingAt(0)), "not audio");
  EXPECT_TRUE(FilesBelow(Options.MediaRoot).empty());
}

}  // namespace
