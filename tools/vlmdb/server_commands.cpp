// vlmdb fetch: one request of the server client over the real HTTP client, for scripts and for
// checking the client against any server.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <stdexcept>

#include "adapters/curl_http/curl_http.h"
#include "build_settings.h"
#include "commands.h"
#include "installed_http.h"
#include "options.h"
#include "updates/server_client.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

constexpr const char* kFetchUsage =
    "URL [--out FILE] [--server URL] [--timeout MS] [--max-size BYTES]";

// A whole number of at least 1 given to the option.
std::int64_t ParseCount(const TOptions& options, const std::string& option) {
  const std::string text = *options.Value(option);
  const std::int64_t value = TextToInt64(text, -1);
  if (value < 1 || text.find_first_not_of("0123456789") != std::string::npos)
    throw std::runtime_error("not a valid value of " + option + ": " + text);
  return value;
}

// Prints the status value, the failure flag and the body's size, one per line; writes the
// body that reached the caller to --out. Exits 0 when the fetch succeeded, 1 when it failed.
int Fetch(const std::vector<std::string>& args) {
  const TOptions options(args, 1, {"--out", "--server", "--timeout", "--max-size"}, {},
                         std::string("fetch ") + kFetchUsage);
  TCurlHttpOptions httpOptions;
  if (options.Value("--timeout"))
    httpOptions.Timeout = std::chrono::milliseconds(ParseCount(options, "--timeout"));
  if (options.Value("--max-size"))
    httpOptions.MaxBodyBytes = static_cast<std::size_t>(ParseCount(options, "--max-size"));
  TCurlHttp http(httpOptions);
  const TInstalledHttp installed(http);

  const TFetchResult result =
      FetchStream(args[0], options.Value("--server").value_or(vlm::build::kServerUrl));
  std::cout << "status " << result.Status << "\nfailed " << (result.Failed ? 1 : 0) << "\nsize "
            << result.Body->Size() << '\n';
  if (const auto out = options.Value("--out")) {
    if (!WriteTextFile(result.Body->Bytes(), *out))
      throw std::runtime_error("cannot write " + *out);
  }
  return result.Failed ? kExitFailure : kExitOk;
}

}  // namespace

std::vector<TCommand> ServerCommands() {
  return {
      {"fetch", kFetchUsage, 1, SIZE_MAX, Fetch},
  };
}
