#include "sessions/login_tool_feedback.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>

#include <charconv>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace qorvalin::sessions {
namespace {

constexpr qsizetype kMaxLine = 40;

bool ParseInt(const char* begin, const char* end, int& value) {
  if (begin == end) return false;
  const char* digits = (*begin == '-') ? begin + 1 : begin;
  if (digits == end) return false;
  for (const char* p = digits; p != end; ++p)
    if (*p < '0' || *p > '9') return false;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end;
}

}  // namespace

QString LoginToolFeedbackChannelName() {
#ifdef Q_OS_UNIX
  return QStringLiteral("qorvalin-login-feedback-") + QString::number(::getuid());
#else
  QString user = qEnvironmentVariable("USERNAME");
  user.removeIf([](QChar c) { return !c.isLetterOrNumber(); });
  return QStringLiteral("qorvalin-login-feedback-") + user;
#endif
}

bool ParseFeedbackMessage(const QByteArray& line, int& first, int& second) {
  if (line.isEmpty() || line.size() > kMaxLine) return false;
  const qsizetype space = line.indexOf(' ');
  if (space < 0 || line.indexOf(' ', space + 1) >= 0) return false;
  const char* data = line.constData();
  int a = 0;
  int b = 0;
  if (!ParseInt(data, data + space, a) || !ParseInt(data + space + 1, data + line.size(), b)) return false;
  first = a;
  second = b;
  return true;
}

LoginToolFeedbackServer::LoginToolFeedbackServer(Receiver receiver, QObject* parent)
    : QObject(parent), receiver_(std::move(receiver)), server_(new QLocalServer(this)) {
  // Only this user may connect: the socket is created with owner-only access.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &LoginToolFeedbackServer::Accept);
}

LoginToolFeedbackServer::~LoginToolFeedbackServer() = default;

bool LoginToolFeedbackServer::Listen(const QString& name) {
  if (server_->isListening()) return false;
  // Never take the name from a program that still answers on it; a socket file
  // left by one that ended abruptly is cleared away first.
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(200)) return false;
  QLocalServer::removeServer(name);
  return server_->listen(name);
}

QString LoginToolFeedbackServer::fullServerName() const { return server_->fullServerName(); }

void LoginToolFeedbackServer::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    Read(socket);
  }
}

void LoginToolFeedbackServer::Read(QLocalSocket* socket) {
  while (socket->canReadLine()) {
    QByteArray line = socket->readLine(kMaxLine + 3);
    if (!line.endsWith('\n')) {  // longer than any message: not a peer of ours
      socket->abort();
      return;
    }
    line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    int first = 0;
    int second = 0;
    if (!ParseFeedbackMessage(line, first, second)) continue;  // malformed: ignored
    // The receiver may wait for the login tool; let the socket handler return first.
    QMetaObject::invokeMethod(
        this, [this, first, second] { if (receiver_) receiver_(first, second); }, Qt::QueuedConnection);
  }
  if (socket->bytesAvailable() > kMaxLine + 2) socket->abort();
}

}  // namespace qorvalin::sessions
