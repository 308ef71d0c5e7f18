#include "controller/update_runner.h"

#include "build_settings.h"
#include "controller/vm_setup.h"
#include "playback/vm_player.h"
#include "updates/software_update.h"
#include "updates/translation_update.h"
#include "updates/vm_updater.h"

namespace {

// Puts the frame back to asIdle when a run ends, however it ends. Made before the busy guard,
// so that the busy mark ends first, as it does when the run ends normally.
class TIdleAtEnd {
 public:
  explicit TIdleAtEnd(IUpdateFrame& frame) : m_frame(frame) {}
  ~TIdleAtEnd() { m_frame.SetState(asIdle); }
  TIdleAtEnd(const TIdleAtEnd&) = delete;
  TIdleAtEnd& operator=(const TIdleAtEnd&) = delete;

 private:
  IUpdateFrame& m_frame;
};

}  // namespace

TUpdateRunner::TUpdateRunner(const TUpdateParts& parts) : m_parts(parts) {}

TUpdateRunner::~TUpdateRunner() = default;

void TUpdateRunner::Run(const std::string& kind) {
  m_parts.Player.StopPlayer();
  const TIdleAtEnd idle(m_parts.Frame);
  const TBusyGuard busy(m_parts.Busy);
  m_parts.Frame.SetState(asUpdating);
  if (kind == "vm.xml") {
    // Translations always come from the production server, whatever the settings say.
    TTranslationUpdate(m_parts.Catalogue, vlm::build::kServerUrl, *this).UpdateTranslations();
  } else if (kind == "check_latest" || kind == "exe") {
    CheckLatestVersion(Updater(), m_parts.Settings.ServerUrl(), *this);
  } else if (kind == "download_latest") {
    DownloadLatest(Updater(), m_parts.Http, m_parts.Settings.ServerUrl(), *this);
  }
}

void TUpdateRunner::RequestStop() {
  if (m_parts.Frame.State() == asUpdating) m_parts.Frame.SetState(asStopRequested);
}

TVmUpdater& TUpdateRunner::Updater() {
  if (!m_updater) m_updater = std::make_unique<TVmUpdater>(m_parts.DataFolder, "x");
  return *m_updater;
}

void TUpdateRunner::ShowPage(const std::string& page) {
  m_parts.Observers.Tell(&IAdminObserver::ShowPage, page);
}

bool TUpdateRunner::KeepUpdating() {
  return !m_parts.Frame.IsClosing() && m_parts.Frame.State() == asUpdating;
}

void TUpdateRunner::CatalogueReloaded() {
  m_parts.Observers.Tell(&IAdminObserver::CatalogueReloaded);
}

void TUpdateRunner::ShowTransfer(const TDownloadProgress& progress, bool running) {
  m_parts.Observers.Tell(&IAdminObserver::TransferChanged, progress, running);
}
