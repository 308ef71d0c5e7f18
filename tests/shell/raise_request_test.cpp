#include "shell/raise_request.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

  static QString Name() { return QString::fromStdString(InstanceRaiseSocket().string()); }

  TTempFolder m_runtime;
  TEnvGuard m_env;
  int m_raises = 0;
};

// Every descriptor this process may open is taken, but for the number asked to stay free; all
// are given back, and the limit restored, when it goes.
class TDescriptorsUsedUp {
 public:
  explicit TDescriptorsUsedUp(int leftFree) {
    getrlimit(RLIMIT_NOFILE, &m_limit);
    rlimit low = m_limit;
    low.rlim_cur = std::min<rlim_t>(m_limit.rlim_cur, 512);
    setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) m_held.push_back(fd);
    for (int i = 0; i < leftFree && !m_held.empty(); ++i) {
      ::close(m_held.back());
      m_held.pop_back();
    }
  }
  ~TDescriptorsUsedUp() {
    for (const int fd : m_held) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &m_limit);
  }
  TDescriptorsUsedUp(const TDescriptorsUsedUp&) = delete;
  TDescriptorsUsedUp& operator=(const TDescriptorsUsedUp&) = delete;

 private:
  rlimit m_limit{};
  std::vector<int> m_held;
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

// A request may come in pieces; a line too long for a request is no request.
TEST_F(RaiseRequestTest, OnlyAWholeRaiseLineRaises) {
  const std::unique_ptr<QLocalServer> server = WatchRaiseRequests([this] { ++m_raises; });
  ASSERT_NE(server, nullptr);
  QLocalSocket split;
  split.connectToServer(Name());
  ASSERT_TRUE(split.waitForConnected(1000));
  split.write("ra");
  split.waitForBytesWritten(1000);
  QTest::qWait(50);
  split.write("ise\n");
  split.waitForBytesWritten(1000);
  EXPECT_TRUE(WaitForRaises(1));

  QLocalSocket flood;
  flood.connectToServer(Name());
  ASSERT_TRUE(flood.waitForConnected(1000));
  flood.write(QByteArray(100000, 'r'));
  EXPECT_TRUE(QTest::qWaitFor([&] { return flood.state() == QLocalSocket::UnconnectedState; }));
  flood.write("\nraise\n");
  QTest::qWait(100);
  EXPECT_EQ(m_raises, 1);
}

// Connections that never say anything are few at a time and short-lived: a later start's
// request still reaches the window.
TEST_F(RaiseRequestTest, IdleConnectionsDoNotKeepALaterRequestOut) {
  const std::unique_ptr<QLocalServer> server = WatchRaiseRequests([this] { ++m_raises; });
  ASSERT_NE(server, nullptr);
  std::vector<std::unique_ptr<QLocalSocket>> idle;
  for (int i = 0; i < 50; ++i) {
    idle.push_back(std::make_unique<QLocalSocket>());
    idle.back()->connectToServer(Name());
    ASSERT_TRUE(idle.back()->waitForConnected(1000)) << i;
    QTest::qWait(1);
  }
  QTest::qWait(50);
  EXPECT_LE(server->findChildren<QLocalSocket*>().size(), 8);

  EXPECT_TRUE(AskRunningWindowToRaise());
  EXPECT_TRUE(WaitForRaises(1));
  // The idle ones are let go, at the latest after a short silence.
  for (const std::unique_ptr<QLocalSocket>& socket : idle) {
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return socket->state() == QLocalSocket::UnconnectedState; }, 5000));
  }
  EXPECT_TRUE(server->findChildren<QLocalSocket*>().empty());
}

// A connection that comes when no descriptor is left cannot be taken, and the listener closes;
// it is made again once descriptors are free.
TEST_F(RaiseRequestTest, TheListenerComesBackAfterTheDescriptorsRanOut) {
  const std::unique_ptr<QLocalServer> server = WatchRaiseRequests([this] { ++m_raises; });
  ASSERT_NE(server, nullptr);
  {
    const TDescriptorsUsedUp usedUp(1);
    // A plain socket takes the one descriptor left, so the listener's accept finds none. (No
    // QLocalSocket here: the undefined-behaviour checker's type check of its calls fails without
    // a descriptor of its own.)
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = InstanceRaiseSocket().string();
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size());
    EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    QTest::qWait(200);
    ::close(client);
  }
  bool sent = false;
  for (int tries = 0; tries < 50 && !sent; ++tries) {
    sent = AskRunningWindowToRaise();
    if (!sent) QTest::qWait(100);
  }
  EXPECT_TRUE(sent);
  EXPECT_TRUE(WaitForRaises(1));
}

}  // namespace
