#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The outside channel through which another program of the toolbox asks the
// running program to open the login tool: a local socket that only the current
// user can reach, carrying lines of two decimal integers ("1 0\n").
namespace qorvalin::sessions {

class LocalLineServer;

// The channel: a socket in this user's owner-only channel folder, so two
// users (or two products) never meet on one socket.
QString LoginToolFeedbackChannelName();

// One message: exactly two decimal integers separated by one space, ASCII, at
// most 40 characters (the line end already removed). False for anything else.
bool ParseFeedbackMessage(const QByteArray& line, int& first, int& second);

class LoginToolFeedbackServer : public QObject {
  Q_OBJECT
 public:
  using Receiver = std::function<void(int first, int second)>;

  // `receiver` runs on this object's thread, after the socket's handler has
  // returned, once per well-formed message.
  explicit LoginToolFeedbackServer(Receiver receiver, QObject* parent = nullptr);
  ~LoginToolFeedbackServer() override;

  // Starts listening; false when the name is held by a running program of
  // this user or the socket cannot be made.
  bool Listen(const QString& name = LoginToolFeedbackChannelName());
  QString fullServerName() const;

 private:
  Receiver receiver_;
  LocalLineServer* server_ = nullptr;
};

}  // namespace qorvalin::sessions
