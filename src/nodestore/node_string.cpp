#include "nodestore/node_string.h"

#include <cstring>
#include <utility>

#include "nodestore/node_arena.h"

namespace nd = nodestore_detail;

TNodeString& TNodeString::operator=(TNodeString&& other) noexcept {
  if (this != &other) {
    clear();
    m_word = std::exchange(other.m_word, 0);
  }
  return *this;
}

void TNodeString::FreePiece() noexcept {
  nd::FreeNode(reinterpret_cast<char*>(m_word) - sizeof(size_type));
}

// The new text is made before the old one is freed: the text may be a part of this one. The
// same text again keeps its piece, so that a parse that sets a text twice leaves no piece
// unused in its blocks.
void TNodeString::Assign(std::string_view text) {
  if (text.size() == size() && text == view()) return;
  std::uintptr_t word = 0;
  if (text.size() <= kInlineSize) {
    if (!text.empty()) {
      auto* bytes = reinterpret_cast<char*>(&word);
      bytes[0] = static_cast<char>(text.size() << 1 | 1);
      std::memcpy(bytes + 1, text.data(), text.size());
    }
  } else {
    auto* piece = static_cast<char*>(nd::AllocateNode(sizeof(size_type) + text.size() + 1));
    const size_type length = text.size();
    std::memcpy(piece, &length, sizeof length);
    char* chars = piece + sizeof(size_type);
    std::memcpy(chars, text.data(), text.size());
    chars[text.size()] = '\0';
    word = reinterpret_cast<std::uintptr_t>(chars);
  }
  clear();
  m_word = word;
}
