// The server client: one GET request and the two fetches built on it. The caller hands in the
// server's base address (the controller's ServerUrl), so nothing here reads the settings; and
// nothing here touches a node. Each is handed its HTTP client, so it reads nothing global and
// may run on a worker thread when that client allows it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "nodestore/node_stream.h"
#include "platform/platform.h"

// Status values of ServerRequest besides the HTTP status codes.
constexpr int kStatusTlsFailed = 666;  // the HTTP client's TLS library failed to load
constexpr int kStatusException = 901;  // an exception occurred during the request

// The largest answer that FetchText takes (a version answer, a batch of the translation update);
// the HTTP client refuses a larger one as it arrives, and the fetch fails.
constexpr std::size_t kMaxTextAnswerBytes = std::size_t{8} << 20;

// One GET of the full address through the HTTP client; returns the HTTP status (0 when no
// complete answer came), kStatusTlsFailed or kStatusException. A non-empty body of a status
// from 100 to 299 is added to the sink, any other body is dropped. Never throws.
int ServerRequest(IHttp& http, const std::string& address, TMemoryStream& sink,
                  const THttpProgress& progress = nullptr);

// The address to request: as given when it begins with "http", else the base address's with the
// address as a path below it, as the client joins them (IHttp::JoinAddress); the reason when
// the address cannot be one of the server's.
TJoinedAddress ServerAddress(IHttp& http, const std::string& address, const std::string& baseUrl);

struct TFetchResult {
  std::unique_ptr<TMemoryStream> Body;  // never null; rewound when the fetch succeeded
  bool Failed = true;                   // cleared by status 200 only
  int Status = 0;                       // the value of ServerRequest
  std::string Error;  // the HTTP client's reason when no whole answer came, else empty
};

// Fetches the address (relative ones from the base address) through the HTTP client. The body
// comes back also on failure: it may hold the body of another 1xx or 2xx answer.
TFetchResult FetchStream(IHttp& http, const std::string& address, const std::string& baseUrl,
                         const THttpProgress& progress = nullptr);

struct TFetchTextResult {
  std::string Text;  // the body's bytes unchanged; empty on failure or for an empty body
  bool Failed = true;
  std::string Error;  // the HTTP client's reason when no whole answer came, else empty
};

// FetchStream with the body as text; a body over kMaxTextAnswerBytes is a failure whose Error
// says so.
TFetchTextResult FetchText(IHttp& http, const std::string& address, const std::string& baseUrl);
