// The text codecs every layer shares: hexadecimal digits, percent-encoding, the entities of a
// page, and lines. None of them throws; bad input decodes as each function says.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- hexadecimal ----

// The value of a hexadecimal digit in either case; -1 for any other character.
int HexDigitValue(char c);
// Appends the byte as two upper-case hexadecimal digits.
void AppendHexByte(std::string& text, unsigned char byte);
// The bytes that pairs of hexadecimal digits (either case) stand for; none for an odd length or
// any other character.
std::optional<std::string> HexDecoded(std::string_view hex);

// ---- percent-encoding ----

// Which rules a percent-encoded text follows.
enum class TPercentRules {
  // An address or a node value: every "%XX" is that byte; "+" stays a plus, and a "%" without
  // two hexadecimal digits after it stays as it is.
  Address,
  // A form's value: "+" is a blank as well; a "%" without two valid digits emits nothing and
  // passes over them, and one among the last two characters ends the text.
  Form,
};
std::string PercentDecoded(std::string_view text, TPercentRules rules = TPercentRules::Address);
// Every byte for which escaped is true as "%XX" (upper-case digits), the others as they are.
std::string PercentEncoded(std::string_view text, bool (*escaped)(unsigned char byte));

// ---- entities ----

// The text with "&", "<", ">" and "\"" written as entities, to stand as text in a page.
std::string EscapeHtml(std::string_view text);
// Replaces "&lt;", "&gt;" and "&amp;" in one pass; other entities stay as they are.
std::string DecodeEntities(const std::string& text);

// ---- lines ----

// The lines joined by CR LF, without one after the last.
std::string JoinLines(const std::vector<std::string>& lines);
// The lines of a text broken at CR LF, CR or LF; empty lines are left out.
std::vector<std::string> SplitLines(std::string_view text);
