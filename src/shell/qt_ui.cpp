/*
 * Serves the core's requests for boxes, file dialogs, clipboard, keys and screens with Qt Widgets,
 * turning UTF-8 strings into QString on the way in and back on the way out. Whatever would open a
 * window first checks EndRequested and returns its cancelled answer instead. Both file dialogs
 * take their starting folder from LastFolder through DialogFolder and pass their result through
 * ChosenFile, which reports the folder to KeepFolder, so one choice can decide where the next
 * dialog starts.
 */
#include "shell/qt_ui.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>

#include "catalogue/vm_media.h"
#include "playlists/vm_playlists.h"
#include "shell/end_request.h"
#include "shell/vlm_add_to_playlist.h"

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromStdString(text);
}

// The system's texts break lines with CR LF or a lone CR.
QString DisplayLines(const std::string& text) {
  QString lines = FromUtf8(text);
  // The pairs go first: replacing lone CRs before them would turn each CR LF into two line breaks.
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lines.replace(u'\r', u'\n');
  return lines;
}

QString Caption(const std::string& caption) {
  return caption.empty() ? QGuiApplication::applicationDisplayName() : FromUtf8(caption);
}

// The right and bottom edges lie just past the last pixel: a screen at 0 that is 1920 wide gives
// 1920, where QRect::right() would give 1919.
TRect ToRect(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The answer of a box's close box and of its Escape key.
TMsgResult CloseAnswer(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::mbOkCancel:
      return TMsgResult::mrCancel;
    case TMsgButtons::mbYesNo:
      return TMsgResult::mrNo;
    default:
      return TMsgResult::mrOk;
  }
}

}  // namespace

void TQtUi::ProcessMessages() {
  // Handlers of waiting events run inside this call, so the caller's state may have changed when
  // it returns.
  QCoreApplication::processEvents();
}

TMsgResult TQtUi::MessageBox(const std::string& text, const std::string& caption,
                             TMsgButtons buttons, TMsgKind kind) {
  // The program is ending: nobody would answer.
  if (EndRequested()) return CloseAnswer(buttons);
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(Caption(caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(DisplayLines(text));
  // These starting values are the ones for a lone Ok button; the switch changes only what differs.
  QMessageBox::Icon icon = QMessageBox::Information;
  QMessageBox::StandardButton first = QMessageBox::Ok;
  QMessageBox::StandardButton escape = QMessageBox::Ok;
  switch (buttons) {
    case TMsgButtons::mbOk:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case TMsgButtons::mbOkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      escape = QMessageBox::Cancel;
      break;
    case TMsgButtons::mbYesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      icon = QMessageBox::Question;
      first = QMessageBox::Yes;
      escape = QMessageBox::No;
      break;
  }
  // An error keeps its critical icon even when it is asked as a yes-or-no question.
  box.setIcon(kind == TMsgKind::mkError ? QMessageBox::Critical : icon);
  // Enter presses this button: Yes for a question, otherwise Ok.
  box.setDefaultButton(first);
  // Escape and the close box both answer with this button.
  box.setEscapeButton(escape);
  // The box runs its own event loop, so timers and other events are still handled while it waits
  // for an answer.
  switch (box.exec()) {
    case QMessageBox::Yes:
      return TMsgResult::mrYes;
    case QMessageBox::No:
      return TMsgResult::mrNo;
    case QMessageBox::Cancel:
      return TMsgResult::mrCancel;
    default:
      return TMsgResult::mrOk;
  }
}

std::string TQtUi::InputBox(const std::string& caption, const std::string& prompt,
                            const std::string& defaultText) {
  if (EndRequested()) return defaultText;
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(Caption(caption));
  dialog.setLabelText(DisplayLines(prompt));
  dialog.setTextValue(FromUtf8(defaultText));
  // Cancelling and accepting the unchanged text look the same to the caller, while a text cleared
  // and accepted comes back empty.
  if (dialog.exec() != QDialog::Accepted) return defaultText;
  return dialog.textValue().toStdString();
}

QString TQtUi::DialogFolder(const std::filesystem::path& folder) {
  // With an error code the check does not throw: a folder that cannot be examined counts as
  // missing, and the fallbacks follow.
  std::error_code error;
  if (!folder.empty() && std::filesystem::is_directory(folder, error))
    return QString::fromStdString(folder.string());
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  if (!music.isEmpty() && QFileInfo(music).isDir()) return music;
  return QDir::homePath();
}

std::string TQtUi::OpenFileDialog(const std::string& caption, const std::string& filter) {
  if (EndRequested()) return {};
  // LastFolder may be unset; the empty path then sends DialogFolder to its fallbacks.
  const QString file = QFileDialog::getOpenFileName(
      QApplication::activeWindow(), Caption(caption),
      DialogFolder(LastFolder ? LastFolder() : std::filesystem::path()), FromUtf8(filter));
  return ChosenFile(file);
}

std::string TQtUi::SaveFileDialog(const std::string& caption, const std::string& suggestedName,
                                  const std::string& filter) {
  if (EndRequested()) return {};
  const QDir folder(DialogFolder(LastFolder ? LastFolder() : std::filesystem::path()));
  // The suggested name is joined to the folder, so song.mp3 in /home/music is offered as
  // /home/music/song.mp3.
  const QString file =
      QFileDialog::getSaveFileName(QApplication::activeWindow(), Caption(caption),
                                   folder.filePath(FromUtf8(suggestedName)), FromUtf8(filter));
  return ChosenFile(file);
}

std::string TQtUi::ChosenFile(const QString& file) {
  // A cancelled dialog leaves the remembered folder as it was.
  if (file.isEmpty()) return {};
  const std::string chosen = file.toStdString();
  if (KeepFolder) KeepFolder(std::filesystem::path(chosen).parent_path());
  return chosen;
}

std::string TQtUi::ClipboardText() {
  return QGuiApplication::clipboard()->text().toStdString();
}

void TQtUi::SetClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->setText(FromUtf8(text));
}

// Asks the window system for the keys held now, not the state of the last input event.
bool TQtUi::CtrlDown() {
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

bool TQtUi::ShiftDown() {
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

std::vector<TRect> TQtUi::MonitorWorkAreas() {
  std::vector<TRect> areas;
  // The primary screen's area comes first in the list; there may be no primary screen, and the
  // loop then adds whatever screens exist.
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) areas.push_back(ToRect(primary->availableGeometry()));
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen != primary) areas.push_back(ToRect(screen->availableGeometry()));
  return areas;
}

void TQtUi::OpenAddToPlaylist(TXMLNode* recording, TXMLNode* playlists) {
  // The casts give null for a null node as well as for one of another type, so the check below
  // covers both.
  auto* media = dynamic_cast<TVmMedia*>(recording);
  auto* lists = dynamic_cast<TVmPlaylists*>(playlists);
  if (media == nullptr || lists == nullptr || EndRequested()) return;
  QWidget* owner = QApplication::activeWindow();
  // The active window may be another one, such as the presenter's, so the main window is looked up
  // by its object name; the active window remains the owner when none has that name.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == QStringLiteral("MainForm")) owner = window;
  AddToPlaylistWindow(owner, *media, *lists);
}
