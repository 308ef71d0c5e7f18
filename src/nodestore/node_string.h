// A node's text: read as a std::string is (size, data, c_str, find, substr, ==, + after a
// std::string, conversion to std::string_view and std::string), in one word. A text of up to
// six characters lies in the word itself; a longer one in one piece of memory that holds its
// length, its characters and a closing NUL. A parse cuts the pieces from its large blocks as it
// does the nodes, so a large tree's texts touch few new pages; any other text lies on the heap.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class TNodeString {
 public:
  using size_type = std::size_t;
  static constexpr size_type npos = std::string_view::npos;

  TNodeString() noexcept = default;
  explicit TNodeString(std::string_view text) { Assign(text); }
  TNodeString(const TNodeString& other) { Assign(other.view()); }
  TNodeString(TNodeString&& other) noexcept : m_word(other.m_word) { other.m_word = 0; }
  ~TNodeString() { clear(); }
  TNodeString& operator=(const TNodeString& other) {
    Assign(other.view());
    return *this;
  }
  TNodeString& operator=(TNodeString&& other) noexcept;
  TNodeString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  size_type size() const noexcept {
    if (IsInline()) return (m_word & 0xFF) >> 1;
    return m_word == 0 ? 0 : Length();
  }
  bool empty() const noexcept { return m_word == 0; }
  const char* data() const noexcept {
    if (IsInline()) return reinterpret_cast<const char*>(&m_word) + 1;
    return m_word == 0 ? "" : Chars();
  }
  const char* c_str() const noexcept { return data(); }
  char operator[](size_type index) const noexcept { return data()[index]; }
  // Frees the piece.
  void clear() noexcept {
    if (!IsInline() && m_word != 0) FreePiece();
    m_word = 0;
  }

  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }

  size_type find(std::string_view text, size_type from = 0) const noexcept {
    return view().find(text, from);
  }
  std::string substr(size_type from, size_type count = npos) const {
    return std::string(view().substr(from, count));
  }

  friend bool operator==(const TNodeString& a, std::string_view b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const TNodeString& a, const TNodeString& b) noexcept {
    return a.view() == b.view();
  }
  friend std::string operator+(const std::string& a, const TNodeString& b) {
    std::string joined;
    joined.reserve(a.size() + b.size());
    return std::move(joined.append(a).append(b.view()));
  }

 private:
  // The word is 0 for an empty text. A text kept in the word has its length times two plus one
  // in the lowest byte, then its characters and NULs; pieces are aligned, so the lowest bit of
  // the address of a piece's characters is 0.
  static_assert(std::endian::native == std::endian::little, "the word's lowest byte comes first");
  static constexpr size_type kInlineSize = sizeof(std::uintptr_t) - 2;

  bool IsInline() const noexcept { return (m_word & 1) != 0; }
  const char* Chars() const noexcept { return reinterpret_cast<const char*>(m_word); }
  // The piece is the length, then the characters, then a NUL.
  size_type Length() const noexcept {
    size_type length;
    std::memcpy(&length, Chars() - sizeof(size_type), sizeof length);
    return length;
  }
  void FreePiece() noexcept;
  void Assign(std::string_view text);

  std::uintptr_t m_word = 0;
};
