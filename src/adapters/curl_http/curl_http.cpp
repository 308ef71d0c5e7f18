#include "adapters/curl_http/curl_http.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/http_answer.h"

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
  bool HeadStarted = false;  // a status line came
  bool Begun = false;
  bool TooLarge = false;
  bool SinkStopped = false;
  std::exception_ptr Failure;
};

std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* user) {
  TTransfer& transfer = *static_cast<TTransfer*>(user);
  const std::size_t bytes = size * count;
  try {
    const std::string_view line(data, bytes);
    transfer.HeadStarted = transfer.HeadStarted || line.starts_with("HTTP/");
    ReadAnswerHeaderLine(transfer.Head, line);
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
  if (transfer.Head.Length < 0 && announced >= 0)
    transfer.Head.Length = static_cast<std::int64_t>(announced);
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

struct TUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using TUrl = std::unique_ptr<CURLU, TUrlDeleter>;

// A part of a parsed address; empty when it has none.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

// What a relative address may not change: the scheme, the user, the host and the port (the
// scheme's default port when none is written).
std::string Origin(CURLU* url) {
  return UrlPart(url, CURLUPART_SCHEME) + "://" + UrlPart(url, CURLUPART_USER) + "@" +
         UrlPart(url, CURLUPART_HOST) + ":" + UrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// A parsed http or https address; none, with the reason, for anything else.
TUrl ParseHttpUrl(const std::string& text, std::string& error) {
  TUrl url(curl_url());
  if (!url) throw std::runtime_error("cannot parse an address: out of memory");
  const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0);
  if (code != CURLUE_OK) {
    error = curl_url_strerror(code);
    return nullptr;
  }
  const std::string scheme = UrlPart(url.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") {
    error = "not an http or https address";
    return nullptr;
  }
  return url;
}

}  // namespace

TJoinedAddress CurlJoinAddress(const std::string& base, const std::string& address) {
  InitCurl();
  std::string error;
  if (address.starts_with("http")) {
    if (!ParseHttpUrl(address, error)) return {{}, "the address is not valid: " + error};
    return {address, {}};
  }
  if (std::string problem = RelativeAddressProblem(address); !problem.empty())
    return {{}, std::move(problem)};
  const TUrl url = ParseHttpUrl(base, error);
  if (!url) return {{}, "the server address is not valid: " + error};
  if (!base.starts_with("http://") && !base.starts_with("https://"))
    return {{}, "the server address does not begin with http:// or https://"};
  if (address.empty()) return {base, {}};
  const std::string origin = Origin(url.get());
  // The address follows the base's path as written, as "base address + address" reads: the
  // base's path with "/" added and "." + the address resolve to exactly that. The "." keeps the
  // address a path however it goes on ("/a:b" would otherwise read as a scheme).
  const std::size_t authority = base.find("://") + 3;
  const std::size_t pathStart = base.find_first_of("/?#", authority);
  std::string path;
  if (pathStart != std::string::npos && base[pathStart] == '/')
    path = base.substr(pathStart, base.find_first_of("?#", pathStart) - pathStart);
  path += '/';
  const std::string relative = "." + address;
  if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, relative.c_str(), 0) != CURLUE_OK)
    return {{}, "the address is no path on the server"};
  if (Origin(url.get()) != origin) return {{}, "the address names another server"};
  return {UrlPart(url.get(), CURLUPART_URL), {}};
}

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

TJoinedAddress TCurlHttp::JoinAddress(const std::string& base, const std::string& address) const {
  return CurlJoinAddress(base, address);
}

THttpResponse TCurlHttp::Transfer(const THttpStreamRequest& request, const THttpProgress& progress,
                                  std::size_t maxBytes, IHttpBodySink* sink) {
  // A validator goes into a header line of its own: anything else than a validator could add
  // lines of its own to the request.
  if (request.From > 0 && !request.IfRange.empty() && !IsHttpValidator(request.IfRange)) {
    THttpResponse refused;
    refused.TlsFailed = !m_tlsAvailable;
    refused.Error = "the validator for If-Range is not a valid HTTP validator";
    refused.Failure = THttpFailure::Other;
    return refused;
  }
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
  } else if (code == CURLE_OUT_OF_MEMORY && transfer.HeadStarted && !transfer.Begun) {
    // libcurl's limit on one header line (100 KiB) gives this code; the head alone is never
    // large enough to use up the memory.
    response.Error = "the server sent a header line too long to read";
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
