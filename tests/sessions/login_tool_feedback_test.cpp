#include "sessions/login_tool_feedback.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>

#include <sys/stat.h>

#include "session_fixture.h"
#include "sessions/login_tool.h"

namespace qorvalin::sessions {
namespace {

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "test_sessions";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the event loop until the condition holds or a generous limit passes.
bool SpinUntil(const std::function<bool()>& done, int limit_ms = 5000) {
  QDeadlineTimer deadline(limit_ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

QString UniqueName() {
  return LoginToolFeedbackChannelName() + "-test-" + QString::number(QCoreApplication::applicationPid()) + "-" +
         QString::number(QDateTime::currentMSecsSinceEpoch());
}

TEST(FeedbackMessage, TwoIntegersOrNothing) {
  struct Case { const char* line; bool ok; int first, second; };
  const Case cases[] = {
      {"1 0", true, 1, 0},       {"1 -7", true, 1, -7},     {"-1 2", true, -1, 2},
      {"1", false, 0, 0},        {"1 2 3", false, 0, 0},    {"1  2", false, 0, 0},
      {"a b", false, 0, 0},      {"1 2x", false, 0, 0},     {" 1 2", false, 0, 0},
      {"99999999999 1", false, 0, 0}, {"", false, 0, 0},   {"- 1", false, 0, 0},
      {"+1 2", false, 0, 0},
  };
  for (const auto& c : cases) {
    int first = 42, second = 42;
    EXPECT_EQ(ParseFeedbackMessage(QByteArray(c.line), first, second), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(first, c.first) << c.line;
      EXPECT_EQ(second, c.second) << c.line;
    }
  }
  int a = 0, b = 0;
  EXPECT_FALSE(ParseFeedbackMessage(QByteArray(100, '1'), a, b));
}

TEST(FeedbackChannel, OnlyWellFormedMessagesReachTheReceiver) {
  App();
  std::vector<std::pair<int, int>> received;
  LoginToolFeedbackServer server([&](int a, int b) { received.emplace_back(a, b); });
  const QString name = UniqueName();
  ASSERT_TRUE(server.Listen(name));
  // The socket is the current user's alone.
  struct stat st {};
  ASSERT_EQ(::stat(server.fullServerName().toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  QLocalSocket client;
  client.connectToServer(name);
  ASSERT_TRUE(client.waitForConnected(2000));
  client.write("garbage\n1 2 3\n\n2 5\r\n");
  client.write("1 0");  // split across writes
  client.flush();
  QCoreApplication::processEvents();
  client.write("\n");
  client.flush();
  ASSERT_TRUE(SpinUntil([&] { return received.size() >= 2; }));
  EXPECT_EQ(received, (std::vector<std::pair<int, int>>{{2, 5}, {1, 0}}));

  // An endless line is cut off; the server keeps serving others.
  QLocalSocket flood;
  flood.connectToServer(name);
  ASSERT_TRUE(flood.waitForConnected(2000));
  flood.write(QByteArray(4096, '7'));
  flood.flush();
  EXPECT_TRUE(SpinUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }));

  QLocalSocket later;
  later.connectToServer(name);
  ASSERT_TRUE(later.waitForConnected(2000));
  later.write("1 9\n");
  later.flush();
  ASSERT_TRUE(SpinUntil([&] { return received.size() == 3; }));
  EXPECT_EQ(received.back(), std::make_pair(1, 9));
}

TEST(FeedbackChannel, SecondServerCannotTakeALiveNameButTakesAStaleOne) {
  App();
  const QString name = UniqueName();
  auto first = std::make_unique<LoginToolFeedbackServer>([](int, int) {});
  ASSERT_TRUE(first->Listen(name));
  LoginToolFeedbackServer second([](int, int) {});
  EXPECT_FALSE(second.Listen(name));
  first.reset();
  EXPECT_TRUE(second.Listen(name));
}

class FeedbackToLoginTool : public SessionFolderTest {};

TEST_F(FeedbackToLoginTool, MessageOneRunsTheLoginToolWithTheSession) {
  App();
  InstallLoginTool("cp 验证cookie.ini seen_cookie.txt\nprintf 'after=1' > 临时cookie.ini\n");
  SourceSession session(folders_);
  LoginToolFeedbackServer server([&](int a, int b) { session.LoginToolFeedback(a, b); });
  const QString name = UniqueName();
  ASSERT_TRUE(server.Listen(name));
  QLocalSocket client;
  client.connectToServer(name);
  ASSERT_TRUE(client.waitForConnected(2000));
  client.write("0 0\n1 0\n");
  client.flush();
  ASSERT_TRUE(SpinUntil([&] { return session.session_cookie() == "after=1"; }));
  EXPECT_EQ(Bytes(Data("seen_cookie.txt")), "");  // the session was empty
}

}  // namespace
}  // namespace qorvalin::sessions
