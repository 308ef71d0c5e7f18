// Reading the head of an HTTP answer as it arrives, one header line at a time: statuses, lengths,
// ranges and validators. Pure functions of their text, without exceptions, shared by every HTTP
// client so that a lying or hostile server meets the same checks everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

// The longest validator (ETag or Last-Modified) kept and sent back in If-Range.
constexpr std::size_t kMaxValidatorBytes = 256;

// A Content-Range of a 206: "bytes FIRST-LAST/TOTAL" with TOTAL "*" when unknown.
struct TContentRange {
  std::int64_t First = 0;
  std::int64_t Last = 0;
  std::int64_t Total = -1;  // -1 for "*"
};

// Reads a Content-Range value; false for anything else than bytes FIRST-LAST/TOTAL with
// FIRST <= LAST < TOTAL, each a decimal number of at most 18 digits.
[[nodiscard]] bool ParseContentRange(std::string_view value, TContentRange& range);
// Reads a Content-Length value: a decimal number of at most 18 digits; false for anything else.
[[nodiscard]] bool ParseContentLength(std::string_view value, std::int64_t& length);
// Whether the text may be kept as a validator and sent as "If-Range: " + text: at most
// kMaxValidatorBytes, no control character, and an entity tag ("x" or W/"x"), a token, or a
// date (letters, digits, blanks, commas, colons and hyphens).
[[nodiscard]] bool IsHttpValidator(std::string_view text);
// Applies one header line of an answer (with or without its CR LF) to the head: a status line
// starts a new head (an interim answer came before); ETag, Last-Modified, Content-Length and
// Content-Range are read, other lines ignored. A value that cannot be read leaves the field as
// it was and puts the reason in Malformed.
void ReadAnswerHeaderLine(THttpAnswerHead& head, std::string_view line);
