#include "sessions/local_line_server.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace qorvalin::sessions {
namespace {

#ifdef Q_OS_UNIX
// A real folder (not a link) of this user that nobody else may enter.
bool OwnerOnlyFolder(const QByteArray& path) {
  struct stat info {};
  return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

// <cache>/qorvalin, made owner-only; an existing folder of ours that others
// could enter is closed to them first.
QString OwnFolder() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (cache.isEmpty() || !QDir().mkpath(cache)) return {};
  const QString folder = cache + QStringLiteral("/qorvalin");
  const QByteArray path = QFile::encodeName(folder);
  ::mkdir(path.constData(), 0700);
  struct stat info {};
  if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
      (info.st_mode & 077) != 0)
    ::chmod(path.constData(), 0700);
  return OwnerOnlyFolder(path) ? folder : QString();
}
#endif

}  // namespace

QString ChannelFolder() {
#ifdef Q_OS_UNIX
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.startsWith('/') && OwnerOnlyFolder(runtime)) return QFile::decodeName(runtime);
  return OwnFolder();
#else
  return {};  // named pipes: the name alone, with access for this user only
#endif
}

QString UserChannelName(const QString& purpose) {
#ifdef Q_OS_UNIX
  const QString folder = ChannelFolder();
  if (folder.isEmpty()) return {};
  return folder + QStringLiteral("/qorvalin-") + purpose;
#else
  QString user = qEnvironmentVariable("USERNAME");
  user.removeIf([](QChar c) { return !c.isLetterOrNumber(); });
  return QStringLiteral("qorvalin-") + purpose + QLatin1Char('-') + user;
#endif
}

bool PeerIsThisUser(const QLocalSocket& socket) {
#if defined(Q_OS_LINUX)
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         size == sizeof peer && peer.uid == ::getuid();
#elif defined(Q_OS_UNIX)
  uid_t uid = 0;
  gid_t gid = 0;
  return ::getpeereid(static_cast<int>(socket.socketDescriptor()), &uid, &gid) == 0 && uid == ::getuid();
#else
  (void)socket;
  return true;
#endif
}

bool ConnectToOwnChannel(QLocalSocket& socket, const QString& name, int timeout_ms) {
  if (name.isEmpty()) return false;
  socket.connectToServer(name);
  if (!socket.waitForConnected(timeout_ms)) return false;
  if (PeerIsThisUser(socket)) return true;
  socket.abort();
  return false;
}

LocalLineServer::LocalLineServer(qsizetype max_line, Handler handler, QObject* parent)
    : QObject(parent), max_line_(max_line), handler_(std::move(handler)), server_(new QLocalServer(this)) {
  // Only this user may connect: the socket is created with owner-only access.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &LocalLineServer::Accept);
}

LocalLineServer::~LocalLineServer() = default;

bool LocalLineServer::Listen(const QString& name) {
  if (server_->isListening() || name.isEmpty()) return false;
  // Never take the name from a program of ours that still answers on it. A
  // socket file left by one that ended abruptly is cleared away, and so is a
  // listener of another user (it could only sit there through a folder that
  // was not owner-only; whoever answers there must not get our requests).
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(200) && PeerIsThisUser(probe)) return false;
  probe.abort();
  QLocalServer::removeServer(name);
  return server_->listen(name);
}

QString LocalLineServer::fullServerName() const { return server_->fullServerName(); }

void LocalLineServer::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (open_ >= kMaxConnections || !PeerIsThisUser(*socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++open_;
    connect(socket, &QObject::destroyed, this, [this] { --open_; });
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(kIdleMs);
    connect(idle, &QTimer::timeout, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
      idle->start();
      Read(socket);
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    idle->start();
    Read(socket);
  }
}

void LocalLineServer::Read(QLocalSocket* socket) {
  while (socket->canReadLine()) {
    QByteArray line = socket->readLine(max_line_ + 3);
    if (!line.endsWith('\n')) {  // longer than any message: not a peer of ours
      socket->abort();
      socket->deleteLater();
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
  if (socket->bytesAvailable() > max_line_ + 2) {
    socket->abort();
    socket->deleteLater();
  }
}

}  // namespace qorvalin::sessions
