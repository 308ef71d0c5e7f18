// The command-string audio device over GStreamer: one recording at a time under the alias
// "mySound", played by a playbin that carries audio only, to the system's default output or,
// when none opens, to a silent output that keeps real time. It runs no GLib main loop: the
// player's messages are read at the start of every command. Positions are milliseconds.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

// Results of SendCommand besides 0.
enum TMciError : int {
  meUnknownCommand = 1,  // not a command string the device understands
  meUnknownDevice = 2,   // a command for an alias other than "mySound"
  meNotOpen = 3,         // no recording is open under the alias
  meAliasInUse = 4,      // an open while a recording is open
  meFileNotFound = 5,    // an open of a path that names no file
  meCannotOpen = 6,      // GStreamer could not make a player for the file
  meCannotPlay = 7,      // a play of a recording that failed: no audio in it, or it does not decode
  meNotReady = 8,        // the length is asked before it is known
};

class TGstRecording;
typedef struct _GstElement GstElement;

// Makes the element each recording plays into: a new element, floating or with a reference the
// caller hands over; none makes the open fail.
using TGstSinkMaker = std::function<GstElement*()>;

class TGstMciDevice : public IMciDevice {
 public:
  // Plays to the system's output. GStreamer starts, and the output is looked for, once per
  // process: on the first open, or earlier on a worker by Prepare.
  TGstMciDevice();
  // Plays into the elements that makeSink makes rather than to the system's output.
  explicit TGstMciDevice(TGstSinkMaker makeSink);
  // Waits for a preparation still running.
  ~TGstMciDevice() override;
  TGstMciDevice(const TGstMciDevice&) = delete;
  TGstMciDevice& operator=(const TGstMciDevice&) = delete;

  // Understands "open \"PATH\" alias mySound" (PATH runs from the first quote to the last
  // "\" alias mySound"), "play mySound", "play mySound from MS", "pause", "resume", "stop" and
  // "close mySound", and "status mySound position|length|mode|volume|speed". Besides:
  // - "play mySound from A to B repeat" (A < B) plays from A and, each time B is reached, from A
  //   again at once, until another play or "set mySound repeat off", which plays on from where
  //   the recording stands;
  // - "setaudio mySound volume to N", N from 0 (silent) to 1000 (the recording's loudness);
  // - "set mySound speed N", N from 250 to 4000, 1000 being the recording's own speed; the
  //   pitch stays. Positions and the length stay those of the recording.
  // Volume and speed hold for the open recording (each open starts at 1000). Returns 0 or a
  // TMciError with an empty reply; only status commands reply. Never throws.
  int SendCommand(const std::string& command, std::string& reply) override;

  // Starts GStreamer and looks for the sound output on a worker, so that the first recording
  // starts as quickly as the later ones without the caller waiting; an open meanwhile waits for
  // the worker. Once per device.
  void Prepare();

 private:
  int Open(const std::string& path);
  int Command(const std::string& verb, const std::vector<std::string>& arguments,
              std::string& reply);

  TGstSinkMaker m_makeSink;                    // empty for the system's output
  std::unique_ptr<TGstRecording> m_recording;  // none while nothing is open
  std::future<void> m_preparation;
};
