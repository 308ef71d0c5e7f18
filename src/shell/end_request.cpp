#include "shell/end_request.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace {

// A signal handler may only write to a descriptor; the window thread reads the other end.
std::array<int, 2> g_pipe{-1, -1};
constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(g_pipe[0], &byte, 1);
}

void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

TEndRequest::TEndRequest(std::function<void()> onEnd) : m_onEnd(std::move(onEnd)) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe.data()) != 0) return;
  m_notifier = std::make_unique<QSocketNotifier>(g_pipe[1], QSocketNotifier::Read);
  connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = read(g_pipe[1], &byte, 1);
    m_onEnd();
  });
  SetHandler(OnSignal);
}

TEndRequest::~TEndRequest() {
  if (!m_notifier) return;
  SetHandler(SIG_DFL);
  m_notifier.reset();
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe = {-1, -1};
}
