// The "update" command: the frame around the translation update and the program's own update,
// with the controller as the flows' host.
#include "build_settings.h"
#include "controller/vm_admin.h"
#include "controller/vm_setup.h"
#include "updates/software_update.h"
#include "updates/translation_update.h"
#include "updates/update_host.h"
#include "updates/vm_updater.h"

namespace {

// The flows see the controller through this: their pages go to the window, and a run goes on
// while the state stays asUpdating ("stop_update" changes it) and the window is not closing.
class TAdminUpdateHost : public IUpdateHost {
 public:
  explicit TAdminUpdateHost(TVmAdmin& admin) : m_admin(admin) {}

  void ShowPage(const std::string& page) override { m_admin.Notify(aeShowPage, page); }
  void BeginBusy() override { m_admin.BeginBusy(); }
  void EndBusy() override { m_admin.EndBusy(); }
  bool KeepUpdating() override { return !m_admin.Closing && m_admin.State == asUpdating; }
  void CatalogueReloaded() override { m_admin.Notify(aeCatalogueReloaded); }
  void ShowTransfer(const TDownloadProgress& progress, bool running) override {
    m_admin.Notify(aeTransfer, "", running ? progress.Received : -1, progress.Total);
  }

 private:
  TVmAdmin& m_admin;
};

}  // namespace

void TVmAdmin::RunUpdate(const std::string& kind) {
  StopPlayer();
  BeginBusy();
  SetState(asUpdating);
  TAdminUpdateHost host(*this);
  if (kind == "vm.xml") {
    // Translations always come from the production server, whatever the settings say.
    TTranslationUpdate(*Catalogue, vlm::build::kServerUrl, host).UpdateTranslations();
  } else if (kind == "check_latest" || kind == "exe") {
    CheckLatestVersion(Updater(), Settings->ServerUrl(), host);
  } else if (kind == "download_latest") {
    DownloadLatest(Updater(), *m_options.Platform.Http, Settings->ServerUrl(), host);
  }
  EndBusy();
  SetState(asIdle);
}
