#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "sessions/stores.h"

class QObject;

namespace qorvalin::sessions {

class LocalLineServer;

// How the program's starts ask for a store window. The launcher's program and
// the store windows' program each listen on a channel of their own (local
// sockets only this user reaches) and take one-line requests: "open pinduoduo"
// (the default store), "open pinduoduo <store id>" or "open weidian"; a taker
// answers "ok". Store names never travel, only ids.
enum class StoreWindowKind { None, Pinduoduo, Weidian };

struct StoreWindowRequest {
  StoreWindowKind kind = StoreWindowKind::None;
  int store_id = kDefaultStoreId;
  bool operator==(const StoreWindowRequest&) const = default;
};

// The store window the command line asks for; the first of the two options counts.
StoreWindowKind StoreWindowFromArguments(const QStringList& arguments);

// The store named by "--store NAME"; nothing when the option is not given.
std::optional<QString> StoreNameFromArguments(const QStringList& arguments);

// The request of the store windows' program's command line: the window option
// and "--store-id N" (the launcher has turned a name into the id already).
// Kind None when the arguments ask for no window or name no valid id.
StoreWindowRequest StoreWindowRequestFromArguments(const QStringList& arguments);
// The arguments that ask that program for the window (without the program).
QStringList StoreWindowArguments(const StoreWindowRequest& request);

// The launcher's channel: later starts of the program reach the running one.
QString StoreWindowChannelName();
// The store windows' program's channel: the launcher and later starts reach
// the program that holds the store windows.
QString StoreWindowsProgramChannelName();

// The request line (without its newline); empty for kind None.
QByteArray StoreWindowRequestLine(const StoreWindowRequest& request);
// The request of a line; nothing for any other line.
std::optional<StoreWindowRequest> ParseStoreWindowRequestLine(const QByteArray& line);

// Hands the request to the program listening on the channel and waits for its
// answer. True when one took it (the caller then ends); false when none
// listens, the listener belongs to another user or it did not answer in time.
bool SendStoreWindowRequest(const StoreWindowRequest& request, const QString& channel, int timeout_ms = 2000);

// The same without waiting on the calling thread: `done` runs on the thread of
// `context` with the answer, never when `context` went first.
void SendStoreWindowRequestLater(const StoreWindowRequest& request, const QString& channel, int timeout_ms,
                                 QObject* context, std::function<void(bool taken)> done);

// A server of store-window requests (owned by `parent`, not listening yet):
// each request taken is answered at once and `open` runs afterwards, once the
// socket's handler has returned.
LocalLineServer* ServeStoreWindowRequests(QObject* parent, std::function<void(const StoreWindowRequest&)> open);

}  // namespace qorvalin::sessions
