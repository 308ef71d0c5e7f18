// The program's one controller: owns the catalogue and the settings file, holds the run-time
// state that commands change (song on view, history, player), and tells the main window what to
// redraw through one notification channel. It never touches window controls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/media_status.h"
#include "platform/platform.h"
#include "playback/download_queue.h"
#include "playback/vm_player.h"

class TVmData;
class TVmMedia;
class TVmPlaylist;
class TVmSetup;
class TVmSong;
class TVmUpdater;
class TXMLNode;

enum TAdminState {
  asStarting = 0,
  asIdle = 1,
  asUpdating = 2,
  asStopRequested = 3,
  asClosing = 4,
};

enum TAdminEvent {
  aeUpgradeNow = 37,
  aeStateChanged = 39,
  aeCatalogueReloaded = 40,
  aeShowPage = 41,
  aeTitle = 43,
  aeBusy = 44,
  aePlaylistChanged = 45,
  aeSongChanged = 46,
  aePlayerChanged = 47,
  aeButtons = 48,
  aeDownload = 49,
  // The program file's transfer: kind the bytes received and value the bytes announced (-1
  // while unknown) while it runs; kind -1 once it has ended.
  aeTransfer = 50,
};

using TNotifyHandler = std::function<void(TAdminEvent code, const std::string& text,
                                          std::int64_t kind, std::int64_t value)>;

// A data file that is present but can neither be read nor kept aside; the file is left as it
// was.
class TDataFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the controller's owner hands it: where its files live and the services its own dialogs
// use. The entry builds it once from the folder rules of the machine; tests build their own.
struct TAdminOptions {
  std::filesystem::path DataFolder;  // vm.db, setup.db and the update files; ends with "/"
  std::filesystem::path MediaRoot;   // the downloaded recordings; ends with "/"
  TPlatform Platform;
};

class TVmAdmin : public TVmPlayer, public IMediaStatus {
 public:
  // Creates the folders, deletes what interrupted writes left in them, opens vm.db and
  // setup.db from the data folder and loads the back history. A damaged data file is kept aside
  // under a new name and starts empty, which StartNotice tells; one that cannot be kept aside
  // throws TDataFileError naming it.
  explicit TVmAdmin(const TAdminOptions& options);
  // Writes the song on view into the settings and saves them; the catalogue is not saved.
  ~TVmAdmin() override;
  TVmAdmin(const TVmAdmin&) = delete;
  TVmAdmin& operator=(const TVmAdmin&) = delete;

  std::unique_ptr<TVmData> Catalogue;
  std::unique_ptr<TVmSetup> Settings;
  TAdminState State = asStarting;
  int BusyCount = 0;
  bool Closing = false;
  bool DeveloperFlag = false;
  TVmSong* CurrentSong = nullptr;
  TVmSong* LastSong = nullptr;              // the last song put on view; never reset
  std::vector<std::string> BackHistory;     // song tags, newest first
  std::vector<std::string> ForwardHistory;  // song tags, the next to go forward to first
  TNotifyHandler OnNotify;
  // What the start has to tell the user: the damaged data files it kept aside; empty for nothing.
  std::string StartNotice;

  const TAdminOptions& Options() const { return m_options; }

  // Shows StartNotice, with the notice of an install that failed (TakeInstallNotice), in a
  // message box, once; nothing when both are empty.
  void ShowStartNotice();
  // Calls OnNotify unless it is unset or the window is closing.
  void Notify(TAdminEvent code, const std::string& text = std::string(), std::int64_t kind = 0,
              std::int64_t value = 0);
  void BeginBusy();
  // Does nothing without a matching BeginBusy.
  void EndBusy();
  bool IsBusy() const override { return BusyCount > 0; }
  void SetState(TAdminState state);
  // Stores the registered controls, stops the player and silences further notifications.
  void PrepareClose();
  // A modal OK/Cancel box; true for OK.
  bool Confirm(const std::string& text);

  // The tag of the song on view, or empty.
  std::string CurrentSongTag() const;
  // The two song-page texts of the song on view; empty when none is.
  std::string HeaderText();
  std::string LyricsText();

  // Routes a link clicked in a pane, with "CTRL+" and "SHIFT+" in front for held keys.
  void HandleLink(const std::string& link);
  // Runs a playlist verb, alone or with "@" and the handle of the node it acts on. A handle
  // that names no live node of the kind the verb expects makes the verb do nothing.
  void PlaylistCommand(const std::string& argument);
  // The playlist pane: the overview or the open playlist, with the player's highlights.
  std::string PlaylistPaneText();
  // Not busy, and the player has a current recording.
  bool HasCurrentRecording() const;
  // Unless busy: opens the add-to-playlist window for the recording, or with none for the
  // player's current recording, then announces aePlaylistChanged. Nothing without either.
  void AddCurrentToPlaylist(TVmMedia* recording);

  // Runs one update action with the player stopped, busy and in the state asUpdating: "vm.xml"
  // the translation update, "check_latest" or "exe" the version check, "download_latest" the
  // program download; any other kind only the framing. Back to asIdle at its end.
  void RunUpdate(const std::string& kind);

  // Puts a song on view, or the about page for none.
  void ShowSong(TVmSong* song);
  // Shows the song stored as on view at the last exit, or the about page.
  void ShowStartSong();
  void AddToHistory(TVmSong* song);
  // Not busy, and the back history holds a song to return to: one besides the song on view,
  // or any while no song is on view.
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
  // Sends the window caption and task-bar title, naming the song heard or else the song seen.
  void UpdateTitle();
  std::string AboutPageText() const;

  // The download queue (notices: aeDownload with the queue's kinds). The transfer of a step
  // runs off this thread; PollDownload ends the step here once it is complete.
  void QueueDownload(TVmMedia* recording, bool openInBrowser);
  bool HasPendingDownloads() const;
  // Starts the next step with the base address of ServerUrl; nothing once the window closes.
  void DownloadNext();
  // Returns whether a download is still current.
  bool PollDownload();
  TDownloadProgress DownloadProgress() const;
  // The queue itself: its failed list, and a wait for the end of a step (tools, tests).
  TDownloadQueue& Downloads() { return *m_downloads; }

  // The node of the server's last version answer, made on first use.
  TVmUpdater& Updater();

  // IMediaStatus: what the recordings' link blocks show.
  int QueuePosition(const TVmMedia* recording) const override;
  const TVmMedia* CurrentDownload() const override;
  bool IsFailedDownload(const TVmMedia* recording) const override;
  const TVmMedia* PlayerRecording() const override { return CurrentRecording(); }
  TPlayerState PlayerState() const override { return TVmPlayer::PlayerState(); }

 private:
  void ShowHistoryTag(const std::string& tag);
  // "play_n": the recording starts as the playing playlist's current entry; the open playlist
  // becomes the playing one when none plays.
  void PlayPlaylistEntry(TVmMedia* recording);
  // "playall": the playlist plays from its first playable entry, or the player stops.
  void PlayPlaylist(TVmPlaylist* playlist);
  void ShowEmailAddress();

  const TAdminOptions m_options;
  std::unique_ptr<TDownloadQueue> m_downloads;
  std::unique_ptr<TVmUpdater> m_updater;

  // TVmPlayer: notices to the window, the song and title of a recording that starts, the
  // playlist options of the settings.
  void PlayerStateChanged(TPlayerState state) override;
  void PlaylistMoved() override;
  void ShowStartedSong(TVmSong* song) override { ShowSong(song); }
  void PlayerTitleChanged() override { UpdateTitle(); }
  bool FocusOnStart() override;
  bool LoopPlaylist() override;
};
