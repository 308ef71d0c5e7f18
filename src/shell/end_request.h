// Turns the system's request to end the program (SIGTERM, SIGINT, SIGHUP: a logout, Ctrl+C in
// a terminal) into a close of the main window, so that the exit saves run as at a normal close.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

class TEndRequest : public QObject {
 public:
  // Calls onEnd on the window thread after one of the signals arrived; while the object lives
  // the signals no longer end the process at once.
  explicit TEndRequest(std::function<void()> onEnd);
  ~TEndRequest() override;
  TEndRequest(const TEndRequest&) = delete;
  TEndRequest& operator=(const TEndRequest&) = delete;

 private:
  std::function<void()> m_onEnd;
  std::unique_ptr<QSocketNotifier> m_notifier;
};
