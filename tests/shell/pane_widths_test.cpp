#include "shell/pane_widths.h"

#include <gtest/gtest.h>

namespace {

TEST(PaneWidthsTest, SidePanesGiveWayOnlyForTheSongPanelsNeed) {
  struct TCase {
    int width, list, playlist, songNeed;
    TPaneWidths expected;
  };
  const TCase cases[] = {
      // Room enough: the side panes keep their widths, the song panel takes the rest.
      {1600, 240, 300, 800, {240, 1060, 300}},
      {1100, 240, 300, 550, {240, 560, 300}},
      // Too little: both give way in proportion.
      {880, 240, 300, 440, {195, 440, 245}},
      {880, 240, 300, 520, {160, 520, 200}},
      // Each down to the side minimum at most; then the song panel gets what is left.
      {500, 240, 300, 450, {80, 340, 80}},
      // A pane the user made narrower than the minimum keeps its width.
      {500, 50, 300, 450, {50, 370, 80}},
      {600, 0, 0, 450, {0, 600, 0}},
      {100, 240, 300, 450, {80, 0, 80}},
  };
  for (const TCase& c : cases) {
    const TPaneWidths widths = SplitPaneWidths(c.width, c.list, c.playlist, c.songNeed, 80);
    EXPECT_EQ(widths, c.expected) << c.width << " " << c.songNeed;
  }
}

}  // namespace
