// The program's own services: the window system, the HTTP client, the audio device, the system
// shell, the clock and the audio check of downloads, as one platform bundle that the entry
// hands to what it makes.
#pragma once

#include "adapters/curl_http/curl_http.h"
#include "adapters/gst_mci/audio_probe.h"
#include "adapters/gst_mci/gst_mci_device.h"
#include "platform/platform.h"
#include "shell/qt_shell.h"
#include "shell/qt_ui.h"

class TQtPlatform {
 public:
  // Needs the application object.
  TQtPlatform();
  TQtPlatform(const TQtPlatform&) = delete;
  TQtPlatform& operator=(const TQtPlatform&) = delete;

  const TPlatform& Bundle() const { return m_bundle; }
  // Readies the audio device on a worker: called once the window shows, which need not wait.
  void PrepareAudio() { m_mci.Prepare(); }

 private:
  TQtUi m_ui;
  TCurlHttp m_http;
  TGstMciDevice m_mci;
  TGstAudioProbe m_audio;
  TQtShell m_shell;
  TPlatform m_bundle;
};
