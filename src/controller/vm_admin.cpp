/*
 * Builds the program's controller from its data files, keeps the state that commands change, and
 * carries events from the player and the download queue to the subscribers. A start opens the
 * catalogue and then the settings, and the constructor wires player, downloads, updates and links
 * onto them. Most changes follow one path: a method stores the new state, then tells m_observers,
 * so a subscriber that asks back sees the new value. Closing runs in steps: PrepareClose silences
 * the subscribers, SaveAtExit writes the settings, and the destructor takes the parts down in
 * dependency order.
 */
#include "controller/vm_admin.h"

#include <exception>
#include <utility>

#include "catalogue/display_settings.h"
#include "catalogue/song_page.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/about_page.h"
#include "controller/command_links.h"
#include "controller/update_runner.h"
#include "controller/vm_setup.h"
#include "nodestore/app_xml.h"
#include "platform/platform.h"
#include "playlists/vm_playlists.h"
#include "system/install_hand_over.h"
#include "system/vlm_system.h"
#include "util/codecs.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

// The suffix of a damaged data file kept aside: ".damaged-" and the local date and time, as
// in ".damaged-20261215-101500".
std::string DamagedSuffix(const TLocalTime& t) {
  // The padding gives every field a fixed width, so the names of several kept copies of one file
  // sort by time.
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
  // Both ways of failing, a result that is not Ok and an exception, end here as the text that the
  // notice or the error quotes.
  std::string reason;
  try {
    const TLoadResult loaded = file.Open(path);
    // A failed load of a file of size 0 is not treated as damage: there is no content to keep, so
    // no notice is made.
    if (loaded.Ok() || FileSize(path, 0) == 0) return {};
    reason = loaded.Message;
  } catch (const std::exception& error) {
    reason = error.what();
  }
  // An empty result means that the rename failed and the damaged file still has its own name,
  // where the next save would overwrite it.
  const std::filesystem::path kept = RenameAside(path, DamagedSuffix(clock.Now()));
  if (kept.empty()) {
    throw TDataFileError("The file " + path.string() + " is damaged and cannot be read (" + reason +
                         "). It was left as it is.");
  }
  // The file was renamed aside, so this only names the empty file that the next save writes.
  if (!file.Open(path).Ok()) file.Clear();
  return "The file " + path.string() + " was damaged and could not be read (" + reason +
         "). It was kept unchanged as " + kept.string() + ", and " + freshStart + ".";
}

}  // namespace

// Prepares the folders first, then reads the catalogue before the settings. A TDataFileError from
// either file leaves through here, and the parts already opened are freed with the local
// TStartFiles.
TStartFiles OpenStartFiles(const std::filesystem::path& dataFolder,
                           const std::filesystem::path& mediaRoot, IClock& clock) {
  EnsureFolders(dataFolder, mediaRoot);
  RemoveUnfinishedFiles(dataFolder, mediaRoot);
  TStartFiles files;
  files.Catalogue = std::make_unique<TVmData>();
  files.Catalogue->MediaRoot = mediaRoot;
  const std::string catalogueNotice = OpenDataFile(*files.Catalogue, dataFolder / "vm.db", clock,
                                                   "the song catalogue starts empty");
  // Needs the catalogue already opened, since it is handed the catalogue to work from.
  RemoveOrphanedPartialFiles(*files.Catalogue);
  files.Settings = std::make_unique<TVmSetup>();
  const std::string settingsNotice =
      OpenDataFile(*files.Settings, dataFolder / "setup.db", clock, "the settings start afresh");
  // Runs after the open, so that a settings file that has just started empty goes through it too.
  files.Settings->Playlists()->EnsureFavorites();
  // The catalogue's notice comes first. The separator goes in only between two notices, so a
  // single one stands without blank lines around it.
  for (const std::string& notice : {catalogueNotice, settingsNotice}) {
    if (notice.empty()) continue;
    if (!files.Notice.empty()) files.Notice += "\r\r";
    files.Notice += notice;
  }
  return files;
}

// The order matters: the files come first, then the links between catalogue, settings and
// services, then the history read from the settings, and last the rooms that hold references to
// all of these. The player is constructed before this body runs and gets only a reference to its
// host.
TVmAdmin::TVmAdmin(const TAdminOptions& options)
    : m_options(options), m_player(*options.Platform.Mci, *this) {
  TStartFiles files =
      m_options.StartFiles
          ? m_options.StartFiles()
          : OpenStartFiles(m_options.DataFolder, m_options.MediaRoot, *m_options.Platform.Clock);
  m_catalogue = std::move(files.Catalogue);
  m_settings = std::move(files.Settings);
  m_startNotice = std::move(files.Notice);
  m_catalogue->MediaStatus = this;
  m_catalogue->SetServices(m_options.Platform);
  m_settings->SetServices(m_options.Platform);
  m_settings->Catalogue = m_catalogue.get();
  m_settings->OnPlaylistsChanged = [this] { m_observers.Tell(&IAdminObserver::PlaylistChanged); };
  m_settings->Tag = "VlmSetup";
  m_history = TSongHistory(m_settings->History());
  // The cast is made here because IDownloadObserver is a private base: inside std::make_unique the
  // conversion would not be accessible.
  m_downloads = std::make_unique<TDownloadQueue>(m_options.DataFolder, m_options.Platform,
                                                 static_cast<IDownloadObserver*>(this));
  // The parts are mostly references, so the catalogue, the settings and the player must already
  // exist and must stay in place while the runner lives.
  m_updates = std::make_unique<TUpdateRunner>(
      TUpdateParts{*this, *this, *m_catalogue, *m_settings, m_player, m_observers,
                   m_options.Platform, m_options.DataFolder});
  // Made last, because its parts dereference m_downloads and m_updates.
  m_links = std::make_unique<TCommandLinks>(TCommandParts{
      *this, *this, *m_catalogue, *m_settings, m_player, *m_downloads, *m_updates, m_observers,
      *m_options.Platform.Ui, *m_options.Platform.Shell, *m_options.Platform.Clock});
}

TVmAdmin::~TVmAdmin() {
  // A transfer still running is stopped and its worker ends before anything else goes.
  m_downloads.reset();
  // An exception must not leave a destructor: an owner that tells the user calls SaveAtExit.
  try {
    // Skipped when the owner has already called SaveAtExit, even if that call threw.
    if (!m_savedAtExit) SaveAtExit();
  } catch (const std::exception&) {
  }
  // The reverse of the order of making: the links refer to the runner, both refer to the settings
  // and the catalogue, and the settings keep a plain pointer to the catalogue, which therefore
  // goes last.
  m_links.reset();
  m_updates.reset();
  m_settings.reset();
  m_catalogue.reset();
}

void TVmAdmin::SaveAtExit() {
  // Set before the work, so that a save that throws is not tried a second time by the destructor.
  m_savedAtExit = true;
  // Only the back history is handed to the settings; the forward history ends with the program.
  m_settings->SetHistory(m_history.Back());
  m_settings->SetViewSong(CurrentSongTag());
  m_settings->Save();
}

void TVmAdmin::ShowStartNotice() {
  // An install that could not put a new version in place left its message for this start.
  const std::string installNotice = TakeInstallNotice(m_options.DataFolder);
  if (!installNotice.empty())
    m_startNotice += (m_startNotice.empty() ? "" : "\r\r") + installNotice;
  if (m_startNotice.empty()) return;
  // The exchange empties m_startNotice before the box opens, so a call made while it is still open
  // shows nothing.
  m_options.Platform.Ui->MessageBox(std::exchange(m_startNotice, std::string()), "Velmora Player",
                                    TMsgButtons::mbOk, TMsgKind::mkInformation);
}

// Guards may nest, and only the outermost one is told. With one guard inside another the count
// goes 1, 2, 1, 0, and BusyChanged is sent at the first 1 and at the 0.
void TVmAdmin::BeginBusy() {
  if (++m_busyCount == 1) m_observers.Tell(&IAdminObserver::BusyChanged, true);
}

void TVmAdmin::EndBusy() {
  if (--m_busyCount == 0) m_observers.Tell(&IAdminObserver::BusyChanged, false);
}

// Setting the state it already has tells nothing. The new state is stored before the notice, so
// State() agrees with what a subscriber is told.
void TVmAdmin::SetState(TAdminState state) {
  if (state == m_state) return;
  m_state = state;
  m_observers.Tell(&IAdminObserver::StateChanged, state);
}

void TVmAdmin::PrepareClose() {
  m_downloads->CancelDownload();
  m_settings->SaveControls();
  m_player.StopPlayer();
  // From here on KeepDownloads and DownloadNext do nothing, and an update run ends the next time
  // it asks KeepUpdating.
  m_closing = true;
  // Comes after StopPlayer, so that whatever stopping tells can still reach the subscribers.
  m_observers.Silence();
  // Written directly instead of through SetState, as no one is left to be told.
  m_state = asClosing;
}

std::string TVmAdmin::CurrentSongTag() const {
  return m_currentSong != nullptr ? m_currentSong->Tag : std::string();
}

std::string TVmAdmin::HeaderText() {
  return m_currentSong != nullptr ? RenderHeader(*m_currentSong, m_settings.get()) : std::string();
}

std::string TVmAdmin::LyricsText() {
  return m_currentSong != nullptr ? RenderLyrics(*m_currentSong, m_settings.get()) : std::string();
}

void TVmAdmin::HandleLink(const std::string& link) {
  m_links->HandleLink(link);
}

std::string TVmAdmin::AboutPageText() const {
  // The leading :: picks the free function; without it the name would find this member, which
  // takes no argument.
  return ::AboutPageText(m_options.MediaRoot);
}

std::string TVmAdmin::PlaylistPaneText() {
  TVmPlaylists* playlists = m_settings->Playlists();
  if (playlists == nullptr) return std::string();
  TPlaylistPlay play;
  // The cast gives null when no playlist is playing or when it is not a TVmPlaylist; the pane is
  // then rendered without a playing playlist.
  play.Playing = dynamic_cast<const TVmPlaylist*>(m_player.PlayingPlaylist());
  play.Current = m_player.CurrentRecording();
  play.Active = m_player.IsPlayerActive(true);
  std::vector<std::string> lines;
  playlists->RenderPlaylistPane(play, lines);
  return JoinLines(lines);
}

bool TVmAdmin::HasCurrentRecording() const {
  return !IsBusy() && m_player.CurrentRecording() != nullptr;
}

void TVmAdmin::AddCurrentToPlaylist(TVmMedia* recording) {
  if (IsBusy()) return;
  if (recording == nullptr) recording = m_player.CurrentRecording();
  if (recording == nullptr) return;
  m_options.Platform.Ui->OpenAddToPlaylist(recording, m_settings->Playlists());
  // Told without asking whether anything was added.
  m_observers.Tell(&IAdminObserver::PlaylistChanged);
}

// The inner block ends the busy guard before UpdateTitle, so subscribers hear SongChanged while
// the controller is busy and TitleChanged after this guard has ended. Steps back and forward come
// through here as well and so also pass through m_history.Add.
void TVmAdmin::ShowSong(TVmSong* song) {
  {
    const TBusyGuard busy(*this);
    m_currentSong = song;
    if (song != nullptr) {
      // Left alone when the about page is shown, so that ReloadSong can return from it to the last
      // song.
      m_lastSong = song;
      m_history.Add(song->Tag);
    }
    m_observers.Tell(&IAdminObserver::SongChanged);
  }
  UpdateTitle();
}

void TVmAdmin::ShowStartSong() {
  const std::string tag = m_settings->ViewSong();
  // A stored tag that the catalogue no longer knows gives null as well, and so the about page.
  ShowSong(tag.empty() ? nullptr : m_catalogue->FindSong(tag));
}

bool TVmAdmin::CanGoBack() const {
  return !IsBusy() && m_history.CanGoBack(m_currentSong != nullptr);
}

bool TVmAdmin::GoBack() {
  if (!CanGoBack()) return false;
  // TakeBack must get the same answer about a song on view as CanGoBack did. It is evaluated
  // before ShowSong changes m_currentSong.
  ShowHistoryTag(m_history.TakeBack(m_currentSong != nullptr));
  return true;
}

bool TVmAdmin::CanGoForward() const {
  return !IsBusy() && m_history.CanGoForward();
}

bool TVmAdmin::GoForward() {
  if (!CanGoForward()) return false;
  ShowHistoryTag(m_history.TakeForward());
  return true;
}

// When the tag finds no song, the step has already been taken from the history and the page on
// view stays; GoBack and GoForward still return true.
void TVmAdmin::ShowHistoryTag(const std::string& tag) {
  if (TVmSong* song = m_catalogue->FindSong(tag))
    ShowSong(song);
  else
    m_observers.Tell(&IAdminObserver::ButtonsChanged);
}

bool TVmAdmin::CanOpenPlayingSong() const {
  const TVmMedia* playing = m_player.CurrentRecording();
  // On the about page m_currentSong is null, so a playing recording that has a song can be opened
  // from there.
  return !IsBusy() && playing != nullptr && playing->Song() != m_currentSong;
}

void TVmAdmin::OpenPlayingSong() {
  if (CanOpenPlayingSong()) ShowSong(m_player.CurrentRecording()->Song());
}

void TVmAdmin::UpdateTitle() {
  std::string caption = " Velmora Player";
  std::string taskBar = "Velmora Player";
  const TVmMedia* playing = m_player.CurrentRecording();
  // The song heard wins over the song seen, but only while the player is active: a current
  // recording of an inactive player does not name the window. A song titled "Dawn" gives the
  // task-bar text "VLM - Dawn"; with no song the plain program name stays.
  TVmSong* song =
      m_player.IsPlayerActive(true) && playing != nullptr ? playing->Song() : m_currentSong;
  if (song != nullptr) {
    const std::string title = song->TitleUtf8();
    caption = title + " - " + caption;
    taskBar = "VLM - " + title;
  }
  m_observers.Tell(&IAdminObserver::TitleChanged, caption, taskBar);
}

void TVmAdmin::PlayerStateChanged(TPlayerState state) {
  m_observers.Tell(&IAdminObserver::PlayerChanged, state);
  // HasCurrentRecording and CanOpenPlayingSong depend on the player, so the buttons are refreshed
  // with each of its changes.
  m_observers.Tell(&IAdminObserver::ButtonsChanged);
}

void TVmAdmin::PlaylistMoved() {
  m_observers.Tell(&IAdminObserver::PlaylistChanged);
  m_observers.Tell(&IAdminObserver::ButtonsChanged);
}

void TVmAdmin::RecordingNotPlayed(TVmMedia& recording, bool missing) {
  const std::string label = recording.Label();
  m_observers.Tell(&IAdminObserver::Notice,
                   missing ? "The file of " + label + " is gone: download it again."
                           : "The file of " + label + " cannot be played.");
  m_observers.Tell(&IAdminObserver::SongChanged);
  m_observers.Tell(&IAdminObserver::ButtonsChanged);
}

void TVmAdmin::DownloadQueued(TVmMedia& recording) {
  m_observers.Tell(&IAdminObserver::DownloadQueued, recording);
}

void TVmAdmin::DownloadStarted(TVmMedia& recording) {
  m_observers.Tell(&IAdminObserver::DownloadStarted, recording);
}

void TVmAdmin::DownloadRetrying(TVmMedia& recording, int attempt, std::chrono::milliseconds wait) {
  m_observers.Tell(&IAdminObserver::DownloadRetrying, recording, attempt, wait);
  // The text is built from the queue's own retry record, not from the arguments. It is empty when
  // no retry is under way, and then no notice is told.
  if (const std::string text = DownloadRetryText(); !text.empty())
    TellDownloadNotice(recording, text);
}

void TVmAdmin::DownloadFinished(const TDownloadOutcome& outcome) {
  m_observers.Tell(&IAdminObserver::DownloadFinished, outcome);
  if (outcome.Recording == nullptr) return;
  if (outcome.Result == TDownloadResult::Failed) {
    // Kept as the current notice, so that a later success of the same recording can withdraw it.
    TellDownloadNotice(*outcome.Recording, DownloadFailureText(*outcome.Recording));
  } else if (!m_noticeRecording.empty() && outcome.Recording->HandleString() == m_noticeRecording) {
    // What was said of the recording's earlier tries no longer holds.
    m_observers.Tell(&IAdminObserver::NoticeWithdrawn, m_downloadNotice);
    // Cleared only after the withdrawal, which passes the old text along. An empty
    // m_noticeRecording means that no notice is outstanding.
    m_noticeRecording.clear();
    m_downloadNotice.clear();
  }
}

void TVmAdmin::DownloadRemoved(TVmMedia& recording) {
  m_observers.Tell(&IAdminObserver::DownloadRemoved, recording);
}

void TVmAdmin::QueueChanged(std::size_t waiting) {
  // The kept file is brought up to date before the subscribers hear of the change.
  KeepDownloads();
  m_observers.Tell(&IAdminObserver::QueueChanged, waiting);
}

// Only the latest notice is remembered. Once one about another recording replaces it, the earlier
// recording's success withdraws nothing.
void TVmAdmin::TellDownloadNotice(TVmMedia& recording, const std::string& text) {
  m_noticeRecording = recording.HandleString();
  m_downloadNotice = text;
  m_observers.Tell(&IAdminObserver::Notice, text);
}

std::string TVmAdmin::DownloadFailureText(TVmMedia& recording) const {
  // Asked first, so that a stopped download is not worded as a failure.
  if (m_downloads->IsStoppedDownload(&recording))
    return "The download of " + recording.Label() + " was stopped.";
  const std::string reason = m_downloads->FailureReason(&recording);
  return "The download of " + recording.Label() + " failed" +
         (reason.empty() ? "." : ": " + reason + ".");
}

std::string TVmAdmin::DownloadRetryText() const {
  const TDownloadQueue::TRetry retry = m_downloads->CurrentRetry();
  if (retry.Number <= 0) return {};
  // The fallback also keeps the text from being empty, which substr(1) below needs: on an empty
  // string it would throw.
  const std::string reason = retry.Reason.empty() ? "no answer" : retry.Reason;
  // A wait is told in whole seconds, rounded up so that a short one does not read as none.
  const long long seconds = (retry.Wait.count() + 999) / 1000;
  return UpperCase(reason.substr(0, 1)) + reason.substr(1) + ": trying again in " +
         std::to_string(seconds) + " s (" + std::to_string(retry.Number) + " of " +
         std::to_string(retry.Count) + ")";
}

std::string TVmAdmin::RecordingHoverText(const std::string& address,
                                         const std::vector<std::string>& paragraphLinks) const {
  TVmMedia* recording = address.empty() ? nullptr : TCommandLinks::LinkedRecording(address);
  // Stops at the first link that yields a recording. It also runs for an address that is not empty
  // but leads to no recording.
  for (std::size_t i = 0; recording == nullptr && i < paragraphLinks.size(); ++i)
    recording = TCommandLinks::LinkedRecording(paragraphLinks[i]);
  if (recording == nullptr) return {};
  const bool failed = m_downloads->IsFailedDownload(recording);
  if (address.empty()) return failed ? DownloadFailureText(*recording) : std::string();
  const std::string label = recording->Label();
  const std::string text = UpperCase(label.substr(0, 1)) + label.substr(1);
  return failed ? text + "\n" + DownloadFailureText(*recording) : text;
}

bool TVmAdmin::FocusOnStart() {
  return m_settings->FocusPL();
}

bool TVmAdmin::LoopPlaylist() {
  return m_settings->LoopPL();
}

TPlayOptions TVmAdmin::PlayOptions() {
  return m_settings->PlayOptions();
}

std::uint64_t TVmAdmin::TickCount() {
  return m_options.Platform.Clock->TickCount64();
}

void TVmAdmin::ChangeTextSize(int step) {
  // Step 0 takes the delta of freshly made display settings; any other step is added to the stored
  // one, so a stored 2 with step -1 becomes 1.
  const int delta = step == 0 ? TDisplaySettings{}.FontDelta
                              : ReadDisplaySettings(m_settings.get()).FontDelta + step;
  m_settings->SetFontDelta(delta);
  m_observers.Tell(&IAdminObserver::SongChanged);
}

void TVmAdmin::SetPlayOptions(const TPlayOptions& options, bool save) {
  // Stored first, because ApplySound is passed no options of its own.
  m_settings->SetPlayOptions(options, save);
  m_player.ApplySound();
  m_observers.Tell(&IAdminObserver::PlayOptionsChanged);
  m_observers.Tell(&IAdminObserver::ButtonsChanged);
}

void TVmAdmin::SetLoopPlaylist(bool on) {
  m_settings->SetLoopPL(on);
  m_observers.Tell(&IAdminObserver::PlayOptionsChanged);
  m_observers.Tell(&IAdminObserver::ButtonsChanged);
}

void TVmAdmin::QueueMissingDownloads(const std::vector<TVmMedia*>& recordings) {
  for (TVmMedia* recording : recordings) {
    // A negative queue position means not queued. The queue is asked anew for each recording, so
    // one listed twice is not queued again once it has a place.
    if (recording != nullptr && !recording->IsDownloaded() &&
        m_downloads->QueuePosition(recording) < 0 && m_downloads->CurrentDownload() != recording)
      m_downloads->QueueDownload(*recording, false);
  }
}

void TVmAdmin::DownloadAllOfSong() {
  if (m_currentSong != nullptr) QueueMissingDownloads(m_currentSong->ShownRecordings());
}

void TVmAdmin::DownloadNext() {
  if (!m_closing) m_downloads->DownloadNext(m_settings->ServerUrl());
}

void TVmAdmin::QueueKeptDownloads() {
  const TKeptDownloadsRead kept = ReadKeptDownloads(m_options.DataFolder);
  if (!kept.Problem.empty()) {
    m_observers.Tell(&IAdminObserver::Notice, "The kept download queue " +
                                                  KeptDownloadsFile(m_options.DataFolder).string() +
                                                  " was passed over (" + kept.Problem + ")");
  } else if (kept.BadLineCount > 0) {
    m_observers.Tell(&IAdminObserver::Notice, "In the kept download queue " +
                                                  KeptDownloadsFile(m_options.DataFolder).string() +
                                                  ", " + KeptDownloadsNote(kept) + "; passed over");
  }
  // Queueing the entries can report back through QueueChanged, which calls KeepDownloads. Without
  // the flag, a queue only partly restored would be written over the file being restored.
  m_restoringDownloads = true;
  m_downloads->QueueKept(*m_catalogue, kept.Entries);
  m_restoringDownloads = false;
  // Written once, with the entries read and nothing else, so that a note is not repeated at
  // every start; a file that held nothing usable is written anew.
  if (!kept.Entries.empty() || !kept.Problem.empty() || kept.BadLineCount > 0)
    m_keptDownloads.clear();
  // When the read gave no entries, no problem and no bad lines, m_keptDownloads still holds the
  // text of an empty queue. If the queue is empty too, the texts match and nothing is written.
  KeepDownloads();
}

void TVmAdmin::KeepDownloads() {
  if (m_restoringDownloads || m_closing) return;
  std::string text = KeptDownloadsText(m_downloads->KeptDownloads());
  // The remembered text changes only after a successful write, so a failed one is tried again at
  // the next change of the queue.
  if (text != m_keptDownloads && WriteTextFile(text, KeptDownloadsFile(m_options.DataFolder)))
    m_keptDownloads = std::move(text);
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
