#include "util/waits.h"

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"

namespace {

TEST(WaitsTest, WaitProcessesMessagesUntilTheTimeHasPassed) {
  TFakePlatform platform;
  const std::uint64_t start = platform.Clock.Ticks;
  EXPECT_TRUE(WaitProcessingMessages(platform.Ui, platform.Clock, 50));
  EXPECT_GE(platform.Clock.Ticks, start + 50);
  EXPECT_LE(platform.Clock.Ticks, start + 52);
  EXPECT_GE(platform.Ui.ProcessMessagesCalls, 50);

  // The deadline is taken on the 64-bit tick count, so a start far beyond 32 bits is no
  // different.
  platform.Clock.Ticks = 0xFFFFFFFFull - 10;
  EXPECT_TRUE(WaitProcessingMessages(platform.Ui, platform.Clock, 100));
  EXPECT_GE(platform.Clock.Ticks, 0xFFFFFFFFull + 90);
}

TEST(WaitsTest, NestedWaitEndsTheOuterWaitRightAfterIt) {
  TFakePlatform platform;
  bool nestedResult = false;
  std::uint64_t nestedEnd = 0;
  platform.Ui.OnProcessMessages = [&] {
    if (platform.Ui.ProcessMessagesCalls != 10) return;
    nestedResult = WaitProcessingMessages(platform.Ui, platform.Clock, 100);
    nestedEnd = platform.Clock.Ticks;
  };
  const std::uint64_t start = platform.Clock.Ticks;
  EXPECT_FALSE(WaitProcessingMessages(platform.Ui, platform.Clock, 1000));
  EXPECT_TRUE(nestedResult);
  EXPECT_EQ(platform.Clock.Ticks, nestedEnd);
  EXPECT_LT(platform.Clock.Ticks, start + 200);

  // The flag is cleared at the end, so the next wait is not cut short by the last one.
  platform.Ui.OnProcessMessages = nullptr;
  EXPECT_TRUE(WaitProcessingMessages(platform.Ui, platform.Clock, 10));
}

}  // namespace
