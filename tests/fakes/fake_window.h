// A top-level window that only remembers its bounds and whether it is maximized.
#pragma once

#include "platform/platform.h"

class TFakeWindow : public IWindow {
 public:
  explicit TFakeWindow(TRect bounds = {10, 20, 110, 220}) : Rect(bounds) {}
  TRect Bounds() const override { return Rect; }
  void SetBounds(const TRect& bounds) override { Rect = bounds; }
  bool IsMaximized() const override { return Maximized; }
  void SetMaximized(bool maximized) override { Maximized = maximized; }

  TRect Rect;
  bool Maximized = false;
};
