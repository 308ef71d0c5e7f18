// IHttp over libcurl with OpenSSL: one GET into memory or into a sink per call, redirects not
// followed, limits on the connection and on a stalled transfer (none on the whole time, so a long
// steady download goes on), a cap on the body, https verified against the system's certificates.
#pragma once

#include <chrono>
#include <cstddef>

#include "build_settings.h"
#include "platform/platform.h"

struct TCurlHttpOptions {
  // Setting up the connection must end within this time.
  std::chrono::milliseconds ConnectTimeout{vlm::build::kHttpConnectTimeoutMs};
  // A request that receives fewer than LowSpeedBytes a second for all of LowSpeedTime fails:
  // a server that stalls, before its answer or inside it, is given up after that time.
  long LowSpeedBytes = static_cast<long>(vlm::build::kHttpLowSpeedBytes);
  std::chrono::seconds LowSpeedTime{vlm::build::kHttpLowSpeedSeconds};
  // A body larger than this fails the request and nothing of it is kept.
  std::size_t MaxBodyBytes = static_cast<std::size_t>(vlm::build::kHttpMaxBodyBytes);
};

// Every call uses its own connection and touches no shared state, so requests may run on any
// thread, several at once. The program's name and version go out as the user agent. Failures
// (no connection, a stall, a body that broke off or is too large) give status 0, an empty body
// and the reason in Error. TlsFailed is set on every answer when libcurl has no TLS backend.
class TCurlHttp : public IHttp {
 public:
  explicit TCurlHttp(TCurlHttpOptions options = {});

  THttpResponse Get(const std::string& url) override;
  THttpResponse GetWithProgress(const std::string& url, const THttpProgress& progress) override;
  // Refuses a body over the smaller of maxBytes and MaxBodyBytes as it arrives.
  THttpResponse GetText(const std::string& url, std::size_t maxBytes) override;
  // Asks for a range with libcurl's own range option; the sink gets the answer's validators.
  THttpResponse Stream(const THttpStreamRequest& request, IHttpBodySink& sink,
                       const THttpProgress& progress) override;
  // CurlJoinAddress.
  TJoinedAddress JoinAddress(const std::string& base, const std::string& address) const override;

  const TCurlHttpOptions& Options() const { return m_options; }

 private:
  // Into memory without a sink.
  THttpResponse Transfer(const THttpStreamRequest& request, const THttpProgress& progress,
                         std::size_t maxBytes, IHttpBodySink* sink = nullptr);

  TCurlHttpOptions m_options;
  bool m_tlsAvailable = false;
};

// The user agent of every request: the program's name, "/" and its version.
std::string CurlHttpUserAgent();

// IHttp::JoinAddress by libcurl's URL parser: a whole address as given once it parses as http or
// https; a relative one resolved (RFC 3986) as the path after the base's path, refused when the
// result would differ from the base in scheme, user, host or port.
TJoinedAddress CurlJoinAddress(const std::string& base, const std::string& address);
