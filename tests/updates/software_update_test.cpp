// The version check and the program download against the fake HTTP client: the version rules,
// the pages, and which bodies are kept as "vlm.lib"; the download's worker against a stalled
// server on loopback.
#include "updates/software_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "adapters/curl_http/curl_http.h"
#include "build_settings.h"
#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/file_size_limit.h"
#include "fakes/loopback_http.h"
#include "fakes/program_files.h"
#include "fakes/signing_keys.h"
#include "fakes/temp_folder.h"
#include "fakes/update_answers.h"
#include "nodestore/node_stream.h"
#include "system/install_hand_over.h"
#include "updates/vm_updater.h"
#include "util/files.h"

namespace {

// It has no trailing slash: the fake client's responses are keyed by this text plus an address
// such as "/?op=get_ver", and a download with no file name asks for this text alone.
constexpr const char* kBase = "http://server.test";
const std::string kVersionHeader = "<font size=+2><h2>Updating: software version</h2>";
const std::string kDownloadHeader = "<font size=+2><h2>Updating: software download</h2>";
const std::string kBackLink = "<h3><a href=\"cmd:reload_song\">Back to the player</a></h3>";
// The plain failure page gives no reason and has no back link. A refused file gets a page with
// both, so comparing whole pages tells a failed transfer from a file that arrived and was turned
// down.
const std::string kDownloadFailed =
    kDownloadHeader +
    "Sorry, there was a problem with the download, check your internet connection or try later.";
// The pages are compared whole, so the two spaces after "itself" are part of the expected text.
const std::string kDownloadDone =
    kDownloadHeader +
    "Done! <p>The latest version has been downloaded. <p>The program will update itself  "
    "automatically the next time you start it." +
    kBackLink +
    "<h3><a href=\"cmd:upgrade_now\">Restart the program and update immediately</a>.</h3>";

std::string VersionAnswer(const std::string& fileName) {
  return "<vlm_server>\r\n<response>\r\n<ver>\r\n\t<win_update>" + fileName +
         "</win_update>\r\n</ver>\r\n</response>\r\n</vlm_server>\r\n";
}

// The offer ends with its own link and the note in brackets. Unlike the other two results of a
// check, it has no back link.
std::string OfferPage(const std::string& current, const std::string& latest) {
  return kVersionHeader +
         "There is a new version of this software available:" + "<p>You are running version " +
         current + "<p>The latest version is " + latest +
         "<h3><a href=\"cmd:update=download_latest\">Click here to start the automatic "
         "update</a></h3>(The latest version will be downloaded now and installed automatically "
         "the next time you start the program)";
}

const std::string kPackageManagerUpdates =
    "This copy was installed by the system's package manager: update it there, for example with "
    "<i>sudo apt upgrade</i>.";

// The offer of a system install, which its package manager updates.
std::string PackageManagerPage(const std::string& current, const std::string& latest) {
  return kVersionHeader +
         "There is a new version of this software available:" + "<p>You are running version " +
         current + "<p>The latest version is " + latest + "<p>" + kPackageManagerUpdates +
         kBackLink;
}

std::string AllGoodPage(const std::string& current) {
  return kVersionHeader + "It's all good, you are running the latest version: " + current +
         kBackLink;
}

class SoftwareUpdateTest : public ::testing::Test {
 protected:
  // A second call for the same address replaces the first answer, which lets a loop script a new
  // one for each case.
  void Answer(const std::string& address, const std::string& body, int status = 200) {
    m_platform.Http.Responses[std::string(kBase) + address] = HttpAnswer(status, body);
  }

  std::filesystem::path Downloaded() const { return m_folder / "vlm.lib"; }

  // The check of an answer naming the file of version 9.0.0.1, then the download of a body
  // served for it.
  bool Download(const std::string& body, int status = 200) {
    // The check has to come first: it loads the file name from which the download address is made.
    // It also shows two pages of its own, so tests look at the last pages in m_host and not at
    // fixed positions.
    Answer("/?op=get_ver", VersionAnswer("win/vlm_9_0_0_1.exe"));
    Answer("/download/win/vlm_9_0_0_1.exe", body, status);
    CheckLatestVersion(m_updater, m_platform.Bundle(), kBase, m_host);
    return DownloadLatest(m_updater, m_platform.Bundle(), kBase, m_host);
  }

  // The names of the files in the data folder, sorted.
  std::vector<std::string> FileNames() const {
    // The order of a directory_iterator is unspecified, so the names are sorted before a test
    // compares them with a fixed list.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path KeyFile() {
    // ADD_FAILURE marks the test as failed but goes on, and it can be used here because the fatal
    // assertions of GoogleTest need a function that returns void. The caller still gets the empty
    // path.
    const std::filesystem::path key = BuildSigningKeyFile();
    if (key.empty()) ADD_FAILURE() << "the build was given no private key";
    return key;
  }

  TFakePlatform m_platform;
  TTempFolder m_folder;
  // Members are built in the order of their declaration, and this one is given the folder's path
  // and the fake clock, so it has to stay below both.
  TVmUpdater m_updater{m_folder.Path(), m_platform.Clock};
  TRecordingUpdateHost m_host;
};

TEST_F(SoftwareUpdateTest, LatestVersionIsTheDigitsAfterTheFirstSlash) {
  const struct {
    std::string FileName;
    std::string Version;
  } cases[] = {
      {"win/vlm_3_1_30.exe", "3.1.30"},
      {"win/velmora_player_3_1_29_364.exe", "3.1.29.364"},
      {"a/b/vlm_2_0.exe", "2.0"},
      {"win/setup.exe", ""},
      {"vlm_3_1_30.exe", ""},
      {"/vlm_3_1_30.exe", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // One updater takes the answers in turn, so "win/setup.exe" after "a/b/vlm_2_0.exe" also shows
    // that the earlier "2.0" is not kept.
    m_updater.LoadAnswer(VersionAnswer(c.FileName), false);
    EXPECT_EQ(m_updater.LatestVersion(), c.Version) << c.FileName;
  }
}

TEST_F(SoftwareUpdateTest, TheVersionPageOffersOnlyANewerVersion) {
  const struct {
    std::string Current;
    std::string FileName;
    bool Newer;
  } cases[] = {
      {"3.1.29.364", "win/vlm_3_1_30.exe", true},
      {"3.1.29.364", "win/vlm_3_1_29_364.exe", false},
      {"3.1.29.364", "win/vlm_3_1_29.exe", false},
      {"N/A", "win/vlm_1_0.exe", true},
      {"3.1.30", "win/vlm_3_1_29_364.exe", false},
      {"3.1.29.364", "vlm_3_1_30.exe", false},
      {"3.1.29.364", "", false},
  };
  for (const auto& c : cases) {
    // A fresh platform and host for each case keep the lists of requests and pages down to this
    // one check. The updater is shared, and only its running version is set anew.
    TFakePlatform platform;
    platform.Http.Responses[std::string(kBase) + "/?op=get_ver"] =
        HttpAnswer(200, VersionAnswer(c.FileName));
    TRecordingUpdateHost host;
    m_updater.CurrentVersion = c.Current;
    CheckLatestVersion(m_updater, platform.Bundle(), kBase, host);
    EXPECT_EQ(platform.Http.Requests,
              std::vector<std::string>{std::string(kBase) + "/?op=get_ver"});
    // This is an ASSERT because the next lines index both pages, which would read past the end of
    // a shorter list.
    ASSERT_EQ(host.Pages.size(), 2u);
    EXPECT_EQ(host.Pages[0], kVersionHeader + "Checking if there's a new version...");
    EXPECT_EQ(host.Pages[1],
              c.Newer ? OfferPage(c.Current, m_updater.LatestVersion()) : AllGoodPage(c.Current))
        << c.Current << " " << c.FileName;
  }
}

TEST_F(SoftwareUpdateTest, ASystemInstallIsSentToItsPackageManagerForANewerVersion) {
  // The kind of install changes the page only when there is a newer version. With the running
  // version on offer, both kinds get the same page.
  const struct {
    bool SystemInstall;
    std::string FileName;
    std::string Page;
  } cases[] = {
      {true, "win/vlm_3_1_30.exe", PackageManagerPage("3.1.29.364", "3.1.30")},
      {true, "win/vlm_3_1_29_364.exe", AllGoodPage("3.1.29.364")},
      {false, "win/vlm_3_1_30.exe", OfferPage("3.1.29.364", "3.1.30")},
      {false, "win/vlm_3_1_29_364.exe", AllGoodPage("3.1.29.364")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FileName + (c.SystemInstall ? " system install" : " user install"));
    Answer("/?op=get_ver", VersionAnswer(c.FileName));
    m_updater.CurrentVersion = "3.1.29.364";
    m_updater.SystemInstall = c.SystemInstall;
    // The host is shared by the cases, so its pages are cleared to make the count of two speak of
    // this check alone.
    m_host.Pages.clear();
    CheckLatestVersion(m_updater, m_platform.Bundle(), kBase, m_host);
    ASSERT_EQ(m_host.Pages.size(), 2u);
    EXPECT_EQ(m_host.Pages[1], c.Page);
  }
}

TEST_F(SoftwareUpdateTest, ASystemInstallDownloadsNothing) {
  Answer("/?op=get_ver", VersionAnswer("win/vlm_9_0_0_1.exe"));
  // The body on offer would pass every check of a user install, so only the SystemInstall flag can
  // be what stops the download.
  Answer("/download/win/vlm_9_0_0_1.exe", SignedProgramBytes(150000, KeyFile()));
  m_updater.SystemInstall = true;
  CheckLatestVersion(m_updater, m_platform.Bundle(), kBase, m_host);
  // The check has made its own request and shown its own pages. Both lists are emptied so that
  // what follows describes the download only.
  m_platform.Http.Requests.clear();
  m_host.Pages.clear();

  EXPECT_FALSE(DownloadLatest(m_updater, m_platform.Bundle(), kBase, m_host));

  EXPECT_TRUE(m_platform.Http.Requests.empty());
  EXPECT_EQ(m_host.Pages,
            std::vector<std::string>{kDownloadHeader + kPackageManagerUpdates + kBackLink});
  EXPECT_TRUE(m_host.Transfers.empty());
  EXPECT_TRUE(FileNames().empty());
}

TEST_F(SoftwareUpdateTest, TheRunningVersionIsTheProgramsOwn) {
  // A build without a version of its own runs as "N/A", which the version check treats as older
  // than any version used in the cases above.
  EXPECT_EQ(m_updater.CurrentVersion, std::string(vlm::build::kVersion).empty()
                                          ? std::string("N/A")
                                          : std::string(vlm::build::kVersion));
}

TEST_F(SoftwareUpdateTest, TheInstallIsTheRunningProgramFiles) {
  // The expected value comes from the same rule applied to the test's own program file, so the
  // test holds wherever that program lies.
  EXPECT_EQ(m_updater.SystemInstall, IsSystemInstall(ProgramFileName()));
}

TEST_F(SoftwareUpdateTest, AFailedCheckShowsTheErrorAndLeavesLastErrorTxt) {
  // The status is 200, so the check fails on the content of the answer and not on the transfer.
  Answer("/?op=get_ver", "<html>maintenance</html>");
  CheckLatestVersion(m_updater, m_platform.Bundle(), kBase, m_host);
  // The first comparison takes the error text from the updater itself, so it only proves how the
  // page is put together. The next one pins the words with which the text starts.
  EXPECT_EQ(m_host.Pages.back(), kVersionHeader + m_updater.ChildText("error") + kBackLink);
  EXPECT_TRUE(m_host.Pages.back().starts_with(kVersionHeader +
                                              "There was a problem checking the latest version."));
  EXPECT_TRUE(ReadBytes(m_folder / "LastError.txt").ends_with("<html>maintenance</html>"));
}

TEST_F(SoftwareUpdateTest, KeepsABodyOf100000SignedBytes) {
  const std::string body = SignedProgramBytes(kMinProgramFileSize, KeyFile());
  // This pins the limit itself: if kMinProgramFileSize changes, the test stops here instead of
  // following the new value.
  ASSERT_EQ(body.size(), 100000u);
  EXPECT_TRUE(Download(body));
  EXPECT_EQ(m_host.Pages.back(), kDownloadDone);
  EXPECT_EQ(m_host.Pages[m_host.Pages.size() - 2], kDownloadHeader + "Downloading...");
  EXPECT_EQ(ReadBytes(Downloaded()), body);
  EXPECT_EQ(m_platform.Http.Requests.back(), std::string(kBase) + "/download/win/vlm_9_0_0_1.exe");
}

TEST_F(SoftwareUpdateTest, ANewerVerifiedDownloadReplacesAnEarlierOne) {
  const std::string earlier = SignedProgramBytes(150000, KeyFile(), "9.0");
  WriteBytes(Downloaded(), earlier);
  const std::string body = SignedProgramBytes(150000, KeyFile());
  EXPECT_TRUE(Download(body));
  EXPECT_EQ(ReadBytes(Downloaded()), body);
  EXPECT_EQ(FileNames(), std::vector<std::string>{"vlm.lib"});
}

TEST_F(SoftwareUpdateTest, RefusesBodiesThatAreTooSmallOrFailTheCheckAndSaysWhy) {
  // The key is made in the data folder, which is why "other.pem" is in the list of files at the
  // end.
  const std::filesystem::path otherKey = m_folder / "other.pem";
  MakeSigningKey(otherKey);
  const std::string signedBody = SignedProgramBytes(150000, KeyFile());
  const auto refused = [](const std::string& reason) {
    return kDownloadHeader + "Sorry, there was a problem with the download: " + reason + "." +
           kBackLink;
  };
  // A verified earlier download stays whatever this one brings.
  const struct {
    std::string Name;
    std::string Body;
    int Status;
    std::string Page;
  } cases[] = {
      {"99999 signed bytes", SignedProgramBytes(99999, KeyFile()), 200, kDownloadFailed},
      {"unsigned", ProgramBytes(150000), 200, refused("the file is not signed")},
      {"signed by another key", SignedProgramBytes(150000, otherKey), 200,
       refused("the file is not signed by the publisher, or it was changed after signing")},
      {"a byte appended", signedBody + "x", 200, refused("the file is not signed")},
      {"cut short", signedBody.substr(0, 149999), 200, refused("the file is not signed")},
      {"signed for another program",
       SignedProgramBytes(150000, KeyFile(), kNewerProgramVersion, "example.velmora.Tool"), 200,
       refused("the file is signed for another program (example.velmora.Tool)")},
      {"an older version", SignedProgramBytes(150000, KeyFile(), "0.9"), 200,
       refused("the file holds version 0.9, which is not newer than the running version " +
               m_updater.CurrentVersion)},
      {"another version than its name", SignedProgramBytes(150000, KeyFile(), "9.0.0.2"), 200,
       refused("the file holds version 9.0.0.2, but its name gives version 9.0.0.1")},
      {"status 404", signedBody, 404, kDownloadFailed},
      {"status 203", signedBody, 203, kDownloadFailed},
      {"empty", "", 200, kDownloadFailed},
  };
  const std::string earlier = SignedProgramBytes(150000, KeyFile(), "9.0");
  // The earlier file is written once, before the loop. A case that damaged it would therefore show
  // up at once and in each case after it.
  WriteBytes(Downloaded(), earlier);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    m_host.Pages.clear();
    EXPECT_FALSE(Download(c.Body, c.Status));
    EXPECT_EQ(m_host.Pages.back(), c.Page);
    EXPECT_EQ(ReadBytes(Downloaded()), earlier);
  }
  // Nothing was left beside it either.
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"other.pem", "vlm.lib"}));
}

TEST_F(SoftwareUpdateTest, AFileThatCannotBeWrittenIsRefusedAndKeepsTheEarlierOne) {
  WriteBytes(Downloaded(), "earlier");
  const std::string body = SignedProgramBytes(150000, KeyFile());
  bool stored = true;
  {
    // The body is 150000 bytes, so writing it runs into the limit of 100000. The limit ends with
    // the block, before the results are looked at.
    const TFileSizeLimit limit(100000);
    stored = Download(body);
  }
  EXPECT_FALSE(stored);
  EXPECT_EQ(m_host.Pages.back(),
            kDownloadHeader +
                "Sorry, there was a problem with the download: the file could not be "
                "written into the folder " +
                m_folder.Path().string() + "." + kBackLink);
  EXPECT_EQ(ReadBytes(Downloaded()), "earlier");
  EXPECT_EQ(FileNames(), std::vector<std::string>{"vlm.lib"});
}

TEST_F(SoftwareUpdateTest, ADownloadBeforeAnyCheckAsksForTheBareBaseAddress) {
  EXPECT_EQ(m_updater.DownloadAddress(), "");
  // With no file name the address to ask for is the base and nothing more, so the answer is stored
  // under that. Its body is large enough and well signed, which leaves the missing version as the
  // only reason to refuse it.
  Answer("", SignedProgramBytes(150000, KeyFile()));
  // Without a file name there is no version for the file to agree with.
  EXPECT_FALSE(DownloadLatest(m_updater, m_platform.Bundle(), kBase, m_host));
  EXPECT_EQ(m_platform.Http.Requests, std::vector<std::string>{kBase});
  EXPECT_EQ(m_host.Pages.back(),
            kDownloadHeader +
                "Sorry, there was a problem with the download: the file holds version " +
                kNewerProgramVersion + ", but its name gives no version." + kBackLink);
  // With no answer stored at all, the same call ends in the plain failure page instead of a
  // refusal.
  m_platform.Http.Responses.clear();
  EXPECT_FALSE(DownloadLatest(m_updater, m_platform.Bundle(), kBase, m_host));
  EXPECT_EQ(m_host.Pages.back(), kDownloadFailed);
  EXPECT_FALSE(FileExists(Downloaded()));
}

TEST_F(SoftwareUpdateTest, TheTransferRunsOnAWorkerWhileMessagesAreHandledUntilItIsStopped) {
  // The start of the file and then nothing, with the client's stall time far off: only the stop
  // ends this download.
  TLoopbackServer server;
  TScriptedReply version;
  version.Body = VersionAnswer("win/vlm_9_0.exe");
  server.Script("/?op=get_ver", version);
  TScriptedReply stalled;
  stalled.Body = std::string(200000, 'p');
  // The server announces 200000 bytes but sends only 5000 and then holds the connection open.
  stalled.SentBytes = 5000;
  stalled.Stall = true;
  server.Script("/download/win/vlm_9_0.exe", stalled);
  TCurlHttp curl;
  CheckLatestVersion(m_updater, m_platform.WithHttp(curl), server.Url(""), m_host);
  // Without a loaded file name the download would ask for another address and never reach the
  // stalled answer, so the test ends here if the check failed.
  ASSERT_FALSE(m_updater.HasError());

  int handledMeanwhile = 0;
  m_platform.Ui.OnProcessMessages = [&] {
    // Messages can be handled before the first progress report, so the empty list is tested before
    // back() is used. Calls count only once all 5000 bytes have been reported.
    if (m_host.Transfers.empty() || m_host.Transfers.back().Received < 5000) return;
    EXPECT_EQ(m_host.Pages.back(), kDownloadHeader + "Downloading...");
    // Clearing Keep on the third counted call is the user's stop. That the calls come at all while
    // the transfer stands still shows that it does not block the thread that handles messages.
    if (++handledMeanwhile == 3) m_host.Keep = false;
  };
  EXPECT_FALSE(DownloadLatest(m_updater, m_platform.WithHttp(curl), server.Url(""), m_host));
  // At least three, not exactly three: messages may be handled again between the stop and the end
  // of the transfer.
  EXPECT_GE(handledMeanwhile, 3);
  EXPECT_EQ(m_host.Transfers.back().Received, 5000);
  EXPECT_EQ(m_host.Transfers.back().Total, 200000);
  // The host is told once that the transfer ended, for a stopped transfer as for a finished one.
  EXPECT_EQ(m_host.TransferEnds, 1);
  EXPECT_EQ(m_host.Pages.back(), kDownloadFailed);
  EXPECT_TRUE(FileNames().empty());
}

TEST_F(SoftwareUpdateTest, ATransferThatEndsAtOnceIsToldEndedOnce) {
  EXPECT_TRUE(Download(SignedProgramBytes(150000, KeyFile())));
  EXPECT_EQ(m_host.TransferEnds, 1);
  EXPECT_EQ(m_host.Pages.back(), kDownloadDone);
}

}  // namespace
