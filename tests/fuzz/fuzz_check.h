// What the fuzz targets share: a property that does not hold ends the run as a crash, so that
// libFuzzer keeps the input that shows it.
#pragma once

#include <cstdlib>

inline void Require(bool condition) {
  if (!condition) std::abort();
}
