// What a recording's link block needs to know about the download queue and the player. The
// controller, which owns both, implements IMediaStatus; without one nothing is queued,
// downloading, failed or playing.
#pragma once

class TVmMedia;

// The state of one recording, decided by the first that holds from dsOnDisk down.
enum TDownloadStatus {
  dsRemote = 0,
  dsQueued = 1,
  dsQueuedNext = 2,
  dsDownloading = 3,
  dsOnDisk = 4,
};

enum TPlayerState {
  mpNone = 0,
  mpClosed = 5,
  mpOpening = 6,
  mpPlaying = 7,
  mpPaused = 8,
};

class IMediaStatus {
 public:
  virtual ~IMediaStatus() = default;
  // Index of the recording in the download queue; -1 when absent or when no queue exists.
  virtual int QueuePosition(const TVmMedia* recording) const = 0;
  // The recording being fetched now, or none.
  virtual const TVmMedia* CurrentDownload() const = 0;
  // Whether the recording's last download failed (it is in FailedDownloads).
  virtual bool IsFailedDownload(const TVmMedia* recording) const = 0;
  // The player's current recording, or none, and the player's state.
  virtual const TVmMedia* PlayerRecording() const = 0;
  virtual TPlayerState PlayerState() const = 0;
};
