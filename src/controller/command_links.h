// The links of the program's pages: web addresses open in the browser, "cmd:" + verb runs a
// command of the controller, and "cmd:pl=" + verb one of the playlists.
#pragma once

#include <string>

class TVmAdmin;
class TVmMedia;
class TVmPlaylist;
struct TPlaylistFileRead;

class TCommandLinks {
 public:
  // Acts on the controller, which outlives the router.
  explicit TCommandLinks(TVmAdmin& admin) : m_admin(admin) {}
  TCommandLinks(const TCommandLinks&) = delete;
  TCommandLinks& operator=(const TCommandLinks&) = delete;

  // Routes a link clicked in a pane, with "CTRL+" and "SHIFT+" in front for held keys.
  void HandleLink(const std::string& link);
  // Runs a playlist verb, alone or with "@" and the handle of the node it acts on. A handle
  // that names no live node of the kind the verb expects makes the verb do nothing.
  void PlaylistCommand(const std::string& argument);
  // The recording a link acts on: the one its handle names, or a playlist entry's recording;
  // none for other links.
  static TVmMedia* LinkedRecording(const std::string& link);

 private:
  void ShowEmailAddress();
  // A modal OK/Cancel box; true for OK.
  bool Confirm(const std::string& text);
  // "play_n": the recording starts as the playing playlist's current entry; the open playlist
  // becomes the playing one when none plays.
  void PlayPlaylistEntry(TVmMedia* recording);
  // "playall": the playlist plays from its first playable entry, or the player stops.
  void PlayPlaylist(TVmPlaylist* playlist);
  // "export": the playlist named by the handle to the file chosen in a save dialog. Throws when
  // the file cannot be written or its extension names no playlist format.
  void ExportPlaylistFile(const std::string& handle);
  // "import": a new playlist from the file chosen in an open dialog, made the open one; a box
  // tells how many entries matched and which did not. Throws when the file cannot be read or
  // is refused (the reason in the message); nothing is added then.
  void ImportPlaylistFile();
  // The file read on a worker while this thread processes window messages, the controller busy.
  TPlaylistFileRead ReadOffThisThread(const std::string& file);

  TVmAdmin& m_admin;
};
