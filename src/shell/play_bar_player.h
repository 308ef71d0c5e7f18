// What the play bar needs to know about the audio player and may ask of it. Kept free of the
// window system so that the controller, which owns the player, can implement it.
#pragma once

// The marks of a stretch that plays over and over, in the device's unit; -1 for one not set.
struct TLoopMarks {
  int A = -1;
  int B = -1;
  bool operator==(const TLoopMarks&) const = default;
};

class IPlayBarPlayer {
 public:
  virtual ~IPlayBarPlayer() = default;
  // Opening or playing; with includePaused also paused.
  virtual bool IsPlayerActive(bool includePaused) = 0;
  // Whether the player state is mpPlaying right now.
  virtual bool IsPlayerPlaying() = 0;
  // Position and length of the current recording in the device's unit, or -1 when unknown.
  virtual int PlayerPosition() = 0;
  virtual int PlayerLength() = 0;
  // Restarts playback at that share (0 to 1) of the length; does nothing unless playing.
  virtual void SeekTo(double fraction) = 0;
  virtual TLoopMarks LoopMarks() = 0;
};
