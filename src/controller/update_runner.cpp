#include "controller/update_runner.h"

#include "build_settings.h"
#include "controller/vm_admin.h"
#include "controller/vm_setup.h"
#include "updates/software_update.h"
#include "updates/translation_update.h"
#include "updates/vm_updater.h"

TUpdateRunner::TUpdateRunner(TVmAdmin& admin) : m_admin(admin) {}

TUpdateRunner::~TUpdateRunner() = default;

void TUpdateRunner::Run(const std::string& kind) {
  m_admin.Player().StopPlayer();
  {
    const TBusyGuard busy(m_admin);
    m_admin.SetState(asUpdating);
    if (kind == "vm.xml") {
      // Translations always come from the production server, whatever the settings say.
      TTranslationUpdate(*m_admin.Catalogue, vlm::build::kServerUrl, *this,
                         m_admin.Options().Platform)
          .UpdateTranslations();
    } else if (kind == "check_latest" || kind == "exe") {
      CheckLatestVersion(Updater(), m_admin.Options().Platform, m_admin.Settings->ServerUrl(),
                         *this);
    } else if (kind == "download_latest") {
      DownloadLatest(Updater(), m_admin.Options().Platform, m_admin.Settings->ServerUrl(), *this);
    }
  }
  m_admin.SetState(asIdle);
}

TVmUpdater& TUpdateRunner::Updater() {
  if (!m_updater)
    m_updater = std::make_unique<TVmUpdater>(m_admin.Options().DataFolder,
                                             *m_admin.Options().Platform.Clock, "x");
  return *m_updater;
}

void TUpdateRunner::ShowPage(const std::string& page) {
  m_admin.Observers().Tell(&IAdminObserver::ShowPage, page);
}

bool TUpdateRunner::KeepUpdating() {
  return !m_admin.IsClosing() && m_admin.State() == asUpdating;
}

void TUpdateRunner::CatalogueReloaded() {
  m_admin.Observers().Tell(&IAdminObserver::CatalogueReloaded);
}

void TUpdateRunner::ShowTransfer(const TDownloadProgress& progress, bool running) {
  m_admin.Observers().Tell(&IAdminObserver::TransferChanged, progress, running);
}
