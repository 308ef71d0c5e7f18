// The transfer of one file on its worker, over the real HTTP client on loopback: it requests
// through the client it was made with, whatever client the installed platform holds.
#include "updates/download_transfer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "adapters/curl_http/curl_http.h"
#include "fakes/fake_platform.h"
#include "fakes/loopback_http.h"

namespace {

using namespace std::chrono_literals;

TEST(DownloadTransferTest, RequestsThroughTheClientItWasMadeWithNotTheInstalledOne) {
  TLoopbackServer server;
  TScriptedReply given;
  given.Body = "from the given client";
  server.Script("/a/One.mp3", given);
  TPlatformGuard installed;
  installed.Http.Responses[server.Url("/a/One.mp3")] = HttpAnswer(200, "from the installed one");
  TCurlHttp curl;

  TDownloadTransfer transfer(curl, "/a/One.mp3", server.Url(""));
  while (!transfer.Wait(20ms)) {
  }
  const TFetchResult result = transfer.Take();
  EXPECT_FALSE(result.Failed);
  EXPECT_EQ(result.Body->Bytes(), "from the given client");
  EXPECT_TRUE(installed.Http.Requests.empty());
}

}  // namespace
