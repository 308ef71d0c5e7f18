#include "controller/vm_admin.h"

#include <exception>
#include <utility>

#include "catalogue/song_page.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_song.h"
#include "controller/vm_setup.h"
#include "nodestore/app_xml.h"
#include "platform/platform.h"
#include "system/install_hand_over.h"
#include "system/vlm_system.h"
#include "updates/vm_updater.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

// The suffix of a damaged data file kept aside: ".damaged-" and the local date and time, as
// in ".damaged-20261215-101500".
std::string DamagedSuffix(const TLocalTime& t) {
  return ".damaged-" + IntToTextPadded(t.Year, 4) + IntToTextPadded(t.Month, 2) +
         IntToTextPadded(t.Day, 2) + "-" + IntToTextPadded(t.Hour, 2) +
         IntToTextPadded(t.Minute, 2) + IntToTextPadded(t.Second, 2);
}

// Opens a data file. A file that is present but unreadable, or whose text breaks off, is
// renamed aside unchanged and the file starts empty (its name stays, so the next save writes a
// fresh one); the notice returned names the kept file and what starts fresh, and is empty when
// the file opened. A file that cannot be renamed stops the start: going on would save the part
// that was read over the whole file at exit.
std::string OpenDataFile(TXmlFile& file, const std::filesystem::path& path, IClock& clock,
                         const std::string& freshStart) {
  std::string reason;
  try {
    file.Open(path);
    if (XmlParseError().empty() || FileSize(path, 0) == 0) return {};
    reason = XmlParseError();
  } catch (const std::exception& error) {
    reason = error.what();
  }
  const std::filesystem::path kept = RenameAside(path, DamagedSuffix(clock.Now()));
  if (kept.empty()) {
    throw TDataFileError("The file " + path.string() + " is damaged and cannot be read (" + reason +
                         "). It was left as it is.");
  }
  file.Open(path);
  return "The file " + path.string() + " was damaged and could not be read (" + reason +
         "). It was kept unchanged as " + kept.string() + ", and " + freshStart + ".";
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

TVmAdmin::TVmAdmin(const TAdminOptions& options)
    : TVmPlayer(*options.Platform.Mci), m_options(options) {
  EnsureFolders(m_options.DataFolder, m_options.MediaRoot);
  RemoveUnfinishedFiles(m_options.DataFolder, m_options.MediaRoot);
  Catalogue = std::make_unique<TVmData>();
  Catalogue->MediaRoot = m_options.MediaRoot;
  Catalogue->MediaStatus = this;
  IClock& clock = *m_options.Platform.Clock;
  const std::string catalogueNotice = OpenDataFile(*Catalogue, m_options.DataFolder / "vm.db",
                                                   clock, "the song catalogue starts empty");
  Settings = std::make_unique<TVmSetup>();
  const std::string settingsNotice = OpenDataFile(*Settings, m_options.DataFolder / "setup.db",
                                                  clock, "the settings start afresh");
  Settings->Playlists()->EnsureFavorites();
  for (const std::string& notice : {catalogueNotice, settingsNotice}) {
    if (notice.empty()) continue;
    if (!StartNotice.empty()) StartNotice += "\r\r";
    StartNotice += notice;
  }
  Settings->Admin = this;
  Settings->Tag = "VlmSetup";
  BackHistory = SplitLines(Settings->ChildText("History"));
  m_downloads = std::make_unique<TDownloadQueue>(
      m_options.DataFolder, *m_options.Platform.Http,
      [this](int kind, std::int64_t value) { Notify(aeDownload, "", kind, value); });
}

TVmAdmin::~TVmAdmin() {
  // A transfer still running is stopped and its worker ends before anything else goes.
  m_downloads.reset();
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

void TVmAdmin::ShowStartNotice() {
  // An install that could not put a new version in place left its message for this start.
  const std::string installNotice = TakeInstallNotice(m_options.DataFolder);
  if (!installNotice.empty()) StartNotice += (StartNotice.empty() ? "" : "\r\r") + installNotice;
  if (StartNotice.empty()) return;
  m_options.Platform.Ui->MessageBox(std::exchange(StartNotice, std::string()), "Velmora Player",
                                    TMsgButtons::mbOk, TMsgKind::mkInformation);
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
  m_downloads->CancelDownload();
  Settings->SaveControls();
  StopPlayer();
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

void TVmAdmin::PlayerStateChanged(TPlayerState state) {
  Notify(aePlayerChanged, "", state);
  Notify(aeButtons);
}

void TVmAdmin::PlaylistMoved() {
  Notify(aePlaylistChanged);
  Notify(aeButtons);
}

bool TVmAdmin::FocusOnStart() {
  return Settings->FocusPL();
}

bool TVmAdmin::LoopPlaylist() {
  return Settings->LoopPL();
}

void TVmAdmin::QueueDownload(TVmMedia* recording, bool openInBrowser) {
  if (recording != nullptr) m_downloads->QueueDownload(*recording, openInBrowser);
}

bool TVmAdmin::HasPendingDownloads() const {
  return m_downloads->HasPendingDownloads();
}

void TVmAdmin::DownloadNext() {
  if (!Closing) m_downloads->DownloadNext(Settings->ServerUrl());
}

bool TVmAdmin::PollDownload() {
  return m_downloads->PollDownload();
}

TDownloadProgress TVmAdmin::DownloadProgress() const {
  return m_downloads->Progress();
}

TVmUpdater& TVmAdmin::Updater() {
  if (!m_updater) m_updater = std::make_unique<TVmUpdater>(m_options.DataFolder, "x");
  return *m_updater;
}

int TVmAdmin::QueuePosition(const TVmMedia* recording) const {
  return m_downloads->QueuePosition(recording);
}

const TVmMedia* TVmAdmin::CurrentDownload() const {
  return m_downloads->CurrentDownload();
}

bool TVmAdmin::IsFailedDownload(const TVmMedia* recording) const {
  return m_downloads->IsFailedDownload(recording);
}
