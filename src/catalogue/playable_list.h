// A playlist as the player walks it: the recordings of its entries that can be played now.
// The playlists implement it; the player reads it without knowing them.
#pragma once

#include <vector>

class TVmMedia;

class IPlayableList {
 public:
  virtual ~IPlayableList() = default;
  // Replaces the list's content with the recordings of the entries whose files are on disk,
  // in entry order. The recordings belong to the catalogue.
  virtual void PlayableRecordings(std::vector<TVmMedia*>& list) = 0;
};
