// vlmdb fetch run as a program against the reference server and a misbehaving one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fakes/file_bytes.h"
#include "fakes/loopback_http.h"
#include "fakes/run_program.h"
#include "fakes/server_process.h"
#include "fakes/temp_folder.h"

namespace {

const std::filesystem::path kRecording =
    std::filesystem::path(VLM_SAMPLE_DIR) / "audio" / "0001-0100" / "Forest Paths.mp3";

class VlmdbFetchTest : public ::testing::Test {
 protected:
  TTempFolder m_folder;
};

TEST_F(VlmdbFetchTest, FetchesARecordingAndWritesIt) {
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0"});
  const std::filesystem::path out = m_folder / "out" / "song.mp3";
  const TProgramRun run = RunProgram(
      VLMDB_PATH,
      {"fetch", server.Url() + "/audio/0001-0100/Forest%20Paths.mp3", "--out", out.string()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "status 200\nfailed 0\nsize " +
                         std::to_string(std::filesystem::file_size(kRecording)) + "\n");
  EXPECT_EQ(ReadBytes(out), ReadBytes(kRecording));
}

TEST_F(VlmdbFetchTest, PutsTheServerBeforeARelativeAddress) {
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0"});
  const TProgramRun run = RunProgram(VLMDB_PATH, {"fetch", "/?op=get_ver", "--server", server.Url(),
                                                  "--out", (m_folder / "answer.txt").string()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(ReadBytes(m_folder / "answer.txt").starts_with("<vlm_server>"));
}

TEST_F(VlmdbFetchTest, ReportsFailuresWithStatusAndFlag) {
  TLoopbackServer server;
  TScriptedReply stall;
  stall.Body = "never all of it";
  stall.SentBytes = 5;
  stall.Stall = true;
  server.Script("/stall", stall);
  TScriptedReply large;
  large.Body = std::string(5000, 'x');
  server.Script("/large", large);
  TScriptedReply accepted;
  accepted.Status = 202;
  accepted.Body = "later";
  server.Script("/accepted", accepted);

  const struct {
    std::string Path;
    std::vector<std::string> Options;
    std::string Out;
  } cases[] = {
      {"/missing", {}, "status 404\nfailed 1\nsize 0\n"},
      {"/stall", {"--timeout", "300"}, "status 0\nfailed 1\nsize 0\n"},
      {"/large", {"--max-size", "4999"}, "status 0\nfailed 1\nsize 0\n"},
      {"/large", {"--max-size", "5000"}, "status 200\nfailed 0\nsize 5000\n"},
      {"/accepted", {}, "status 202\nfailed 1\nsize 5\n"},
  };
  // A failed fetch leaves the file named by --out as it was.
  const std::filesystem::path out = m_folder / "kept.bin";
  for (const auto& c : cases) {
    WriteBytes(out, "earlier bytes");
    std::vector<std::string> arguments{"fetch", server.Url(c.Path), "--out", out.string()};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    const TProgramRun run = RunProgram(VLMDB_PATH, arguments);
    EXPECT_EQ(run.Out, c.Out) << c.Path;
    const bool failed = c.Out.find("failed 1") != std::string::npos;
    EXPECT_EQ(run.Status, failed ? 1 : 0) << c.Path;
    EXPECT_EQ(ReadBytes(out), failed ? "earlier bytes" : std::string(5000, 'x')) << c.Path;
  }
}

TEST_F(VlmdbFetchTest, RejectsBadOptions) {
  const struct {
    std::vector<std::string> Arguments;
    std::string Message;
  } cases[] = {
      {{"fetch", "http://127.0.0.1:1/", "--timeout", "soon"}, "--timeout"},
      {{"fetch", "http://127.0.0.1:1/", "--max-size", "0"}, "--max-size"},
      {{"fetch", "http://127.0.0.1:1/", "--out"}, "--out"},
      {{"fetch", "http://127.0.0.1:1/", "--colour", "red"}, "--colour"},
      {{"fetch"}, "vlmdb fetch URL"},
  };
  for (const auto& c : cases) {
    const TProgramRun run = RunProgram(VLMDB_PATH, c.Arguments);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  }
}

}  // namespace
