/*
 * Turns argument text into a number; unparsable text or a value outside the inclusive bounds
 * throws.
 */
#include "command_options.h"

#include "util/app_utils.h"

int ParseNumber(const std::string& text, int low, int high, const std::string& what) {
  int number = 0;
  if (!TryTextToInt(text, number) || number < low || number > high) {
    throw std::runtime_error("not a valid " + what + ": " + text);
  }
  return number;
}
