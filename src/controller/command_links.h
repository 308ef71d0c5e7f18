// The links of the program's pages: web addresses open in the browser, "cmd:" + verb runs a
// command, and "cmd:pl=" + verb one of the playlist verbs. Each link is parsed once
// (ParseLink) and its verb looked up in a table.
#pragma once

#include <string>
#include <vector>

#include "controller/admin_observer.h"
#include "controller/busy_guard.h"
#include "controller/link_parser.h"

class IUi;
class TDownloadQueue;
class TUpdateRunner;
class TVmData;
class TVmMedia;
class TVmPlayer;
class TVmPlaylist;
class TVmPlaylists;
class TVmSetup;
class TVmSong;
struct TPlaylistFileRead;

// What the links ask of the controller that owns the router.
class ICommandHost {
 public:
  // Puts a song on view, or the about page for none.
  virtual void ShowSong(TVmSong* song) = 0;
  // Shows the last song put on view again.
  virtual void ReloadSong() = 0;
  // Unless busy: the add-to-playlist window for the recording, or with none for the player's
  // current recording, then PlaylistChanged.
  virtual void AddCurrentToPlaylist(TVmMedia* recording) = 0;
  // Queues the recordings that are not on disk and neither queued nor being fetched.
  virtual void QueueMissingDownloads(const std::vector<TVmMedia*>& recordings) = 0;
  // Stores "LoopPL" and tells PlayOptionsChanged: the one way the loop setting changes.
  virtual void SetLoopPlaylist(bool on) = 0;

 protected:
  ~ICommandHost() = default;
};

// The parts the links act on. Each outlives the router.
struct TCommandParts {
  ICommandHost& Host;
  IBusyMark& Busy;
  TVmData& Catalogue;
  TVmSetup& Settings;
  TVmPlayer& Player;
  TDownloadQueue& Downloads;
  TUpdateRunner& Updates;
  TAdminObservers& Observers;
  IUi& Ui;
};

class TCommandLinks {
 public:
  explicit TCommandLinks(const TCommandParts& parts) : m_parts(parts) {}
  TCommandLinks(const TCommandLinks&) = delete;
  TCommandLinks& operator=(const TCommandLinks&) = delete;

  // Routes a link clicked in a pane, with "CTRL+" and "SHIFT+" in front for held keys. Unknown
  // verbs and other links do nothing; a playlist verb is followed by PlaylistChanged.
  void HandleLink(const std::string& link);
  // The recording a link acts on: the one its handle names, or a playlist entry's recording;
  // none for other links.
  static TVmMedia* LinkedRecording(const std::string& link);
  // Runs a playlist verb. A handle that names no live node of the kind the verb expects makes
  // the verb do nothing.
  void PlaylistCommand(const TParsedLink& link);

 private:
  using TVerb = void (TCommandLinks::*)(const TParsedLink& link);
  struct TVerbEntry {
    const char* Name;
    TVerb Run;
  };

  // The commands.
  void ReloadSong(const TParsedLink& link);
  void ShowEmailAddress(const TParsedLink& link);
  void ChangeLayout(const TParsedLink& link);
  void DownloadRecording(const TParsedLink& link);
  void PlayRecording(const TParsedLink& link);
  void RequestUpgrade(const TParsedLink& link);
  void RunUpdate(const TParsedLink& link);
  void StopUpdate(const TParsedLink& link);

  // The playlist verbs, with the playlists of the settings file.
  void CreatePlaylist(const TParsedLink& link);
  void OpenPlaylist(const TParsedLink& link);
  void ClosePlaylist(const TParsedLink& link);
  void ViewSong(const TParsedLink& link);
  // "play_n": the recording starts as the playing playlist's current entry; the open playlist
  // becomes the playing one when none plays.
  void PlayPlaylistEntry(const TParsedLink& link);
  // "playall": the playlist plays from its first playable entry, or the player stops.
  void PlayPlaylist(const TParsedLink& link);
  // "play": a link that names one recording to play is taken at its word: it plays, on its own.
  void PlayAloneFromPlaylist(const TParsedLink& link);
  void ToggleLoop(const TParsedLink& link);
  void ToggleFocus(const TParsedLink& link);
  void AddToPlaylist(const TParsedLink& link);
  void AddRandom(const TParsedLink& link);
  // "remove" and "delete" ask first, then look the node up again: the box let messages run.
  void RemoveEntry(const TParsedLink& link);
  void DeletePlaylist(const TParsedLink& link);
  void RenamePlaylist(const TParsedLink& link);
  // "up", "down", "dn": saved at once, so that a crash loses no order the user made.
  void MoveEntry(const TParsedLink& link);
  void DownloadPlaylist(const TParsedLink& link);
  // "export": the playlist named by the handle to the file chosen in a save dialog. Throws when
  // the file cannot be written or its extension names no playlist format.
  void ExportPlaylistFile(const TParsedLink& link);
  // "import": a new playlist from the file chosen in an open dialog, made the open one; a box
  // tells how many entries matched and which did not. Throws when the file cannot be read or
  // is refused (the reason in the message); nothing is added then.
  void ImportPlaylistFile(const TParsedLink& link);

  TVmPlaylists& Playlists();
  // A modal OK/Cancel box; true for OK.
  bool Confirm(const std::string& text);
  // The file read on a worker while this thread processes window messages, the controller busy.
  TPlaylistFileRead ReadOffThisThread(const std::string& file);

  TCommandParts m_parts;
};
