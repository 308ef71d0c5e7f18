/*
 * Turns the text of a clicked link into one action on the controller's parts. HandleLink parses
 * the text and routes it by kind: web addresses to the browser, playlist verbs to PlaylistCommand,
 * commands through a table of member functions. Handlers that need a recording look its handle up
 * at the click, so a handle without a live recording is ignored.
 */
#include "controller/command_links.h"

#include "build_settings.h"
#include "catalogue/vm_media.h"
#include "controller/update_runner.h"
#include "controller/vm_setup.h"
#include "nodestore/app_xml.h"
#include "platform/platform.h"
#include "playback/download_queue.h"
#include "playback/vm_player.h"
#include "util/desktop.h"

namespace {

// The live recording a handle names, or none.
TVmMedia* RecordingOf(const std::string& handle) {
  return dynamic_cast<TVmMedia*>(NodeFromHandle(handle));
}

}  // namespace

TVmMedia* TCommandLinks::LinkedRecording(const std::string& link) {
  const TParsedLink parsed = ParseLink(link);
  if (!parsed.HasHandle) return nullptr;
  TXMLNode* node = NodeFromHandle(parsed.Handle);
  if (node == nullptr) return nullptr;
  // A recording's own handle succeeds here. Any other node is tried through its Link(), and the
  // cast below gives null when that is null or no recording.
  if (auto* recording = dynamic_cast<TVmMedia*>(node)) return recording;
  return dynamic_cast<TVmMedia*>(node->Link());
}

void TCommandLinks::HandleLink(const std::string& text) {
  // "export" among the commands is recognised by the pages and does nothing, as unknown verbs.
  static const TVerbEntry kCommands[] = {
      {"reload_song", &TCommandLinks::ReloadSong}, {"email", &TCommandLinks::ShowEmailAddress},
      {"layout", &TCommandLinks::ChangeLayout},    {"Download", &TCommandLinks::DownloadRecording},
      {"Play", &TCommandLinks::PlayRecording},     {"upgrade_now", &TCommandLinks::RequestUpgrade},
      {"update", &TCommandLinks::RunUpdate},       {"stop_update", &TCommandLinks::StopUpdate},
  };
  // "CTRL+cmd:Download=H" becomes Kind Command, Verb "Download", Handle "H" and Ctrl true, so the
  // handlers never see the raw text.
  const TParsedLink link = ParseLink(text);
  switch (link.Kind) {
    case TLinkKind::Web:
      OpenAddress(link.Argument);
      break;
    case TLinkKind::Playlist:
      PlaylistCommand(link);
      // Told even when the verb was unknown or found no node, but not when the verb throws.
      m_parts.Observers.Tell(&IAdminObserver::PlaylistChanged);
      break;
    case TLinkKind::Command:
      for (const TVerbEntry& command : kCommands) {
        // The match is exact, including case: "cmd:Play=H" plays, "cmd:play=H" matches nothing.
        if (link.Verb == command.Name) {
          (this->*command.Run)(link);
          break;
        }
      }
      break;
    case TLinkKind::None:
      break;
  }
}

void TCommandLinks::ReloadSong(const TParsedLink& /*link*/) {
  m_parts.Host.ReloadSong();
}

void TCommandLinks::ShowEmailAddress(const TParsedLink& /*link*/) {
  const std::string address = vlm::build::kSupportEmail;
  m_parts.Ui.SetClipboardText(address);
  m_parts.Ui.MessageBox(
      "For your convenience, I have put the email address:\r\r" + address + "\r\rin the clipboard",
      "Velmora Player", TMsgButtons::mbOk, TMsgKind::mkInformation);
}

void TCommandLinks::ChangeLayout(const TParsedLink& link) {
  // The settings take the command before observers are told, so those that answer the notice read
  // its result.
  m_parts.Settings.LayoutCommand(link.Argument);
  m_parts.Observers.Tell(&IAdminObserver::SongChanged);
}

void TCommandLinks::DownloadRecording(const TParsedLink& link) {
  // A link whose handle names no live recording does nothing; Control opens it in the browser.
  if (TVmMedia* recording = RecordingOf(link.Handle))
    m_parts.Downloads.QueueDownload(*recording, link.Ctrl);
}

void TCommandLinks::PlayRecording(const TParsedLink& link) {
  if (TVmMedia* recording = RecordingOf(link.Handle)) m_parts.Player.PlayAlone(recording);
}

void TCommandLinks::RequestUpgrade(const TParsedLink& /*link*/) {
  m_parts.Observers.Tell(&IAdminObserver::UpgradeRequested);
}

void TCommandLinks::RunUpdate(const TParsedLink& link) {
  // Control and Shift held together ask the developer server.
  m_parts.Settings.DeveloperServer = link.Ctrl && link.Shift;
  // The server choice must be stored before the run starts. Each update link overwrites it, so a
  // later click without both keys sets it back to false.
  m_parts.Updates.Run(link.Argument);
}

void TCommandLinks::StopUpdate(const TParsedLink& /*link*/) {
  m_parts.Updates.RequestStop();
}
