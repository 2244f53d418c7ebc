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

// A channel name of this product for this user ("qorvalin-<purpose>-<user>"),
// so two users (or two products) never meet on one socket.
QString UserChannelName(const QString& purpose);

class LocalLineServer : public QObject {
  Q_OBJECT
 public:
  // Gets each line (its line end removed) on this object's thread; a non-empty
  // result is written back to the sender.
  using Handler = std::function<QByteArray(const QByteArray& line)>;

  // A line longer than max_line is no message of ours: its sender is cut off.
  LocalLineServer(qsizetype max_line, Handler handler, QObject* parent = nullptr);
  ~LocalLineServer() override;

  // Starts listening; false when the name is held by a running program or the
  // socket cannot be made.
  bool Listen(const QString& name);
  QString fullServerName() const;

 private:
  void Accept();
  void Read(QLocalSocket* socket);

  qsizetype max_line_;
  Handler handler_;
  QLocalServer* server_ = nullptr;
};

}  // namespace qorvalin::sessions
