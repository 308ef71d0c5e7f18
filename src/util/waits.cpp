#include "util/waits.h"

#include "platform/platform.h"

namespace {

// One flag for the whole program: a wait that ends clears it, which cuts short every wait
// that is still running around it.
bool g_waiting = false;

}  // namespace

bool WaitProcessingMessages(IUi& ui, IClock& clock, unsigned milliseconds) {
  g_waiting = true;
  const std::uint64_t deadline = clock.TickCount64() + milliseconds;
  while (clock.TickCount64() <= deadline && g_waiting) {
    clock.Sleep(0);
    ui.ProcessMessages();
  }
  const bool fullTime = g_waiting;
  g_waiting = false;
  return fullTime;
}
