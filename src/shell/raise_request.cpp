#include "shell/raise_request.h"

#include <QLocalSocket>
#include <QString>
#include <filesystem>

#include "system/instance_lock.h"

namespace {

constexpr char kRaise[] = "raise\n";
constexpr int kWaitMs = 1000;

QString SocketName() {
  return QString::fromStdString(InstanceRaiseSocket().string());
}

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
  QLocalServer* watch = server.get();
  QObject::connect(watch, &QLocalServer::newConnection, watch, [watch, onRaise] {
    while (QLocalSocket* client = watch->nextPendingConnection()) {
      QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      // Only the one request is known; anything else is read and dropped.
      QObject::connect(client, &QLocalSocket::readyRead, client, [client, onRaise] {
        if (client->readAll().startsWith(kRaise)) onRaise();
      });
    }
  });
  return server;
}
