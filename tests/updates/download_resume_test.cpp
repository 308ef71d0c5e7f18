// A recording's transfer straight to its file over the real HTTP client, against a server on
// loopback that answers each request as the test scripts it: what is asked when a partial file
// lies beside the target, how each answer continues, restarts or ends the download, which
// failures are tried again, and that only a whole file is saved whatever the server claims.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adapters/curl_http/curl_http.h"
#include "fakes/file_bytes.h"
#include "fakes/loopback_http.h"
#include "fakes/temp_folder.h"
#include "updates/download_transfer.h"

namespace {

using namespace std::chrono_literals;

// Since 131 is odd, the values run through 256 different bytes before they repeat, so a piece
// written one byte off does not match. Seed 7 begins 7, 138, 13. Two seeds that differ modulo 256
// differ at every position, so a mix of two files equals neither of them.
std::string Bytes(std::size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 256);
  return bytes;
}

// What the server got: the Range and If-Range headers of a request ("-" when absent).
struct TSeenRequest {
  std::string Range;
  std::string IfRange;
  // The defaulted comparison lets the tests compare whole lists of requests in one expectation.
  bool operator==(const TSeenRequest&) const = default;
};

// A cpp-httplib server on 127.0.0.1 whose answer to the n-th request (from 0) the test gives.
class TScriptedServer {
 public:
  using TAnswer = std::function<void(int n, const httplib::Request&, httplib::Response&)>;

  // Binds first so that the port is known, then listens on a thread of its own. The constructor
  // returns once the server runs, because a stop() that came before the listening began could
  // leave join() waiting, for instance when a test destroys the server at once.
  explicit TScriptedServer(TAnswer answer) : m_answer(std::move(answer)) {
    m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      int n = 0;
      {
        // The handler runs on the library's threads while the test may read the list. The size
        // before the push is the request's number. The lock ends before the answer is called, so a
        // slow answer does not hold up Seen().
        const std::lock_guard lock(m_mutex);
        n = static_cast<int>(m_seen.size());
        m_seen.push_back({Header(request, "Range"), Header(request, "If-Range")});
      }
      // The library would cut a 200 to the range asked; the script decides alone.
      const_cast<httplib::Request&>(request).ranges.clear();
      m_answer(n, request, response);
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The stop has to come first, as join() waits for the listening loop to return. Destroying a
  // thread that is still joinable would end the whole test program.
  ~TScriptedServer() {
    m_server.stop();
    m_thread.join();
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  // Returns a copy made under the lock, so the caller can compare it while requests still arrive.
  std::vector<TSeenRequest> Seen() {
    const std::lock_guard lock(m_mutex);
    return m_seen;
  }

 private:
  // The "-" tells a header that was not sent from one sent with an empty value.
  static std::string Header(const httplib::Request& request, const char* name) {
    return request.has_header(name) ? request.get_header_value(name) : "-";
  }

  TAnswer m_answer;
  httplib::Server m_server;
  int m_port = 0;
  std::mutex m_mutex;
  std::vector<TSeenRequest> m_seen;
  std::thread m_thread;
};

// Sends the bytes from the offset on; with a cut, the connection ends after that many.
void SendPart(httplib::Response& response, const std::string& file, std::size_t from,
              std::size_t cut = std::string::npos) {
  // A copy, captured by value below, because the library calls the provider after the handler has
  // returned. The cut counts from this offset, not from the start of the file.
  const std::string bytes = file.substr(from);
  response.set_content_provider(
      bytes.size(), "audio/mpeg",
      [bytes, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // The announced length stays that of all the bytes, while the count stops at the cut. With
        // 300,000 bytes and a cut at 120,000, an offer of 300,000 at offset 0 writes 120,000.
        const std::size_t count = std::min(length, std::min(cut, bytes.size()) - offset);
        // False makes the library drop the connection. At the cut 120,000 < 120,000 is false, so
        // the client sees a body shorter than announced. Without a cut the limit is npos and the
        // comparison holds to the end.
        return count > 0 && sink.write(bytes.data() + offset, count) && offset + count < cut;
      });
}

class DownloadResumeTest : public ::testing::Test {
 protected:
  // Runs one transfer to its end as the program would: wait, take the result, then put the
  // finished partial file in its place. Each entry of the waits allows one retry, so the default
  // empty list allows none. An error of the placing goes to Error alone and leaves Failed as the
  // transfer set it, which is why the tests also read the file.
  TFetchResult Download(TScriptedServer& server,
                        std::vector<std::chrono::milliseconds> waits = {}) {
    TCurlHttpOptions options;
    // Shortens the time a stalled connection may take, so that a test that goes wrong ends soon.
    options.LowSpeedTime = 1s;
    TCurlHttp http(options);
    TDownloadTransfer transfer(http, "/a/one.mp3", server.Url(),
                               TFileDownload{File, nullptr, std::move(waits)});
    while (!transfer.Wait(20ms)) {
    }
    Retries = transfer.Retries();
    TFetchResult result = transfer.Take();
    // A failed transfer has nothing whole to place, and its own reason must stay in Error.
    if (!result.Failed) result.Error = PlaceDownloadedFile(File);
    return result;
  }

  // A partial file of the first bytes, with its validator when one is given.
  void LeavePartial(std::size_t bytes, const std::string& validator) {
    std::filesystem::create_directories(Folder / "group");
    WriteBytes(PartialFileName(File), Whole.substr(0, bytes));
    if (!validator.empty()) WriteBytes(PartialValidatorName(File), validator);
  }

  TTempFolder Folder;
  // Built from Folder, so it must be declared after it. The "group" folder does not exist at the
  // start of a test.
  const std::filesystem::path File = Folder / "group/0001_one.mp3";
  const std::string Whole = Bytes(300000, 7);
  int Retries = 0;
};

// Each case leaves 180,000 of 300,000 bytes and checks both the requests and the result. Download
// gets no waits here, so the second request after a 416 shows that starting over does not count as
// a retry.
TEST_F(DownloadResumeTest, EachAnswerToARangeContinuesOrRestartsAndTheFileIsWhole) {
  constexpr std::size_t kHave = 180000;
  const std::string etag = "\"v1\"";
  struct TCase {
    const char* What;
    std::string Validator;  // beside the partial file; none: it is not resumed
    TScriptedServer::TAnswer Answer;
    std::vector<TSeenRequest> Asked;
  };
  const std::string range = "bytes=" + std::to_string(kHave) + "-";
  const TCase cases[] = {
      {"206 continues",
       etag,
       [&](int, const httplib::Request& request, httplib::Response& response) {
         response.status = 206;
         // The last position is inclusive: "bytes 180000-299999/300000" stands for the missing
         // 120,000 bytes.
         response.set_header("Content-Range", "bytes " + std::to_string(kHave) + "-" +
                                                  std::to_string(Whole.size() - 1) + "/" +
                                                  std::to_string(Whole.size()));
         SendPart(response, Whole, request.has_header("Range") ? kHave : 0);
       },
       {{range, etag}}},
      {"200 after a range starts over",
       etag,
       [&](int, const httplib::Request&, httplib::Response& response) {
         // A 200 brings the whole file, so the 180,000 bytes on disk must be replaced. Appending
         // would give 480,000 bytes.
         response.set_header("ETag", "\"v2\"");
         SendPart(response, Whole, 0);
       },
       {{range, etag}}},
      {"416 drops the partial file",
       "Tue, 01 Dec 2026 10:00:00 GMT",
       [&](int n, const httplib::Request&, httplib::Response& response) {
         // The second request must come without a range, otherwise the same partial file would be
         // asked about again.
         if (n == 0) {
           response.status = 416;
           return;
         }
         SendPart(response, Whole, 0);
       },
       {{range, "Tue, 01 Dec 2026 10:00:00 GMT"}, {"-", "-"}}},
      {"no validator, no range",
       "",
       [&](int, const httplib::Request&, httplib::Response& response) {
         SendPart(response, Whole, 0);
       },
       {{"-", "-"}}},
  };
  for (const TCase& c : cases) {
    // Removes the file the case before has saved, which would otherwise pass for this one's
    // result.
    std::filesystem::remove_all(Folder / "group");
    LeavePartial(kHave, c.Validator);
    // A new server for each case starts its request numbers and its list at zero.
    TScriptedServer server(c.Answer);
    const TFetchResult result = Download(server);
    EXPECT_FALSE(result.Failed) << c.What << ": " << result.Error;
    EXPECT_EQ(server.Seen(), c.Asked) << c.What;
    // Compared inside EXPECT_TRUE so that a mismatch does not print 300,000 bytes.
    EXPECT_TRUE(ReadBytes(File) == Whole) << c.What;
    // The saved file stands alone: neither the partial file nor its validator is left beside it.
    EXPECT_EQ(FilesBelow(Folder / "group"), std::vector<std::string>{"0001_one.mp3"}) << c.What;
  }
}

// The first answer announces 300,000 bytes and breaks off after 120,000. The retry must ask from
// exactly that offset and send back the tag of the first answer, so that the server can tell
// whether its file is still the same.
TEST_F(DownloadResumeTest, ABrokenTransferKeepsItsPartAndTheRetryAsksForTheRest) {
  TScriptedServer server([&](int, const httplib::Request& request, httplib::Response& response) {
    response.set_header("ETag", "\"v1\"");
    if (!request.has_header("Range")) return SendPart(response, Whole, 0, 120000);
    response.status = 206;
    response.set_header("Content-Range", "bytes 120000-299999/300000");
    SendPart(response, Whole, 120000);
  });
  const TFetchResult result = Download(server, {1ms, 1ms, 1ms});
  EXPECT_FALSE(result.Failed) << result.Error;
  // Three waits are allowed, yet one is used: the transfer stops retrying once the file is whole.
  EXPECT_EQ(Retries, 1);
  EXPECT_EQ(server.Seen(), (std::vector<TSeenRequest>{{"-", "-"}, {"bytes=120000-", "\"v1\""}}));
  EXPECT_TRUE(ReadBytes(File) == Whole);
  EXPECT_FALSE(std::filesystem::exists(PartialValidatorName(File)));
}

// Three waits mean at most four requests. A 503 uses them up, while a 404 or 403 ends after the
// first request although the waits remain.
TEST_F(DownloadResumeTest, TransientFailuresAreRetriedAndPermanentOnesEndAtOnce) {
  struct TCase {
    const char* What;
    std::vector<int> Statuses;  // the answer to each request in turn; 200 sends the file
    bool Saved;
    int Retries;
    std::string Reason;
  };
  const TCase cases[] = {
      {"503 then 200", {503, 200}, true, 1, ""},
      {"503 until the retries are spent",
       {503, 503, 503, 503},
       false,
       3,
       "the server has a problem (503)"},
      {"404", {404}, false, 0, "the server does not have this recording (404)"},
      {"403", {403}, false, 0, "the server refuses this recording (403)"},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove_all(Folder / "group");
    TScriptedServer server([&](int n, const httplib::Request&, httplib::Response& response) {
      // The at() throws on a request beyond the script instead of reading past its end, and the
      // count of requests below shows the surplus.
      response.status = c.Statuses.at(static_cast<std::size_t>(n));
      if (response.status == 200) return SendPart(response, Whole, 0);
      // The body of an error answer must not reach the disk, which the last two expectations of
      // the loop check.
      response.set_content("no", "text/plain");
    });
    const TFetchResult result = Download(server, {1ms, 1ms, 1ms});
    EXPECT_EQ(!result.Failed, c.Saved) << c.What;
    EXPECT_EQ(Retries, c.Retries) << c.What;
    EXPECT_EQ(result.Error, c.Reason) << c.What;
    // The script has one status per expected request, so its length is also the number of requests
    // that must arrive, no more and no fewer.
    EXPECT_EQ(server.Seen().size(), c.Statuses.size()) << c.What;
    EXPECT_EQ(std::filesystem::exists(File), c.Saved) << c.What;
    EXPECT_FALSE(std::filesystem::exists(PartialFileName(File))) << c.What;
  }
}

TEST_F(DownloadResumeTest, NoServerIsUnreachableAndRetried) {
  std::string url;
  {
    // Lives just long enough to lend its port. After the block nothing listens there and a
    // connection is refused.
    TScriptedServer gone([](int, const httplib::Request&, httplib::Response&) {});
    url = gone.Url();
  }
  TCurlHttp http;
  TDownloadTransfer transfer(http, "/a/one.mp3", url, TFileDownload{File, nullptr, {1ms, 1ms}});
  while (!transfer.Wait(20ms)) {
  }
  // A refused connection counts as passing, so both waits are spent before the reason is reported.
  EXPECT_EQ(transfer.Retries(), 2);
  EXPECT_EQ(transfer.Take().Error, "server unreachable");
}

TEST_F(DownloadResumeTest, ALongNameLeavesRoomForThePartialFileAndIsSaved) {
  // With its extension the name has 250 characters, close to the 255 that common file systems
  // allow. A suffix of more than five characters cannot simply be added, so the names beside the
  // target have to be shortened.
  const std::filesystem::path file = Folder / "group" / (std::string(246, 'l') + ".mp3");
  const std::filesystem::path other = Folder / "group" / (std::string(246, 'l') + ".ogg");
  EXPECT_LE(PartialValidatorName(file).filename().string().size(), 255u);
  // The two targets differ in nothing but the extension. Shortening must keep their partial files
  // apart, or one download would continue the other's bytes.
  EXPECT_NE(PartialFileName(file), PartialFileName(other));
  TScriptedServer server([&](int, const httplib::Request&, httplib::Response& response) {
    SendPart(response, Whole, 0);
  });
  TCurlHttp http;
  TDownloadTransfer transfer(http, "/a/one.mp3", server.Url(), TFileDownload{file, nullptr, {}});
  while (!transfer.Wait(20ms)) {
  }
  EXPECT_FALSE(transfer.Take().Failed);
  EXPECT_EQ(PlaceDownloadedFile(file), "");
  EXPECT_TRUE(ReadBytes(file) == Whole);
}

// Announces a body larger than any disk; sends nothing unless the sink takes it.
class THugeAnswerHttp : public IHttp {
 public:
  THttpResponse Get(const std::string&) override { return {}; }
  THttpResponse Stream(const THttpStreamRequest&, IHttpBodySink& sink,
                       const THttpProgress&) override {
    THttpAnswerHead head;
    head.Status = 200;
    // 2^62 bytes, about 4.6 million terabytes, which still fits the signed 64-bit length.
    head.Length = std::int64_t{1} << 62;
    THttpResponse response;
    // When Begin refuses the head, the && skips the write and the status stays at its default. An
    // accepted head would let one byte through and report 200, and the test would then see another
    // outcome.
    if (sink.Begin(head) && sink.Write("x", 1)) response.Status = 200;
    return response;
  }
};

TEST_F(DownloadResumeTest, AnAnnouncedSizeBeyondTheFreeSpaceFailsAtOnce) {
  THugeAnswerHttp http;
  TDownloadTransfer transfer(http, "/a/one.mp3", "http://server.test",
                             TFileDownload{File, nullptr, {1ms}});
  while (!transfer.Wait(20ms)) {
  }
  // One wait is offered and not used: waiting does not make room, so the shortage is treated as
  // permanent.
  EXPECT_EQ(transfer.Retries(), 0);
  EXPECT_EQ(transfer.Take().Error, "not enough space in " + (Folder / "group").string());
  // The size is judged from the head alone, before a partial file is left behind.
  EXPECT_TRUE(FilesBelow(Folder.Path()).empty());
}

// A raw server on loopback whose headers go out exactly as scripted, also ones no HTTP library
// would send; the file is 61,200 bytes and the first answer (ETag "A") breaks off at 30,600.
class DownloadWholeTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kSize = 61200;
  static constexpr std::size_t kBreak = 30600;

  static TScriptedReply Answer(int status, std::string body, std::vector<std::string> headers) {
    TScriptedReply reply;
    reply.Status = status;
    reply.Body = std::move(body);
    reply.Headers = std::move(headers);
    return reply;
  }
  // The first answer: the whole file announced, half of it sent.
  TScriptedReply BrokenFirst(const std::string& etag = "\"A\"") const {
    TScriptedReply reply = Answer(200, First, {"ETag: " + etag});
    // Limits what is sent without touching the announced body, so the client knows that 30,600
    // bytes are missing.
    reply.SentBytes = kBreak;
    return reply;
  }
  // A 206 of the bytes from `from` to `last` of the file, with its Content-Range.
  static TScriptedReply Part(const std::string& file, std::size_t from, std::size_t last,
                             std::vector<std::string> headers = {}) {
    headers.push_back("Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(last) +
                      "/" + std::to_string(file.size()));
    return Answer(206, file.substr(from, last - from + 1), std::move(headers));
  }

  // Scripts the replies in turn and runs one transfer like the fixture above, but against a server
  // that lives as long as the test. Its request heads add up over several calls, so tests with a
  // loop note the count beforehand. The single default wait is what the broken first answer uses
  // up.
  TFetchResult Download(const std::vector<TScriptedReply>& replies,
                        std::vector<std::chrono::milliseconds> waits = {1ms}) {
    Server.ScriptInTurn("/a/one.mp3", replies);
    TCurlHttpOptions options;
    options.LowSpeedTime = 1s;
    TCurlHttp http(options);
    TDownloadTransfer transfer(http, "/a/one.mp3", Server.Url(""),
                               TFileDownload{File, nullptr, std::move(waits)});
    while (!transfer.Wait(20ms)) {
    }
    TFetchResult result = transfer.Take();
    if (!result.Failed) result.Error = PlaceDownloadedFile(File);
    return result;
  }

  // The Range and If-Range lines of each request ("-" when absent).
  std::vector<TSeenRequest> Asked() const {
    std::vector<TSeenRequest> asked;
    for (const std::string& head : Server.RequestHeads())
      asked.push_back({Line(head, "Range: "), Line(head, "If-Range: ")});
    return asked;
  }

  static std::string Line(const std::string& head, const std::string& name) {
    // The line break before the name makes the search for "Range: " skip "If-Range: ", where the
    // same letters do not follow a line break.
    const std::size_t at = head.find("\r\n" + name);
    if (at == std::string::npos) return "-";
    // Skips the two characters of the line break and the name to reach the value, which runs to
    // the next line break.
    const std::size_t start = at + 2 + name.size();
    return head.substr(start, head.find("\r\n", start) - start);
  }

  TTempFolder Folder;
  const std::filesystem::path File = Folder / "group/0001_one.mp3";
  // The two contents have the same size and differ at every byte, so bytes of one joined to the
  // other are noticed although the length fits.
  const std::string First = Bytes(kSize, 3);
  const std::string Second = Bytes(kSize, 5);
  TLoopbackServer Server;
};

// Every case begins with the same broken answer of tag "A", so 30,600 bytes are on disk when the
// scripted replies come. A part that fits is appended; one that does not fit is dropped together
// with those bytes, and the next request asks for the whole file. Up to three requests happen with
// one wait, so going on after a complete part or starting over needs no further wait.
TEST_F(DownloadWholeTest, APartIsTakenOnlyWhenItFitsAndTheFileIsWholeOrNotSaved) {
  const TSeenRequest whole{"-", "-"};
  const TSeenRequest rest{"bytes=30600-", "\"A\""};
  // 30,600 bytes from the first answer plus the 100 of the short part.
  const TSeenRequest restAfterPart{"bytes=30700-", "\"A\""};
  struct TCase {
    const char* What;
    std::vector<TScriptedReply> Replies;  // after the first answer, in turn
    std::string Saved;                    // empty: nothing saved
    std::string Reason;
    std::vector<TSeenRequest> Asked;  // after the first request
  };
  TScriptedReply shortBody = Part(First, kBreak, kSize - 1);
  shortBody.Body = shortBody.Body.substr(0, 100);
  // Without a Content-Length the end of the connection looks like a normal end of the body. What
  // reveals the gap is the known size: 30,600 + 100 = 30,700 of 61,200 bytes. The one wait is
  // already spent, so this is the final result.
  shortBody.ContentLength = TScriptedReply::kNoLength;
  const TCase cases[] = {
      {"a part that ends early is appended and the rest asked for",
       {Part(First, kBreak, kBreak + 99), Part(First, kBreak + 100, kSize - 1)},
       First,
       "",
       {rest, restAfterPart}},
      {"a part shorter than its range is no whole file",
       {shortBody},
       "",
       "the server sent 30,700 of 61,200 bytes",
       {rest}},
      {"a part of another file starts over",
       {Part(Second, kBreak, kSize - 1, {"ETag: \"B\""}), Answer(200, Second, {"ETag: \"B\""})},
       Second,
       "",
       {rest, whole}},
      {"a part of a file of another size starts over",
       {Part(Second + "x", kBreak, kSize), Answer(200, Second, {"ETag: \"A\""})},
       Second,
       "",
       {rest, whole}},
      {"a part from elsewhere starts over",
       {Part(First, kBreak - 1, kSize - 1), Answer(200, First, {"ETag: \"A\""})},
       First,
       "",
       {rest, whole}},
      {"an unreadable range starts over",
       {Answer(206, "x", {"Content-Range: bytes 99999999999999999999-1/2"}),
        Answer(200, First, {"ETag: \"A\""})},
       First,
       "",
       {rest, whole}},
      {"an unreadable range on a whole answer is refused and retried",
       {Answer(200, First, {"Content-Range: bytes 99999999999999999999-1/2"})},
       "",
       "the server sent an unreadable Content-Range",
       {rest}},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove_all(Folder / "group");
    std::vector<TScriptedReply> replies{BrokenFirst()};
    replies.insert(replies.end(), c.Replies.begin(), c.Replies.end());
    // Requests of earlier cases stay in the server's list, so this case's requests start at this
    // index.
    const std::size_t before = Server.RequestHeads().size();
    const TFetchResult result = Download(replies);
    EXPECT_EQ(result.Error, c.Reason) << c.What;
    EXPECT_EQ(result.Failed, c.Saved.empty()) << c.What;
    const std::vector<TSeenRequest> asked = Asked();
    // An assertion, because the next lines index into the list and would read past its end if
    // requests were missing.
    ASSERT_EQ(asked.size(), before + 1 + c.Asked.size()) << c.What;
    EXPECT_EQ(asked[before], whole) << c.What;
    EXPECT_EQ(std::vector<TSeenRequest>(asked.begin() + static_cast<long>(before) + 1, asked.end()),
              c.Asked)
        << c.What;
    // For a failed download just the target is checked. A partial file may stay, as a later
    // attempt can continue it.
    if (c.Saved.empty()) {
      EXPECT_FALSE(std::filesystem::exists(File)) << c.What;
    } else {
      EXPECT_TRUE(ReadBytes(File) == c.Saved) << c.What;
      EXPECT_EQ(FilesBelow(Folder / "group"), std::vector<std::string>{"0001_one.mp3"}) << c.What;
    }
  }
}

// The tag of the broken answer decides the next request. An accepted one is stored and comes back
// unchanged in If-Range. A refused one leaves the 30,600 bytes without proof of their origin, so
// the whole file is requested again.
TEST_F(DownloadWholeTest, OnlyAValidValidatorIsKeptAndSentBack) {
  struct TCase {
    const char* What;
    std::string ETag;
    bool Resumed;
  };
  const TCase cases[] = {
      {"an entity tag", "\"A\"", true},
      {"a weak entity tag", "W/\"A\"", true},
      {"a line of its own after a carriage return", "\"a\"\rX-Injected: yes", false},
      {"longer than 256 bytes", "\"" + std::string(300, 'e') + "\"", false},
      {"a blank inside the quotes", "\"a b\"", false},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove_all(Folder / "group");
    const std::size_t before = Server.RequestHeads().size();
    // The replies follow the script whatever is asked, so a whole file alone does not prove the
    // right request. The headers are compared separately below.
    const TFetchResult result =
        Download({BrokenFirst(c.ETag), c.Resumed ? Part(First, kBreak, kSize - 1)
                                                 : Answer(200, First, {"ETag: \"C\""})});
    EXPECT_FALSE(result.Failed) << c.What << ": " << result.Error;
    EXPECT_TRUE(ReadBytes(File) == First) << c.What;
    const std::vector<std::string> heads = Server.RequestHeads();
    ASSERT_EQ(heads.size(), before + 2) << c.What;
    const TSeenRequest expected =
        c.Resumed ? TSeenRequest{"bytes=30600-", c.ETag} : TSeenRequest{"-", "-"};
    EXPECT_EQ(Asked().back(), expected) << c.What;
    // The text after the carriage return must not turn up in the next request, neither as part of
    // a value nor as a header of its own.
    EXPECT_EQ(heads.back().find("X-Injected"), std::string::npos) << c.What;
  }
}

TEST_F(DownloadWholeTest, AHeaderTooLargeForTheClientIsAPlainFailure) {
  // The tag alone is over a million characters. No waits are given, so the reason reported is that
  // of the first and single request.
  const TFetchResult result =
      Download({Answer(200, First, {"ETag: \"" + std::string(1 << 20, 'e') + "\""})}, {});
  EXPECT_TRUE(result.Failed);
  EXPECT_EQ(result.Error, "the server sent a header line too long to read");
  EXPECT_TRUE(FilesBelow(Folder.Path()).empty());
}

// Here the partial file comes from an earlier run, so one request is enough. The validator file
// holds the validator and, on an optional second line, the full length. Content that breaks this
// form is refused as a whole: its first line is not used even when it would be valid by itself.
TEST_F(DownloadWholeTest, AStoredValidatorIsSentOnlyWhenItIsOne) {
  struct TCase {
    const char* What;
    std::string Content;  // of the validator file beside 30,600 bytes
    bool Sent;
  };
  const TCase cases[] = {
      {"a validator", "\"A\"", true},
      {"a validator and the length", "\"A\"\n61200\n", true},
      {"a header line after it", "\"A\"\r\nX-Injected: yes", false},
      {"a megabyte", std::string(1 << 20, 'e'), false},
      {"a length that is no number", "\"A\"\n99999999999999999999\n", false},
      {"a third line", "\"A\"\n61200\nmore\n", false},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove_all(Folder / "group");
    std::filesystem::create_directories(Folder / "group");
    WriteBytes(PartialFileName(File), First.substr(0, kBreak));
    WriteBytes(PartialValidatorName(File), c.Content);
    const std::size_t before = Server.RequestHeads().size();
    const TFetchResult result =
        Download({c.Sent ? Part(First, kBreak, kSize - 1) : Answer(200, First, {})});
    EXPECT_FALSE(result.Failed) << c.What << ": " << result.Error;
    EXPECT_TRUE(ReadBytes(File) == First) << c.What;
    ASSERT_EQ(Server.RequestHeads().size(), before + 1) << c.What;
    const TSeenRequest expected =
        c.Sent ? TSeenRequest{"bytes=30600-", "\"A\""} : TSeenRequest{"-", "-"};
    EXPECT_EQ(Asked().back(), expected) << c.What;
    EXPECT_EQ(Server.RequestHeads().back().find("X-Injected"), std::string::npos) << c.What;
  }
}

TEST_F(DownloadWholeTest, ARelativeAddressCannotReachAnotherServer) {
  TLoopbackServer other;
  // The other server would answer with a complete file, so a request that got there would succeed
  // and be noticed.
  other.Script("/ok/at.mp3", Answer(200, First, {}));
  const std::string otherAuthority = other.Url("").substr(std::string("http://").size());
  for (const std::string& address :
       {"@" + otherAuthority + "/ok/at.mp3", "//" + otherAuthority + "/ok/at.mp3"}) {
    TCurlHttp http;
    TDownloadTransfer transfer(http, address, Server.Url(""), TFileDownload{File, nullptr, {}});
    while (!transfer.Wait(20ms)) {
    }
    const TFetchResult result = transfer.Take();
    EXPECT_TRUE(result.Failed) << address;
    EXPECT_FALSE(result.Error.empty()) << address;
  }
  // Both lists are empty: the address is refused before a connection is made, not sent to the base
  // server in some changed form.
  EXPECT_TRUE(other.RequestHeads().empty());
  EXPECT_TRUE(Server.RequestHeads().empty());
  EXPECT_TRUE(FilesBelow(Folder.Path()).empty());
}

}  // namespace
