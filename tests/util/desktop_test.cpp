/*
 * Checks how files and web addresses reach the shell and how a window is brought onto a monitor,
 * with fakes standing in for the platform. The shell tests call the functions and then read the
 * calls the fake shell recorded, moving the fake clock by hand. The window test runs a table of
 * rectangles through FitWindowToScreen and checks both the result and the final bounds.
 */
#include "util/desktop.h"

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "fakes/fake_window.h"

// Lets failures show the rectangle instead of its bytes.
void PrintTo(const TRect& r, std::ostream* out) {
  *out << '{' << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << '}';
}

namespace {

TEST(ShellTest, ShellOpenFileRunsInTheFilesOwnFolder) {
  TFakePlatform platform;
  EXPECT_EQ(ShellOpenFile(platform.Shell, "/opt/vlm/vlm_new.exe", "-final"), 42);
  EXPECT_EQ(ShellOpenFile(platform.Shell, "/opt/vlm/vlm.exe", ""), 42);
  ASSERT_EQ(platform.Shell.Calls.size(), 2u);
  EXPECT_EQ(platform.Shell.Calls[0].Target, "/opt/vlm/vlm_new.exe");
  EXPECT_EQ(platform.Shell.Calls[0].Parameters, "-final");
  EXPECT_EQ(platform.Shell.Calls[0].WorkingFolder, "/opt/vlm");
  EXPECT_EQ(platform.Shell.Calls[1].Parameters, "");
}

TEST(ShellTest, OpenAddressOpensOnlyWebAddresses) {
  TFakePlatform platform;
  const std::string refused[] = {"/home/user/song.mp3",
                                 "index.html",
                                 "file:///etc/passwd",
                                 "ftp://example.org",
                                 "http:/x",
                                 "cmd:Play=1",
                                 "",
                                 " http://example.org/lead"};
  for (const std::string& address : refused) OpenAddress(platform.Shell, platform.Clock, address);
  EXPECT_TRUE(platform.Shell.Calls.empty());

  // Capitals in the scheme are accepted, and the address reaches the shell as it was written.
  OpenAddress(platform.Shell, platform.Clock, "HTTPS://example.org/open-web-a");
  OpenAddress(platform.Shell, platform.Clock, "http://example.org/open-web-b");
  ASSERT_EQ(platform.Shell.Calls.size(), 2u);
  EXPECT_EQ(platform.Shell.Calls[0].Target, "HTTPS://example.org/open-web-a");
  EXPECT_EQ(platform.Shell.Calls[1].Target, "http://example.org/open-web-b");
}

TEST(ShellTest, OpenAddressIgnoresARepeatWithinOneSecond) {
  TFakePlatform platform;
  const std::string address = "https://example.org/repeat";
  OpenAddress(platform.Shell, platform.Clock, address);
  platform.Clock.Ticks += 999;
  OpenAddress(platform.Shell, platform.Clock, address);
  EXPECT_EQ(platform.Shell.Calls.size(), 1u);
  // Exactly 1000 ticks after the first opening the address counts as new. The call ignored at 999
  // did not restart the period, or just 1 tick would have passed here.
  platform.Clock.Ticks += 1;
  OpenAddress(platform.Shell, platform.Clock, address);
  EXPECT_EQ(platform.Shell.Calls.size(), 2u);
  // Another address in between makes the repeat a new request.
  OpenAddress(platform.Shell, platform.Clock, "https://example.org/other");
  OpenAddress(platform.Shell, platform.Clock, address);
  EXPECT_EQ(platform.Shell.Calls.size(), 4u);
}

TEST(FitWindowTest, FitsTheWindowOntoAWorkArea) {
  const TRect left{0, 0, 1920, 1040};
  const TRect right{1920, 0, 3200, 1024};
  // The window keeps its size and is shifted just far enough: {1500, 100, 2100, 500} is 600 wide,
  // so a right edge at 1920 puts the left one at 1320. A side longer than the area is cut to it.
  // The first area that overlaps the window wins, even with the smaller share: {1900, -50, 2100,
  // 50} has 20 columns on the first and 180 on the second. Without any overlap the first area is
  // taken.
  const struct {
    const char* Case;
    std::vector<TRect> Areas;
    TRect Window;
    bool Changed;
    TRect Expected;
  } cases[] = {
      {"no monitor", {}, {-50, -50, 10, 10}, false, {-50, -50, 10, 10}},
      {"inside the first", {left, right}, {100, 100, 900, 700}, false, {100, 100, 900, 700}},
      {"inside the second", {left, right}, {2000, 10, 3200, 1024}, false, {2000, 10, 3200, 1024}},
      {"touching the edges", {left}, {0, 0, 1920, 1040}, false, {0, 0, 1920, 1040}},
      {"past the right edge", {left}, {1500, 100, 2100, 500}, true, {1320, 100, 1920, 500}},
      {"past the bottom", {left}, {10, 900, 110, 1100}, true, {10, 840, 110, 1040}},
      {"above and left", {left}, {-30, -20, 70, 80}, true, {0, 0, 100, 100}},
      {"too big", {left}, {-10, -10, 2500, 1500}, true, {0, 0, 1920, 1040}},
      {"across two monitors", {left, right}, {1800, 100, 2000, 300}, true, {1720, 100, 1920, 300}},
      {"corner on the second, overlapping the first",
       {left, right},
       {1900, -50, 2100, 50},
       true,
       {1720, 0, 1920, 100}},
      {"corner on the second only",
       {left, right},
       {3100, -50, 3300, 50},
       true,
       {3000, 0, 3200, 100}},
      {"off every monitor", {left, right}, {5000, 5000, 5100, 5100}, true, {1820, 940, 1920, 1040}},
  };
  for (const auto& c : cases) {
    TFakeWindow window(c.Window);
    EXPECT_EQ(FitWindowToScreen(window, c.Areas), c.Changed) << c.Case;
    EXPECT_EQ(window.Bounds(), c.Expected) << c.Case;
  }
}

}  // namespace
