#include "adapters/curl_http/curl_http.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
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

// What the callbacks of one transfer share. An exception thrown inside a callback must not
// cross libcurl's C frames: it is kept here and thrown again once the transfer has ended.
struct TTransfer {
  CURL* Handle = nullptr;
  std::size_t MaxBytes = 0;
  const THttpProgress* Progress = nullptr;
  std::string Body;
  bool SizeAsked = false;
  bool TooLarge = false;
  std::exception_ptr Failure;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  TTransfer& transfer = *static_cast<TTransfer*>(user);
  const std::size_t bytes = size * count;
  try {
    if (!transfer.SizeAsked) {
      // One allocation for an announced size keeps the peak at the body's own size.
      transfer.SizeAsked = true;
      curl_off_t announced = -1;
      curl_easy_getinfo(transfer.Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (announced > 0 && static_cast<std::uint64_t>(announced) <= transfer.MaxBytes) {
        transfer.Body.reserve(static_cast<std::size_t>(announced));
        AdviseHugePages(transfer.Body);
      }
    }
    if (bytes > transfer.MaxBytes - transfer.Body.size()) {
      transfer.TooLarge = true;
      return 0;
    }
    transfer.Body.append(data, bytes);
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
  return Transfer(url, nullptr, m_options.MaxBodyBytes);
}

THttpResponse TCurlHttp::GetWithProgress(const std::string& url, const THttpProgress& progress) {
  return Transfer(url, progress, m_options.MaxBodyBytes);
}

THttpResponse TCurlHttp::GetText(const std::string& url, std::size_t maxBytes) {
  return Transfer(url, nullptr, std::min(maxBytes, m_options.MaxBodyBytes));
}

THttpResponse TCurlHttp::Transfer(const std::string& url, const THttpProgress& progress,
                                  std::size_t maxBytes) {
  const std::unique_ptr<CURL, TEasyDeleter> handle(curl_easy_init());
  if (!handle) throw std::runtime_error("cannot start an HTTP request");
  CURL* curl = handle.get();
  TTransfer transfer;
  transfer.Handle = curl;
  transfer.MaxBytes = maxBytes;
  const std::string userAgent = CurlHttpUserAgent();
  char error[CURL_ERROR_SIZE] = "";

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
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
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (progress) {
    transfer.Progress = &progress;
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ReportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  }

  const CURLcode code = curl_easy_perform(curl);
  if (transfer.Failure) std::rethrow_exception(transfer.Failure);

  THttpResponse response;
  response.TlsFailed = !m_tlsAvailable;
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.Status = static_cast<int>(status);
    response.Body = std::move(transfer.Body);
  } else if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    response.Error = AnswerTooLargeError(transfer.MaxBytes);
  } else {
    response.Cancelled = code == CURLE_ABORTED_BY_CALLBACK;
    response.Error = error[0] != '\0' ? error : curl_easy_strerror(code);
  }
  return response;
}
