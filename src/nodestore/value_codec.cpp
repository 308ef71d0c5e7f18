/*
 * Keeps angle brackets out of encoded node text by swapping them for a bracket pair the text does
 * not use, or by percent-encoding when neither pair is free; the mode tells DecodeValue what to
 * reverse.
 */
#include "nodestore/value_codec.h"

#include "util/codecs.h"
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

}  // namespace

std::string EncodeValue(std::string_view text, std::string& mode) {
  if (!Contains(text, '<', '>')) {
    mode.clear();
    return std::string(text);
  }
  // A swap can be undone only while its target brackets are absent: a<b becomes a[b, but a [
  // already there would also decode to <.
  if (!Contains(text, '[', ']')) {
    mode = "S";
    return Swapped(text, '<', '[', '>', ']');
  }
  if (Contains(text, '{', '}')) {
    mode = "U";
    // Without escaping % too, a literal %3C in the text would decode to <.
    return PercentEncoded(text, [](unsigned char c) { return c == '%' || c == '<' || c == '>'; });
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
