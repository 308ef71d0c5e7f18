// The transfer of one file on its worker, over the real HTTP client on loopback: it requests
// through the client it was made with, whatever client the installed platform holds.
#include "updates/download_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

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
  TFakePlatform installed;
  // Both clients can answer the same address, so the body tells which one was used. Without this
  // entry a request through the wrong client would look like an ordinary failure.
  installed.Http.Responses[server.Url("/a/One.mp3")] = HttpAnswer(200, "from the installed one");
  TCurlHttp curl;

  // Made without a file to write, the transfer collects the body in memory, where the result's
  // Body gives it.
  TDownloadTransfer transfer(curl, "/a/One.mp3", server.Url(""));
  while (!transfer.Wait(20ms)) {
  }
  const TFetchResult result = transfer.Take();
  EXPECT_FALSE(result.Failed);
  EXPECT_EQ(result.Body->Bytes(), "from the given client");
  EXPECT_TRUE(installed.Http.Requests.empty());
}

// Checks the decision by itself, without a server: given a head, the 30,600 bytes on disk and what
// was kept about the file, is the part appended, and if not, for what reason.
TEST(DownloadTransferTest, APartIsAppendedOnlyWhenItFitsThePartialFile) {
  const TPartialValidator kept{"\"A\"", 61200};
  // Positions are inclusive, so the length is last - first + 1: 30,600 to 61,199 gives 30,600. A
  // value of -1 stands for a field the answer did not have.
  const auto part = [](std::int64_t first, std::int64_t last, std::int64_t total) {
    THttpAnswerHead head;
    head.Status = 206;
    head.RangeStart = first;
    head.RangeLast = last;
    head.RangeTotal = total;
    head.Length = last - first + 1;
    return head;
  };
  THttpAnswerHead otherTag = part(30600, 61199, 61200);
  otherTag.ETag = "\"B\"";
  THttpAnswerHead sameTag = otherTag;
  sameTag.ETag = "\"A\"";
  THttpAnswerHead otherLength = part(30600, 61199, 61200);
  // The range covers 30,600 bytes, so a length of 100 contradicts it.
  otherLength.Length = 100;
  THttpAnswerHead unreadable = part(30600, 61199, 61200);
  // The range fields still fit, so the refusal must come from this text, which is passed on as the
  // reason.
  unreadable.Malformed = "the server sent an unreadable Content-Range";
  const struct {
    const char* What;
    THttpAnswerHead Head;
    TPartialValidator Kept;
    std::string Reason;  // empty: appended
  } cases[] = {
      {"the rest", part(30600, 61199, 61200), kept, ""},
      {"a part of the rest", part(30600, 30699, 61200), kept, ""},
      {"the same validator", sameTag, kept, ""},
      {"any total when none is known", part(30600, 61299, 61300), {"\"A\"", -1}, ""},
      {"another start", part(30599, 61199, 61200), kept,
       "the server sent bytes from 30,599 on instead of from 30,600"},
      {"another total", part(30600, 61299, 61300), kept,
       "the server's file is no longer 61,200 bytes long"},
      {"an unknown total", part(30600, 61199, -1), kept,
       "the server's file is no longer 61,200 bytes long"},
      {"another validator", otherTag, kept,
       "the server's file is no longer the one the partial file began"},
      {"a length that is not the range's", otherLength, kept,
       "the server sent a Content-Length that does not match its Content-Range"},
      {"no range", part(-1, -1, -1), kept, "the server sent a part without its Content-Range"},
      {"an unreadable head", unreadable, kept, "the server sent an unreadable Content-Range"},
  };
  for (const auto& c : cases) {
    // The case without a range also has a start other than 30,600, yet expects its own reason: a
    // missing range is recognised before the start is compared.
    const TRangeCheck check = CheckRangeAnswer(c.Head, 30600, c.Kept);
    EXPECT_EQ(check.Append, c.Reason.empty()) << c.What;
    EXPECT_EQ(check.Reason, c.Reason) << c.What;
  }
}

// Writing and reading back must give the same values, for a known length, for an unknown one (-1)
// and for 0, which is a length and not "unknown". A written "-1" is refused, so an unknown length
// has to be stored in another way.
TEST(DownloadTransferTest, AValidatorFileReadsBackOnlyAsItWasWritten) {
  for (const TPartialValidator& kept :
       {TPartialValidator{"\"A\"", 61200}, TPartialValidator{"W/\"A\"", -1},
        TPartialValidator{"Tue, 01 Dec 2026 10:00:00 GMT", 0}}) {
    TPartialValidator read;
    ASSERT_TRUE(ParsePartialValidator(PartialValidatorText(kept), read)) << kept.Validator;
    EXPECT_EQ(read.Validator, kept.Validator);
    EXPECT_EQ(read.Length, kept.Length);
  }
  for (const std::string& content :
       std::vector<std::string>{"", "\n", "\"A\"\r\nX-Injected: yes", "\"A\"\n\n", "\"A\"\n-1\n",
                                "\"A\"\n1\n2\n", std::string(300, 'e')}) {
    // Filled beforehand to show that a refused text leaves the caller's validator as it was.
    TPartialValidator read{"unchanged", 5};
    EXPECT_FALSE(ParsePartialValidator(content, read)) << content;
    EXPECT_EQ(read.Validator, "unchanged");
  }
}

}  // namespace
