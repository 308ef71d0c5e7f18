#include "platform/http_answer.h"

#include <charconv>
#include <optional>

namespace {

// Numbers of more digits than this are no length of anything a download keeps, and stay far
// from the 64-bit limit so that sums of them cannot overflow.
constexpr std::size_t kMaxDigits = 18;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// A decimal number taking the whole text.
bool ParseNumber(std::string_view text, std::int64_t& value) {
  if (text.empty() || text.size() > kMaxDigits) return false;
  for (const char c : text)
    if (!IsDigit(c)) return false;
  std::int64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

// The characters of a token (RFC 9110 tchar).
bool IsTokenChar(char c) {
  if (IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!IsTokenChar(c)) return false;
  return true;
}

// "x" or W/"x" where x holds no quote, blank or control character (RFC 9110 entity-tag).
bool IsEntityTag(std::string_view text) {
  if (text.starts_with("W/")) text.remove_prefix(2);
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (const char c : text.substr(1, text.size() - 2))
    if (c == '"' || c == ' ' || IsControl(c)) return false;
  return true;
}

// The characters of an HTTP date such as "Tue, 01 Dec 2026 10:00:00 GMT".
bool IsDate(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  for (const char c : text)
    if (!IsDigit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != ' ' && c != ',' &&
        c != ':' && c != '-')
      return false;
  return true;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of a header line "Name: value" when it has that name (compared without case, the
// name given in lower case), blanks around it removed; none otherwise.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (LowerAscii(line[i]) != name[i]) return std::nullopt;
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                            value.back() == '\t'))
    value.remove_suffix(1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return value;
}

}  // namespace

bool ParseContentRange(std::string_view value, TContentRange& range) {
  if (!value.starts_with("bytes ")) return false;
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
    return false;
  TContentRange parsed;
  if (!ParseNumber(value.substr(0, dash), parsed.First) ||
      !ParseNumber(value.substr(dash + 1, slash - dash - 1), parsed.Last))
    return false;
  const std::string_view total = value.substr(slash + 1);
  if (total != "*" && !ParseNumber(total, parsed.Total)) return false;
  if (parsed.Last < parsed.First || (parsed.Total >= 0 && parsed.Last >= parsed.Total))
    return false;
  range = parsed;
  return true;
}

bool ParseContentLength(std::string_view value, std::int64_t& length) {
  return ParseNumber(value, length);
}

bool IsHttpValidator(std::string_view text) {
  if (text.empty() || text.size() > kMaxValidatorBytes) return false;
  for (const char c : text)
    if (IsControl(c)) return false;
  return IsEntityTag(text) || IsToken(text) || IsDate(text);
}

void ReadAnswerHeaderLine(THttpAnswerHead& head, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    head = THttpAnswerHead();
  } else if (const auto etag = HeaderValue(line, "etag")) {
    head.ETag = *etag;
  } else if (const auto modified = HeaderValue(line, "last-modified")) {
    head.LastModified = *modified;
  } else if (const auto length = HeaderValue(line, "content-length")) {
    if (!ParseContentLength(*length, head.Length))
      head.Malformed = "the server sent an unreadable Content-Length";
  } else if (const auto range = HeaderValue(line, "content-range")) {
    TContentRange parsed;
    if (!ParseContentRange(*range, parsed)) {
      head.Malformed = "the server sent an unreadable Content-Range";
    } else {
      head.RangeStart = parsed.First;
      head.RangeLast = parsed.Last;
      head.RangeTotal = parsed.Total;
    }
  }
}
