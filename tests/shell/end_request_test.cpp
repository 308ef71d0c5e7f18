/*
 * Checks how a SIGTERM ends the program while a modal box is open, and when it comes before
 * anything watches for it. The catcher has to exist before the signal is raised, since the default
 * action would kill the test process. The watch then passes the request on from the event loop,
 * which an open box runs itself; the box closes with its close answer and later boxes are answered
 * without being shown.
 */
#include "shell/end_request.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "shell/qt_ui.h"

namespace {

// Asks the program to end as the desktop does, once the first modal box shows; notes whether
// one showed.
class TEndWhileBoxShows {
 public:
  TEndWhileBoxShows() {
    // Ask blocks until its box is answered, so the signal must come from a timer that the box's
    // own event loop serves.
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
      if (QApplication::activeModalWidget() == nullptr) return;
      m_poll.stop();
      Shown = true;
      raise(SIGTERM);
    });
    m_poll.start(10);
  }

  bool Shown = false;

 private:
  QTimer m_poll;
};

// A message box with the buttons, its answer by name.
std::function<std::string(TQtUi&)> Message(TMsgButtons buttons) {
  return [buttons](TQtUi& ui) {
    switch (ui.MessageBox("Delete this playlist?", "", buttons, TMsgKind::mkInformation)) {
      case TMsgResult::mrOk:
        return "Ok";
      case TMsgResult::mrCancel:
        return "Cancel";
      case TMsgResult::mrYes:
        return "Yes";
      default:
        return "No";
    }
  };
}

TEST(EndRequestTest, ClosesTheOpenBoxWithItsCloseAnswerAndLaterBoxesDoNotShow) {
  const struct {
    const char* Name;
    std::function<std::string(TQtUi&)> Ask;
    std::string Answer;
  } cases[] = {
      {"message", Message(TMsgButtons::mbOk), "Ok"},
      {"confirmation", Message(TMsgButtons::mbOkCancel), "Cancel"},
      {"question", Message(TMsgButtons::mbYesNo), "No"},
      {"input", [](TQtUi& ui) { return ui.InputBox("Rename playlist", "Title", "Evening"); },
       "Evening"},
  };
  for (const auto& c : cases) {
    // A new catcher for each case starts without a request; EndRequested() is false again once the
    // last one is gone.
    const TEndRequestCatcher catcher;
    int ends = 0;
    const std::unique_ptr<QSocketNotifier> watch = WatchEndRequests([&ends] { ++ends; });
    TQtUi ui;
    {
      const TEndWhileBoxShows end;
      EXPECT_EQ(c.Ask(ui), c.Answer) << c.Name;
      EXPECT_TRUE(end.Shown) << c.Name;
    }
    EXPECT_EQ(ends, 1) << c.Name;
    EXPECT_TRUE(EndRequested()) << c.Name;

    // Asked again while the program ends: the same answer without a box.
    bool shown = false;
    // Should a box show after all, this closes it, so that the test fails instead of hanging.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&shown] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        shown = true;
        box->close();
      }
    });
    poll.start(10);
    EXPECT_EQ(c.Ask(ui), c.Answer) << c.Name;
    EXPECT_FALSE(shown) << c.Name;
  }
  EXPECT_FALSE(EndRequested());
}

TEST(EndRequestTest, ARequestBeforeTheWatchIsServedOnceItRuns) {
  const TEndRequestCatcher catcher;
  raise(SIGTERM);
  // The signal alone sets nothing that EndRequested() reports; that changes once the watch has
  // been served by the event loop.
  EXPECT_FALSE(EndRequested());
  int ends = 0;
  const std::unique_ptr<QSocketNotifier> watch = WatchEndRequests([&ends] { ++ends; });
  QApplication::processEvents();
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(EndRequested());
}

}  // namespace
