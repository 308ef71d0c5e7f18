// The "update" command: the frame around the translation update and the program's own update,
// with the controller as the flows' host.
#pragma once

#include <memory>
#include <string>

#include "updates/update_host.h"

class TVmAdmin;
class TVmUpdater;

class TUpdateRunner : private IUpdateHost {
 public:
  // Runs on the controller, which outlives the runner.
  explicit TUpdateRunner(TVmAdmin& admin);
  ~TUpdateRunner() override;
  TUpdateRunner(const TUpdateRunner&) = delete;
  TUpdateRunner& operator=(const TUpdateRunner&) = delete;

  // Runs one update action with the player stopped, busy and in the state asUpdating: "vm.xml"
  // the translation update, "check_latest" or "exe" the version check, "download_latest" the
  // program download; any other kind only the framing. Back to asIdle at its end.
  void Run(const std::string& kind);

  // The node of the server's last version answer, made on first use.
  TVmUpdater& Updater();

 private:
  // IUpdateHost: the pages go to the window, and a run goes on while the state stays
  // asUpdating ("stop_update" changes it) and the window is not closing.
  void ShowPage(const std::string& page) override;
  bool KeepUpdating() override;
  void CatalogueReloaded() override;
  void ShowTransfer(const TDownloadProgress& progress, bool running) override;

  TVmAdmin& m_admin;
  std::unique_ptr<TVmUpdater> m_updater;
};
