// Turns the system's request to end the program (SIGTERM, SIGINT, SIGHUP: a logout, Ctrl+C in
// a terminal) into a close of the main window, so that the exit saves run as at a normal close.
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

// Catches the requests from its construction on, so that none ends the process at once while
// the program starts; restores the default handling when it goes.
class TEndRequestCatcher {
 public:
  TEndRequestCatcher();
  ~TEndRequestCatcher();
  TEndRequestCatcher(const TEndRequestCatcher&) = delete;
  TEndRequestCatcher& operator=(const TEndRequestCatcher&) = delete;
};

// Calls onEnd on the window thread for the requests caught, those that came before included,
// as long as the returned notifier lives. Boxes and windows open modally are closed first, each
// answering as its close box does, so that the program does not wait for them. Needs the
// application object and a live catcher.
std::unique_ptr<QSocketNotifier> WatchEndRequests(std::function<void()> onEnd);

// Whether a request to end the program has reached the watch while the catcher lives: a box
// asked for from then on is not shown and gives the answer of its close box.
bool EndRequested();
