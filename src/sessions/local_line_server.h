#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

// A local socket that only the current user can reach, carrying short lines:
// how the program's other starts and the toolbox's other programs talk to it.
namespace qorvalin::sessions {

// The folder the channels live in: $XDG_RUNTIME_DIR when it is an owner-only
// folder of this user, else an owner-only folder of the user's own
// (<cache>/qorvalin, made when missing). Another user can neither create a
// name in it nor reach one. When a name of `name_bytes` bytes in it would not
// fit a local socket's address (107 bytes: a runtime or home folder deep
// down), a short owner-only folder of that folder's own takes its place
// (/tmp/qorvalin-<uid>/<digest>). "" when no such folder can be had.
QString ChannelFolder(qsizetype name_bytes = 0);

// A channel of this product for this user: a socket in ChannelFolder()
// ("<folder>/qorvalin-<purpose>"); "" when there is no folder.
QString UserChannelName(const QString& purpose);

// True when the process at the other end of a connected local socket runs as
// this user (on systems that cannot tell, the socket's access rights alone
// keep others out).
bool PeerIsThisUser(const QLocalSocket& socket);

// Connects to a channel served by a program of this user within the time
// given. False when nothing answers or the listener belongs to another user,
// who is never spoken to (the socket is then closed).
bool ConnectToOwnChannel(QLocalSocket& socket, const QString& name, int timeout_ms);

class LocalLineServer : public QObject {
  Q_OBJECT
 public:
  // A connection that sends nothing for this long is closed.
  static constexpr int kIdleMs = 3000;
  // More connections at once than this are closed as they come: a line or two
  // from another start needs one, and each holds a descriptor.
  static constexpr int kMaxConnections = 8;

  // Gets each line (its line end removed) on this object's thread; a non-empty
  // result is written back to the sender.
  using Handler = std::function<QByteArray(const QByteArray& line)>;

  // A line longer than max_line is no message of ours: its sender is cut off.
  LocalLineServer(qsizetype max_line, Handler handler, QObject* parent = nullptr);
  ~LocalLineServer() override;

  // Starts listening; false when the name is held by a running program of
  // this user or the socket cannot be made (said as a warning: later starts
  // will not find this program). A listener of another user on the name is
  // not asked anything: its name is taken over.
  bool Listen(const QString& name);
  QString fullServerName() const;

 private:
  void Accept();
  void Read(QLocalSocket* socket);

  qsizetype max_line_;
  Handler handler_;
  QLocalServer* server_ = nullptr;
  int open_ = 0;  // connections accepted and not yet gone
};

}  // namespace qorvalin::sessions
