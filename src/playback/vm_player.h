// The audio player: one downloaded recording at a time through the command-string audio device
// under the alias "mySound". The end of a recording is found only by polling; a playing
// playlist then moves on to its next playable entry. The player is a part of the controller,
// which holds it and answers what the player asks of its host.
#pragma once

#include <string>
#include <vector>

#include "catalogue/media_status.h"
#include "catalogue/playable_list.h"

class IMciDevice;
class TVmMedia;
class TVmSong;

// What the player asks of the one who holds it.
class IPlayerHost {
 public:
  virtual ~IPlayerHost() = default;
  // The state changed (the window redraws the player, then its buttons).
  virtual void PlayerStateChanged(TPlayerState state) = 0;
  // PlayNext acted (the window redraws the playlist, then its buttons).
  virtual void PlaylistMoved() = 0;
  // Puts the song of a recording that starts on view.
  virtual void ShowStartedSong(TVmSong* song) = 0;
  // The title names the song heard, or else the song on view.
  virtual void PlayerTitleChanged() = 0;
  // Whether a recording that starts shows its song ("FocusPL").
  virtual bool FocusOnStart() = 0;
  // Whether a playlist wraps around at its ends ("LoopPL").
  virtual bool LoopPlaylist() = 0;
  virtual bool IsBusy() const = 0;
};

class TVmPlayer {
 public:
  // Sends its commands to the device and asks the host; both must outlive the player.
  TVmPlayer(IMciDevice& device, IPlayerHost& host) : m_device(device), m_host(host) {}
  TVmPlayer(const TVmPlayer&) = delete;
  TVmPlayer& operator=(const TVmPlayer&) = delete;

  TPlayerState PlayerState() const { return m_playerState; }
  // The recording being played (or the last one asked for), or none. Owned by the catalogue.
  TVmMedia* CurrentRecording() const { return m_currentRecording; }
  // The recording that the next Play starts, or none.
  void SetPendingRecording(TVmMedia* recording) { m_pendingRecording = recording; }
  // The playlist being played, or none. The player does not own it.
  IPlayableList* PlayingPlaylist() const { return m_playingPlaylist; }
  void SetPlayingPlaylist(IPlayableList* playlist) { m_playingPlaylist = playlist; }
  // The entry of the playable list started last, or none.
  TVmMedia* CurrentEntry() const { return m_currentEntry; }
  void SetCurrentEntry(TVmMedia* entry) { m_currentEntry = entry; }

  // Starts the pending recording, else restarts the current one. Sends nothing and keeps the
  // state when there is no recording or its file is missing.
  void Play();
  // Leaves playlist play and plays the recording on its own, as Play does.
  void PlayAlone(TVmMedia* recording);
  // Pauses while playing, resumes while paused; nothing in any other state.
  void PauseResume();
  // Leaves the playlist, forgets the recordings, stops and closes the device.
  void StopPlayer();
  // Stops when opening, playing or paused; true when it did.
  bool StopIfActive();
  // The device's position and length as decimal replies; -1 for any other reply.
  int PlayerPosition();
  int PlayerLength();
  // While playing, restarts at that share (0 to 1) of the length, rounded to the nearest
  // position, a half to the even one. Nothing while the length is unknown.
  void SeekTo(double fraction);
  // While playing, reads the device's mode: a pause outside the program is taken over, any mode
  // but "playing" and "paused" ends the recording.
  void PollPlayer();
  // Opening or playing; with includePaused also paused.
  bool IsPlayerActive(bool includePaused) const;
  // Stores the state and announces it, also when it did not change.
  void SetPlayerState(TPlayerState state);
  // The reply to "status mySound " + item, or to the item itself when it holds a space; up to
  // the reply's first NUL, and empty when none lies within its first 255 characters.
  std::string MciStatus(const std::string& item);

  // Empties the playable list and forgets the current entry and the playing playlist.
  void LeavePlaylistPlay();
  // The index into the playable list (refreshed) of the entry to play in the direction (-1
  // back, 0 first, 1 forward), or -1.
  int PlaylistNextIndex(int direction);
  // Plays that entry or, without one, stops; true when there was an entry.
  bool PlayNext(int direction);
  // Not busy, a playlist is playing and it has an entry in that direction.
  bool CanNavigate(int direction);

 private:
  void Send(const std::string& command);

  IMciDevice& m_device;
  IPlayerHost& m_host;
  TPlayerState m_playerState = mpNone;
  TVmMedia* m_currentRecording = nullptr;
  TVmMedia* m_pendingRecording = nullptr;
  IPlayableList* m_playingPlaylist = nullptr;
  std::vector<TVmMedia*> m_playable;
  TVmMedia* m_currentEntry = nullptr;
};
