/*
 * Turns a command line into a store-window request and writes and parses the one-line request. It
 * sends the request to a listener of this user on a channel, either blocking or on the event loop.
 * Requests are served by answering "ok" at once and opening the window on a later turn. The line
 * format round-trips: StoreWindowRequestLine and ParseStoreWindowRequestLine map each request with
 * a kind other than None to a line and back to the same request.
 */
#include "sessions/store_window_requests.h"

#include <QLocalSocket>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <memory>

#include "sessions/local_line_server.h"

namespace qorvalin::sessions {
namespace {

constexpr qsizetype kMaxLine = 32;
const QByteArray kPinduoduoRequest = "open pinduoduo";
const QByteArray kWeidianRequest = "open weidian";
const QByteArray kAnswer = "ok\n";

// The store id an argument or a request names.
std::optional<int> StoreId(const QByteArray& digits) {
  return StoreIdOf(std::string_view(digits.constData(), static_cast<std::size_t>(digits.size())));
}

}  // namespace

StoreWindowKind StoreWindowFromArguments(const QStringList& arguments) {
  // Index 0 is the program itself. The first matching option wins, so "--weidian --pinduoduo"
  // gives Weidian.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("--pinduoduo")) return StoreWindowKind::Pinduoduo;
    if (arguments[i] == QLatin1String("--weidian")) return StoreWindowKind::Weidian;
  }
  return StoreWindowKind::None;
}

std::optional<QString> StoreNameFromArguments(const QStringList& arguments) {
  // The bound requires a following value, so a trailing "--store" with nothing after it yields
  // nothing.
  for (qsizetype i = 1; i + 1 < arguments.size(); ++i)
    if (arguments[i] == QLatin1String("--store")) return arguments[i + 1];
  return std::nullopt;
}

StoreWindowRequest StoreWindowRequestFromArguments(const QStringList& arguments) {
  StoreWindowRequest request{.kind = StoreWindowFromArguments(arguments)};
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i] != QLatin1String("--store-id")) continue;
    // Only the first "--store-id" counts. If it is last or its value is no valid id, the whole
    // request becomes kind None.
    const std::optional<int> id = i + 1 < arguments.size() ? StoreId(arguments[i + 1].toLatin1()) : std::nullopt;
    if (!id) return {};
    request.store_id = *id;
    break;
  }
  // Only Pinduoduo carries an id. Every other kind is reset to the default, so a Weidian request
  // with "--store-id 5" compares equal to a plain one.
  if (request.kind != StoreWindowKind::Pinduoduo) request.store_id = kDefaultStoreId;
  return request;
}

QStringList StoreWindowArguments(const StoreWindowRequest& request) {
  switch (request.kind) {
    case StoreWindowKind::Pinduoduo:
      return {QStringLiteral("--pinduoduo"), QStringLiteral("--store-id"), QString::number(request.store_id)};
    case StoreWindowKind::Weidian: return {QStringLiteral("--weidian")};
    case StoreWindowKind::None: break;
  }
  return {};
}

QString StoreWindowChannelName() { return UserChannelName(QStringLiteral("store-windows")); }

QString StoreWindowsProgramChannelName() { return UserChannelName(QStringLiteral("store-windows-program")); }

QByteArray StoreWindowRequestLine(const StoreWindowRequest& request) {
  switch (request.kind) {
    case StoreWindowKind::Pinduoduo:
      // The default store's line omits the id: "open pinduoduo" is parsed back with the struct's
      // default id, and {Pinduoduo, 5} gives "open pinduoduo 5".
      if (request.store_id == kDefaultStoreId) return kPinduoduoRequest;
      return kPinduoduoRequest + ' ' + QByteArray::number(request.store_id);
    case StoreWindowKind::Weidian: return kWeidianRequest;
    case StoreWindowKind::None: break;
  }
  return {};
}

std::optional<StoreWindowRequest> ParseStoreWindowRequestLine(const QByteArray& line) {
  if (line == kWeidianRequest) return StoreWindowRequest{.kind = StoreWindowKind::Weidian};
  if (line == kPinduoduoRequest) return StoreWindowRequest{.kind = StoreWindowKind::Pinduoduo};
  // The space is part of the prefix, so "open pinduoduox" is rejected. In "open pinduoduo 5", mid
  // yields "5".
  if (!line.startsWith(kPinduoduoRequest + ' ')) return std::nullopt;
  const std::optional<int> id = StoreId(line.mid(kPinduoduoRequest.size() + 1));
  if (!id) return std::nullopt;
  return StoreWindowRequest{.kind = StoreWindowKind::Pinduoduo, .store_id = *id};
}

bool SendStoreWindowRequest(const StoreWindowRequest& request, const QString& channel, int timeout_ms) {
  const QByteArray line = StoreWindowRequestLine(request);
  if (line.isEmpty()) return false;
  QLocalSocket socket;
  // A listener of another user on the name gets nothing: this start then goes
  // on and opens the window itself.
  if (!ConnectToOwnChannel(socket, channel, timeout_ms)) return false;
  socket.write(line + '\n');
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  // Only a program that answers has taken the request; anything else and this
  // start goes on by itself, so the seller still gets a window.
  QByteArray answer;
  while (answer.size() < kAnswer.size() && socket.waitForReadyRead(timeout_ms)) answer += socket.readAll();
  return answer.startsWith(kAnswer);
}

void SendStoreWindowRequestLater(const StoreWindowRequest& request, const QString& channel, int timeout_ms,
                                 QObject* context, std::function<void(bool taken)> done) {
  const QByteArray line = StoreWindowRequestLine(request);
  // The socket is a child of `context`. Deleting `context` deletes the socket and the timer, and
  // with them every connection that could call `done`.
  auto* socket = new QLocalSocket(context);
  // Connecting to a local socket is answered at once (there is a listener or
  // there is none); only the answer is waited for on the event loop.
  if (line.isEmpty() || !ConnectToOwnChannel(*socket, channel, timeout_ms)) {
    // No signal is connected yet, so deleting the socket at once cannot fire `done` a second time.
    delete socket;
    done(false);
    return;
  }
  auto answer = std::make_shared<QByteArray>();
  auto* limit = new QTimer(socket);
  limit->setSingleShot(true);
  auto finish = [socket, limit, done = std::move(done)](bool taken) {
    // Once only: the answer, the hang-up and the time limit may all come.
    limit->stop();
    // All of the socket's connections are cut before abort(). Without this, the disconnected
    // signal that abort can emit would re-enter `read` and call `done` twice.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
    done(taken);
  };
  auto read = [socket, answer, finish](bool ended) {
    *answer += socket->readAll();
    // Bytes are gathered until three have come. A hang-up before that counts as not taken.
    if (answer->size() >= kAnswer.size()) finish(answer->startsWith(kAnswer));
    else if (ended) finish(false);
  };
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [read] { read(false); });
  QObject::connect(socket, &QLocalSocket::disconnected, socket, [read] { read(true); });
  QObject::connect(limit, &QTimer::timeout, socket, [finish] { finish(false); });
  limit->start(timeout_ms);
  socket->write(line + '\n');
}

LocalLineServer* ServeStoreWindowRequests(QObject* parent, std::function<void(const StoreWindowRequest&)> open) {
  return new LocalLineServer(
      kMaxLine,
      [parent, open = std::move(open)](const QByteArray& line) {
        const std::optional<StoreWindowRequest> request = ParseStoreWindowRequestLine(line);
        if (!request) return QByteArray();
        QMetaObject::invokeMethod(parent, [open, request = *request] { open(request); }, Qt::QueuedConnection);
        // The "ok" is written back by the server before `open` runs, because `open` is queued to
        // `parent`'s thread.
        return kAnswer;
      },
      parent);
}

}  // namespace qorvalin::sessions
