/*
 * Gives both side panes their wishes unless the song panel would then fall short, and otherwise
 * shares the remaining room in proportion.
 */
#include "shell/pane_widths.h"

#include <algorithm>

TPaneWidths SplitPaneWidths(int width, int listWidth, int playlistWidth, int songNeed,
                            int sideMinimum) {
  listWidth = std::max(0, listWidth);
  playlistWidth = std::max(0, playlistWidth);
  const int sides = listWidth + playlistWidth;
  if (width - sides < songNeed && sides > 0) {
    // At width 1000, songNeed 600 and sides of 300 and 200, room is 400: shares of 240 and 160.
    const int room = std::max(0, width - songNeed);
    // 64 bits: the product of two widths need not fit into an int.
    const int list = static_cast<int>(static_cast<long long>(room) * listWidth / sides);
    listWidth = std::max(list, std::min(sideMinimum, listWidth));
    playlistWidth = std::max(room - list, std::min(sideMinimum, playlistWidth));
  }
  return {listWidth, std::max(0, width - listWidth - playlistWidth), playlistWidth};
}
