// The server client over the fake HTTP client: addresses, status values and which bodies reach
// the caller; the cap of a text answer also over the real client on loopback.
#include "updates/server_client.h"

#include <gtest/gtest.h>

#include "adapters/curl_http/curl_http.h"
#include "fakes/fake_platform.h"
#include "fakes/loopback_http.h"

namespace {

constexpr const char* kBase = "http://base.test:8080";

TEST(ServerClientTest, PutsTheBaseAddressBeforePathsAndRefusesWhatIsNoPath) {
  // Requested empty: refused with a reason, nothing asked.
  const struct {
    std::string Address;
    std::string Requested;
  } cases[] = {
      {"/?op=get_ver", std::string(kBase) + "/?op=get_ver"},
      {"/audio/0001-0100/Song%20One.MP3", std::string(kBase) + "/audio/0001-0100/Song%20One.MP3"},
      {"", kBase},
      {"http://other.test/a.mp3", "http://other.test/a.mp3"},
      {"https://secure.test/a.mp3", "https://secure.test/a.mp3"},
      {"audio/a.mp3", ""},
      {"HTTP://upper.test/a.mp3", ""},
      {"@other.test:18431/a.mp3", ""},
      {"//other.test/a.mp3", ""},
      {"/a.mp3\r\nX-Injected: yes", ""},
  };
  for (const auto& c : cases) {
    TFakePlatform platform;
    const TFetchResult result = FetchStream(platform.Http, c.Address, kBase);
    if (c.Requested.empty()) {
      EXPECT_TRUE(platform.Http.Requests.empty()) << c.Address;
      EXPECT_TRUE(result.Failed) << c.Address;
      EXPECT_FALSE(result.Error.empty()) << c.Address;
      // A refused address has made no request, so the checks below have nothing to look at.
      continue;
    }
    ASSERT_EQ(platform.Http.Requests.size(), 1u) << c.Address;
    EXPECT_EQ(platform.Http.Requests[0], c.Requested) << c.Address;
  }
}

// The values lie on both sides of the limits: 99 and 100, 299 and 300. The status itself is
// returned unchanged in every case, even 0, so a caller can still tell why the sink stayed empty.
TEST(ServerClientTest, PassesOnOnlyBodiesOfStatusesFrom100To299) {
  const struct {
    int Status;
    bool BodyKept;
  } cases[] = {{100, true},  {200, true},  {204, true},  {299, true}, {300, false},
               {302, false}, {404, false}, {500, false}, {99, false}, {0, false}};
  for (const auto& c : cases) {
    TFakePlatform platform;
    platform.Http.Responses["http://a.test/x"] = HttpAnswer(c.Status, "body bytes");
    TMemoryStream sink;
    EXPECT_EQ(ServerRequest(platform.Http, "http://a.test/x", sink), c.Status);
    EXPECT_EQ(sink.Bytes(), c.BodyKept ? "body bytes" : "") << c.Status;
  }
}

TEST(ServerClientTest, AddsTheBodyToWhatTheSinkHolds) {
  TFakePlatform platform;
  platform.Http.Responses["http://a.test/x"] = HttpAnswer(200, "more");
  TMemoryStream sink(std::string("before "));
  // The sink is placed at its end, after the 7 bytes it holds, and the body must follow them
  // without replacing any.
  sink.SetPosition(sink.Size());
  ServerRequest(platform.Http, "http://a.test/x", sink);
  EXPECT_EQ(sink.Bytes(), "before more");
}

// The third argument marks the answer as one whose TLS check failed. That outweighs the server's
// 200 and an address without https.
TEST(ServerClientTest, TlsFailureReplacesTheStatusAndFailsEvenAPlainRequest) {
  TFakePlatform platform;
  platform.Http.Responses["http://a.test/x"] = HttpAnswer(200, "answer", true);
  const TFetchResult result = FetchStream(platform.Http, "http://a.test/x", kBase);
  EXPECT_EQ(result.Status, kStatusTlsFailed);
  EXPECT_TRUE(result.Failed);
  // The body still follows the server's own status.
  EXPECT_EQ(result.Body->Bytes(), "answer");
}

// The exception does not leave ServerRequest but becomes a status of its own, so callers handle it
// like other failures. FetchText then reports a failure with no text.
TEST(ServerClientTest, AnExceptionDuringTheRequestGives901) {
  TFakePlatform platform;
  platform.Http.Throws = true;
  TMemoryStream sink;
  EXPECT_EQ(ServerRequest(platform.Http, "http://a.test/x", sink), kStatusException);
  const TFetchTextResult text = FetchText(platform.Http, "http://a.test/x", kBase);
  EXPECT_TRUE(text.Failed);
  EXPECT_EQ(text.Text, "");
}

// Success is narrower than the range of statuses whose body is kept. A 201 fails and still hands
// over its body, while a 302 fails with an empty one, so a body that is present does not mean
// success.
TEST(ServerClientTest, OnlyStatus200SucceedsAndRewindsTheBody) {
  TFakePlatform platform;
  platform.Http.Responses["http://a.test/ok"] = HttpAnswer(200, "0123456789");
  platform.Http.Responses["http://a.test/created"] = HttpAnswer(201, "partial");
  platform.Http.Responses["http://a.test/moved"] = HttpAnswer(302, "see other");

  const TFetchResult ok = FetchStream(platform.Http, "http://a.test/ok", kBase);
  EXPECT_FALSE(ok.Failed);
  EXPECT_EQ(ok.Status, 200);
  // Writing leaves the position at the end; a caller that reads from there would get nothing.
  EXPECT_EQ(ok.Body->Position(), 0);
  EXPECT_EQ(ok.Body->Bytes(), "0123456789");

  const TFetchResult created = FetchStream(platform.Http, "http://a.test/created", kBase);
  EXPECT_TRUE(created.Failed);
  EXPECT_EQ(created.Body->Bytes(), "partial");

  const TFetchResult moved = FetchStream(platform.Http, "http://a.test/moved", kBase);
  EXPECT_TRUE(moved.Failed);
  EXPECT_EQ(moved.Status, 302);
  EXPECT_EQ(moved.Body->Size(), 0);
}

TEST(ServerClientTest, FetchTextGivesTheBodyUnchangedOrNothing) {
  TFakePlatform platform;
  // The length is given because the text contains a zero byte, at which the string would otherwise
  // end after 14 bytes. 12 + 2 + 1 + 1 + 13 makes 29.
  const std::string bytes("<vlm_server>\r\n\0\xff</vlm_server>", 29);
  platform.Http.Responses["http://a.test/text"] = HttpAnswer(200, bytes);
  platform.Http.Responses["http://a.test/empty"] = HttpAnswer(200, "");
  platform.Http.Responses["http://a.test/accepted"] = HttpAnswer(202, "not yet");

  const TFetchTextResult text = FetchText(platform.Http, "http://a.test/text", kBase);
  EXPECT_FALSE(text.Failed);
  EXPECT_EQ(text.Text, bytes);

  const TFetchTextResult empty = FetchText(platform.Http, "http://a.test/empty", kBase);
  // An empty answer with status 200 is a success. The text looks the same as after a failure, so
  // callers must look at Failed.
  EXPECT_FALSE(empty.Failed);
  EXPECT_EQ(empty.Text, "");

  const TFetchTextResult accepted = FetchText(platform.Http, "http://a.test/accepted", kBase);
  EXPECT_TRUE(accepted.Failed);
  // Unlike FetchStream, FetchText gives no text when it fails, even for a status in the 200s.
  EXPECT_EQ(accepted.Text, "");

  // The fake client has no answer for this path behind the base, which ends as a failure like the
  // others.
  const TFetchTextResult missing = FetchText(platform.Http, "/nothing", kBase);
  EXPECT_TRUE(missing.Failed);
  EXPECT_EQ(missing.Text, "");
}

// The cap is inclusive: exactly kMaxTextAnswerBytes pass and one byte more fails. Both the fake
// and the real client must give the same reason, so the limit does not depend on which one is
// used.
TEST(ServerClientTest, ATextAnswerOverTheCapFailsAndSaysWhy) {
  const std::string tooLarge =
      "the answer is larger than " + std::to_string(kMaxTextAnswerBytes) + " bytes";
  TLoopbackServer server;
  TScriptedReply atCap;
  atCap.Body = std::string(kMaxTextAnswerBytes, 'c');
  server.Script("/at-cap", atCap);
  TScriptedReply overCap;
  overCap.Body = std::string(kMaxTextAnswerBytes + 1, 'o');
  // No length is announced, so the excess shows while the body arrives and cannot be refused from
  // the head.
  overCap.ContentLength = TScriptedReply::kNoLength;
  server.Script("/over-cap", overCap);
  TFakePlatform platform;
  platform.Http.Responses["http://a.test/over-cap"] = HttpAnswer(200, overCap.Body);
  TCurlHttp curl;

  const TFetchTextResult fakeOver = FetchText(platform.Http, "http://a.test/over-cap", kBase);
  EXPECT_TRUE(fakeOver.Failed);
  EXPECT_EQ(fakeOver.Text, "");
  EXPECT_EQ(fakeOver.Error, tooLarge);
  {
    // Full addresses are used as they are, so kBase plays no part here although the server runs on
    // loopback.
    EXPECT_EQ(FetchText(curl, server.Url("/at-cap"), kBase).Text.size(), kMaxTextAnswerBytes);
    const TFetchTextResult over = FetchText(curl, server.Url("/over-cap"), kBase);
    EXPECT_TRUE(over.Failed);
    EXPECT_EQ(over.Text, "");
    EXPECT_EQ(over.Error, tooLarge);
    // A download of the same body has only the client's own cap.
    const TFetchResult download = FetchStream(curl, server.Url("/over-cap"), kBase);
    EXPECT_FALSE(download.Failed);
    EXPECT_EQ(download.Body->Size(), static_cast<std::int64_t>(kMaxTextAnswerBytes + 1));
  }
}

}  // namespace
