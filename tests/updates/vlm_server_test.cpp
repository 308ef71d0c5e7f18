// The reference server run as a program: its answers to the protocol's requests, the files it
// serves, and the paths it refuses.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_settings.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "fakes/fake_platform.h"
#include "fakes/file_bytes.h"
#include "fakes/loopback_http.h"
#include "fakes/run_program.h"
#include "fakes/server_process.h"
#include "fakes/temp_folder.h"
#include "updates/vm_updater.h"

namespace {

// A song of the server catalogue with its record number and one or two recordings.
std::string SongText(const std::string& tag, int recordNumber, int recordings = 1) {
  // SongText("n0002", 2, 2) gives an element n0002 with the record number 2 and two recordings,
  // /audio/n0002_1.mp3 and /audio/n0002_2.mp3. The numbering starts at 1.
  std::string text =
      "<" + tag + "><r>Lyrics of " + tag + "</r><rn>" + std::to_string(recordNumber) + "</rn><mm>";
  for (int i = 1; i <= recordings; ++i)
    text += "<mf><u>/audio/" + tag + "_" + std::to_string(i) + ".mp3</u><g>P</g></mf>";
  return text + "</mm></" + tag + ">";
}

// The songs of an update answer, by tag, and its "more".
struct TBatch {
  std::vector<std::string> Tags;
  std::string More;
  // Keeps the parsed answer alive with the batch, so a test can look deeper than the tags. It also
  // makes a batch movable but not copyable.
  std::unique_ptr<TXMLNode> Node;
};

// Asks for the songs above a record number and takes the answer apart. The checks are EXPECT and
// not ASSERT because a fatal assertion of GoogleTest needs a function that returns void.
TBatch Batch(const TServerProcess& server, int recordNumber) {
  const TRawAnswer answer = RawGet(server.Url(), "/?op=update&rn=" + std::to_string(recordNumber));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_TRUE(answer.Body.starts_with("<vlm_server>")) << answer.Body;
  TBatch batch;
  batch.Node = std::make_unique<TXMLNode>();
  EXPECT_EQ(batch.Node->LoadFromText(answer.Body).Message, "");
  TXMLNode* songs = batch.Node->ChildByPath("response > songs");
  // The tags keep the order of the answer, so a comparison with Tags checks the order of the songs
  // as well.
  for (int i = 0; i < songs->Count(); ++i) batch.Tags.push_back(songs->Child(i)->Tag);
  batch.More = batch.Node->ChildText("response > more");
  return batch;
}

// GoogleTest builds a new fixture for each test, so no test finds files that another one wrote.
class VlmServerTest : public ::testing::Test {
 protected:
  TFakePlatform m_platform;
  TTempFolder m_folder;
};

TEST_F(VlmServerTest, AnswersTheVersionCheckWithTheProgramFileItOffers) {
  const std::filesystem::path program = m_folder / "velmora_player_9_0_0_1.bin";
  WriteBytes(program, std::string(150000, 'p'));
  // Port 0 lets the system pick a free port, so tests can run side by side. The real address is
  // known only from server.Url().
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--program", program.string()});
  ASSERT_TRUE(server.Url().starts_with("http://127.0.0.1:")) << server.Url();

  const TRawAnswer answer = RawGet(server.Url(), "/?op=get_ver");
  EXPECT_EQ(answer.Status, 200);
  // The answer is read by the updater class itself and not by a text comparison, so the test fails
  // if the server's form and the one the updater accepts drift apart.
  TVmUpdater updater(m_folder.Path(), SystemClock());
  updater.LoadAnswer(answer.Body, false);
  EXPECT_FALSE(updater.HasError()) << answer.Body;
  EXPECT_EQ(updater.LatestFileName(), "program/velmora_player_9_0_0_1.bin");

  // The name from the answer goes into the address unchanged. It carries "program/" although the
  // file lies directly in the test folder, so the server has to lead that name back to the file
  // given with --program.
  const TRawAnswer download = RawGet(server.Url(), "/download/" + updater.LatestFileName());
  EXPECT_EQ(download.Status, 200);
  EXPECT_EQ(download.Body, ReadBytes(program));
}

TEST_F(VlmServerTest, WithoutAProgramFileNamesTheRunningVersionAndServesNoFile) {
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0"});
  TVmUpdater updater(m_folder.Path(), SystemClock());
  updater.LoadAnswer(RawGet(server.Url(), "/?op=get_ver").Body, false);
  std::string version = vlm::build::kVersion;
  // The file name carries the version with underscores: a version 1.2.3 would be looked for as
  // velmora_player_1_2_3.bin.
  std::replace(version.begin(), version.end(), '.', '_');
  EXPECT_EQ(updater.LatestFileName(), "program/velmora_player_" + version + ".bin");
  EXPECT_EQ(RawGet(server.Url(), "/download/" + updater.LatestFileName()).Status, 404);
}

TEST_F(VlmServerTest, AnswersBatchesOfNewerSongsWithoutSplittingARecordNumber) {
  // The songs stand out of order on purpose, with the record numbers 3, 1, 2, 2, 5 and 0. The
  // answers must come sorted by number, and n0006 with 0 is never newer than what a client asks
  // from.
  WriteBytes(m_folder / "vm.txt", "<vm><songs>" + SongText("n0005", 3) + SongText("n0001", 1) +
                                      SongText("n0002", 2, 2) + SongText("n0003", 2) +
                                      SongText("n0004", 5) + SongText("n0006", 0) +
                                      "</songs></vm>");
  TServerProcess server(VLM_SERVER_PATH,
                        {"--port", "0", "--folder", m_folder.Path().string(), "--catalogue",
                         (m_folder / "vm.txt").string(), "--batch", "2"});

  // Sorted, the numbers above 0 are 1, 2, 2, 3, 5. A batch of 2 would end after n0002, but n0003
  // shares its number 2 and must come along: the next request asks for numbers above 2 and would
  // miss it for good.
  const TBatch first = Batch(server, 0);
  EXPECT_EQ(first.Tags, (std::vector<std::string>{"n0001", "n0002", "n0003"}));
  EXPECT_EQ(first.More, "1");
  // n0002 is the song written with two recordings, so finding the second one shows that the answer
  // carries the whole song and not just its first address.
  TXMLNode* recordings = first.Node->FindChild("response > songs > n0002 > mm");
  ASSERT_NE(recordings, nullptr);
  ASSERT_EQ(recordings->Count(), 2);
  EXPECT_EQ(recordings->Child(1)->ChildText("u"), "/audio/n0002_2.mp3");

  // Continues from 2, the highest number of the first batch. The numbers 3 and 5 are left, which
  // fills the batch exactly, and "more" must still be 0.
  const TBatch second = Batch(server, 2);
  EXPECT_EQ(second.Tags, (std::vector<std::string>{"n0005", "n0004"}));
  EXPECT_EQ(second.More, "0");

  const TBatch last = Batch(server, 5);
  EXPECT_TRUE(last.Tags.empty());
  EXPECT_EQ(last.More, "0");
}

TEST_F(VlmServerTest, TheSampleServerCatalogueHoldsNewerSongsThanTheSampleCollection) {
  TVmData sample;
  EXPECT_TRUE(sample.Open(std::filesystem::path(VLM_SAMPLE_DIR) / "vm.txt").Ok());
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0"});
  // Starts from the highest number of the sample collection, as a program holding that collection
  // would. With the default batch size everything newer must fit into one answer.
  const TBatch batch = Batch(server, sample.MaxRecordNumber());
  EXPECT_GE(batch.Tags.size(), 2u);
  EXPECT_EQ(batch.More, "0");
}

// Every recording of the sample collection and of the server catalogue is served at its
// address: the relative ones below the server, the full ones once their server is this one.
TEST_F(VlmServerTest, ServesTheSampleRecordingsAtTheirAddresses) {
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0"});
  // Counts the recordings that were asked for. Without the check at the end, two empty catalogues
  // would pass the test with no request made.
  int served = 0;
  for (const char* file : {"vm.txt", "server/vm.txt"}) {
    TVmData catalogue;
    EXPECT_TRUE(catalogue.Open(std::filesystem::path(VLM_SAMPLE_DIR) / file).Ok());
    for (int s = 0; s < catalogue.SongCount(); ++s) {
      TXMLNode* recordings = catalogue.SongAt(s)->Recordings();
      for (int r = 0; r < recordings->Count(); ++r) {
        // The cast relies on the children of a song's recordings being TVmMedia nodes; Child() is
        // not asked to prove it.
        std::string url = static_cast<TVmMedia*>(recordings->Child(r))->Url();
        // A full address is cut down to what follows the built-in server address, and that rest is
        // asked of the local server. A relative address goes out as it is.
        if (url.starts_with(vlm::build::kServerUrl))
          url = url.substr(std::string(vlm::build::kServerUrl).size());
        const TRawAnswer answer = RawGet(server.Url(), url);
        EXPECT_EQ(answer.Status, 200) << url;
        // The size tells a recording from a short error text sent with status 200.
        EXPECT_GT(answer.Body.size(), 1000u) << url;
        EXPECT_TRUE(answer.Head.find("Content-Type: audio/mpeg") != std::string::npos) << url;
        ++served;
      }
    }
  }
  EXPECT_GE(served, 20);
}

TEST_F(VlmServerTest, ServesTheRestOfAFileOnlyWhileItsTagHolds) {
  std::string bytes(5000, '\0');
  // The pattern repeats only every 256 bytes, as 7 shares no factor with 256. A rest sent from a
  // slightly wrong offset therefore differs from the expected bytes, which a file of equal bytes
  // would not show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteBytes(m_folder / "one.mp3", bytes);
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--folder", m_folder.Path().string()});
  httplib::Client client(server.Url());
  const httplib::Result whole = client.Get("/one.mp3");
  // Fatal, because the result is dereferenced on the next line and holds nothing when the request
  // failed.
  ASSERT_TRUE(whole);
  const std::string tag = whole->get_header_value("ETag");
  EXPECT_FALSE(tag.empty());
  // With the right tag, "bytes=1200-" brings the last 3800 of 5000 bytes with status 206. With
  // another tag the whole file comes with 200, so a client never joins parts of two different
  // files. The last byte has the offset 4999, so a range from 5000 holds nothing and gives 416.
  const struct {
    const char* What;
    httplib::Headers Ask;
    int Status;
    std::string Body;
  } cases[] = {
      {"the rest", {{"Range", "bytes=1200-"}, {"If-Range", tag}}, 206, bytes.substr(1200)},
      {"a range without a condition", {{"Range", "bytes=4000-"}}, 206, bytes.substr(4000)},
      {"another file's tag", {{"Range", "bytes=1200-"}, {"If-Range", "\"other\""}}, 200, bytes},
      {"past the end", {{"Range", "bytes=5000-"}, {"If-Range", tag}}, 416, ""},
  };
  for (const auto& c : cases) {
    const httplib::Result answer = client.Get("/one.mp3", c.Ask);
    ASSERT_TRUE(answer) << c.What;
    EXPECT_EQ(answer->status, c.Status) << c.What;
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of raw bytes.
    EXPECT_TRUE(answer->body == c.Body) << c.What;
  }
}

// The server has to remember between requests which file it has broken off: the first answer ends
// after 2000 of 4000 bytes, and the second request for the same file gets all of them.
TEST_F(VlmServerTest, AFlakyServerBreaksOffEachFileOnceHalfWay) {
  const std::string bytes(4000, 'x');
  WriteBytes(m_folder / "one.mp3", bytes);
  TServerProcess server(VLM_SERVER_PATH,
                        {"--port", "0", "--folder", m_folder.Path().string(), "--flaky"});
  const TRawAnswer first = RawGet(server.Url(), "/one.mp3");
  EXPECT_EQ(first.Body.size(), 2000u);
  EXPECT_EQ(RawGet(server.Url(), "/one.mp3").Body, bytes);
}

TEST_F(VlmServerTest, RefusesEveryPathThatLeavesItsFolder) {
  const std::filesystem::path served = m_folder / "served";
  // The folder "sub" has to exist, or the path sub/../../secret.txt would fail on the file system
  // by itself and prove nothing about the server.
  std::filesystem::create_directories(served / "sub");
  WriteBytes(served / "inside.txt", "inside");
  WriteBytes(m_folder / "secret.txt", "secret");
  // The link's own name lies inside the served folder and only its target lies outside, so looking
  // at the text of the path is not enough to refuse it.
  std::filesystem::create_symlink(m_folder / "secret.txt", served / "link.txt");
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--folder", served.string()});

  // Both ways to a file must work first. Otherwise a server that finds nothing at all would pass
  // the refusals below.
  EXPECT_EQ(RawGet(server.Url(), "/download/inside.txt").Body, "inside");
  EXPECT_EQ(RawGet(server.Url(), "/inside.txt").Body, "inside");

  const std::string secret = (m_folder / "secret.txt").string();
  // The targets climb with plain, percent-encoded and backslash forms, name the file by its
  // absolute path, go through the link, or name no file. "%252e" decodes once to the harmless text
  // "%2e" and would climb only if decoded twice. A decoded "%00" would end the name at inside.txt
  // for a C function.
  const std::string targets[] = {
      "/download/../secret.txt",
      "/download/sub/../../secret.txt",
      "/download/%2e%2e/secret.txt",
      "/download/%2E%2E%2Fsecret.txt",
      "/download/..%2fsecret.txt",
      "/download/%252e%252e/secret.txt",
      "/download/..\\secret.txt",
      "/download/%2e%2e%5csecret.txt",
      "/download/" + secret,
      "/download//" + secret,
      "/download/%2F" + secret.substr(1),
      "/download/link.txt",
      "/../secret.txt",
      "/%2e%2e/secret.txt",
      "/" + secret,
      "/link.txt",
      "/download/./inside.txt/../../secret.txt",
      "/download/inside.txt%00.mp3",
      "/download/",
      "/download",
  };
  for (const std::string& target : targets) {
    const TRawAnswer answer = RawGet(server.Url(), target);
    EXPECT_EQ(answer.Status, 404) << target;
    // The file's content is the word "secret", which is also part of its name, so the answer may
    // not repeat the requested path either.
    EXPECT_EQ(answer.Body.find("secret"), std::string::npos) << target;
  }
}

TEST_F(VlmServerTest, EndsNormallyOnSigterm) {
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0"});
  ASSERT_FALSE(server.Url().empty());
  // Status 0 needs the server to handle the signal and return from main; by default SIGTERM would
  // kill the process.
  EXPECT_EQ(server.Stop(), 0);
}

TEST_F(VlmServerTest, RejectsBadArguments) {
  // The cases are a port that is no number, one above 65535, a batch that could never hold a song,
  // an option without its value and an unknown option.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--port", "x"},
                                                    {"--port", "70000"},
                                                    {"--batch", "0"},
                                                    {"--rate"},
                                                    {"--colour", "red"}}) {
    const TProgramRun run = RunProgram(VLM_SERVER_PATH, arguments);
    EXPECT_EQ(run.Status, 2) << arguments[0];
    EXPECT_NE(run.Err.find("usage: vlm-server"), std::string::npos);
  }
  // The arguments are well formed here but the folder was never created. That gives status 1,
  // apart from the 2 of a usage error.
  const TProgramRun missing =
      RunProgram(VLM_SERVER_PATH, {"--port", "0", "--folder", (m_folder / "none").string()});
  EXPECT_EQ(missing.Status, 1);
}

}  // namespace
