/*
 * Starts a server program and reads its output file again and again until a first full line
 * appears, the program ends or the patience runs out. Stop, which the destructor calls too, sends
 * SIGTERM and waits without a limit.
 */
#include "fakes/server_process.h"

#include <signal.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto kStartPatience = 20s;

}  // namespace

TServerProcess::TServerProcess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments)
    : m_process(program, arguments) {
  const auto end = std::chrono::steady_clock::now() + kStartPatience;
  while (std::chrono::steady_clock::now() < end) {
    const std::string out = m_process.Out();
    const std::size_t lineEnd = out.find('\n');
    // A line counts only once its line break is there, so an address caught half written is not
    // taken.
    if (lineEnd != std::string::npos) {
      m_url = out.substr(0, lineEnd);
      return;
    }
    if (m_process.Wait(10ms)) return;
  }
}

TServerProcess::~TServerProcess() {
  Stop();
}

// A second call does no harm: Signal skips an ended program and Wait repeats the kept status.
int TServerProcess::Stop() {
  m_process.Signal(SIGTERM);
  return m_process.Wait().value_or(-1);
}
