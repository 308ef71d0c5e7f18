// vlmdb update and check-version: the translation update and the version check of the program,
// over the real HTTP client against any server.
#include <iostream>
#include <stdexcept>
#include <string>

#include "adapters/curl_http/curl_http.h"
#include "catalogue/vm_data.h"
#include "commands.h"
#include "nodestore/app_xml.h"
#include "options.h"
#include "platform/platform.h"
#include "system/install_hand_over.h"
#include "system/vlm_system.h"
#include "updates/software_update.h"
#include "updates/translation_update.h"
#include "updates/update_host.h"
#include "updates/vm_updater.h"
#include "util/files.h"

namespace {

// The bundle of a command without a window that asks a server through the HTTP client.
TPlatform WithHttp(IHttp& http) {
  TPlatform platform = HeadlessBundle();
  platform.Http = &http;
  return platform;
}

constexpr const char* kUpdateUsage = "DB --server URL";
constexpr const char* kCheckVersionUsage =
    "--server URL [--version V] [--data DIR] [--program FILE]";

// A host without a window: nobody stops the run, and the last page is what the command prints.
class TCommandUpdateHost : public IUpdateHost {
 public:
  void ShowPage(const std::string& page) override { LastPage = page; }
  bool KeepUpdating() override { return true; }
  void CatalogueReloaded() override {}

  std::string LastPage;
};

std::string RequiredServer(const TOptions& options) {
  const std::optional<std::string> server = options.Value("--server");
  if (!server || server->empty()) throw TUsageError("--server is needed");
  return *server;
}

// Runs the translation update on the catalogue file (a missing one is an empty catalogue) and
// prints the final page. Exits 0 when the page holds no error line, else 1 with a line on
// standard error.
int Update(const std::vector<std::string>& args) {
  const TOptions options(args, 1, {"--server"}, {});
  const std::string server = RequiredServer(options);
  TVmData catalogue;
  // Songs merged into a catalogue that broke off would be saved over the whole file.
  const TLoadResult loaded = catalogue.Open(args[0]);
  if (!loaded.Ok()) throw std::runtime_error("cannot read " + args[0] + ": " + loaded.Message);

  TCurlHttp http;
  TCommandUpdateHost host;
  TTranslationUpdate update(catalogue, server, host, WithHttp(http));
  std::cout << update.UpdateTranslations() << '\n';
  if (update.Errors() > 0) {
    throw std::runtime_error("the translation update ended with " +
                             std::to_string(update.Errors()) + " error(s); its page tells which");
  }
  return kExitOk;
}

// Prints the page of the version check, comparing with the running version unless --version
// gives another, for the install of this program file unless --program names another: a system
// install (IsSystemInstall) is told that its package manager updates it. "LastError.txt" of an
// unusable answer goes to the data folder. Exits 0 when the server's answer was usable, else 1
// with a line on standard error.
int CheckVersion(const std::vector<std::string>& args) {
  const TOptions options(args, 0, {"--server", "--version", "--data", "--program"}, {});
  const std::string server = RequiredServer(options);

  TCurlHttp http;
  TVmUpdater updater(WithTrailingBackslash(options.Value("--data").value_or(DataFolder().string())),
                     SystemClock());
  if (const auto version = options.Value("--version")) updater.CurrentVersion = *version;
  if (const auto program = options.Value("--program"))
    updater.SystemInstall = IsSystemInstall(*program);
  TCommandUpdateHost host;
  CheckLatestVersion(updater, WithHttp(http), server, host);
  std::cout << host.LastPage << '\n';
  if (updater.HasError()) throw std::runtime_error("the version check failed; its page tells why");
  return kExitOk;
}

}  // namespace

std::vector<TCommand> UpdateCommands() {
  return {
      {"update", kUpdateUsage, 1, 3, Update,
       "Runs the translation update of the catalogue from the server and prints its final page."},
      {"check-version", kCheckVersionUsage, 0, 8, CheckVersion,
       "Asks the server for the newest program version and prints the page of the answer."},
  };
}
