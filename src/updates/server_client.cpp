/*
 * Asks the server for an address and turns the outcome into a status, a body and an error text.
 * Fetch joins the address with its base, and Request then makes the call and fills the body
 * stream. FetchStream and FetchText are Fetch without and with a cap on the body, while
 * ServerRequest goes straight to Request with an address that is already joined. Standard
 * exceptions from the client end up as error text.
 */
#include "updates/server_client.h"

#include <exception>
#include <utility>

namespace {

// ServerRequest that also keeps the HTTP client's reason for a missing answer and, for an answer
// read as text, asks the client to refuse a body over maxTextBytes (0: a download, no such cap).
int Request(IHttp& http, const std::string& address, TMemoryStream& sink,
            const THttpProgress& progress, std::size_t maxTextBytes, std::string& error) {
  try {
    // The cap is looked at first, so a capped request never reports progress.
    THttpResponse response = maxTextBytes > 0 ? http.GetText(address, maxTextBytes)
                             : progress       ? http.GetWithProgress(address, progress)
                                              : http.Get(address);
    error = std::move(response.Error);
    const int status = response.TlsFailed ? kStatusTlsFailed : response.Status;
    if (response.Status >= 100 && response.Status <= 299 && !response.Body.empty()) {
      // An empty sink takes the body over instead of a copy: a recording may be large.
      if (sink.Size() == 0) {
        sink.Bytes() = std::move(response.Body);
        // The position now stands behind the body; Fetch moves it back to the start for a 200
        // only.
        sink.SetPosition(sink.Size());
      } else {
        sink.WriteText(response.Body);
      }
    }
    return status;
  } catch (const std::exception& failure) {
    error = failure.what();
    return kStatusException;
  }
}

TFetchResult Fetch(IHttp& http, const std::string& address, const std::string& baseUrl,
                   const THttpProgress& progress, std::size_t maxTextBytes) {
  TFetchResult result;
  result.Body = std::make_unique<TMemoryStream>();
  TJoinedAddress joined = ServerAddress(http, address, baseUrl);
  if (!joined.Error.empty()) {
    result.Error = std::move(joined.Error);
    // No request is made, but Body is already an empty stream, so callers can use it without a
    // null check.
    return result;
  }
  result.Status = Request(http, joined.Address, *result.Body, progress, maxTextBytes, result.Error);
  // A 204 or 206 does not clear Failed, although Request has kept its body.
  if (result.Status == 200) {
    result.Failed = false;
    result.Body->SetPosition(0);
  }
  return result;
}

}  // namespace

int ServerRequest(IHttp& http, const std::string& address, TMemoryStream& sink,
                  const THttpProgress& progress) {
  std::string error;
  return Request(http, address, sink, progress, 0, error);
}

TJoinedAddress ServerAddress(IHttp& http, const std::string& address, const std::string& baseUrl) {
  try {
    return http.JoinAddress(baseUrl, address);
  } catch (const std::exception& failure) {
    return {{}, failure.what()};
  }
}

TFetchResult FetchStream(IHttp& http, const std::string& address, const std::string& baseUrl,
                         const THttpProgress& progress) {
  return Fetch(http, address, baseUrl, progress, 0);
}

TFetchTextResult FetchText(IHttp& http, const std::string& address, const std::string& baseUrl) {
  TFetchResult fetched = Fetch(http, address, baseUrl, nullptr, kMaxTextAnswerBytes);
  TFetchTextResult result;
  result.Failed = fetched.Failed;
  result.Error = std::move(fetched.Error);
  // The body of a failed fetch is dropped, so Text is filled only after a 200.
  if (!fetched.Failed) result.Text = std::move(fetched.Body->Bytes());
  return result;
}
