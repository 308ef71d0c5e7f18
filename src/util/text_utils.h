// Text and number helpers: conversions, the version comparison, tag attributes, dates, case and
// UTF-8/UTF-16. None of them throws; failures give empty text or the caller's default.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Digits of the magnitude zero-padded to the width; a negative value takes "-" as one of them.
std::string IntToTextPadded(int value, int width);
// Decimal with an optional leading sign ("+" alone gives 0); the default for anything else,
// "-" alone and values beyond 64 bits included.
std::int64_t TextToInt64(const std::string& text, std::int64_t defaultValue);
// Strict signed 32-bit decimal; false (value untouched) for anything else.
bool TryTextToInt(const std::string& text, int& value);
// Compares dot-separated numbers one by one (a part that is no number counts 0); the
// difference of the first unequal pair, so below 0 when a is older; swapping a and b negates it.
int CompareVersions(const std::string& a, const std::string& b);
// The value of the named attribute (ASCII case-insensitive) in a tag text such as
// <?xml version="1.0"?>, quotes removed; empty when the tag or the attribute is missing.
std::string TagAttribute(const std::string& tagText, const std::string& name);
// The local date and time as year, month, day, hour, minute and second, zero-padded and joined
// by the separator ("2026-12-13-15-04-09").
std::string DateTimeSecondsText(const TLocalTime& t, const std::string& separator);

// Blanks and control characters (bytes up to 32) removed from both ends.
std::string Trim(const std::string& text);
// A time of milliseconds as minutes and seconds, "m:ss" (75:03 past the hour); "-:--" for a
// negative (unknown) time.
std::string MinutesSeconds(std::int64_t milliseconds);
// ASCII letters only; other bytes unchanged.
std::string LowerCase(const std::string& text);
std::string UpperCase(const std::string& text);
bool SameText(const std::string& a, const std::string& b);  // ASCII case-insensitive

// UTF-8 <-> UTF-16. Invalid UTF-8 decodes to an empty text.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);
// The text with each byte that begins no valid UTF-8 sequence (a stray, overlong, surrogate or
// cut-short one) as U+FFFD; valid text stays as it is.
std::string ValidUtf8(const std::string& text);
