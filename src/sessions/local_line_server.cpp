#include "sessions/local_line_server.h"

#include <QLocalServer>
#include <QLocalSocket>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace qorvalin::sessions {

QString UserChannelName(const QString& purpose) {
#ifdef Q_OS_UNIX
  return QStringLiteral("qorvalin-") + purpose + QLatin1Char('-') + QString::number(::getuid());
#else
  QString user = qEnvironmentVariable("USERNAME");
  user.removeIf([](QChar c) { return !c.isLetterOrNumber(); });
  return QStringLiteral("qorvalin-") + purpose + QLatin1Char('-') + user;
#endif
}

LocalLineServer::LocalLineServer(qsizetype max_line, Handler handler, QObject* parent)
    : QObject(parent), max_line_(max_line), handler_(std::move(handler)), server_(new QLocalServer(this)) {
  // Only this user may connect: the socket is created with owner-only access.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &LocalLineServer::Accept);
}

LocalLineServer::~LocalLineServer() = default;

bool LocalLineServer::Listen(const QString& name) {
  if (server_->isListening()) return false;
  // Never take the name from a program that still answers on it; a socket file
  // left by one that ended abruptly is cleared away first.
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(200)) return false;
  QLocalServer::removeServer(name);
  return server_->listen(name);
}

QString LocalLineServer::fullServerName() const { return server_->fullServerName(); }

void LocalLineServer::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    Read(socket);
  }
}

void LocalLineServer::Read(QLocalSocket* socket) {
  while (socket->canReadLine()) {
    QByteArray line = socket->readLine(max_line_ + 3);
    if (!line.endsWith('\n')) {  // longer than any message: not a peer of ours
      socket->abort();
      return;
    }
    line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    const QByteArray answer = handler_ ? handler_(line) : QByteArray();
    if (!answer.isEmpty()) {
      socket->write(answer);
      socket->flush();
    }
  }
  if (socket->bytesAvailable() > max_line_ + 2) socket->abort();
}

}  // namespace qorvalin::sessions
