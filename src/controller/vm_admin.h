// The program's one controller: owns the catalogue and the settings file, holds the run-time
// state that commands change (song on view, history, player, downloads), and tells its
// subscribers what changed through typed events (IAdminObserver). It never touches window
// controls. Its rooms: the history (TSongHistory), the player (TVmPlayer), the command-link
// router (TCommandLinks) and the update runner (TUpdateRunner).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/media_status.h"
#include "controller/admin_observer.h"
#include "controller/busy_guard.h"
#include "controller/command_links.h"
#include "controller/song_history.h"
#include "controller/update_runner.h"
#include "platform/platform.h"
#include "playback/download_queue.h"
#include "playback/kept_downloads.h"
#include "playback/vm_player.h"

class TVmData;
class TVmMedia;
class TVmSetup;
class TVmSong;

// A data file that is present but can neither be read nor kept aside; the file is left as it
// was.
class TDataFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The data files a start reads: the catalogue, the settings, and what the user is to be told of
// a damaged one ("" when nothing).
struct TStartFiles {
  std::unique_ptr<TVmData> Catalogue;
  std::unique_ptr<TVmSetup> Settings;
  std::string Notice;
};

// Creates the folders, deletes what interrupted writes and downloads left in them and opens
// vm.db and setup.db from the data folder. A damaged data file is kept aside under a new name
// and starts empty, which the notice tells; one that cannot be kept aside throws TDataFileError
// naming it. Touches no window and no controller, so the entry runs it on a worker while the
// window is being made.
TStartFiles OpenStartFiles(const std::filesystem::path& dataFolder,
                           const std::filesystem::path& mediaRoot, IClock& clock);

// What the controller's owner hands it: where its files live and the services it uses. The
// entry builds it once from the folder rules of the machine; tests build their own. The
// controller and its rooms reach the platform only through it.
struct TAdminOptions {
  std::filesystem::path DataFolder;  // vm.db, setup.db and the update files; ends with "/"
  std::filesystem::path MediaRoot;   // the downloaded recordings; ends with "/"
  TPlatform Platform;
  // The data files, when the owner reads them itself (on a worker, say); else the controller
  // reads them with OpenStartFiles.
  std::function<TStartFiles()> StartFiles;
};

class TVmAdmin : public IMediaStatus,
                 public IBusyMark,
                 private IPlayerHost,
                 private ICommandHost,
                 private IUpdateFrame,
                 private IDownloadObserver {
 public:
  // Takes the data files (see OpenStartFiles, whose TDataFileError it passes on) and loads the
  // back history; a notice of a damaged file waits for ShowStartNotice.
  explicit TVmAdmin(const TAdminOptions& options);
  // Writes the song on view into the settings and saves them; the catalogue is not saved.
  ~TVmAdmin() override;
  TVmAdmin(const TVmAdmin&) = delete;
  TVmAdmin& operator=(const TVmAdmin&) = delete;

  // The catalogue and the settings file; both live as long as the controller.
  TVmData& Catalogue() { return *m_catalogue; }
  const TVmData& Catalogue() const { return *m_catalogue; }
  TVmSetup& Settings() { return *m_settings; }
  const TVmSetup& Settings() const { return *m_settings; }

  const TAdminOptions& Options() const { return m_options; }
  // Those who are told what changed; silenced once the window closes.
  TAdminObservers& Observers() { return m_observers; }
  TVmPlayer& Player() { return m_player; }
  const TVmPlayer& Player() const { return m_player; }
  const TSongHistory& History() const { return m_history; }
  TCommandLinks& Links() { return *m_links; }
  TUpdateRunner& Updates() { return *m_updates; }

  TAdminState State() const override { return m_state; }
  // Tells StateChanged when the state is another one.
  void SetState(TAdminState state) override;
  bool IsBusy() const override { return m_busyCount > 0; }
  bool IsClosing() const override { return m_closing; }

  // What the start has to tell the user: the damaged data files it kept aside; empty for nothing.
  const std::string& StartNotice() const { return m_startNotice; }
  // Shows StartNotice, with the notice of an install that failed (TakeInstallNotice), in a
  // message box, once; nothing when both are empty.
  void ShowStartNotice();
  // Stores the registered controls, stops the player and silences further notifications.
  void PrepareClose();
  // Writes the history, the song on view and the settings file; throws when the file cannot be
  // written, for the owner to tell. The destructor does it when no one did, dropping a failure.
  void SaveAtExit();

  // The song on view, or none (the about page or another page is on view).
  TVmSong* CurrentSong() const { return m_currentSong; }
  // The tag of the song on view, or empty.
  std::string CurrentSongTag() const;
  // The two song-page texts of the song on view; empty when none is.
  std::string HeaderText();
  std::string LyricsText();
  std::string AboutPageText() const;

  // Routes a link clicked in a pane (TCommandLinks::HandleLink).
  void HandleLink(const std::string& link);
  // The playlist pane: the overview or the open playlist, with the player's highlights.
  std::string PlaylistPaneText();
  // Not busy, and the player has a current recording.
  bool HasCurrentRecording() const;
  // Unless busy: opens the add-to-playlist window for the recording, or with none for the
  // player's current recording, then tells PlaylistChanged. Nothing without either.
  void AddCurrentToPlaylist(TVmMedia* recording) override;

  // Puts a song on view, or the about page for none.
  void ShowSong(TVmSong* song) override;
  // Shows the song stored as on view at the last exit, or the about page.
  void ShowStartSong();
  // Shows the last song put on view again, or the about page before any was.
  void ReloadSong() override { ShowSong(m_lastSong); }
  // Not busy, and the history holds a song to go back to.
  bool CanGoBack() const;
  // Shows the song viewed before the one on view (which goes forward), or with no song on view
  // the song viewed last; false when it cannot go back.
  bool GoBack();
  bool CanGoForward() const;
  // Shows the next song of the forward history; false when it is empty or the controller busy.
  bool GoForward();
  // Shows the song of the recording playing, when it is not on view already.
  void OpenPlayingSong();
  bool CanOpenPlayingSong() const;
  // Tells the window caption and task-bar title, naming the song heard or else the song seen.
  void UpdateTitle();
  // The song page's text a step larger (1) or smaller (-1), or back to its usual size (0), as
  // the layout editor sets it; tells SongChanged.
  void ChangeTextSize(int step);

  // Stores the options, applies them to the recording playing, and tells PlayOptionsChanged
  // and ButtonsChanged. Without save the settings file keeps them from its next save (for a
  // control being dragged).
  void SetPlayOptions(const TPlayOptions& options, bool save = true);
  TPlayOptions PlayOptions() override;
  // Stores "LoopPL" and tells as SetPlayOptions does; the one way the loop setting changes (the
  // playlist pane's "loop" link comes here too).
  void SetLoopPlaylist(bool on) override;

  // The download queue: its steps go out to the subscribers as it tells them. The transfer of a
  // step runs off this thread; TDownloadQueue::PollDownload ends the step here once it is complete.
  TDownloadQueue& Downloads() { return *m_downloads; }
  const TDownloadQueue& Downloads() const { return *m_downloads; }
  // Queues, in their order, the recordings that are not on disk and neither queued nor being
  // fetched; null ones are passed over.
  void QueueMissingDownloads(const std::vector<TVmMedia*>& recordings) override;
  // QueueMissingDownloads of the recordings the page of the song on view shows (ShownRecordings);
  // nothing without a song on view.
  void DownloadAllOfSong();
  // Starts the next step with the base address of ServerUrl; nothing once the window closes.
  void DownloadNext();
  // Queues what the queue held when the program last ended (KeptDownloadsFile, written as the
  // queue changes); recordings gone from the catalogue are dropped. A file that is no kept queue
  // is passed over, a line that names no recording alone, with a note on the standard error
  // stream; the file is then written again with the recordings queued.
  void QueueKeptDownloads();
  // "The download of <recording> failed: <reason>", for the status line; the reason left out
  // where none is known. "The download of <recording> was stopped." for a stopped one.
  std::string DownloadFailureText(TVmMedia& recording) const;
  // "Server unreachable: trying again in 8 s (2 of 3)": why the current download failed and when
  // its next try comes; empty while it is not being retried.
  std::string DownloadRetryText() const;
  // The hover text of a pane's link (address), or of the text after a link in its paragraph
  // (address empty), for the recording that the link or else one of the paragraph's links
  // (paragraphLinks) acts on: on a link its label and why its download failed where it did,
  // off a link only the failure. Empty where no recording is concerned or nothing is to say.
  std::string RecordingHoverText(const std::string& address,
                                 const std::vector<std::string>& paragraphLinks) const;

  // IMediaStatus: what the recordings' link blocks show of the player.
  const TVmMedia* PlayerRecording() const override { return m_player.CurrentRecording(); }
  TPlayerState PlayerState() const override { return m_player.PlayerState(); }

 private:
  // IMediaStatus: what the link blocks show of the download queue; callers ask Downloads().
  int QueuePosition(const TVmMedia* recording) const override;
  const TVmMedia* CurrentDownload() const override;
  bool IsFailedDownload(const TVmMedia* recording) const override;

  // IBusyMark, set by TBusyGuard only. Counted before the notice, so that the window answering
  // it finds the controller busy.
  void BeginBusy() override;
  void EndBusy() override;
  // A tag that names no song any more is dropped; only the buttons need a refresh then.
  void ShowHistoryTag(const std::string& tag);
  // Writes the kept queue when it differs from the text last written; nothing while the kept
  // queue is read back or once the window closes (the download stopped by closing stays).
  void KeepDownloads();
  // IDownloadObserver: the queue's steps go on to the subscribers, the queue's length is kept,
  // and the status line hears why a download failed or is retried, told with the recording it
  // is about; a later success or stop of that recording withdraws it.
  void DownloadQueued(TVmMedia& recording) override;
  void DownloadStarted(TVmMedia& recording) override;
  void DownloadRetrying(TVmMedia& recording, int attempt, std::chrono::milliseconds wait) override;
  void DownloadFinished(const TDownloadOutcome& outcome) override;
  void DownloadRemoved(TVmMedia& recording) override;
  void QueueChanged(std::size_t waiting) override;
  void TellDownloadNotice(TVmMedia& recording, const std::string& text);

  // IPlayerHost: events to the window, the song and title of a recording that starts, the
  // playlist options of the settings.
  void PlayerStateChanged(TPlayerState state) override;
  void PlaylistMoved() override;
  void ShowStartedSong(TVmSong* song) override { ShowSong(song); }
  void PlayerTitleChanged() override { UpdateTitle(); }
  bool FocusOnStart() override;
  bool LoopPlaylist() override;
  std::uint64_t TickCount() override;
  // Tells the Notice, and SongChanged so that a recording whose file is gone shows its
  // Download link again.
  void RecordingNotPlayed(TVmMedia& recording, bool missing) override;

  const TAdminOptions m_options;
  TAdminObservers m_observers;
  std::unique_ptr<TVmData> m_catalogue;
  std::unique_ptr<TVmSetup> m_settings;
  TVmPlayer m_player;
  TSongHistory m_history;
  TAdminState m_state = asStarting;
  int m_busyCount = 0;
  bool m_closing = false;
  TVmSong* m_currentSong = nullptr;
  TVmSong* m_lastSong = nullptr;  // the last song put on view; never reset
  std::string m_startNotice;
  bool m_savedAtExit = false;
  std::unique_ptr<TDownloadQueue> m_downloads;
  bool m_restoringDownloads = false;
  // The last notice of the download queue and the handle of the recording it is about.
  std::string m_noticeRecording;
  std::string m_downloadNotice;
  std::string m_keptDownloads = KeptDownloadsText({});  // the text of the file as last written
  std::unique_ptr<TUpdateRunner> m_updates;
  std::unique_ptr<TCommandLinks> m_links;
};
