/*
 * Drives the real Qt dialogs, clipboard and screen queries behind TQtUi. A dialog call blocks
 * until it is answered, so a test first arms WhenModalShows and then makes the call; the armed
 * action runs inside the dialog's own event loop and closes it. The folder test redirects the
 * environment to a temporary home, so that it does not depend on the user's settings.
 */
#include "shell/qt_ui.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fakes/temp_folder.h"

namespace {

// Runs the action on the modal dialog as soon as it shows, then lets the dialog's answer return.
void WhenModalShows(std::function<void(QWidget*)> action) {
  // On the heap because this function returns before the dialog exists; the timer first fires once
  // an event loop runs.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    // Stopped before the action, which may process events itself and would otherwise be run again.
    // The timer is deleted later because this very lambda belongs to it.
    poll->stop();
    poll->deleteLater();
    action(modal);
  });
  poll->start(10);
}

void Press(QWidget* widget, Qt::Key key) {
  QTest::keyClick(widget, key);
}

// Return takes the agreeing button. Escape and the close box take the declining one, No or Cancel,
// and Escape on a box with OK alone still answers OK.
TEST(QtUiTest, MessageBoxAnswersWithTheButtonTaken) {
  struct TCase {
    TMsgButtons buttons;
    std::function<void(QWidget*)> action;
    TMsgResult result;
  };
  const auto escape = [](QWidget* w) { Press(w, Qt::Key_Escape); };
  const auto enter = [](QWidget* w) { Press(w, Qt::Key_Return); };
  const auto close = [](QWidget* w) { w->close(); };
  const auto clickNo = [](QWidget* w) {
    static_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
  };
  const TCase cases[] = {
      {TMsgButtons::mbOk, escape, TMsgResult::mrOk},
      {TMsgButtons::mbOk, enter, TMsgResult::mrOk},
      {TMsgButtons::mbOkCancel, escape, TMsgResult::mrCancel},
      {TMsgButtons::mbOkCancel, close, TMsgResult::mrCancel},
      {TMsgButtons::mbOkCancel, enter, TMsgResult::mrOk},
      {TMsgButtons::mbYesNo, escape, TMsgResult::mrNo},
      {TMsgButtons::mbYesNo, close, TMsgResult::mrNo},
      {TMsgButtons::mbYesNo, enter, TMsgResult::mrYes},
      {TMsgButtons::mbYesNo, clickNo, TMsgResult::mrNo},
  };
  TQtUi ui;
  for (const TCase& c : cases) {
    WhenModalShows(c.action);
    EXPECT_EQ(ui.MessageBox("Question?", "Velmora Player", c.buttons, TMsgKind::mkInformation),
              c.result);
  }
}

TEST(QtUiTest, MessageBoxShowsTheTextAsPlainLinesWithItsKind) {
  TQtUi ui;
  QString shown;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString caption;
  // Capturing by reference holds because MessageBox returns only after this has run.
  WhenModalShows([&](QWidget* w) {
    auto* box = static_cast<QMessageBox*>(w);
    shown = box->text();
    icon = box->icon();
    caption = box->windowTitle();
    box->accept();
  });
  // A lone \r becomes one line break and \r\n also becomes just one, so the two \r in a row leave
  // an empty line. The tags stay in the text as typed.
  ui.MessageBox("Sorry, <b>again</b>.\r\rDownload at\r\nthe page", "Error", TMsgButtons::mbYesNo,
                TMsgKind::mkError);
  EXPECT_EQ(shown, QStringLiteral("Sorry, <b>again</b>.\n\nDownload at\nthe page"));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(caption, QStringLiteral("Error"));
}

// The default also stands in the field when the dialog opens, so accepting replaces it only if the
// text was changed.
TEST(QtUiTest, InputBoxGivesTheTypedTextOrTheDefaultWhenCancelled) {
  TQtUi ui;
  WhenModalShows([](QWidget* w) { Press(w, Qt::Key_Escape); });
  EXPECT_EQ(ui.InputBox("New playlist", "Name:", "Favourites"), "Favourites");

  WhenModalShows([](QWidget* w) {
    auto* dialog = static_cast<QInputDialog*>(w);
    EXPECT_EQ(dialog->textValue(), QStringLiteral("Favourites"));
    dialog->setTextValue(QString::fromUtf8("Kīrtana \xE0\xA6\x9C"));
    dialog->accept();
  });
  EXPECT_EQ(ui.InputBox("New playlist", "Name:", "Favourites"), "Kīrtana \xE0\xA6\x9C");
}

// Sets an environment variable for as long as the object lives.
class TScopedVariable {
 public:
  TScopedVariable(const char* name, const std::string& value)
      : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    qputenv(name, QByteArray::fromStdString(value));
  }
  ~TScopedVariable() {
    if (m_had)
      qputenv(m_name, m_old);
    else
      qunsetenv(m_name);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* m_name;
  // Kept apart from the old value because qgetenv gives an empty array both for an unset variable
  // and for an empty one; without it an unset variable would come back as set.
  bool m_had;
  QByteArray m_old;
};

// A file dialog starts in the folder last chosen, else in the music folder, else at home.
TEST(QtUiTest, FileDialogsStartInTheLastFolderElseMusicElseHome) {
  const TTempFolder home;
  const TScopedVariable homeVariable("HOME", home.Path().string());
  // Qt looks up the music folder in the user-dirs.dirs of the configuration folder. Pointing that
  // at a path that does not exist leaves the default, Music under HOME.
  const TScopedVariable config("XDG_CONFIG_HOME", (home / "config").string());
  const std::filesystem::path music = home / "Music";
  const std::filesystem::path lists = home / "lists";
  std::filesystem::create_directories(lists);
  const struct {
    const char* What;
    std::filesystem::path Last;
    bool MakeMusic;
    std::filesystem::path Start;
  } cases[] = {
      {"nothing kept, no music folder", {}, false, home.Path()},
      {"nothing kept, a music folder", {}, true, music},
      {"the kept folder gone", home / "gone", true, music},
      {"the kept folder", lists, true, lists},
  };
  // The cases depend on their order: the first needs the music folder missing, and once the second
  // has made it, it stays for the rest.
  for (const auto& c : cases) {
    if (c.MakeMusic) std::filesystem::create_directories(music);
    // Canonical paths are compared so that a temporary folder reached through a symbolic link
    // still matches.
    EXPECT_EQ(QDir(TQtUi::DialogFolder(c.Last)).canonicalPath(),
              QDir(QString::fromStdString(c.Start.string())).canonicalPath())
        << c.What;
  }
}

TEST(QtUiTest, ClipboardKeepsUtf8Text) {
  TQtUi ui;
  ui.SetClipboardText("Śrī \xE0\xA6\x9C\nline");
  EXPECT_EQ(ui.ClipboardText(), "Śrī \xE0\xA6\x9C\nline");
}

// The right and bottom edges lie one past the last pixel: a screen 1920 wide at 0 gives 1920,
// where QRect::right() would give 1919.
TEST(QtUiTest, WorkAreasBeginWithThePrimaryMonitor) {
  TQtUi ui;
  const std::vector<TRect> areas = ui.MonitorWorkAreas();
  ASSERT_EQ(areas.size(), QGuiApplication::screens().size());
  const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(areas.front(), (TRect{primary.left(), primary.top(), primary.left() + primary.width(),
                                  primary.top() + primary.height()}));
}

}  // namespace
