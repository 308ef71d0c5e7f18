// A node's text: read as a std::string is (size, data, c_str, find, substr, ==, + after a
// std::string, conversion to std::string_view and std::string), kept in one piece of memory that
// holds its length, its characters and a closing NUL. A parse cuts the pieces from its large
// blocks as it does the nodes, so a large tree's texts touch few new pages; any other text lies
// on the heap.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

class TNodeString {
 public:
  using size_type = std::size_t;
  static constexpr size_type npos = std::string_view::npos;

  TNodeString() noexcept = default;
  TNodeString(const TNodeString& other) { Assign(other.view()); }
  TNodeString(TNodeString&& other) noexcept : m_chars(other.m_chars) { other.m_chars = nullptr; }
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

  size_type size() const noexcept { return m_chars ? Length() : 0; }
  bool empty() const noexcept { return m_chars == nullptr; }
  const char* data() const noexcept { return m_chars ? m_chars : ""; }
  const char* c_str() const noexcept { return data(); }
  char operator[](size_type index) const noexcept { return data()[index]; }
  // Frees the piece.
  void clear() noexcept;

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
  friend std::string operator+(const std::string& a, const TNodeString& b) {
    std::string joined;
    joined.reserve(a.size() + b.size());
    return std::move(joined.append(a).append(b.view()));
  }

 private:
  // The piece is the length, then the characters (m_chars), then a NUL; none for an empty
  // text.
  size_type Length() const noexcept {
    size_type length;
    std::memcpy(&length, m_chars - sizeof(size_type), sizeof length);
    return length;
  }
  void Assign(std::string_view text);

  char* m_chars = nullptr;
};
