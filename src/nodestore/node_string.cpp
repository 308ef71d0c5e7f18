#include "nodestore/node_string.h"

#include <cstring>
#include <utility>

#include "nodestore/node_arena.h"

namespace nd = nodestore_detail;

TNodeString& TNodeString::operator=(TNodeString&& other) noexcept {
  if (this != &other) {
    clear();
    m_chars = std::exchange(other.m_chars, nullptr);
  }
  return *this;
}

void TNodeString::clear() noexcept {
  if (m_chars == nullptr) return;
  nd::FreeNode(m_chars - sizeof(size_type));
  m_chars = nullptr;
}

// The new piece is filled before the old one is freed: the text may be a part of this one.
void TNodeString::Assign(std::string_view text) {
  char* chars = nullptr;
  if (!text.empty()) {
    auto* piece = static_cast<char*>(nd::AllocateNode(sizeof(size_type) + text.size() + 1));
    const size_type length = text.size();
    std::memcpy(piece, &length, sizeof length);
    chars = piece + sizeof(size_type);
    std::memcpy(chars, text.data(), text.size());
    chars[text.size()] = '\0';
  }
  clear();
  m_chars = chars;
}
