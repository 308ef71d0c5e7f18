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

// The file on disk behind the address that the first test fetches, there written with %20 for the
// space. Its size and bytes are the expected result.
const std::filesystem::path kRecording =
    std::filesystem::path(VLM_SAMPLE_DIR) / "audio" / "0001-0100" / "Forest Paths.mp3";

class VlmdbFetchTest : public ::testing::Test {
 protected:
  TTempFolder m_folder;
};

TEST_F(VlmdbFetchTest, FetchesARecordingAndWritesIt) {
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0"});
  // The test does not create the folder "out", so the fetch has to do it before writing.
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
  // The address begins with "/" and names no server, so the request can only succeed if the value
  // of --server is put before it.
  const TProgramRun run = RunProgram(VLMDB_PATH, {"fetch", "/?op=get_ver", "--server", server.Url(),
                                                  "--out", (m_folder / "answer.txt").string()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(ReadBytes(m_folder / "answer.txt").starts_with("<vlm_server>"));
}

TEST_F(VlmdbFetchTest, ReportsFailuresWithStatusFlagAndReason) {
  TLoopbackServer server;
  // Sends 5 of 15 bytes and then neither goes on nor closes, so only the client's own time limit
  // can end the fetch.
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

  // The size limit is inclusive: 5000 bytes pass with --max-size 5000 and fail with 4999, and then
  // status and size are 0 although the server did answer. Status 202 counts as a failure, yet its
  // status and its 5 bytes are reported.
  const struct {
    std::string Path;
    std::vector<std::string> Options;
    std::string Out;
    std::string Reason;  // empty: any reason at all
  } cases[] = {
      {"/missing", {}, "status 404\nfailed 1\nsize 0\n", "the server answered with status 404"},
      {"/stall", {"--timeout", "300"}, "status 0\nfailed 1\nsize 0\n", ""},
      {"/large",
       {"--max-size", "4999"},
       "status 0\nfailed 1\nsize 0\n",
       "the answer is larger than 4999 bytes"},
      {"/large", {"--max-size", "5000"}, "status 200\nfailed 0\nsize 5000\n", ""},
      {"/accepted", {}, "status 202\nfailed 1\nsize 5\n", "the server answered with status 202"},
  };
  // A failed fetch leaves the file named by --out as it was and says why on standard error.
  const std::filesystem::path out = m_folder / "kept.bin";
  for (const auto& c : cases) {
    // Written anew in each round, because the successful case replaces the content.
    WriteBytes(out, "earlier bytes");
    std::vector<std::string> arguments{"fetch", server.Url(c.Path), "--out", out.string()};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    const TProgramRun run = RunProgram(VLMDB_PATH, arguments);
    EXPECT_EQ(run.Out, c.Out) << c.Path;
    // Taken from the expected output, so the table need not repeat the exit status and the fate of
    // the file for each case.
    const bool failed = c.Out.find("failed 1") != std::string::npos;
    EXPECT_EQ(run.Status, failed ? 1 : 0) << c.Path;
    // The only case that succeeds is /large with a limit of 5000, so its body is the one new
    // content to expect.
    EXPECT_EQ(ReadBytes(out), failed ? "earlier bytes" : std::string(5000, 'x')) << c.Path;
    if (!failed) {
      EXPECT_EQ(run.Err, "") << c.Path;
      continue;
    }
    const std::string prefix = "vlmdb: the fetch of " + server.Url(c.Path) + " failed: ";
    EXPECT_TRUE(run.Err.starts_with(prefix)) << run.Err;
    EXPECT_TRUE(run.Err.ends_with("\n")) << run.Err;
    // The 1 stands for the closing line break; anything longer holds at least one character of a
    // reason. This is all that is asked of the stalled fetch, whose reason is left open.
    EXPECT_GT(run.Err.size(), prefix.size() + 1) << run.Err;  // a reason follows
    if (!c.Reason.empty()) {
      EXPECT_EQ(run.Err, prefix + c.Reason + "\n");
    }
  }
}

TEST_F(VlmdbFetchTest, ReportsWhyAClosedPortCannotBeReached) {
  // A port of loopback that nothing listens on: the one of a server that has ended.
  std::string url;
  {
    // The inner block destroys the server before the fetch starts. Only its address, with the port
    // that was in use, outlives it.
    TLoopbackServer ended;
    url = ended.Url("/gone");
  }
  const TProgramRun run = RunProgram(VLMDB_PATH, {"fetch", url});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "status 0\nfailed 1\nsize 0\n");
  const std::string prefix = "vlmdb: the fetch of " + url + " failed: ";
  EXPECT_TRUE(run.Err.starts_with(prefix)) << run.Err;
  // The search starts behind the prefix, so the word must come from the reason itself. The rest of
  // the wording is left open.
  EXPECT_NE(run.Err.find("connect", prefix.size()), std::string::npos) << run.Err;
}

// Bad options must be found before any request is made: the status is 2 and not the 1 of a failed
// fetch, and standard output lacks even the "status" line.
TEST_F(VlmdbFetchTest, RejectsBadOptionsAsUsageErrors) {
  const struct {
    std::vector<std::string> Arguments;
    std::string Message;
  } cases[] = {
      {{"fetch", "http://127.0.0.1:1/", "--timeout", "soon"},
       "vlmdb: the value of --timeout must be a whole number of at least 1\n"},
      {{"fetch", "http://127.0.0.1:1/", "--max-size", "0"},
       "vlmdb: the value of --max-size must be a whole number of at least 1\n"},
      {{"fetch", "http://127.0.0.1:1/", "--out"}, "vlmdb: --out needs a value\n"},
      {{"fetch", "http://127.0.0.1:1/", "--colour", "red"}, "vlmdb: unknown option --colour\n"},
      {{"fetch"}, "\nusage: vlmdb fetch URL"},
  };
  for (const auto& c : cases) {
    const TProgramRun run = RunProgram(VLMDB_PATH, c.Arguments);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    // The message is looked for inside the error text, which may hold more. The line break before
    // "usage:" in the last case means that the usage starts a line of its own after other text.
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  }
}

}  // namespace
