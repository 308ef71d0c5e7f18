/*
 * Passes files and web addresses to the system shell and brings windows back onto a monitor.
 * OpenAddress remembers the last address it opened and its tick in two plain globals without a
 * lock, so its calls must not overlap. FitWindowToScreen keeps nothing: it reads the bounds, picks
 * a work area, then shifts and if needed shrinks the window into it.
 */
#include "util/desktop.h"

#include <algorithm>

#include "platform/platform.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

// The memory of OpenAddress: a second click on the same link opens no second browser tab.
constexpr std::uint64_t kRepeatWindowMs = 1000;
std::string g_lastAddress;
std::uint64_t g_lastAddressTick = 0;

bool Holds(const TRect& area, int x, int y) {
  return x >= area.Left && x < area.Right && y >= area.Top && y < area.Bottom;
}

bool Intersect(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

}  // namespace

int ShellOpenFile(IShell& shell, const std::filesystem::path& file, const std::string& parameters) {
  return shell.Open(file.string(), parameters, ExtractFolder(file).string());
}

void OpenAddress(IShell& shell, IClock& clock, const std::string& address) {
  const std::string lower = LowerCase(address);
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return;
  const std::uint64_t now = clock.TickCount64();
  // An ignored repeat does not renew the tick: after opening at 0 ms, a click at 600 is ignored
  // and one at 1200 opens again.
  if (address == g_lastAddress && now - g_lastAddressTick < kRepeatWindowMs) return;
  g_lastAddress = address;
  g_lastAddressTick = now;
  shell.Open(address, "", "");
}

bool FitWindowToScreen(IWindow& window, const std::vector<TRect>& areas) {
  if (areas.empty()) return false;
  TRect bounds = window.Bounds();
  // The corners are the first and the last pixel of the window.
  const auto holdsTopLeft = [&](const TRect& area) { return Holds(area, bounds.Left, bounds.Top); };
  const auto holdsBottomRight = [&](const TRect& area) {
    return Holds(area, bounds.Right - 1, bounds.Bottom - 1);
  };
  for (const TRect& area : areas)
    if (holdsTopLeft(area) && holdsBottomRight(area)) return false;

  // The area holding the top left corner wins, then the first one the window overlaps, then the
  // first in the list.
  const TRect* chosen = nullptr;
  for (const TRect& area : areas)
    if (!chosen && holdsTopLeft(area)) chosen = &area;
  for (const TRect& area : areas)
    if (!chosen && (holdsBottomRight(area) || Intersect(area, bounds))) chosen = &area;
  const TRect& area = chosen ? *chosen : areas.front();

  const int width = bounds.Width();
  const int height = bounds.Height();
  // The left edge is corrected last, so a window that is too wide keeps it visible. In an area
  // from 0 to 1920, a window 2500 wide at 100 goes to -580, then to 0, and is cut to 1920.
  if (bounds.Right >= area.Right) bounds.Left = area.Right - width;
  if (bounds.Left < area.Left) bounds.Left = area.Left;
  if (bounds.Bottom >= area.Bottom) bounds.Top = area.Bottom - height;
  if (bounds.Top < area.Top) bounds.Top = area.Top;
  bounds.Right = bounds.Left + std::min(width, area.Right - bounds.Left);
  bounds.Bottom = bounds.Top + std::min(height, area.Bottom - bounds.Top);
  window.SetBounds(bounds);
  return true;
}
