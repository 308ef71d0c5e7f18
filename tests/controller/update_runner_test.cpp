// The "update", "stop_update" and "upgrade_now" links: the frame around the update flows, the
// server each flow asks, stopping a translation update by the link or by closing, and the
// program download's progress and stop over the real HTTP client on loopback.
#include "controller/update_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapters/curl_http/curl_http.h"
#include "build_settings.h"
#include "catalogue/vm_data.h"
#include "controller/controller_fixture.h"
#include "controller/vm_setup.h"
#include "fakes/loopback_http.h"
#include "fakes/update_answers.h"
#include "playback/vm_player.h"
#include "updates/vm_updater.h"
#include "util/files.h"

namespace {

std::string UpdateRequest(int recordNumber) {
  return std::string(vlm::build::kServerUrl) + "/?op=update&rn=" + std::to_string(recordNumber);
}

class UpdateCommandsTest : public ControllerTest {
 protected:
  // Must be called before the link is handled, because the flow sends its requests inside
  // HandleLink. A second call for the same address replaces the first answer.
  void Answer(const std::string& url, const std::string& body) {
    Fakes.Http.Responses[url] = HttpAnswer(200, body);
  }

  // Built anew from Notifications at each call, so a window callback sees the pages shown so far
  // and clearing Notifications empties the result. The list is returned by value: a reference
  // taken from Pages().back() ends with the statement, and callbacks that may run before the first
  // page test for an empty list first.
  std::vector<std::string> Pages() const {
    std::vector<std::string> pages;
    for (const TNotification& n : Notifications) {
      if (n.Code == TSeen::ShowPage) pages.push_back(n.Text);
    }
    return pages;
  }

  // The states announced, in order.
  std::vector<std::int64_t> States() const {
    std::vector<std::int64_t> states;
    for (const TNotification& n : Notifications) {
      if (n.Code == TSeen::State) states.push_back(n.Kind);
    }
    return states;
  }
};

TEST_F(UpdateCommandsTest, EveryKindStopsThePlayerThenRunsBusyAndUpdatingAndEndsIdle) {
  TVmAdmin& admin = Start();
  admin.SetState(asIdle);
  // This sets the state without opening any media, which is enough for the update to send the stop
  // and close commands to the fake device.
  admin.Player().SetPlayerState(mpPlaying);
  // Drops the notices of the two state changes above, so that the record starts with the link.
  Notifications.clear();
  // A kind that no flow handles still gets the whole frame: the player is stopped, busy and
  // updating are announced and taken back, and no request is sent.
  admin.HandleLink("cmd:update=something_else");
  EXPECT_EQ(Fakes.Mci.Commands, (std::vector<std::string>{"stop mySound", "close mySound"}));
  EXPECT_EQ(admin.PlayerState(), mpClosed);
  // The player's notices come first, then the frame of the update.
  const std::vector<TSeen> codes = Codes();
  // The first busy notice divides the record: the player's notice must lie before it, and the part
  // from there on must match exactly. If no busy notice came, that part would be empty and the
  // comparison would fail.
  const auto busy = std::find(codes.begin(), codes.end(), TSeen::Busy);
  EXPECT_NE(std::find(codes.begin(), busy, TSeen::Player), busy);
  EXPECT_EQ(std::vector<TSeen>(busy, codes.end()),
            (std::vector<TSeen>{TSeen::Busy, TSeen::State, TSeen::Busy, TSeen::State}));
  EXPECT_EQ(States(), (std::vector<std::int64_t>{asUpdating, asIdle}));
  EXPECT_TRUE(Fakes.Http.Requests.empty());
  EXPECT_FALSE(admin.IsBusy());
}

TEST_F(UpdateCommandsTest, ARunThatThrowsStillEndsIdleAndNotBusy) {
  TVmAdmin& admin = Start();
  admin.SetState(asIdle);
  // The flow handles window messages after it has shown its first page, so the exception starts in
  // the middle of a run. It must reach the caller of HandleLink, but not before the busy mark and
  // the state have been put back.
  Fakes.Ui.OnProcessMessages = [] { throw std::runtime_error("the window went away"); };
  Notifications.clear();
  EXPECT_THROW(admin.HandleLink("cmd:update=check_latest"), std::runtime_error);
  EXPECT_EQ(admin.State(), asIdle);
  EXPECT_FALSE(admin.IsBusy());
  EXPECT_EQ(States(), (std::vector<std::int64_t>{asUpdating, asIdle}));
  // The busy mark ends before the state goes back, as at the end of a run that succeeds.
  const std::vector<TSeen> codes = Codes();
  const auto busy = std::find(codes.begin(), codes.end(), TSeen::Busy);
  EXPECT_EQ(
      std::vector<TSeen>(busy, codes.end()),
      (std::vector<TSeen>{TSeen::Busy, TSeen::State, TSeen::ShowPage, TSeen::Busy, TSeen::State}));
}

TEST_F(UpdateCommandsTest, TheTranslationUpdateMergesAndTellsTheWindowToReloadTheList) {
  WriteCatalogue();
  TVmAdmin& admin = Start();
  admin.SetState(asIdle);
  // n0002 is in the catalogue already and gets a new translation, while n0050 is added. Both count
  // as received, which gives 2 on the page, but the catalogue grows by one, from 4 songs to 5.
  Answer(UpdateRequest(0), UpdateAnswer(UpdateSong("n0002", 4) + UpdateSong("n0050", 5)));
  bool busyDuringRun = false;
  // The message callback is the one point where the test can look at the controller during the
  // run, since HandleLink returns after the frame has ended.
  Fakes.Ui.OnProcessMessages = [&] {
    busyDuringRun = admin.IsBusy() && admin.State() == asUpdating;
  };
  admin.HandleLink("cmd:update=vm.xml");
  EXPECT_TRUE(busyDuringRun);
  EXPECT_EQ(Fakes.Http.Requests, std::vector<std::string>{UpdateRequest(0)});
  ASSERT_FALSE(Pages().empty());
  EXPECT_EQ(Pages().back(),
            "<h2>Update complete</h2>Done: received 2 new or updated translations:<br>2\r\n50\r\n"
            "<p><h3><a href=\"cmd:reload_song\">Back to the program</a></h3>");
  const std::vector<TSeen> codes = Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), TSeen::CatalogueReloaded), codes.end());
  EXPECT_EQ(Song(2)->ChildText("e"), "Translation of n0002");
  EXPECT_NE(Song(50), nullptr);
  EXPECT_EQ(admin.State(), asIdle);

  // The file is read while the controller is still running, so the merged catalogue must have been
  // saved by the run itself and not at the close.
  TVmData saved;
  saved.Open(DataFile("vm.db"));
  EXPECT_EQ(saved.SongCount(), 5);
}

TEST_F(UpdateCommandsTest, StopUpdateEndsTheRunAfterTheBatchInHand) {
  TVmAdmin& admin = Start();
  Answer(UpdateRequest(0), UpdateAnswer(UpdateSong("n0005", 5), "1"));
  // This answer is there for a run that fails to stop: it would go on from record number 5, and
  // the second request would show up in the comparison below.
  Answer(UpdateRequest(5), UpdateAnswer(UpdateSong("n0006", 6), "1"));
  // The link is handled from inside the running HandleLink call, as when a user clicks it while
  // the window's messages are processed. It asks for a stop and does not break off the work: the
  // state passes through asStopRequested, and the batch already received is still merged and
  // counted.
  Fakes.Ui.OnProcessMessages = [&] {
    if (!Pages().empty() && Pages().back().find("Stop update") != std::string::npos)
      admin.HandleLink("cmd:stop_update");
  };
  admin.HandleLink("cmd:update=vm.xml");
  EXPECT_EQ(Fakes.Http.Requests, std::vector<std::string>{UpdateRequest(0)});
  EXPECT_EQ(States(), (std::vector<std::int64_t>{asUpdating, asStopRequested, asIdle}));
  EXPECT_EQ(Pages().back(),
            "<h2>Update complete</h2>Done: received 1 new or updated translations:<br>5\r\n"
            "<p><h3><a href=\"cmd:reload_song\">Back to the program</a></h3>");
  EXPECT_NE(Song(5), nullptr);
}

TEST_F(UpdateCommandsTest, TheProgramDownloadTellsItsProgressAndStopUpdateStopsIt) {
  TLoopbackServer server;
  TScriptedReply version;
  version.Body =
      "<vlm_server><response><ver><win_update>win/vlm_9_0.exe</win_update></ver></response>"
      "</vlm_server>";
  server.Script("/?op=get_ver", version);
  TScriptedReply stalled;
  stalled.Body = std::string(300000, 'p');
  // The reply announces 300000 bytes, sends 7000 and then hangs. The progress thus comes to rest
  // at a known number, and the download cannot finish before the stop is asked for.
  stalled.SentBytes = 7000;
  stalled.Stall = true;
  server.Script("/download/win/vlm_9_0.exe", stalled);
  TCurlHttp curl;
  const THttpGuard installed(curl);
  Options.Platform.Http = &curl;
  // Written before Start(), so that the version check and the download both go to the loopback
  // server.
  WriteDataFile("setup.db", "<VlmSetup><url>" + server.Url("") + "</url></VlmSetup>");
  TVmAdmin& admin = Start();
  // The check has to run first: its answer, win/vlm_9_0.exe, is what the download puts after
  // /download/. The notices are then cleared, so that the states compared below belong to the
  // download alone.
  admin.HandleLink("cmd:update=check_latest");
  Notifications.clear();

  // The controller goes on with the window's messages while the file comes; the stop link is
  // one of them.
  Fakes.Ui.OnProcessMessages = [&] {
    // Waits until the 7000 bytes have been reported, so the last progress notice is predictable.
    // The test of the state keeps the link from being sent again once the stop has been requested.
    if (!Notifications.empty() && Notifications.back().Code == TSeen::Transfer &&
        Notifications.back().Kind == 7000 && admin.State() == asUpdating)
      admin.HandleLink("cmd:stop_update");
  };
  admin.HandleLink("cmd:update=download_latest");

  std::vector<TNotification> transfers;
  for (const TNotification& n : Notifications) {
    if (n.Code == TSeen::Transfer) transfers.push_back(n);
  }
  // Without two entries the index size() - 2 below would wrap round, as the size is unsigned.
  ASSERT_GE(transfers.size(), 2u);
  EXPECT_EQ(transfers[transfers.size() - 2].Kind, 7000);
  EXPECT_EQ(transfers[transfers.size() - 2].Value, 300000);
  // A count of -1 marks the end of the transfer; the notice before it carries the last real
  // progress, 7000 of 300000.
  EXPECT_EQ(transfers.back().Kind, -1);
  EXPECT_EQ(States(), (std::vector<std::int64_t>{asUpdating, asStopRequested, asIdle}));
  EXPECT_EQ(Pages().back(),
            "<font size=+2><h2>Updating: software download</h2>Sorry, there was a problem with "
            "the download, check your internet connection or try later.");
  // A stopped download ends on the same page as a failed one and leaves no program file behind.
  EXPECT_FALSE(FileExists(DataFile("vlm.lib")));
  EXPECT_FALSE(admin.IsBusy());
}

TEST_F(UpdateCommandsTest, ClosingTheWindowEndsTheRunAfterTheBatchInHandAndSavesIt) {
  TVmAdmin& admin = Start();
  Answer(UpdateRequest(0), UpdateAnswer(UpdateSong("n0005", 5), "1"));
  Answer(UpdateRequest(5), UpdateAnswer(UpdateSong("n0006", 6), "1"));
  Fakes.Ui.OnProcessMessages = [&] {
    // After PrepareClose no more pages are announced, so the last page recorded still offers "Stop
    // update". The test of IsClosing keeps later callbacks from closing a second time.
    if (!admin.IsClosing() && !Pages().empty() &&
        Pages().back().find("Stop update") != std::string::npos)
      admin.PrepareClose();
  };
  admin.HandleLink("cmd:update=vm.xml");
  EXPECT_EQ(Fakes.Http.Requests, std::vector<std::string>{UpdateRequest(0)});
  Stop();
  TVmData saved;
  saved.Open(DataFile("vm.db"));
  // The catalogue was empty at the start, so the one song found is the batch that was in hand when
  // the window closed.
  ASSERT_EQ(saved.SongCount(), 1);
  EXPECT_EQ(saved.SongAt(0)->Tag, "n0005");
}

TEST_F(UpdateCommandsTest, ControlAndShiftSendTheVersionCheckToTheTestServerButNotTheTranslations) {
  TVmAdmin& admin = Start();
  const std::string version = "/?op=get_ver";
  // Both keys together choose the test server, and the choice is still set after the run has
  // ended.
  admin.HandleLink("CTRL+SHIFT+cmd:update=check_latest");
  EXPECT_TRUE(admin.Settings().DeveloperServer);
  admin.HandleLink("CTRL+SHIFT+cmd:update=vm.xml");
  // One key alone is not enough: this link clears the choice again, and so its version check, like
  // the one with SHIFT alone, goes to the usual server.
  admin.HandleLink("CTRL+cmd:update=exe");
  EXPECT_FALSE(admin.Settings().DeveloperServer);
  admin.HandleLink("SHIFT+cmd:update=check_latest");
  EXPECT_EQ(
      Fakes.Http.Requests,
      (std::vector<std::string>{std::string(vlm::build::kDevServerUrl) + version, UpdateRequest(0),
                                std::string(vlm::build::kServerUrl) + version,
                                std::string(vlm::build::kServerUrl) + version}));
}

TEST_F(UpdateCommandsTest, TheSettingUrlChoosesTheServerUnlessItIsEmptyOrZero) {
  TVmAdmin& admin = Start();
  // A null Url means that the setting is not touched at all. That case has to come first, because
  // the later ones set the url on the same controller and nothing removes it.
  const struct {
    const char* Url;
    std::string Expected;
  } cases[] = {
      {nullptr, vlm::build::kServerUrl},
      {"", vlm::build::kServerUrl},
      {"0", vlm::build::kServerUrl},
      {"http://mirror.test", "http://mirror.test"},
  };
  for (const auto& c : cases) {
    if (c.Url != nullptr) admin.Settings().ChildByPath("url")->SetText(c.Url);
    EXPECT_EQ(admin.Settings().ServerUrl(), c.Expected) << (c.Url ? c.Url : "none");
    // The developer server wins over the url setting, even over a mirror. The flag is taken back
    // for the next case.
    admin.Settings().DeveloperServer = true;
    EXPECT_EQ(admin.Settings().ServerUrl(), vlm::build::kDevServerUrl);
    admin.Settings().DeveloperServer = false;
  }
}

TEST_F(UpdateCommandsTest, TheVersionCheckKeepsTheAnswerForTheDownload) {
  TVmAdmin& admin = Start();
  // The one updater serves all runs, and its Tag is "x" until a check has brought an answer.
  EXPECT_EQ(admin.Updates().Updater().Tag, "x");
  const std::string base = vlm::build::kServerUrl;
  Answer(base + "/?op=get_ver",
         "<vlm_server><response><ver><win_update>win/vlm_999_0.exe</win_update></ver>"
         "</response></vlm_server>");
  admin.HandleLink("cmd:update=check_latest");
  EXPECT_NE(Pages().back().find("The latest version is 999.0"), std::string::npos)
      << Pages().back();
  admin.HandleLink("cmd:update=download_latest");
  // The kept answer win/vlm_999_0.exe is used twice: the page reads 999.0 out of it, and the
  // download adds it to the base address after /download/.
  EXPECT_EQ(Fakes.Http.Requests.back(), base + "/download/win/vlm_999_0.exe");
  EXPECT_EQ(&admin.Updates().Updater(), &admin.Updates().Updater());
}

TEST_F(UpdateCommandsTest, ADownloadBeforeAnyCheckAsksForTheBareBaseAddress) {
  TVmAdmin& admin = Start();
  admin.HandleLink("cmd:update=download_latest");
  // No check has supplied a file name, so nothing is added to the server's address. No answer is
  // set for that address, and the run ends on the page for a failed download.
  EXPECT_EQ(Fakes.Http.Requests, std::vector<std::string>{vlm::build::kServerUrl});
  EXPECT_EQ(Pages().back(),
            "<font size=+2><h2>Updating: software download</h2>Sorry, there was a problem with the "
            "download, check your internet connection or try later.");
  EXPECT_EQ(admin.State(), asIdle);
}

TEST_F(UpdateCommandsTest, ASystemInstallIsOfferedNoDownloadAndFetchesNone) {
  TVmAdmin& admin = Start();
  admin.Updates().Updater().SystemInstall = true;
  const std::string base = vlm::build::kServerUrl;
  Answer(base + "/?op=get_ver",
         "<vlm_server><response><ver><win_update>win/vlm_999_0.exe</win_update></ver>"
         "</response></vlm_server>");
  admin.HandleLink("cmd:update=check_latest");
  EXPECT_NE(Pages().back().find("The latest version is 999.0<p>This copy was installed by the "
                                "system's package manager"),
            std::string::npos)
      << Pages().back();
  EXPECT_EQ(Pages().back().find("cmd:update=download_latest"), std::string::npos);

  // The link can still arrive although the page did not offer it. The flow then answers with the
  // package manager's text before it sends anything, so the version check remains the sole
  // request.
  admin.HandleLink("cmd:update=download_latest");
  EXPECT_EQ(Fakes.Http.Requests, std::vector<std::string>{base + "/?op=get_ver"});
  EXPECT_TRUE(Pages().back().starts_with(
      "<font size=+2><h2>Updating: software download</h2>This copy was installed by the system's "
      "package manager"))
      << Pages().back();
  EXPECT_FALSE(FileExists(DataFile("vlm.lib")));
  EXPECT_EQ(admin.State(), asIdle);
}

TEST_F(UpdateCommandsTest, UpgradeNowTellsTheWindow) {
  TVmAdmin& admin = Start();
  admin.HandleLink("cmd:upgrade_now");
  // The link does not pass through the frame of the updates: there is no busy notice and no change
  // of state, and the window is left to act on the request.
  EXPECT_EQ(Codes(), std::vector<TSeen>{TSeen::UpgradeRequested});
}

}  // namespace
