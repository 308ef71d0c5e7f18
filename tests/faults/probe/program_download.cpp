// The program download of the window's update command without the window:
// "vlm_program_download SERVER DATAFOLDER" checks the server's newest version and downloads it
// as "vlm.lib" into the data folder through the real HTTP client, as the update page's link does.
// Exits 0 when the file was stored, 1 when not.
#include <iostream>
#include <string>

#include "adapters/curl_http/curl_http.h"
#include "platform/platform.h"
#include "updates/software_update.h"
#include "updates/update_host.h"
#include "updates/vm_updater.h"
#include "util/files.h"

namespace {

class TPrintingHost : public IUpdateHost {
 public:
  void ShowPage(const std::string& page) override { m_page = page; }
  bool KeepUpdating() override { return true; }
  void CatalogueReloaded() override {}
  const std::string& Page() const { return m_page; }

 private:
  std::string m_page;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vlm_program_download SERVER DATAFOLDER\n";
    return 2;
  }
  TPlatform platform = HeadlessBundle();
  TCurlHttp http;
  platform.Http = &http;
  const std::string server = argv[1];
  TVmUpdater updater(WithTrailingBackslash(argv[2]), *platform.Clock);
  updater.SystemInstall = false;
  TPrintingHost host;
  CheckLatestVersion(updater, platform, server, host);
  const bool stored = DownloadLatest(updater, platform, server, host);
  std::cout << host.Page() << '\n';
  return stored ? 0 : 1;
}
