#include "adapters/curl_http/curl_http.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// libcurl's global state: set up once, before the first handle, and torn down at exit.
class TCurlGlobal {
 public:
  TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~TCurlGlobal() { curl_global_cleanup(); }
  TCurlGlobal(const TCurlGlobal&) = delete;
  TCurlGlobal& operator=(const TCurlGlobal&) = delete;
};

void InitCurl() {
  static TCurlGlobal global;
}

struct TEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Asks for huge pages under a large body: filling it then takes a few hundred page faults
// instead of one per 4 KiB, which is most of the time a large download costs on a machine
// whose fresh memory is slow to map. Only a hint; nothing changes when it is refused.
void AdviseHugePages(std::string& body) {
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::size_t kWorthIt = std::size_t{4} << 20;
  if (body.capacity() < kWorthIt) return;
  const auto start = reinterpret_cast<std::uintptr_t>(body.data());
  const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (start + body.capacity()) & ~(kPage - 1);
  madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Keeps a body in memory (the transfer holds it to its cap). One allocation for an announced
// size keeps the peak at the body's own size.
class TMemorySink : public IHttpBodySink {
 public:
  explicit TMemorySink(std::size_t maxBytes) : m_maxBytes(maxBytes) {}

  bool Begin(const THttpAnswerHead& head) override {
    if (head.Length > 0 && static_cast<std::uint64_t>(head.Length) <= m_maxBytes) {
      Body.reserve(static_cast<std::size_t>(head.Length));
      AdviseHugePages(Body);
    }
    return true;
  }
  bool Write(const char* data, std::size_t size) override {
    Body.append(data, size);
    return true;
  }

  std::string Body;

 private:
  std::size_t m_maxBytes;
};

// What the callbacks of one transfer share. An exception thrown inside a callback must not
// cross libcurl's C frames: it is kept here and thrown again once the transfer has ended.
struct TTransfer {
  CURL* Handle = nullptr;
  std::size_t MaxBytes = 0;
  std::size_t Received = 0;
  bool TlsFailed = false;
  const THttpProgress* Progress = nullptr;
  IHttpBodySink* Sink = nullptr;
  THttpAnswerHead Head;
  bool Begun = false;
  bool TooLarge = false;
  bool SinkStopped = false;
  std::exception_ptr Failure;
};

// The value of a header line "Name: value" when it has that name; none otherwise.
std::optional<std::string> HeaderValue(const std::string& line, const std::string& name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
  const std::size_t first = line.find_first_not_of(" \t", name.size() + 1);
  const std::size_t last = line.find_last_not_of(" \t\r\n");
  if (first == std::string::npos || last < first) return std::string();
  return line.substr(first, last - first + 1);
}

std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
  TTransfer& transfer = *static_cast<TTransfer*>(user);
  const std::size_t bytes = size * count;
  try {
    const std::string line(data, bytes);
    THttpAnswerHead& head = transfer.Head;
    // Each status line starts a new answer (an interim one came before).
    if (line.starts_with("HTTP/")) {
      head = THttpAnswerHead();
    } else if (auto etag = HeaderValue(line, "etag")) {
      head.ETag = *etag;
    } else if (auto modified = HeaderValue(line, "last-modified")) {
      head.LastModified = *modified;
    } else if (auto range = HeaderValue(line, "content-range")) {
      // "bytes FIRST-LAST/TOTAL"
      if (range->starts_with("bytes ")) {
        const std::string first = range->substr(6, range->find('-') - 6);
        if (!first.empty() && first.find_first_not_of("0123456789") == std::string::npos)
          head.RangeStart = std::stoll(first);
      }
    }
  } catch (...) {
    transfer.Failure = std::current_exception();
    return 0;
  }
  return bytes;
}

// Hands the head to the sink once, before the first byte of the body or at the end of an
// answer without one.
bool BeginAnswer(TTransfer& transfer) {
  if (transfer.Begun) return true;
  transfer.Begun = true;
  long status = 0;
  curl_easy_getinfo(transfer.Handle, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t announced = -1;
  curl_easy_getinfo(transfer.Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  transfer.Head.Status = static_cast<int>(status);
  transfer.Head.Length = announced >= 0 ? static_cast<std::int64_t>(announced) : -1;
  transfer.Head.TlsFailed = transfer.TlsFailed;
  if (transfer.Sink->Begin(transfer.Head)) return true;
  transfer.SinkStopped = true;
  return false;
}

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  TTransfer& transfer = *static_cast<TTransfer*>(user);
  const std::size_t bytes = size * count;
  try {
    if (!BeginAnswer(transfer)) return 0;
    if (bytes > transfer.MaxBytes - transfer.Received) {
      transfer.TooLarge = true;
      return 0;
    }
    transfer.Received += bytes;
    if (!transfer.Sink->Write(data, bytes)) {
      transfer.SinkStopped = true;
      return 0;
    }
  } catch (...) {
    transfer.Failure = std::current_exception();
    return 0;
  }
  return bytes;
}

int ReportProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  TTransfer& transfer = *static_cast<TTransfer*>(user);
  try {
    return (*transfer.Progress)(received, total > 0 ? total : -1) ? 0 : 1;
  } catch (...) {
    transfer.Failure = std::current_exception();
    return 1;
  }
}

THttpFailure FailureOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return THttpFailure::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
      return THttpFailure::TimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return THttpFailure::BrokenOff;
    default:
      return THttpFailure::Other;
  }
}

}  // namespace

std::string CurlHttpUserAgent() {
  return std::string("VelmoraPlayer/") + vlm::build::kVersion;
}

TCurlHttp::TCurlHttp(TCurlHttpOptions options) : m_options(options) {
  InitCurl();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  m_tlsAvailable = info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
}

THttpResponse TCurlHttp::Get(const std::string& url) {
  return Transfer({url, 0, {}}, nullptr, m_options.MaxBodyBytes);
}

THttpResponse TCurlHttp::GetWithProgress(const std::string& url, const THttpProgress& progress) {
  return Transfer({url, 0, {}}, progress, m_options.MaxBodyBytes);
}

THttpResponse TCurlHttp::GetText(const std::string& url, std::size_t maxBytes) {
  return Transfer({url, 0, {}}, nullptr, std::min(maxBytes, m_options.MaxBodyBytes));
}

THttpResponse TCurlHttp::Stream(const THttpStreamRequest& request, IHttpBodySink& sink,
                                const THttpProgress& progress) {
  return Transfer(request, progress, m_options.MaxBodyBytes, &sink);
}

THttpResponse TCurlHttp::Transfer(const THttpStreamRequest& request, const THttpProgress& progress,
                                  std::size_t maxBytes, IHttpBodySink* sink) {
  const std::unique_ptr<CURL, TEasyDeleter> handle(curl_easy_init());
  if (!handle) throw std::runtime_error("cannot start an HTTP request");
  CURL* curl = handle.get();
  TMemorySink memory(maxBytes);
  TTransfer transfer;
  transfer.Handle = curl;
  transfer.MaxBytes = maxBytes;
  transfer.TlsFailed = !m_tlsAvailable;
  transfer.Sink = sink != nullptr ? sink : &memory;
  const std::string userAgent = CurlHttpUserAgent();
  char error[CURL_ERROR_SIZE] = "";
  const std::string range = std::to_string(request.From) + "-";
  const std::string ifRange = "If-Range: " + request.IfRange;
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      request.From > 0 && !request.IfRange.empty() ? curl_slist_append(nullptr, ifRange.c_str())
                                                   : nullptr,
      curl_slist_free_all);

  curl_easy_setopt(curl, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // No limit on the whole transfer: a large recording on a slow line may take long, and only
  // a transfer that stops moving is given up.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(m_options.ConnectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, m_options.LowSpeedBytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_options.LowSpeedTime.count()));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.MaxBytes));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (request.From > 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (progress) {
    transfer.Progress = &progress;
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ReportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  }

  const CURLcode code = curl_easy_perform(curl);
  if (transfer.Failure) std::rethrow_exception(transfer.Failure);
  // An answer without a body still has its head handed on.
  const bool complete = code == CURLE_OK && BeginAnswer(transfer);
  if (transfer.Failure) std::rethrow_exception(transfer.Failure);

  THttpResponse response;
  response.TlsFailed = !m_tlsAvailable;
  if (complete) {
    response.Status = transfer.Head.Status;
    response.Body = std::move(memory.Body);
  } else if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    response.Error = AnswerTooLargeError(transfer.MaxBytes);
    response.Failure = THttpFailure::Other;
  } else if (transfer.SinkStopped) {
    response.Error = "the receiver of the body stopped the transfer";
    response.Failure = THttpFailure::Other;
  } else {
    response.Cancelled = code == CURLE_ABORTED_BY_CALLBACK;
    response.Error = error[0] != '\0' ? error : curl_easy_strerror(code);
    response.Failure = FailureOf(code);
  }
  return response;
}
