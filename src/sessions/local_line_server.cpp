#include "sessions/local_line_server.h"

#include <QCryptographicHash>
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
#include <sys/un.h>
#include <unistd.h>
#endif

namespace qorvalin::sessions {
namespace {

#ifdef Q_OS_UNIX
// The longest path a local socket's address holds (its terminating zero aside).
constexpr qsizetype kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

// A real folder (not a link) of this user that nobody else may enter.
bool OwnerOnlyFolder(const QByteArray& path) {
  struct stat info {};
  return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

// The folder made owner-only (when missing, or ours and open to others); ""
// when it is not then a folder only this user may enter.
QString MadeOwnerOnly(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  ::mkdir(path.constData(), 0700);
  struct stat info {};
  if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
      (info.st_mode & 077) != 0)
    ::chmod(path.constData(), 0700);
  return OwnerOnlyFolder(path) ? folder : QString();
}

// <cache>/qorvalin, made owner-only; an existing folder of ours that others
// could enter is closed to them first.
QString OwnFolder() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (cache.isEmpty() || !QDir().mkpath(cache)) return {};
  return MadeOwnerOnly(cache + QStringLiteral("/qorvalin"));
}

// For a folder whose channel names would not fit a local socket's address
// (a runtime or home folder deep down): /tmp/qorvalin-<uid>/<digest of that
// folder>, both levels owner-only. Each long folder gets a short one of its
// own, so two sessions with runtime folders of their own never share a
// channel; every program of one session finds the same one.
QString ShortFolderFor(const QString& folder) {
  const QString user = MadeOwnerOnly(QStringLiteral("/tmp/qorvalin-%1").arg(::getuid()));
  if (user.isEmpty()) return {};
  const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256);
  return MadeOwnerOnly(user + QLatin1Char('/') + QString::fromLatin1(digest.left(6).toHex()));
}

bool Fits(const QString& folder, qsizetype name_bytes) {
  return QFile::encodeName(folder).size() + 1 + name_bytes <= kMaxSocketPath;
}
#endif

}  // namespace

QString ChannelFolder(qsizetype name_bytes) {
#ifdef Q_OS_UNIX
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  const QString folder = runtime.startsWith('/') && OwnerOnlyFolder(runtime) ? QFile::decodeName(runtime) : OwnFolder();
  if (folder.isEmpty() || Fits(folder, name_bytes)) return folder;
  const QString shorter = ShortFolderFor(folder);
  return !shorter.isEmpty() && Fits(shorter, name_bytes) ? shorter : QString();
#else
  (void)name_bytes;
  return {};  // named pipes: the name alone, with access for this user only
#endif
}

QString UserChannelName(const QString& purpose) {
#ifdef Q_OS_UNIX
  const QString name = QStringLiteral("qorvalin-") + purpose;
  const QString folder = ChannelFolder(QFile::encodeName(name).size());
  if (folder.isEmpty()) return {};
  return folder + QLatin1Char('/') + name;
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
  if (server_->isListening()) return false;
  // Later starts could not find this program: never without a word.
  if (name.isEmpty()) {
    qWarning("qorvalin: 本地通道无法建立: 没有只属于本用户的文件夹可放它;以后的启动找不到这个程序");
    return false;
  }
  // Never take the name from a program of ours that still answers on it. A
  // socket file left by one that ended abruptly is cleared away, and so is a
  // listener of another user (it could only sit there through a folder that
  // was not owner-only; whoever answers there must not get our requests).
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(200) && PeerIsThisUser(probe)) return false;
  probe.abort();
  QLocalServer::removeServer(name);
  if (server_->listen(name)) return true;
  qWarning("qorvalin: 本地通道无法建立 (%s): %s;以后的启动找不到这个程序", qPrintable(name),
           qPrintable(server_->errorString()));
  return false;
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
