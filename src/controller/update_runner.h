// The "update" command: the frame around the translation update and the program's own update,
// with the runner as the flows' host.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "controller/admin_observer.h"
#include "controller/busy_guard.h"
#include "updates/update_host.h"

class IHttp;
class TVmData;
class TVmPlayer;
class TVmSetup;
class TVmUpdater;

// What a run asks of the controller that owns the runner: its state and whether the window is
// closing.
class IUpdateFrame {
 public:
  virtual TAdminState State() const = 0;
  // Tells StateChanged when the state is another one.
  virtual void SetState(TAdminState state) = 0;
  virtual bool IsClosing() const = 0;

 protected:
  ~IUpdateFrame() = default;
};

// The parts a run works on. Each outlives the runner.
struct TUpdateParts {
  IUpdateFrame& Frame;
  IBusyMark& Busy;
  TVmData& Catalogue;
  TVmSetup& Settings;  // the server asked (ServerUrl)
  TVmPlayer& Player;
  TAdminObservers& Observers;
  IHttp& Http;
  std::filesystem::path DataFolder;  // where the version answer's files live
};

class TUpdateRunner : private IUpdateHost {
 public:
  explicit TUpdateRunner(const TUpdateParts& parts);
  ~TUpdateRunner() override;
  TUpdateRunner(const TUpdateRunner&) = delete;
  TUpdateRunner& operator=(const TUpdateRunner&) = delete;

  // Runs one update action with the player stopped, busy and in the state asUpdating: "vm.xml"
  // the translation update, "check_latest" or "exe" the version check, "download_latest" the
  // program download; any other kind only the framing. Back to asIdle and not busy at its end,
  // also when the action throws (the exception goes on to the caller).
  void Run(const std::string& kind);
  // "stop_update": a run in progress ends after the step in hand; nothing while none runs.
  void RequestStop();

  // The node of the server's last version answer, made on first use.
  TVmUpdater& Updater();

 private:
  // IUpdateHost: the pages go to the window, and a run goes on while the state stays
  // asUpdating (RequestStop changes it) and the window is not closing.
  void ShowPage(const std::string& page) override;
  bool KeepUpdating() override;
  void CatalogueReloaded() override;
  void ShowTransfer(const TDownloadProgress& progress, bool running) override;

  TUpdateParts m_parts;
  std::unique_ptr<TVmUpdater> m_updater;
};
