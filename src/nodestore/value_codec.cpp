#include "nodestore/value_codec.h"

#include "util/text_utils.h"

namespace {

bool Contains(std::string_view text, char a, char b) {
  return text.find(a) != std::string_view::npos || text.find(b) != std::string_view::npos;
}

std::string Swapped(std::string_view text, char fromA, char toA, char fromB, char toB) {
  std::string result(text);
  for (char& c : result) {
    if (c == fromA)
      c = toA;
    else if (c == fromB)
      c = toB;
  }
  return result;
}

std::string PercentEncoded(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '%')
      result += "%25";
    else if (c == '<')
      result += "%3C";
    else if (c == '>')
      result += "%3E";
    else
      result += c;
  }
  return result;
}

}  // namespace

std::string EncodeValue(std::string_view text, std::string& mode) {
  if (!Contains(text, '<', '>')) {
    mode.clear();
    return std::string(text);
  }
  if (!Contains(text, '[', ']')) {
    mode = "S";
    return Swapped(text, '<', '[', '>', ']');
  }
  if (Contains(text, '{', '}')) {
    mode = "U";
    return PercentEncoded(text);
  }
  mode = "C";
  return Swapped(text, '<', '{', '>', '}');
}

std::string DecodeValue(const std::string& text, const std::string& mode) {
  if (SameText(mode, "S")) return Swapped(text, '[', '<', ']', '>');
  if (SameText(mode, "C")) return Swapped(text, '{', '<', '}', '>');
  if (SameText(mode, "U") || SameText(mode, "URL")) return PercentDecoded(text);
  if (SameText(mode, "H") || SameText(mode, "HTML") || SameText(mode, "XML"))
    return DecodeEntities(text);
  return text;
}

std::string DecodeEntities(const std::string& text) {
  if (text.size() <= 3) return text;
  static const struct {
    const char* Name;
    std::size_t Length;
    char Value;
  } kEntities[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}};
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& entity : kEntities) {
        if (text.compare(i, entity.Length, entity.Name) == 0) {
          result += entity.Value;
          i += entity.Length;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) result += text[i++];
  }
  return result;
}
