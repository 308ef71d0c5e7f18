// How the main window shares its width between the song list, the song panel and the playlist
// pane.
#pragma once

struct TPaneWidths {
  int List = 0;
  int Song = 0;
  int Playlist = 0;
  bool operator==(const TPaneWidths&) const = default;
};

// Splits width: the list and the playlist pane get their preferred widths while the song panel
// keeps at least songNeed; otherwise both give way in proportion, each down to sideMinimum (or
// its preferred width when that is smaller). The song panel gets the rest, which may then fall
// short of songNeed.
TPaneWidths SplitPaneWidths(int width, int listWidth, int playlistWidth, int songNeed,
                            int sideMinimum);
