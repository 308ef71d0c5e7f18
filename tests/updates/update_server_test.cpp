// The update flows and their vlmdb commands against the reference server run as a program, over
// the libcurl HTTP client.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "adapters/curl_http/curl_http.h"
#include "build_settings.h"
#include "catalogue/vm_data.h"
#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/program_files.h"
#include "fakes/run_program.h"
#include "fakes/server_process.h"
#include "fakes/signing_keys.h"
#include "fakes/temp_folder.h"
#include "fakes/update_answers.h"
#include "updates/software_update.h"
#include "updates/translation_update.h"
#include "updates/vm_updater.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

const std::filesystem::path kSample = VLM_SAMPLE_DIR;
const std::string kBackLink = "<h3><a href=\"cmd:reload_song\">Back to the program</a></h3>";
const std::string kAllCurrent =
    "<h2>Update complete</h2>Done: you already have all the latest data" + kBackLink;

// The fakes, with the real HTTP client in place of the fake one.
class UpdateServerTest : public ::testing::Test {
 protected:
  // The catalogue file in the test's folder; written from node text when given.
  TVmData& Catalogue(const std::filesystem::path& text = {}) {
    // With a path, the node text is converted into the catalogue file first. Without one, the file
    // is opened as it stands, which gives an empty catalogue if none was written, or shows what
    // the last run saved.
    if (!text.empty()) {
      TVmData source;
      EXPECT_TRUE(source.Open(text).Ok());
      source.SaveAs(CatalogueFile(), false);
    }
    // This destroys the catalogue of the previous call. A reference from an earlier call must not
    // be used after it, so tests copy the values they still need.
    m_catalogue = std::make_unique<TVmData>();
    EXPECT_TRUE(m_catalogue->Open(CatalogueFile()).Ok());
    return *m_catalogue;
  }

  std::filesystem::path CatalogueFile() const { return m_folder / "vm.db"; }

  TFakePlatform m_platform;
  TCurlHttp m_http;
  // It is made from the two members above it and uses the real client, so it has to be declared
  // after both.
  const TPlatform m_services = m_platform.WithHttp(m_http);
  TTempFolder m_folder;
  std::unique_ptr<TVmData> m_catalogue;
  TRecordingUpdateHost m_host;
};

TEST_F(UpdateServerTest, TheSampleCollectionGetsTheNewerSongsOfTheSampleServer) {
  // Port 0 lets the system choose a free port, so test programs can run side by side. Url() gives
  // the address that came of it.
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0"});
  TVmData& catalogue = Catalogue(kSample / "vm.txt");
  // The count is copied now because the second call of Catalogue replaces the object it comes
  // from.
  const int before = catalogue.SongCount();
  EXPECT_EQ(TTranslationUpdate(catalogue, server.Url(), m_host, m_services).UpdateTranslations(),
            "<h2>Update complete</h2>Done: received 4 new or updated translations:<br>"
            "2\r\n7\r\n108\r\n250\r\n<p>" +
                kBackLink);
  EXPECT_EQ(catalogue.MaxRecordNumber(), 64);

  // Opening the file again shows that the songs were saved and not only merged in memory.
  TVmData& saved = Catalogue();
  EXPECT_EQ(saved.SongCount(), before + 2);  // songs 108 and 250 are new
  EXPECT_EQ(saved.MaxRecordNumber(), 64);
  // This run starts from the saved record number 64, the highest the server has, so nothing is
  // left to send.
  EXPECT_EQ(TTranslationUpdate(saved, server.Url(), m_host, m_services).UpdateTranslations(),
            kAllCurrent);
}

TEST_F(UpdateServerTest, BatchAfterBatchAnEmptyCatalogueGetsEverySongInRecordNumberOrder) {
  std::string songs;
  for (int i = 1; i <= 23; ++i) {
    // The eighth and ninth share a record number, which a batch never splits.
    const int recordNumber = i == 9 ? 8 : i;
    // The tags run downwards while the record numbers rise: song 1 is n0029 and song 23 is n0007.
    // The order in the catalogue can then only come from the record numbers.
    songs += UpdateSong("n" + IntToTextPadded(30 - i, 4), recordNumber,
                        "2025-02-" + IntToTextPadded(i, 2));
  }
  WriteBytes(m_folder / "server.txt", "<vm><songs>" + songs + "</songs></vm>");
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--catalogue",
                                          (m_folder / "server.txt").string(), "--batch", "4"});
  TVmData& catalogue = Catalogue();
  TTranslationUpdate update(catalogue, server.Url(), m_host, m_services);
  // With an interval of 0 every batch that brings songs is saved, so the number of saves is the
  // number of batches.
  update.SaveInterval = 0;
  const std::string page = update.UpdateTranslations();
  EXPECT_EQ(update.Received(), 23);
  EXPECT_EQ(update.Errors(), 0) << page;
  // The second batch takes songs 5 to 8 and also the ninth, which shares record number 8. The
  // others end at songs 4, 13, 17, 21 and 23.
  EXPECT_EQ(update.Saves(), 6);  // 4 + 5 (the two of record number 8) + 4 + 4 + 4 + 2
  // A progress page after every batch but the last.
  int progressPages = 0;
  for (const std::string& shown : m_host.Pages)
    progressPages += shown.find("Stop update") != std::string::npos ? 1 : 0;
  EXPECT_EQ(progressPages, 5);
  // The page before the last is the progress page of the fifth batch. That batch ends with song
  // 21, whose date is 2025-02-21.
  EXPECT_NE(m_host.Pages[m_host.Pages.size() - 2].find("(Until 2025-02-21)"), std::string::npos);

  TVmData& saved = Catalogue();
  ASSERT_EQ(saved.SongCount(), 23);
  // The first and the last song show the order of arrival, from n0029 down to n0007.
  EXPECT_EQ(saved.SongAt(0)->Tag, "n0029");
  EXPECT_EQ(saved.SongAt(22)->Tag, "n0007");
  EXPECT_EQ(saved.NewestRecordDate(), "2025-02-23");
}

TEST_F(UpdateServerTest, VlmdbUpdatePrintsTheFinalPage) {
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0"});
  // The call is made for the file it writes. The program runs as a process of its own and gets the
  // songs through that file.
  Catalogue(kSample / "vm.txt");
  const std::string db = CatalogueFile().string();

  const TProgramRun first = RunProgram(VLMDB_PATH, {"update", db, "--server", server.Url()});
  EXPECT_EQ(first.Status, 0) << first.Err;
  EXPECT_EQ(first.Out,
            "<h2>Update complete</h2>Done: received 4 new or updated translations:<br>"
            "2\r\n7\r\n108\r\n250\r\n<p>" +
                kBackLink + "\n");
  // This opens the file that the other process has written. The second run below then finds
  // nothing newer.
  EXPECT_EQ(Catalogue().MaxRecordNumber(), 64);

  const TProgramRun second = RunProgram(VLMDB_PATH, {"update", db, "--server", server.Url()});
  EXPECT_EQ(second.Status, 0) << second.Err;
  EXPECT_EQ(second.Out, kAllCurrent + "\n");
}

TEST_F(UpdateServerTest, VlmdbUpdateWithoutAServerShowsTheErrorAndChangesNothing) {
  std::string address;
  {
    TServerProcess server(VLM_SERVER_PATH, {"--port", "0"});
    // The address is taken from a server that ends with this block. It is well formed, but nothing
    // answers there any more.
    address = server.Url();
  }
  Catalogue(kSample / "vm.txt");
  const std::string before = ReadBytes(CatalogueFile());
  const TProgramRun run =
      RunProgram(VLMDB_PATH, {"update", CatalogueFile().string(), "--server", address});
  // A failed update ends with status 1 and prints its page to the standard output. A missing
  // option ends with status 2 and names the option on the error output.
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Out.find("Error: There was a problem getting the latest versions."),
            std::string::npos)
      << run.Out;
  // The failed run must leave the catalogue file the same to the byte.
  EXPECT_EQ(ReadBytes(CatalogueFile()), before);

  const TProgramRun usage = RunProgram(VLMDB_PATH, {"update", CatalogueFile().string()});
  EXPECT_EQ(usage.Status, 2);
  EXPECT_NE(usage.Err.find("--server"), std::string::npos) << usage.Err;
}

// The program file offered by a server, named with the version 9.0.0.1.
class SoftwareServerTest : public UpdateServerTest {
 protected:
  std::filesystem::path Program(const std::string& bytes) {
    // The version on offer comes from this file name, whatever the bytes are. A second call in the
    // same test writes over the first program.
    const std::filesystem::path program = m_folder / "velmora_player_9_0_0_1.bin";
    WriteBytes(program, bytes);
    return program;
  }

  std::filesystem::path KeyFile() {
    const std::filesystem::path key = BuildSigningKeyFile();
    if (key.empty()) ADD_FAILURE() << "the build was given no private key";
    return key;
  }

  // The downloads go into a folder below the test's own, apart from the program file that the
  // server hands out. The updater is built from this path, so the order of the two members
  // matters.
  const std::filesystem::path m_data = m_folder / "data/";
  TVmUpdater m_updater{m_data, m_platform.Clock};
};

TEST_F(SoftwareServerTest, ChecksAndDownloadsASignedNewerVersion) {
  const std::string bytes = SignedProgramBytes(300000, KeyFile());
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--program", Program(bytes).string()});
  m_updater.CurrentVersion = "9.0.0";
  CheckLatestVersion(m_updater, m_services, server.Url(), m_host);
  EXPECT_EQ(m_updater.LatestVersion(), "9.0.0.1");
  EXPECT_NE(m_host.Pages.back().find("<p>You are running version 9.0.0<p>The latest version is "
                                     "9.0.0.1"),
            std::string::npos)
      << m_host.Pages.back();

  EXPECT_TRUE(DownloadLatest(m_updater, m_services, server.Url(), m_host));
  // The stored file equals the program given to the server, so neither the server nor the real
  // client changed a byte on the way.
  EXPECT_EQ(ReadBytes(m_data / "vlm.lib"), bytes);
  EXPECT_NE(m_host.Pages.back().find("cmd:upgrade_now"), std::string::npos);
}

TEST_F(SoftwareServerTest, AnUnsignedDownloadIsDeleted) {
  const std::filesystem::path otherKey = m_folder / "other.pem";
  MakeSigningKey(otherKey);
  // One body has no signature and the other a signature by a key that is not the publisher's. Both
  // are large enough and are sent in full, so they are refused for the signature. Each gets a
  // server of its own.
  for (const std::string& bytes : {ProgramBytes(300000), SignedProgramBytes(300000, otherKey)}) {
    TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--program", Program(bytes).string()});
    CheckLatestVersion(m_updater, m_services, server.Url(), m_host);
    EXPECT_FALSE(DownloadLatest(m_updater, m_services, server.Url(), m_host));
    // There was no earlier download here, so after a refusal no file may be in its place.
    EXPECT_FALSE(FileExists(m_data / "vlm.lib"));
    EXPECT_NE(m_host.Pages.back().find("Sorry, there was a problem with the download"),
              std::string::npos);
  }
}

TEST_F(SoftwareServerTest, VlmdbCheckVersionPrintsThePage) {
  // The bytes are unsigned, which makes no difference here: the check goes by the name of the file
  // and downloads nothing.
  TServerProcess server(VLM_SERVER_PATH,
                        {"--port", "0", "--program", Program(ProgramBytes(200000)).string()});
  const TProgramRun older =
      RunProgram(VLMDB_PATH, {"check-version", "--server", server.Url(), "--version", "9.0.0"});
  EXPECT_EQ(older.Status, 0) << older.Err;
  EXPECT_TRUE(
      older.Out.starts_with("<font size=+2><h2>Updating: software version</h2>There is a "
                            "new version of this software available:<p>You are running "
                            "version 9.0.0<p>The latest version is 9.0.0.1<h3>"))
      << older.Out;

  // The same check for a program the system's package manager installed.
  const TProgramRun system =
      RunProgram(VLMDB_PATH, {"check-version", "--server", server.Url(), "--version", "9.0.0",
                              "--program", "/usr/bin/velmora-player"});
  EXPECT_EQ(system.Status, 0) << system.Err;
  EXPECT_EQ(system.Out,
            "<font size=+2><h2>Updating: software version</h2>There is a new version of this "
            "software available:<p>You are running version 9.0.0<p>The latest version is "
            "9.0.0.1<p>This copy was installed by the system's package manager: update it there, "
            "for example with <i>sudo apt upgrade</i>.<h3><a href=\"cmd:reload_song\">Back to "
            "the player</a></h3>\n");

  // The version on offer is the running one, and an equal version is not newer.
  const TProgramRun same =
      RunProgram(VLMDB_PATH, {"check-version", "--server", server.Url(), "--version", "9.0.0.1"});
  EXPECT_EQ(same.Status, 0) << same.Err;
  EXPECT_EQ(same.Out,
            "<font size=+2><h2>Updating: software version</h2>It's all good, you are running the "
            "latest version: 9.0.0.1<h3><a href=\"cmd:reload_song\">Back to the player</a></h3>\n");
}

TEST_F(SoftwareServerTest, VlmdbCheckVersionComparesTheRunningVersion) {
  // Without a program file the server offers the running build's own version.
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0"});
  // Without "--version" vlmdb compares with the version it was built with, which the server offers
  // too, so the two are equal.
  const TProgramRun run = RunProgram(VLMDB_PATH, {"check-version", "--server", server.Url()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Out.find("It's all good, you are running the latest version: " +
                         std::string(vlm::build::kVersion)),
            std::string::npos)
      << run.Out;
}

TEST_F(SoftwareServerTest, VlmdbCheckVersionWithoutAServerLeavesLastErrorTxt) {
  std::string address;
  {
    TServerProcess server(VLM_SERVER_PATH, {"--port", "0"});
    address = server.Url();
  }
  const TProgramRun run =
      RunProgram(VLMDB_PATH, {"check-version", "--server", address, "--data", m_data.string()});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Out.find("There was a problem checking the latest version."), std::string::npos)
      << run.Out;
  // No server answered, so the file ends right after the heading for the answer, with nothing
  // below it.
  EXPECT_TRUE(ReadBytes(m_data / "LastError.txt").ends_with(" API response:\r\n"));
}

}  // namespace
