// The songs viewed, as tags: the back list, newest first, and the forward list, the next to go
// forward to first. Entry 0 of the back list is the song on view only while a song is on view;
// on the about page (or another page) it is the song read last, and going back returns to it
// without moving anything forward.
#pragma once

#include <string>
#include <vector>

class TSongHistory {
 public:
  TSongHistory() = default;
  // The back list as stored at the last exit.
  explicit TSongHistory(std::vector<std::string> back) : m_back(std::move(back)) {}

  const std::vector<std::string>& Back() const { return m_back; }
  const std::vector<std::string>& Forward() const { return m_forward; }

  // The song put on view goes first in the back list, which holds each tag once.
  void Add(const std::string& tag);
  // Whether the back list holds a song to return to: one besides the song on view, or any while
  // no song is on view.
  bool CanGoBack(bool songOnView) const;
  // The tag to show going back; the song on view, when one is, goes first in the forward list.
  // Only when CanGoBack.
  std::string TakeBack(bool songOnView);
  bool CanGoForward() const { return !m_forward.empty(); }
  // The tag to show going forward. Only when CanGoForward.
  std::string TakeForward();

 private:
  std::vector<std::string> m_back;
  std::vector<std::string> m_forward;
};
