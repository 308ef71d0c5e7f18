// The window-system services of the core over Qt Widgets. Needs a QApplication.
#pragma once

#include "platform/platform.h"

class TQtUi : public IUi {
 public:
  void ProcessMessages() override;
  // Line breaks in the text may be CR LF or lone CRs; the text is shown as plain text. An empty
  // caption shows the application's name. Once the program was asked to end (EndRequested), no
  // box shows: each answers as its close box does (Ok, Cancel, No).
  TMsgResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                        TMsgKind kind) override;
  // The default when cancelled, and without showing once the program was asked to end.
  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& defaultText) override;
  // Cancelled, without showing, once the program was asked to end.
  std::string OpenFileDialog(const std::string& caption, const std::string& filter) override;
  std::string SaveFileDialog(const std::string& caption, const std::string& suggestedName,
                             const std::string& filter) override;
  std::string ClipboardText() override;
  void SetClipboardText(const std::string& text) override;
  bool CtrlDown() override;
  bool ShiftDown() override;
  std::vector<TRect> MonitorWorkAreas() override;
  // The add-to-playlist window over the main window; nothing unless the nodes are a recording
  // and the playlists, nor once the program was asked to end.
  void OpenAddToPlaylist(TXMLNode* recording, TXMLNode* playlists) override;
};
