// A recording's transfer straight to its file over the real HTTP client, against a server on
// loopback that answers each request as the test scripts it: what is asked when a partial file
// lies beside the target, how each answer continues, restarts or ends the download, and which
// failures are tried again.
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
#include "fakes/temp_folder.h"
#include "updates/download_transfer.h"

namespace {

using namespace std::chrono_literals;

std::string Bytes(std::size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 256);
  return bytes;
}

// What the server got: the Range and If-Range headers of a request ("-" when absent).
struct TSeenRequest {
  std::string Range;
  std::string IfRange;
  bool operator==(const TSeenRequest&) const = default;
};

// A cpp-httplib server on 127.0.0.1 whose answer to the n-th request (from 0) the test gives.
class TScriptedServer {
 public:
  using TAnswer = std::function<void(int n, const httplib::Request&, httplib::Response&)>;

  explicit TScriptedServer(TAnswer answer) : m_answer(std::move(answer)) {
    m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      int n = 0;
      {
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
  ~TScriptedServer() {
    m_server.stop();
    m_thread.join();
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  std::vector<TSeenRequest> Seen() {
    const std::lock_guard lock(m_mutex);
    return m_seen;
  }

 private:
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
  const std::string bytes = file.substr(from);
  response.set_content_provider(
      bytes.size(), "audio/mpeg",
      [bytes, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        const std::size_t count = std::min(length, std::min(cut, bytes.size()) - offset);
        return count > 0 && sink.write(bytes.data() + offset, count) && offset + count < cut;
      });
}

class DownloadResumeTest : public ::testing::Test {
 protected:
  TFetchResult Download(TScriptedServer& server,
                        std::vector<std::chrono::milliseconds> waits = {}) {
    TCurlHttpOptions options;
    options.LowSpeedTime = 1s;
    TCurlHttp http(options);
    TDownloadTransfer transfer(http, "/a/one.mp3", server.Url(),
                               TFileDownload{File, nullptr, std::move(waits)});
    while (!transfer.Wait(20ms)) {
    }
    Retries = transfer.Retries();
    TFetchResult result = transfer.Take();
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
  const std::filesystem::path File = Folder / "group/0001_one.mp3";
  const std::string Whole = Bytes(300000, 7);
  int Retries = 0;
};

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
         response.set_header("Content-Range", "bytes " + std::to_string(kHave) + "-" +
                                                  std::to_string(Whole.size() - 1) + "/" +
                                                  std::to_string(Whole.size()));
         SendPart(response, Whole, request.has_header("Range") ? kHave : 0);
       },
       {{range, etag}}},
      {"200 after a range starts over",
       etag,
       [&](int, const httplib::Request&, httplib::Response& response) {
         response.set_header("ETag", "\"v2\"");
         SendPart(response, Whole, 0);
       },
       {{range, etag}}},
      {"416 drops the partial file",
       "Tue, 01 Dec 2026 10:00:00 GMT",
       [&](int n, const httplib::Request&, httplib::Response& response) {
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
    std::filesystem::remove_all(Folder / "group");
    LeavePartial(kHave, c.Validator);
    TScriptedServer server(c.Answer);
    const TFetchResult result = Download(server);
    EXPECT_FALSE(result.Failed) << c.What << ": " << result.Error;
    EXPECT_EQ(server.Seen(), c.Asked) << c.What;
    EXPECT_TRUE(ReadBytes(File) == Whole) << c.What;
    EXPECT_EQ(FilesBelow(Folder / "group"), std::vector<std::string>{"0001_one.mp3"}) << c.What;
  }
}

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
  EXPECT_EQ(Retries, 1);
  EXPECT_EQ(server.Seen(), (std::vector<TSeenRequest>{{"-", "-"}, {"bytes=120000-", "\"v1\""}}));
  EXPECT_TRUE(ReadBytes(File) == Whole);
  EXPECT_FALSE(std::filesystem::exists(PartialValidatorName(File)));
}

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
       "the server answered 503"},
      {"404", {404}, false, 0, "the server answered 404"},
      {"403", {403}, false, 0, "the server answered 403"},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove_all(Folder / "group");
    TScriptedServer server([&](int n, const httplib::Request&, httplib::Response& response) {
      response.status = c.Statuses.at(static_cast<std::size_t>(n));
      if (response.status == 200) return SendPart(response, Whole, 0);
      response.set_content("no", "text/plain");
    });
    const TFetchResult result = Download(server, {1ms, 1ms, 1ms});
    EXPECT_EQ(!result.Failed, c.Saved) << c.What;
    EXPECT_EQ(Retries, c.Retries) << c.What;
    EXPECT_EQ(result.Error, c.Reason) << c.What;
    EXPECT_EQ(server.Seen().size(), c.Statuses.size()) << c.What;
    EXPECT_EQ(std::filesystem::exists(File), c.Saved) << c.What;
    EXPECT_FALSE(std::filesystem::exists(PartialFileName(File))) << c.What;
  }
}

TEST_F(DownloadResumeTest, NoServerIsUnreachableAndRetried) {
  std::string url;
  {
    TScriptedServer gone([](int, const httplib::Request&, httplib::Response&) {});
    url = gone.Url();
  }
  TCurlHttp http;
  TDownloadTransfer transfer(http, "/a/one.mp3", url, TFileDownload{File, nullptr, {1ms, 1ms}});
  while (!transfer.Wait(20ms)) {
  }
  EXPECT_EQ(transfer.Retries(), 2);
  EXPECT_EQ(transfer.Take().Error, "server unreachable");
}

TEST_F(DownloadResumeTest, ALongNameLeavesRoomForThePartialFileAndIsSaved) {
  const std::filesystem::path file = Folder / "group" / (std::string(246, 'l') + ".mp3");
  const std::filesystem::path other = Folder / "group" / (std::string(246, 'l') + ".ogg");
  EXPECT_LE(PartialValidatorName(file).filename().string().size(), 255u);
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
    head.Length = std::int64_t{1} << 62;
    THttpResponse response;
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
  EXPECT_EQ(transfer.Retries(), 0);
  EXPECT_EQ(transfer.Take().Error, "not enough space in " + (Folder / "group").string());
  EXPECT_TRUE(FilesBelow(Folder.Path()).empty());
}

}  // namespace
