// The window-system services of the core over Qt Widgets. Needs a QApplication.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>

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
  // Cancelled, without showing, once the program was asked to end. A dialog starts in the
  // folder of the file last chosen in one (LastFolder), else in DialogFolder's fallback, and
  // hands the folder of the file chosen to KeepFolder.
  std::string OpenFileDialog(const std::string& caption, const std::string& filter) override;
  std::string SaveFileDialog(const std::string& caption, const std::string& suggestedName,
                             const std::string& filter) override;
  // Where a file dialog starts: the folder when it exists, else the user's music folder when
  // that exists, else the home folder.
  static QString DialogFolder(const std::filesystem::path& folder);

  // The file dialogs' memory of the last folder, which the main window keeps in the settings;
  // without them each dialog starts in the fallback.
  std::function<std::filesystem::path()> LastFolder;
  std::function<void(const std::filesystem::path&)> KeepFolder;

  std::string ClipboardText() override;
  void SetClipboardText(const std::string& text) override;
  bool CtrlDown() override;
  bool ShiftDown() override;
  std::vector<TRect> MonitorWorkAreas() override;
  // The add-to-playlist window over the main window; nothing unless the nodes are a recording
  // and the playlists, nor once the program was asked to end.
  void OpenAddToPlaylist(TXMLNode* recording, TXMLNode* playlists) override;

 private:
  // The file a dialog gave as UTF-8, its folder kept; empty when cancelled.
  std::string ChosenFile(const QString& file);
};
