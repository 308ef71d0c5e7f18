// The links of the program's pages: web addresses open in the browser, "cmd:" + verb runs a
// command of the controller.
#include "build_settings.h"
#include "catalogue/vm_media.h"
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

void TVmAdmin::ShowEmailAddress() {
  const std::string address = vlm::build::kSupportEmail;
  m_options.Platform.Ui->SetClipboardText(address);
  m_options.Platform.Ui->MessageBox(
      "For your convenience, I have put the email address:\r\r" + address + "\r\rin the clipboard",
      "Velmora Player", TMsgButtons::mbOk, TMsgKind::mkInformation);
}

void TVmAdmin::HandleLink(const std::string& link) {
  std::string text = link;
  const bool ctrl = TakePrefix(text, "CTRL+");
  const bool shift = TakePrefix(text, "SHIFT+");
  if (text.starts_with("http")) {
    OpenAddress(text);
    return;
  }
  if (!TakePrefix(text, "cmd:")) return;

  const std::size_t equals = text.find('=');
  const std::string verb = text.substr(0, equals);
  const std::string argument =
      equals == std::string::npos ? std::string() : text.substr(equals + 1, kMaxArgumentLength);

  if (verb == "reload_song") {
    ShowSong(LastSong);
  } else if (verb == "email") {
    ShowEmailAddress();
  } else if (verb == "layout") {
    Settings->LayoutCommand(argument);
    Notify(aeSongChanged);
  } else if (verb == "Download") {
    // A link whose handle names no live recording does nothing.
    if (auto* recording = dynamic_cast<TVmMedia*>(NodeFromHandle(argument)))
      QueueDownload(recording, ctrl);
  } else if (verb == "pl") {
    PlaylistCommand(argument);
    Notify(aePlaylistChanged);
  } else if (verb == "Play") {
    // A link whose handle names no live recording does nothing.
    if (auto* recording = dynamic_cast<TVmMedia*>(NodeFromHandle(argument))) PlayAlone(recording);
  } else if (verb == "upgrade_now") {
    Notify(aeUpgradeNow);
  } else if (verb == "update") {
    DeveloperFlag = ctrl && shift;
    RunUpdate(argument);
  } else if (verb == "stop_update") {
    if (State == asUpdating) SetState(asStopRequested);
  }
  // "export" is recognised and does nothing; unknown verbs are ignored.
}
