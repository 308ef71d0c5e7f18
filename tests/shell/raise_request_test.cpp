#include "shell/raise_request.h"

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "fakes/env_guard.h"
#include "fakes/temp_folder.h"
#include "system/instance_lock.h"

namespace {

// The runtime folder of the test's own, where the lock and the socket go.
class RaiseRequestTest : public ::testing::Test {
 protected:
  RaiseRequestTest() { m_env.Set("XDG_RUNTIME_DIR", m_runtime.Path().string()); }

  // Processes events until the count reaches the number, or a generous time has passed.
  bool WaitForRaises(int count) {
    for (int waited = 0; waited < 5000 && m_raises < count; waited += 10) QTest::qWait(10);
    return m_raises == count;
  }

  TTempFolder m_runtime;
  TEnvGuard m_env;
  int m_raises = 0;
};

TEST_F(RaiseRequestTest, ALaterStartsRequestReachesTheRunningInstance) {
  EXPECT_FALSE(AskRunningWindowToRaise());

  // A socket file left by an instance that ended is taken over.
  const std::filesystem::path socket = InstanceRaiseSocket();
  ASSERT_EQ(socket.parent_path(), m_runtime.Path());
  std::ofstream(socket) << "left behind";
  const std::unique_ptr<QLocalServer> server = WatchRaiseRequests([this] { ++m_raises; });
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(AskRunningWindowToRaise());
  EXPECT_TRUE(WaitForRaises(1));
  EXPECT_TRUE(AskRunningWindowToRaise());
  EXPECT_TRUE(WaitForRaises(2));

  // Anything but the one request does nothing.
  QLocalSocket other;
  other.connectToServer(QString::fromStdString(socket.string()));
  ASSERT_TRUE(other.waitForConnected(1000));
  other.write("quit\n");
  other.waitForBytesWritten(1000);
  QTest::qWait(100);
  EXPECT_EQ(m_raises, 2);
}

}  // namespace
