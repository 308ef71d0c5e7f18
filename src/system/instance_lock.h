// The single-instance lock: one running program per user, except in upload mode. It is an
// advisory lock on a file in the user's runtime folder, which the system drops when the
// holding process ends in any way, so a crashed instance does not block the next start.
#pragma once

#include <filesystem>

#include "platform/platform.h"

// Hands the program's command line, as the entry receives it, to the operations below.
void SetCommandLine(int argc, const char* const* argv);
// True when the first argument, upper-cased, contains "--UPLOAD". The lock is then neither
// tested, nor taken, nor released.
bool IsUploadMode();
// Whether an instance holds the lock (this process's own hold counts too). Checks every 50 ms
// of the clock, up to 3 times, or 100 times when the first two arguments joined
// contain "restart", and stops at the first check that finds the lock free. False in upload mode.
bool AnotherInstanceRunning(IClock& clock);
// on: takes the lock unless this process holds it; off: releases it when held.
void HoldInstanceLock(bool on);
// Lets one start of the program at a time make the check and take the lock, so two starts at
// the same moment cannot both find the lock free: held from before AnotherInstanceRunning until
// HoldInstanceLock(true) is done. Waits up to 10 s of the clock for an earlier start to pass,
// then goes on without it. Does nothing in upload mode.
class TInstanceStartGate {
 public:
  explicit TInstanceStartGate(IClock& clock);
  ~TInstanceStartGate();
  TInstanceStartGate(const TInstanceStartGate&) = delete;
  TInstanceStartGate& operator=(const TInstanceStartGate&) = delete;

 private:
  int m_handle = -1;
};

// The lock file: in $XDG_RUNTIME_DIR, else in a per-user folder of the temp folder, made with
// mode 0700 when missing. Empty when that folder is not the user's own and private; the lock
// is then never seen nor taken.
std::filesystem::path InstanceLockFile();
// Where the running instance listens for a later start's request to come to the front: beside
// the lock file, in the same private folder; empty when the lock file is.
std::filesystem::path InstanceRaiseSocket();
