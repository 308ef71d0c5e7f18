#include "updates/server_client.h"

#include <exception>
#include <utility>

int ServerRequest(const std::string& address, TMemoryStream& sink, const THttpProgress& progress) {
  try {
    IHttp& http = *Platform().Http;
    THttpResponse response = progress ? http.GetWithProgress(address, progress) : http.Get(address);
    const int status = response.TlsFailed ? kStatusTlsFailed : response.Status;
    if (response.Status >= 100 && response.Status <= 299 && !response.Body.empty()) {
      // An empty sink takes the body over instead of a copy: a recording may be large.
      if (sink.Size() == 0) {
        sink.Bytes() = std::move(response.Body);
        sink.SetPosition(sink.Size());
      } else {
        sink.WriteText(response.Body);
      }
    }
    return status;
  } catch (const std::exception&) {
    return kStatusException;
  }
}

std::string ServerAddress(const std::string& address, const std::string& baseUrl) {
  return address.starts_with("http") ? address : baseUrl + address;
}

TFetchResult FetchStream(const std::string& address, const std::string& baseUrl,
                         const THttpProgress& progress) {
  TFetchResult result;
  result.Body = std::make_unique<TMemoryStream>();
  result.Status = ServerRequest(ServerAddress(address, baseUrl), *result.Body, progress);
  if (result.Status == 200) {
    result.Failed = false;
    result.Body->SetPosition(0);
  }
  return result;
}

TFetchTextResult FetchText(const std::string& address, const std::string& baseUrl) {
  TFetchResult fetched = FetchStream(address, baseUrl);
  TFetchTextResult result;
  result.Failed = fetched.Failed;
  if (!fetched.Failed) result.Text = std::move(fetched.Body->Bytes());
  return result;
}
