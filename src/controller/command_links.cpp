#include "controller/command_links.h"

#include "build_settings.h"
#include "catalogue/vm_media.h"
#include "controller/update_runner.h"
#include "controller/vm_admin.h"
#include "controller/vm_setup.h"
#include "nodestore/app_xml.h"
#include "platform/platform.h"
#include "util/desktop.h"

namespace {

constexpr std::size_t kMaxArgumentLength = 100000;

// Removes the prefix from the text when the text begins with it.
bool TakePrefix(std::string& text, const std::string& prefix) {
  if (!text.starts_with(prefix)) return false;
  text.erase(0, prefix.size());
  return true;
}

}  // namespace

void TCommandLinks::ShowEmailAddress() {
  const std::string address = vlm::build::kSupportEmail;
  IUi& ui = *m_admin.Options().Platform.Ui;
  ui.SetClipboardText(address);
  ui.MessageBox(
      "For your convenience, I have put the email address:\r\r" + address + "\r\rin the clipboard",
      "Velmora Player", TMsgButtons::mbOk, TMsgKind::mkInformation);
}

TVmMedia* TCommandLinks::LinkedRecording(const std::string& link) {
  std::string text = link;
  if (!TakePrefix(text, "cmd:")) return nullptr;
  // "Download=", "Play=" and the playlists' "pl=verb@" end with the handle.
  const std::size_t handleStart = text.starts_with("pl=") ? text.find('@') : text.find('=');
  if (handleStart == std::string::npos) return nullptr;
  TXMLNode* node = NodeFromHandle(text.substr(handleStart + 1));
  if (node == nullptr) return nullptr;
  if (auto* recording = dynamic_cast<TVmMedia*>(node)) return recording;
  return dynamic_cast<TVmMedia*>(node->Link());
}

void TCommandLinks::HandleLink(const std::string& link) {
  std::string text = link;
  const bool ctrl = TakePrefix(text, "CTRL+");
  const bool shift = TakePrefix(text, "SHIFT+");
  if (text.starts_with("http")) {
    const TPlatform& platform = m_admin.Options().Platform;
    OpenAddress(*platform.Shell, *platform.Clock, text);
    return;
  }
  if (!TakePrefix(text, "cmd:")) return;

  const std::size_t equals = text.find('=');
  const std::string verb = text.substr(0, equals);
  const std::string argument =
      equals == std::string::npos ? std::string() : text.substr(equals + 1, kMaxArgumentLength);

  if (verb == "reload_song") {
    m_admin.ReloadSong();
  } else if (verb == "email") {
    ShowEmailAddress();
  } else if (verb == "layout") {
    m_admin.Settings->LayoutCommand(argument);
    m_admin.Observers().Tell(&IAdminObserver::SongChanged);
  } else if (verb == "Download") {
    // A link whose handle names no live recording does nothing.
    if (auto* recording = dynamic_cast<TVmMedia*>(NodeFromHandle(argument)))
      m_admin.QueueDownload(recording, ctrl);
  } else if (verb == "pl") {
    PlaylistCommand(argument);
    m_admin.Observers().Tell(&IAdminObserver::PlaylistChanged);
  } else if (verb == "Play") {
    // A link whose handle names no live recording does nothing.
    if (auto* recording = dynamic_cast<TVmMedia*>(NodeFromHandle(argument)))
      m_admin.Player().PlayAlone(recording);
  } else if (verb == "upgrade_now") {
    m_admin.Observers().Tell(&IAdminObserver::UpgradeRequested);
  } else if (verb == "update") {
    m_admin.Settings->DeveloperServer = ctrl && shift;
    m_admin.Updates().Run(argument);
  } else if (verb == "stop_update") {
    if (m_admin.State() == asUpdating) m_admin.SetState(asStopRequested);
  }
  // "export" is recognised and does nothing; unknown verbs are ignored.
}
