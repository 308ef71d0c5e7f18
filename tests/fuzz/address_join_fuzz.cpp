// Feeds a server address and an address (the input's first line and the rest) to both joins,
// libcurl's and the interface's own: nothing may crash, and a relative address joined is, as
// libcurl reads it, an address of the same scheme, user, host and port as the server's (or none
// libcurl can read, which no request can go to).
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "adapters/curl_http/curl_http.h"
#include "fuzz/fuzz_check.h"
#include "platform/platform.h"

namespace {

class TPlainJoinHttp : public IHttp {
 public:
  THttpResponse Get(const std::string&) override { return {}; }
};

std::string Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

// Scheme, user, host and port as libcurl reads the address; none when it does not parse.
bool Origin(const std::string& address, std::string& origin) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return false;
  origin = Part(url.get(), CURLUPART_SCHEME) + "|" + Part(url.get(), CURLUPART_USER) + "|" +
           Part(url.get(), CURLUPART_HOST) + "|" +
           Part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return true;
}

void Check(const TJoinedAddress& joined, const std::string& base, const std::string& address) {
  Require(joined.Address.empty() != joined.Error.empty());
  if (joined.Address.empty() || address.starts_with("http")) return;
  // An address libcurl cannot read never leaves as a request; one it reads is the server's.
  std::string baseOrigin;
  std::string joinedOrigin;
  if (!Origin(joined.Address, joinedOrigin)) return;
  Require(Origin(base, baseOrigin));
  Require(joinedOrigin == baseOrigin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t end = bytes.find('\n');
  const std::string base =
      end == std::string::npos ? "http://127.0.0.1:18430" : bytes.substr(0, end);
  const std::string address = end == std::string::npos ? bytes : bytes.substr(end + 1);
  if (base.find('\0') != std::string::npos || address.find('\0') != std::string::npos) return 0;
  Check(CurlJoinAddress(base, address), base, address);
  static TPlainJoinHttp plain;
  Check(plain.JoinAddress(base, address), base, address);
  return 0;
}
