/*
 * Moves tags between two lists, each with its nearest step in front.
 */
#include "controller/song_history.h"

#include <algorithm>

namespace {

void RemoveAll(std::vector<std::string>& list, const std::string& tag) {
  list.erase(std::remove(list.begin(), list.end(), tag), list.end());
}

// The list must not be empty: front() and erase(begin()) need an element.
std::string TakeFirst(std::vector<std::string>& list) {
  std::string first = list.front();
  list.erase(list.begin());
  return first;
}

}  // namespace

void TSongHistory::Add(const std::string& tag) {
  RemoveAll(m_back, tag);
  m_back.insert(m_back.begin(), tag);
}

bool TSongHistory::CanGoBack(bool songOnView) const {
  return m_back.size() >= (songOnView ? 2u : 1u);
}

std::string TSongHistory::TakeBack(bool songOnView) {
  // With C on view and back list C, B, A, C goes to the forward front and B is returned, leaving
  // A.
  if (songOnView) {
    const std::string leaving = TakeFirst(m_back);
    RemoveAll(m_forward, leaving);
    m_forward.insert(m_forward.begin(), leaving);
  }
  return TakeFirst(m_back);
}

std::string TSongHistory::TakeForward() {
  return TakeFirst(m_forward);
}
