#include "controller/vm_admin.h"

#include <exception>

#include "catalogue/song_page.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_song.h"
#include "controller/vm_setup.h"
#include "nodestore/app_xml.h"
#include "platform/platform.h"
#include "system/vlm_system.h"
#include "updates/vm_updater.h"
#include "util/files.h"

namespace {

// Opens a data file. A file that is present but unreadable, or whose text breaks off, stops the
// start: going on would save the part that was read over the whole file at exit.
void OpenDataFile(TXmlFile& file, const std::filesystem::path& path) {
  try {
    file.Open(path);
  } catch (const std::exception& error) {
    throw TDataFileError("The file " + path.string() + " is damaged and cannot be read (" +
                         error.what() + "). It was left as it is.");
  }
  if (!XmlParseError().empty() && FileSize(path, 0) > 0) {
    throw TDataFileError("The file " + path.string() + " is damaged and cannot be read (" +
                         XmlParseError() + "). It was left as it is.");
  }
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

TVmAdmin::TVmAdmin(const TAdminOptions& options) : m_options(options) {
  EnsureFolders(m_options.DataFolder, m_options.MediaRoot);
  Catalogue = std::make_unique<TVmData>();
  Catalogue->MediaRoot = m_options.MediaRoot;
  Catalogue->MediaStatus = this;
  OpenDataFile(*Catalogue, m_options.DataFolder / "vm.db");
  Settings = std::make_unique<TVmSetup>();
  OpenDataFile(*Settings, m_options.DataFolder / "setup.db");
  Settings->Admin = this;
  Settings->Tag = "VlmSetup";
  BackHistory = SplitLines(Settings->ChildText("History"));
}

TVmAdmin::~TVmAdmin() {
  // An exception must not leave a destructor; a failed save at exit is shown and the program
  // ends all the same.
  try {
    Settings->SetViewSong(CurrentSongTag());
    Settings->Save();
  } catch (const std::exception& error) {
    m_options.Platform.Ui->MessageBox(error.what(), "Velmora Player", TMsgButtons::mbOk,
                                      TMsgKind::mkError);
  }
  Settings.reset();
  Catalogue.reset();
}

void TVmAdmin::Notify(TAdminEvent code, const std::string& text, std::int64_t kind,
                      std::int64_t value) {
  if (OnNotify && !Closing) OnNotify(code, text, kind, value);
}

void TVmAdmin::BeginBusy() {
  // Counted before the notice, so that the window answering it finds the controller busy and
  // disables its buttons.
  if (++BusyCount == 1) Notify(aeBusy, "", 1);
}

void TVmAdmin::EndBusy() {
  if (BusyCount <= 0) return;
  --BusyCount;
  if (BusyCount == 0) Notify(aeBusy, "", 0);
}

void TVmAdmin::SetState(TAdminState state) {
  if (state == State) return;
  State = state;
  Notify(aeStateChanged, "", state);
}

void TVmAdmin::PrepareClose() {
  Settings->SaveControls();
  Closing = true;
  State = asClosing;
}

bool TVmAdmin::Confirm(const std::string& text) {
  return m_options.Platform.Ui->MessageBox(text, "Velmora Player", TMsgButtons::mbOkCancel,
                                           TMsgKind::mkInformation) == TMsgResult::mrOk;
}

std::string TVmAdmin::CurrentSongTag() const {
  return CurrentSong != nullptr ? CurrentSong->Tag : std::string();
}

std::string TVmAdmin::HeaderText() {
  return CurrentSong != nullptr ? RenderHeader(*CurrentSong, Settings.get()) : std::string();
}

std::string TVmAdmin::LyricsText() {
  return CurrentSong != nullptr ? RenderLyrics(*CurrentSong, Settings.get()) : std::string();
}

bool TVmAdmin::IsPlayerActive(bool includePaused) const {
  return m_playerState == mpOpening || m_playerState == mpPlaying ||
         (includePaused && m_playerState == mpPaused);
}

int TVmAdmin::QueuePosition(const TVmMedia*) const {
  return -1;
}

const TVmMedia* TVmAdmin::CurrentDownload() const {
  return nullptr;
}

bool TVmAdmin::IsFailedDownload(const TVmMedia*) const {
  return false;
}
