// The audio player: one downloaded recording at a time through the command-string audio device
// under the alias "mySound". The end of a recording is found only by polling; a playing
// playlist then moves on to its next playable entry. The player is a part of the controller,
// which holds it and answers what the player asks of its host.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "catalogue/media_status.h"
#include "catalogue/playable_list.h"

class IMciDevice;
class TVmMedia;
class TVmSong;

// How the listener likes recordings played; the settings keep them.
struct TPlayOptions {
  static constexpr int kFullVolume = 1000;
  static constexpr int kNormalSpeed = 1000;
  static constexpr int kMinSpeed = 500;
  static constexpr int kMaxSpeed = 1500;
  static constexpr int kSpeedStep = 50;

  int Volume = kFullVolume;  // 0 (silent) to 1000 (the recording's own loudness)
  bool Muted = false;
  int Speed = kNormalSpeed;  // kMinSpeed to kMaxSpeed, 1000 the recording's own; pitch kept
  bool RepeatOne = false;    // the recording that ends plays again
  bool Shuffle = false;      // a playlist plays in a random order
  bool operator==(const TPlayOptions&) const = default;
};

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
  virtual TPlayOptions PlayOptions() = 0;
  // The recording could not be played: its file is gone (missing), or the device could not
  // open it.
  virtual void RecordingNotPlayed(TVmMedia& recording, bool missing) = 0;
  // Milliseconds since an arbitrary start (the sleep timer's clock).
  virtual std::uint64_t TickCount() = 0;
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
  // state when there is no recording; a recording whose file is missing does not become the
  // current one either, and one that the device cannot open leaves the player closed without
  // a current recording; the host hears of both.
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

  // Sends the volume and speed of PlayOptions (the volume lowered by a sleep fade) while a
  // recording is open; only what differs from what the device holds.
  void ApplySound();

  // The stretch from mark A to mark B plays over and over. MarkA marks the position of the
  // recording playing (dropping an earlier B); MarkB, after A and while playing, marks the end
  // and starts the repetition from A. ClearMarks drops both and plays on. A new recording and
  // a seek drop them too. Positions in the device's unit; -1 for a mark not set.
  void MarkA();
  void MarkB();
  void ClearMarks();
  // Sets both marks at once and plays the stretch from A to B over and over, starting at A.
  // False, changing nothing, unless playing with 0 <= from < to.
  bool LoopStretch(int from, int to);
  int MarkAPosition() const { return m_markA; }
  int MarkBPosition() const { return m_markB; }

  // The sleep timer: stops the player that many minutes from now (0 turns it off), or at the
  // end of the recording playing (nothing while none plays); the volume fades out over the
  // last kSleepFade ms. A timer whose minutes run out while nothing plays is off; a stop ends
  // the wait for the end.
  static constexpr int kSleepFade = 10000;
  void SetSleepTimer(int minutes);
  void SetSleepAtEnd();
  bool SleepTimerOn() const { return m_sleepAt != 0 || m_sleepAtEnd; }
  // The minutes until the timer stops the player, begun ones counted whole; 0 while it is off
  // or waits for the end of the recording.
  int SleepMinutesLeft();

 private:
  void Send(const std::string& command);
  // The index of the entry to play, as PlaylistNextIndex; with startRound a shuffled playlist
  // draws its new order where a round starts.
  int NextIndex(int direction, bool startRound);
  int ShuffledIndex(int direction, bool startRound);
  void Reshuffle(TVmMedia* first);
  int IndexOf(TVmMedia* entry) const;
  // Fades or stops for the sleep timer; true when it stopped the player.
  bool PollSleep();
  // The timer's minutes ran out.
  bool SleepDue();
  // The sleep fade's share of the volume, 0 to kSleepFade.
  int SleepShare();
  void EndSleep();

  IMciDevice& m_device;
  IPlayerHost& m_host;
  TPlayerState m_playerState = mpNone;
  TVmMedia* m_currentRecording = nullptr;
  TVmMedia* m_pendingRecording = nullptr;
  IPlayableList* m_playingPlaylist = nullptr;
  std::vector<TVmMedia*> m_playable;
  TVmMedia* m_currentEntry = nullptr;
  std::vector<TVmMedia*> m_order;  // a shuffled playlist's round
  std::mt19937 m_random{std::random_device{}()};
  int m_markA = -1;
  int m_markB = -1;
  std::uint64_t m_sleepAt = 0;  // the tick of the stop; 0 for none
  bool m_sleepAtEnd = false;
  int m_deviceVolume = TPlayOptions::kFullVolume;  // what the open recording was told
  int m_deviceSpeed = TPlayOptions::kNormalSpeed;
};
