#include "shell/qt_ui.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Runs the action on the modal dialog as soon as it shows, then lets the dialog's answer return.
void WhenModalShows(std::function<void(QWidget*)> action) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    poll->stop();
    poll->deleteLater();
    action(modal);
  });
  poll->start(10);
}

void Press(QWidget* widget, Qt::Key key) {
  QTest::keyClick(widget, key);
}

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
  WhenModalShows([&](QWidget* w) {
    auto* box = static_cast<QMessageBox*>(w);
    shown = box->text();
    icon = box->icon();
    caption = box->windowTitle();
    box->accept();
  });
  ui.MessageBox("Sorry, <b>again</b>.\r\rDownload at\r\nthe page", "Error", TMsgButtons::mbYesNo,
                TMsgKind::mkError);
  EXPECT_EQ(shown, QStringLiteral("Sorry, <b>again</b>.\n\nDownload at\nthe page"));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(caption, QStringLiteral("Error"));
}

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

TEST(QtUiTest, ClipboardKeepsUtf8Text) {
  TQtUi ui;
  ui.SetClipboardText("Śrī \xE0\xA6\x9C\nline");
  EXPECT_EQ(ui.ClipboardText(), "Śrī \xE0\xA6\x9C\nline");
}

TEST(QtUiTest, WorkAreasBeginWithThePrimaryMonitor) {
  TQtUi ui;
  const std::vector<TRect> areas = ui.MonitorWorkAreas();
  ASSERT_EQ(areas.size(), QGuiApplication::screens().size());
  const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(areas.front(), (TRect{primary.left(), primary.top(), primary.left() + primary.width(),
                                  primary.top() + primary.height()}));
}

}  // namespace
