#include "shell/raise_request.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <list>
#include <utility>

#include "system/instance_lock.h"

namespace {

constexpr char kRaise[] = "raise\n";
constexpr int kWaitMs = 1000;
// A later start connects, writes its one line and goes: a few clients at once are plenty, and
// each is dropped after its line or a short silence, so idle connections cannot use up the
// program's descriptors.
constexpr int kMaxClients = 8;
constexpr int kClientIdleMs = 2000;
constexpr qint64 kMaxLineBytes = 64;
// How often the listener is looked at: one that failed to take a connection (no descriptor
// left) has closed and is made again once it can be.
constexpr int kListenerCheckMs = 1000;

QString SocketName() {
  return QString::fromStdString(InstanceRaiseSocket().string());
}

// The clients of one listener, oldest first; a child of the listener, so it goes with it.
class TRaiseClients : public QObject {
 public:
  TRaiseClients(QLocalServer& server, std::function<void()> onRaise)
      : QObject(&server), m_server(server), m_onRaise(std::move(onRaise)) {
    connect(&server, &QLocalServer::newConnection, this, [this] { TakeConnections(); });
    auto* check = new QTimer(this);
    connect(check, &QTimer::timeout, this, [this] { KeepListening(); });
    check->start(kListenerCheckMs);
  }

 private:
  void TakeConnections() {
    while (QLocalSocket* client = m_server.nextPendingConnection()) {
      // The newest request is the one a start is waiting on: the oldest client makes room.
      if (m_clients.size() >= kMaxClients) Drop(m_clients.front());
      m_clients.push_back(client);
      connect(client, &QLocalSocket::readyRead, this, [this, client] { Read(client); });
      connect(client, &QLocalSocket::disconnected, this, [this, client] { Drop(client); });
      QTimer::singleShot(kClientIdleMs, client, [this, client] { Drop(client); });
      // Bytes that came with the connection may already wait.
      Read(client);
    }
  }

  // Only the one request is known; anything else, or a line too long for it, is dropped.
  void Read(QLocalSocket* client) {
    if (client->canReadLine()) {
      const bool raise = client->readLine(kMaxLineBytes + 1) == kRaise;
      Drop(client);
      if (raise) m_onRaise();
    } else if (client->bytesAvailable() > kMaxLineBytes) {
      Drop(client);
    }
  }

  void Drop(QLocalSocket* client) {
    if (std::erase(m_clients, client) == 0) return;
    client->disconnect(this);
    client->abort();
    client->deleteLater();
  }

  void KeepListening() {
    if (m_server.isListening() && m_server.socketDescriptor() >= 0) return;
    const QString name = SocketName();
    m_server.close();
    QLocalServer::removeServer(name);
    m_server.listen(name);
  }

  QLocalServer& m_server;
  std::function<void()> m_onRaise;
  std::list<QLocalSocket*> m_clients;
};

}  // namespace

bool AskRunningWindowToRaise() {
  const QString name = SocketName();
  if (name.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(name, QIODevice::WriteOnly);
  if (!socket.waitForConnected(kWaitMs)) return false;
  socket.write(kRaise);
  const bool sent = socket.waitForBytesWritten(kWaitMs);
  socket.disconnectFromServer();
  return sent;
}

std::unique_ptr<QLocalServer> WatchRaiseRequests(std::function<void()> onRaise) {
  const QString name = SocketName();
  if (name.isEmpty()) return nullptr;
  // A socket file whose instance ended without removing it would refuse the listen.
  QLocalServer::removeServer(name);
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name)) return nullptr;
  new TRaiseClients(*server, std::move(onRaise));
  return server;
}
