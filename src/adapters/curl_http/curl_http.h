// IHttp over libcurl with OpenSSL: one GET into memory per call, redirects not followed, an
// overall time limit, a cap on the body, https verified against the system's certificates.
#pragma once

#include <chrono>
#include <cstddef>

#include "build_settings.h"
#include "platform/platform.h"

struct TCurlHttpOptions {
  // The whole request, connection included, must end within this time.
  std::chrono::milliseconds Timeout{vlm::build::kHttpTimeoutMs};
  // A body larger than this fails the request and nothing of it is kept.
  std::size_t MaxBodyBytes = static_cast<std::size_t>(vlm::build::kHttpMaxBodyBytes);
};

// Every call uses its own connection and touches no shared state, so requests may run on any
// thread, several at once. The program's name and version go out as the user agent. Failures
// (no connection, time-out, a body that broke off or is too large) give status 0, an empty body
// and the reason in Error. TlsFailed is set on every answer when libcurl has no TLS backend.
class TCurlHttp : public IHttp {
 public:
  explicit TCurlHttp(TCurlHttpOptions options = {});

  THttpResponse Get(const std::string& url) override;
  THttpResponse GetWithProgress(const std::string& url, const THttpProgress& progress) override;

  const TCurlHttpOptions& Options() const { return m_options; }

 private:
  TCurlHttpOptions m_options;
  bool m_tlsAvailable = false;
};

// The user agent of every request: the program's name, "/" and its version.
std::string CurlHttpUserAgent();
