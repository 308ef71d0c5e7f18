// The program's windows were designed at 120 pixels per inch; every design value is scaled to
// the density of the screen they show on.
#pragma once

inline constexpr int kDesignDpi = 120;

// The design value at the density, rounded to the nearest pixel.
inline int DesignScaled(int designValue, int dpi) {
  return (designValue * dpi + kDesignDpi / 2) / kDesignDpi;
}
