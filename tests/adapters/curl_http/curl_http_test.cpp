// The HTTP client over libcurl against real servers on loopback: sound answers, every kind of
// failure, a long steady transfer against a stalled one, the body caps, progress and stopping a
// transfer from another thread.
#include "adapters/curl_http/curl_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fakes/file_bytes.h"
#include "fakes/loopback_http.h"
#include "fakes/run_program.h"
#include "fakes/server_process.h"
#include "fakes/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// Sets only the status and the body; a test that needs a false length, pauses or a stall changes
// those fields on the returned reply before it scripts it.
TScriptedReply Reply(int status, const std::string& body) {
  TScriptedReply reply;
  reply.Status = status;
  reply.Body = body;
  return reply;
}

// A client that gives up a transfer stalled (under 1 KiB a second) for the stall time.
TCurlHttp Client(std::chrono::seconds stall = 10s, std::size_t maxBytes = 1 << 24) {
  // Fields not set here, such as the connect timeout, keep their defaults. The cap of 1 << 24 is
  // 16 MiB, above each body the tests fetch with it, so a cap failure shows up only where a test
  // passes a smaller one.
  TCurlHttpOptions options;
  options.LowSpeedBytes = 1024;
  options.LowSpeedTime = stall;
  options.MaxBodyBytes = maxBytes;
  return TCurlHttp(options);
}

// Keeps what a streamed answer sends.
class TMemorySinkForTest : public IHttpBodySink {
 public:
  bool Begin(const THttpAnswerHead& head) override {
    Head = head;
    return true;
  }
  bool Write(const char* data, std::size_t size) override {
    // Appended by size and not as a C string, so zero bytes are kept and the pieces join in the
    // order they arrive.
    Body.append(data, size);
    return true;
  }
  THttpAnswerHead Head;
  std::string Body;
};

// A failed transfer has one shape whatever its cause: status 0, no part of the body, and a reason
// in Error. These are expectations and not assertions, so a loop over several addresses goes on
// after one of them fails; the second argument names the case in the message.
void ExpectNoAnswer(const THttpResponse& response, const std::string& what) {
  EXPECT_EQ(response.Status, 0) << what;
  EXPECT_EQ(response.Body, "") << what;
  EXPECT_FALSE(response.Error.empty()) << what;
}

TEST(CurlHttpTest, DefaultsComeFromTheBuild) {
  const TCurlHttp http;
  EXPECT_EQ(http.Options().ConnectTimeout, std::chrono::milliseconds(30000));
  EXPECT_EQ(http.Options().LowSpeedBytes, 1024);
  EXPECT_EQ(http.Options().LowSpeedTime, std::chrono::seconds(30));
  // The cap is 1 GiB, 1073741824 bytes.
  EXPECT_EQ(http.Options().MaxBodyBytes, std::size_t{1} << 30);
}

TEST(CurlHttpTest, GetsTheBodyAndNamesTheProgram) {
  TLoopbackServer server;
  // The length is given because a literal alone would end at the zero byte: five letters, 0, 0xff,
  // CR and LF make 9. The body must come back byte for byte, without any treatment as text.
  server.Script("/answer?op=get_ver", Reply(200, std::string("bytes\0\xff\r\n", 9)));
  TCurlHttp http = Client();
  const THttpResponse response = http.Get(server.Url("/answer?op=get_ver"));
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, std::string("bytes\0\xff\r\n", 9));
  EXPECT_FALSE(response.TlsFailed);
  EXPECT_FALSE(response.Cancelled);
  EXPECT_EQ(response.Error, "");
  const std::vector<std::string> heads = server.RequestHeads();
  // An assertion, because the lines below index the first head.
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(heads[0].starts_with("GET /answer?op=get_ver HTTP/1.1\r\n")) << heads[0];
  // The line breaks on both sides make the match cover the whole header line, so a longer agent
  // text around the expected one would not pass.
  EXPECT_NE(heads[0].find("\r\nUser-Agent: " + CurlHttpUserAgent() + "\r\n"), std::string::npos)
      << heads[0];
  EXPECT_EQ(CurlHttpUserAgent(), std::string("VelmoraPlayer/") + vlm::build::kVersion);
}

// An error status is still an answer: the page's text is delivered and it does not count as a
// failed transfer. In the same way an empty body with status 200 differs from a failure by its
// status and its empty Error.
TEST(CurlHttpTest, GivesErrorStatusesAsTheyCame) {
  TLoopbackServer server;
  server.Script("/gone", Reply(404, "no such file"));
  server.Script("/broken", Reply(500, "server error"));
  server.Script("/empty", Reply(200, ""));
  TCurlHttp http = Client();

  const THttpResponse missing = http.Get(server.Url("/gone"));
  EXPECT_EQ(missing.Status, 404);
  EXPECT_EQ(missing.Body, "no such file");
  EXPECT_EQ(http.Get(server.Url("/broken")).Status, 500);
  const THttpResponse empty = http.Get(server.Url("/empty"));
  EXPECT_EQ(empty.Status, 200);
  EXPECT_EQ(empty.Body, "");
  EXPECT_EQ(empty.Error, "");
}

TEST(CurlHttpTest, DoesNotFollowRedirects) {
  TLoopbackServer server;
  TScriptedReply moved = Reply(302, "moved");
  // The target is on the same server and would answer 200, so a client that followed the redirect
  // would show it twice: in the status and as a second request head.
  moved.Headers = {"Location: " + server.Url("/target")};
  server.Script("/moved", moved);
  server.Script("/target", Reply(200, "target"));
  TCurlHttp http = Client();
  const THttpResponse response = http.Get(server.Url("/moved"));
  EXPECT_EQ(response.Status, 302);
  EXPECT_EQ(response.Body, "moved");
  EXPECT_EQ(server.RequestHeads().size(), 1u);
}

TEST(CurlHttpTest, ABodyThatEndsWithTheConnectionIsWhole) {
  TLoopbackServer server;
  TScriptedReply unannounced = Reply(200, std::string(70000, 'u'));
  // With no length announced, the closed connection is the only mark of the body's end, so the
  // client must take that close for success. The next test is the counterpart, where a length is
  // known and not reached.
  unannounced.ContentLength = TScriptedReply::kNoLength;
  server.Script("/unannounced", unannounced);
  TCurlHttp http = Client();
  const THttpResponse response = http.Get(server.Url("/unannounced"));
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body.size(), 70000u);
}

TEST(CurlHttpTest, ABodyThatBreaksOffIsAFailureAndNothingIsKept) {
  TLoopbackServer server;
  TScriptedReply brokenOff = Reply(200, std::string(100000, 'b'));
  // Only 40000 of 100000 bytes arrive. Status 200 has already come in by then, yet the response
  // must fall back to status 0 and drop the part received, so that a caller cannot take a fragment
  // for the file.
  brokenOff.SentBytes = 40000;
  server.Script("/broken-off", brokenOff);
  TCurlHttp http = Client();
  ExpectNoAnswer(http.Get(server.Url("/broken-off")), "broken off");
}

TEST(CurlHttpTest, ASteadyTransferLastsAsLongAsItTakes) {
  // About 40 KiB a second for about three seconds: three times the stall time, and more than
  // any limit on the whole transfer as short as that would allow.
  TLoopbackServer server;
  TScriptedReply steady = Reply(200, std::string(120000, 's'));
  // 120000 bytes in steps of 4000 are 30 steps, and with 100 ms between them about 3 s. The rate
  // stays far above the 1024 bytes a second under which a transfer counts as stalled.
  steady.StepBytes = 4000;
  steady.StepPause = 100ms;
  server.Script("/steady", steady);
  TCurlHttp http = Client(1s);
  std::vector<std::int64_t> steps;
  const THttpResponse response =
      http.GetWithProgress(server.Url("/steady"), [&](std::int64_t received, std::int64_t) {
        // Progress may be reported again with an unchanged count, so only changes are noted. The
        // 30 pieces leave room for some of them to be merged before the limit of 10 below is
        // missed.
        if (steps.empty() || steps.back() != received) steps.push_back(received);
        return true;
      });
  EXPECT_EQ(response.Status, 200) << response.Error;
  EXPECT_EQ(response.Body, std::string(120000, 's'));
  EXPECT_GE(steps.size(), 10u);
}

TEST(CurlHttpTest, AStalledServerIsGivenUpAfterTheStallTime) {
  TLoopbackServer server;
  TScriptedReply stalledHead = Reply(200, "");
  // 100 bytes are announced and none is sent: the head arrives, then nothing more.
  stalledHead.ContentLength = 100;
  stalledHead.Stall = true;
  server.Script("/stalled-head", stalledHead);
  TScriptedReply stalledBody = Reply(200, std::string(1000, 's'));
  stalledBody.SentBytes = 500;
  stalledBody.Stall = true;
  server.Script("/stalled-body", stalledBody);
  // A slow start that then stops: the average over the stall time falls under the limit.
  TScriptedReply slowThenStalled = Reply(200, std::string(100000, 't'));
  // Two pieces of 1500 bytes, 200 ms apart, then silence. The 3000 bytes lie above 1024 for a
  // single second, so this transfer is given up later than the two that hardly start.
  slowThenStalled.SentBytes = 3000;
  slowThenStalled.StepBytes = 1500;
  slowThenStalled.StepPause = 200ms;
  slowThenStalled.Stall = true;
  server.Script("/slow-then-stalled", slowThenStalled);
  TCurlHttp http = Client(1s);
  for (const char* path : {"/stalled-head", "/stalled-body", "/slow-then-stalled"}) {
    const THttpResponse response = http.Get(server.Url(path));
    ExpectNoAnswer(response, path);
    // The words come from libcurl's own message for its low-speed limit. They tell this failure
    // from a connect timeout or a broken connection, which would pass ExpectNoAnswer just as well.
    EXPECT_NE(response.Error.find("too slow"), std::string::npos) << response.Error;
  }
}

// The cap is inclusive: 1000 bytes pass and 1001 fail. It has to hold both when the announced
// length already gives the excess away and when only counting the received bytes can show it.
TEST(CurlHttpTest, ABodyOverTheCapIsAFailureAnnouncedOrNot) {
  TLoopbackServer server;
  server.Script("/at-cap", Reply(200, std::string(1000, 'c')));
  server.Script("/announced", Reply(200, std::string(1001, 'a')));
  TScriptedReply unannounced = Reply(200, std::string(300000, 'n'));
  unannounced.ContentLength = TScriptedReply::kNoLength;
  server.Script("/unannounced", unannounced);
  TScriptedReply understated = Reply(200, std::string(300000, 'l'));
  understated.ContentLength = 10;
  server.Script("/understated", understated);
  // The cap counts for error pages too: the 404 is lost and the response has status 0 like any
  // other failure.
  server.Script("/error-page", Reply(404, std::string(5000, 'e')));
  TCurlHttp http = Client(10s, 1000);

  EXPECT_EQ(http.Get(server.Url("/at-cap")).Body.size(), 1000u);
  for (const char* path : {"/announced", "/unannounced", "/error-page"}) {
    const THttpResponse response = http.Get(server.Url(path));
    ExpectNoAnswer(response, path);
    EXPECT_EQ(response.Error, "the answer is larger than 1000 bytes") << path;
  }
  // A server that sends more than it announced gets no more than it announced.
  const THttpResponse understatedResponse = http.Get(server.Url("/understated"));
  // At most, not exactly, 10 bytes: a client that treats the surplus as a failure and returns an
  // empty body passes as well.
  EXPECT_LE(understatedResponse.Body.size(), 10u);
}

// The smaller of two caps decides: the one passed to GetText and the one in the client's options.
// The error names the cap that was applied, which is how the last check tells them apart.
TEST(CurlHttpTest, ATextAnswerHasACapOfItsOwnBelowTheDownloadsCap) {
  TLoopbackServer server;
  server.Script("/at-cap", Reply(200, std::string(1000, 'c')));
  server.Script("/announced", Reply(200, std::string(1001, 'a')));
  TScriptedReply unannounced = Reply(200, std::string(300000, 'n'));
  unannounced.ContentLength = TScriptedReply::kNoLength;
  server.Script("/unannounced", unannounced);
  TCurlHttp http = Client(10s, 100000);

  EXPECT_EQ(http.GetText(server.Url("/at-cap"), 1000).Body.size(), 1000u);
  // The address that GetText refuses below is delivered here, so its cap belongs to the single
  // call and leaves other requests of the same client alone.
  EXPECT_EQ(http.Get(server.Url("/announced")).Body.size(), 1001u);
  for (const char* path : {"/announced", "/unannounced"}) {
    const THttpResponse response = http.GetText(server.Url(path), 1000);
    ExpectNoAnswer(response, path);
    EXPECT_EQ(response.Error, "the answer is larger than 1000 bytes") << path;
  }
  // A text cap above the client's own gives way to it.
  EXPECT_EQ(http.GetText(server.Url("/unannounced"), 1 << 20).Error,
            "the answer is larger than 100000 bytes");
}

TEST(CurlHttpTest, OtherProtocolsAndClosedPortsGiveNoAnswer) {
  int closedPort = 0;
  {
    TLoopbackServer gone;
    closedPort = std::stoi(gone.Url("").substr(std::string("http://127.0.0.1:").size()));
  }
  TCurlHttp http = Client();
  // The file address names a file that usually exists on Linux, so a client that accepted the
  // scheme would return its text instead of failing.
  for (const std::string& url :
       {std::string("file:///etc/hostname"), std::string("ftp://127.0.0.1/x"),
        "http://127.0.0.1:" + std::to_string(closedPort) + "/x", std::string("not an address")})
    ExpectNoAnswer(http.Get(url), url);
}

TEST(CurlHttpTest, HttpsIsSpokenAndAPlainServerFailsTheHandshake) {
  TLoopbackServer server;
  server.Script("/x", Reply(200, "plain"));
  TCurlHttp http = Client();
  // Same host and port with only the scheme changed: the connection itself succeeds, and the
  // failure comes from a server that answers the TLS handshake with something else.
  const std::string url = "https://" + server.Url("/x").substr(std::string("http://").size());
  ExpectNoAnswer(http.Get(url), url);
}

TEST(CurlHttpTest, ReportsProgressUpToTheWholeBody) {
  TLoopbackServer server;
  server.Script("/large", Reply(200, std::string(3 << 20, 'L')));
  TCurlHttp http = Client();
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  const THttpResponse response =
      http.GetWithProgress(server.Url("/large"), [&](std::int64_t received, std::int64_t total) {
        reports.emplace_back(received, total);
        return true;
      });
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body.size(), std::size_t{3} << 20);
  ASSERT_FALSE(reports.empty());
  // The last report must show received equal to total, 3 << 20 = 3145728 bytes, so a progress
  // display reaches its end.
  EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{3} << 20, std::int64_t{3} << 20));
  // Equal neighbours are allowed, since a count may be reported twice; it must never go back.
  for (std::size_t i = 1; i < reports.size(); ++i)
    EXPECT_GE(reports[i].first, reports[i - 1].first);
}

TEST(CurlHttpTest, AWatcherThatSaysStopEndsTheTransfer) {
  TLoopbackServer server;
  server.Script("/large", Reply(200, std::string(8 << 20, 'L')));
  TCurlHttp http = Client();
  // The watcher agrees as long as nothing has been received and refuses at the first bytes, so the
  // stop falls inside the body and not before the answer. Cancelled then separates this wish from
  // a real failure, which otherwise looks the same.
  const THttpResponse response = http.GetWithProgress(
      server.Url("/large"), [](std::int64_t received, std::int64_t) { return received == 0; });
  ExpectNoAnswer(response, "stopped");
  EXPECT_TRUE(response.Cancelled);
}

// A client that joins addresses without a URL parser: the interface's own join.
class TPlainJoinHttp : public IHttp {
 public:
  // Needed only to make the class concrete; the test calls nothing but JoinAddress.
  THttpResponse Get(const std::string&) override { return {}; }
};

TEST(CurlHttpTest, JoinsARelativeAddressBelowTheServerAndNeverElsewhere) {
  // Expected empty: refused with a reason.
  const struct {
    std::string Base;
    std::string Address;
    std::string Curl;
    // The two results differ in one case: for "/a/../../b.mp3" libcurl resolves the dot segments
    // to "/b.mp3", while the plain join leaves the text as it is.
    std::string Plain;
  } cases[] = {
      {"http://127.0.0.1:18430", "/ok/at.mp3", "http://127.0.0.1:18430/ok/at.mp3",
       "http://127.0.0.1:18430/ok/at.mp3"},
      {"http://h.test:8080", "/?op=get_ver", "http://h.test:8080/?op=get_ver",
       "http://h.test:8080/?op=get_ver"},
      {"http://h.test/api", "/download/v_3_1.exe", "http://h.test/api/download/v_3_1.exe",
       "http://h.test/api/download/v_3_1.exe"},
      {"https://h.test/api/", "/a:b/c.mp3", "https://h.test/api//a:b/c.mp3",
       "https://h.test/api//a:b/c.mp3"},
      {"http://h.test", "/a/../../b.mp3", "http://h.test/b.mp3", "http://h.test/a/../../b.mp3"},
      {"http://h.test:8080", "", "http://h.test:8080", "http://h.test:8080"},
      {"http://h.test", "http://other.test/a.mp3", "http://other.test/a.mp3",
       "http://other.test/a.mp3"},
      {"http://h.test", "https://other.test:444/a.mp3", "https://other.test:444/a.mp3",
       "https://other.test:444/a.mp3"},
      {"http://127.0.0.1:18430", "@127.0.0.1:18431/ok/at.mp3", "", ""},
      {"http://127.0.0.1:18430", "//127.0.0.1:18431/ok/at.mp3", "", ""},
      {"http://h.test", "ok/at.mp3", "", ""},
      {"http://h.test", "HTTP://other.test/a.mp3", "", ""},
      {"http://h.test", "httpx://other.test/a.mp3", "", ""},
      {"http://h.test", "http://other test/a.mp3", "", ""},
      {"http://h.test", "/a b.mp3", "", ""},
      {"http://h.test", "/a.mp3\r\nX-Injected: yes", "", ""},
      {"http://h.test", "/a\\..\\b.mp3", "", ""},
      {"ftp://h.test", "/a.mp3", "", ""},
      {"h.test", "/a.mp3", "", ""},
      {"http://", "/a.mp3", "", ""},
  };
  TCurlHttp curl;
  TPlainJoinHttp plain;
  for (const auto& c : cases) {
    const auto check = [&](const IHttp& http, const std::string& expected, const char* which) {
      const TJoinedAddress joined = http.JoinAddress(c.Base, c.Address);
      EXPECT_EQ(joined.Address, expected) << which << ": " << c.Base << " + " << c.Address;
      // Exactly one of address and error is filled: a refusal carries a reason, and a joined
      // address carries none.
      EXPECT_EQ(joined.Error.empty(), !expected.empty())
          << which << ": " << c.Base << " + " << c.Address;
    };
    check(curl, c.Curl, "libcurl");
    check(plain, c.Plain, "plain");
  }
}

TEST(CurlHttpTest, AValidatorThatIsNoneIsNeverSentAndTheRequestIsRefused) {
  TLoopbackServer server;
  // The address has an answer ready, so the failure cannot be blamed on an unknown path.
  server.Script("/a", Reply(206, "rest"));
  TCurlHttp http = Client();
  TMemorySinkForTest sink;
  // The third value contains a carriage return, which could end its header line and begin another.
  // The request has to fail before it is sent, which the empty list of heads at the server
  // confirms.
  const THttpResponse response =
      http.Stream({server.Url("/a"), 10, "\"a\"\rX-Injected: yes"}, sink, nullptr);
  ExpectNoAnswer(response, "refused");
  EXPECT_TRUE(server.RequestHeads().empty());
}

// The use the window makes of it: a worker runs the transfer of a large file from a slowed
// server while this thread goes on, sees the progress, and stops it.
class CurlHttpServerTest : public ::testing::Test {
 protected:
  // Written before the test body runs, so the file is there when a test starts its server on the
  // folder. 1 << 20 is 1048576 bytes.
  CurlHttpServerTest() { WriteBytes(m_folder / "large.mp3", std::string(1 << 20, 'M')); }

  TTempFolder m_folder;
};

TEST_F(CurlHttpServerTest, FetchesASampleRecordingFromTheReferenceServer) {
  // Port 0 lets the system pick a free port, so test runs do not collide; Url() gives the address
  // with the port that was chosen.
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0"});
  TCurlHttp http = Client();
  // The blank is sent as %20, while the file on disk has a real one; equal bytes show that both
  // name the same recording.
  const THttpResponse response = http.Get(server.Url() + "/audio/0101-0200/Ferry%20Landing.mp3");
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, ReadBytes(std::filesystem::path(VLM_SAMPLE_DIR) / "audio" / "0101-0200" /
                                     "Ferry Landing.mp3"));
}

TEST_F(CurlHttpServerTest, AWorkerFetchesFromASlowedServerUntilStoppedFromOutside) {
  TServerProcess server(VLM_SERVER_PATH,
                        {"--port", "0", "--folder", m_folder.Path().string(), "--rate", "262144"});
  TCurlHttp http = Client(30s);
  // The worker writes these while this thread reads them, and the other way round for the stop
  // flag, so they are atomic. The response is not, and may be read only after the join.
  std::atomic<std::int64_t> received{0};
  std::atomic<int> reports{0};
  std::atomic<bool> stop{false};
  THttpResponse response;
  std::thread worker([&] {
    response = http.GetWithProgress(server.Url() + "/download/large.mp3",
                                    [&](std::int64_t now, std::int64_t) {
                                      received = now;
                                      ++reports;
                                      // The stop takes effect at the next progress report, not at
                                      // the moment the flag is set.
                                      return !stop.load();
                                    });
  });
  // Ends the wait even when progress never gets that far, so that the test fails instead of
  // hanging.
  const auto patience = std::chrono::steady_clock::now() + 30s;
  // At 262144 bytes a second, 300000 bytes take a little over a second of the four that the file
  // needs, so the stop comes well before the end.
  while (received < 300000 && std::chrono::steady_clock::now() < patience)
    std::this_thread::sleep_for(10ms);
  stop = true;
  // The join orders the worker's writes before the checks below.
  worker.join();
  EXPECT_TRUE(response.Cancelled);
  EXPECT_EQ(response.Body, "");
  EXPECT_LT(received, 1 << 20);
  EXPECT_GT(reports, 2);
}

TEST_F(CurlHttpServerTest, ASlowedServerDeliversTheWholeFileInSteps) {
  TServerProcess server(VLM_SERVER_PATH,
                        {"--port", "0", "--folder", m_folder.Path().string(), "--rate", "1048576"});
  TCurlHttp http = Client(30s);
  std::vector<std::int64_t> steps;
  const THttpResponse response = http.GetWithProgress(
      server.Url() + "/download/large.mp3", [&](std::int64_t now, std::int64_t total) {
        // The start, the end and repeated counts are left out, so what remains are true
        // intermediate steps. At 1048576 bytes a second the file takes about a second, ample time
        // for three of them.
        if (now > 0 && now < total && (steps.empty() || steps.back() != now)) steps.push_back(now);
        return true;
      });
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, ReadBytes(m_folder / "large.mp3"));
  EXPECT_GE(steps.size(), 3u);
}

}  // namespace
