/*
 * Checks feedback lines and serves them through a LocalLineServer whose handler never returns an
 * answer. A well-formed "first second" pair is not passed to the receiver inside the socket
 * handler; it is queued to this object's thread and delivered on a later turn of the event loop. A
 * malformed line is dropped without a reply.
 */
#include "sessions/login_tool_feedback.h"

#include <QMetaObject>

#include <charconv>

#include "sessions/local_line_server.h"

namespace qorvalin::sessions {
namespace {

constexpr qsizetype kMaxLine = 40;

// An optional leading '-' followed by at least one digit and nothing else. "-12" gives -12, while
// "-" and "+3" are rejected. A value outside int, such as "99999999999", fails because from_chars
// reports it out of range.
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

QString LoginToolFeedbackChannelName() { return UserChannelName(QStringLiteral("login-feedback")); }

bool ParseFeedbackMessage(const QByteArray& line, int& first, int& second) {
  if (line.isEmpty() || line.size() > kMaxLine) return false;
  const qsizetype space = line.indexOf(' ');
  // There must be exactly one space: "1 0" passes, while "1  0" or "1 0 2" finds a second space
  // and is rejected.
  if (space < 0 || line.indexOf(' ', space + 1) >= 0) return false;
  const char* data = line.constData();
  int a = 0;
  int b = 0;
  // `first` and `second` are written only after both halves parse, so on failure the caller's
  // values stay as they were.
  if (!ParseInt(data, data + space, a) || !ParseInt(data + space + 1, data + line.size(), b)) return false;
  first = a;
  second = b;
  return true;
}

LoginToolFeedbackServer::LoginToolFeedbackServer(Receiver receiver, QObject* parent)
    : QObject(parent), receiver_(std::move(receiver)) {
  server_ = new LocalLineServer(
      kMaxLine,
      [this](const QByteArray& line) {
        int first = 0;
        int second = 0;
        if (!ParseFeedbackMessage(line, first, second)) return QByteArray();  // malformed: ignored
        // The receiver may wait for the login tool; let the socket handler return first.
        QMetaObject::invokeMethod(
            this, [this, first, second] { if (receiver_) receiver_(first, second); }, Qt::QueuedConnection);
        return QByteArray();
      },
      this);
}

LoginToolFeedbackServer::~LoginToolFeedbackServer() = default;

bool LoginToolFeedbackServer::Listen(const QString& name) { return server_->Listen(name); }

QString LoginToolFeedbackServer::fullServerName() const { return server_->fullServerName(); }

}  // namespace qorvalin::sessions
