#include "shell/end_request.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <array>

namespace {

// A signal handler may only write to a descriptor; the window thread reads the other end.
std::array<int, 2> g_pipe{-1, -1};
constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
bool g_endRequested = false;

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(g_pipe[0], &byte, 1);
}

// A modal box runs an event loop of its own inside the handler that opened it: the close of the
// main window can end the program only once every such loop has returned.
void CloseModalWindows() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(window);
    if (dialog == nullptr || !dialog->isVisible() || !dialog->isModal()) continue;
    if (!dialog->close()) dialog->reject();
  }
}

void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

TEndRequestCatcher::TEndRequestCatcher() {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe.data()) != 0) return;
  SetHandler(OnSignal);
}

TEndRequestCatcher::~TEndRequestCatcher() {
  if (g_pipe[0] < 0) return;
  SetHandler(SIG_DFL);
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe = {-1, -1};
  g_endRequested = false;
}

std::unique_ptr<QSocketNotifier> WatchEndRequests(std::function<void()> onEnd) {
  if (g_pipe[1] < 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(g_pipe[1], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                   [onEnd = std::move(onEnd)] {
                     char byte = 0;
                     [[maybe_unused]] const ssize_t got = read(g_pipe[1], &byte, 1);
                     g_endRequested = true;
                     CloseModalWindows();
                     onEnd();
                   });
  return notifier;
}

bool EndRequested() {
  return g_endRequested;
}
