/*
 * Tests the local socket channels used to pass login-tool feedback. These are the strict "int int"
 * line parser, LoginToolFeedbackServer and the LocalLineServer under it, the owner-only folder
 * that channel names are placed in, and a SourceSession answering a feedback message by running
 * the login tool. The Qt sockets need a single QCoreApplication, which App creates on first use.
 * SpinUntil pumps its event loop, because the servers only read, answer and close inside event
 * processing. Environment variables are changed only through ScopedEnv, so later tests see the
 * values they started with.
 */
#include "sessions/login_tool_feedback.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>

#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "session_fixture.h"
#include "sessions/local_line_server.h"
#include "sessions/login_tool.h"
#include "support/other_user.h"

namespace qorvalin::sessions {
namespace {

// Function-local statics create the application once per process. Each socket test calls App()
// before any socket is made.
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

// The process id and current milliseconds keep names apart across parallel test runs and across
// tests in one process.
QString UniqueName() {
  return LoginToolFeedbackChannelName() + "-test-" + QString::number(QCoreApplication::applicationPid()) + "-" +
         QString::number(QDateTime::currentMSecsSinceEpoch());
}

TEST(FeedbackMessage, TwoIntegersOrNothing) {
  struct Case { const char* line; bool ok; int first, second; };
  // Only "integer space integer" is accepted. A lone number, three numbers, a double space, a
  // leading space or sign, a trailing non-digit, an empty line and 99999999999, which exceeds int,
  // are all rejected.
  const Case cases[] = {
      {"1 0", true, 1, 0},       {"1 -7", true, 1, -7},     {"-1 2", true, -1, 2},
      {"1", false, 0, 0},        {"1 2 3", false, 0, 0},    {"1  2", false, 0, 0},
      {"a b", false, 0, 0},      {"1 2x", false, 0, 0},     {" 1 2", false, 0, 0},
      {"99999999999 1", false, 0, 0}, {"", false, 0, 0},   {"- 1", false, 0, 0},
      {"+1 2", false, 0, 0},
  };
  for (const auto& c : cases) {
    // Both outputs start at 42 and are checked only when parsing succeeds.
    int first = 42, second = 42;
    EXPECT_EQ(ParseFeedbackMessage(QByteArray(c.line), first, second), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(first, c.first) << c.line;
      EXPECT_EQ(second, c.second) << c.line;
    }
  }
  int a = 0, b = 0;
  // A 100-digit line is too large for an int and fails.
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
  // The socket file carries no group or other permission bits.
  EXPECT_EQ(st.st_mode & 077, 0u);

  QLocalSocket client;
  client.connectToServer(name);
  ASSERT_TRUE(client.waitForConnected(2000));
  // "garbage", "1 2 3" and the empty line are dropped. "2 5\r\n" is delivered, so a trailing
  // carriage return does not break a line.
  client.write("garbage\n1 2 3\n\n2 5\r\n");
  client.write("1 0");  // split across writes
  client.flush();
  // Lets the server read the partial "1 0" before its newline arrives, so the line must be joined
  // across reads.
  QCoreApplication::processEvents();
  client.write("\n");
  client.flush();
  ASSERT_TRUE(SpinUntil([&] { return received.size() >= 2; }));
  EXPECT_EQ(received, (std::vector<std::pair<int, int>>{{2, 5}, {1, 0}}));

  // An endless line is cut off; the server keeps serving others.
  QLocalSocket flood;
  flood.connectToServer(name);
  ASSERT_TRUE(flood.waitForConnected(2000));
  // 4096 bytes with no newline: the server closes this connection instead of buffering without
  // limit.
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
  // A name with a live server is refused. Once the first server is destroyed, the second can
  // listen on it.
  EXPECT_FALSE(second.Listen(name));
  first.reset();
  EXPECT_TRUE(second.Listen(name));
}

// Sets an environment variable for one scope (unset when `value` is null).
class ScopedEnv {
 public:
  // Saves the previous value, if any, so the destructor can restore it or unset the variable. name
  // is kept as a pointer, so the string it points at must outlive the object.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// mkdir's mode is narrowed by the umask, and an existing folder keeps its mode, so chmod sets the
// exact mode either way.
std::string Folder(const QTemporaryDir& dir, const char* name, mode_t mode) {
  const std::string path = dir.path().toStdString() + "/" + name;
  ::mkdir(path.c_str(), mode);
  ::chmod(path.c_str(), mode);
  return path;
}

TEST(LocalChannel, LivesInAFolderNoOtherUserCanEnter) {
  QTemporaryDir dir;
  const std::string own = Folder(dir, "run", 0700);
  const std::string open = Folder(dir, "open", 0755);
  const std::string link = dir.path().toStdString() + "/link";
  std::filesystem::create_directory_symlink(own, link);
  const std::string cache = dir.path().toStdString() + "/cache";
  const std::string fallback = cache + "/qorvalin";
  ScopedEnv cache_home("XDG_CACHE_HOME", cache.c_str());
  struct Case {
    const char* label;
    const char* runtime;  // XDG_RUNTIME_DIR; null: unset
    std::string folder;
  };
  // Only an absolute, real folder closed to other users is used as is. A folder others may enter,
  // a symbolic link, a relative path or no variable all fall back to XDG_CACHE_HOME/qorvalin,
  // which lstat then shows is a real owner-only folder.
  const Case cases[] = {
      {"the user's runtime folder", own.c_str(), own},
      {"a runtime folder others may enter", open.c_str(), fallback},
      {"a link as runtime folder", link.c_str(), fallback},
      {"a relative runtime folder", "run", fallback},
      {"no runtime folder", nullptr, fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(ChannelFolder().toStdString(), c.folder);
    EXPECT_EQ(UserChannelName("x").toStdString(), c.folder + "/qorvalin-x");
    struct stat info {};
    ASSERT_EQ(::lstat(c.folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
  }
  // A folder of our own that others could enter is closed to them.
  ::chmod(fallback.c_str(), 0755);
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(ChannelFolder().toStdString(), fallback);
  struct stat info {};
  ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
}

// Collects Qt messages while KeepWarning is installed as the handler.
std::vector<std::string> warnings;
void KeepWarning(QtMsgType, const QMessageLogContext&, const QString& text) { warnings.push_back(text.toStdString()); }

// A program deep down (its runtime or home folder past the 107 bytes a local
// socket's address holds): its channels live in a short owner-only folder of
// that folder's own, which a server listens on and a client reaches. Nothing
// ever fails to listen without a word.
TEST(LocalChannel, AFolderTooDeepForASocketAddressGivesWayToAShortOwnOne) {
  App();
  QTemporaryDir dir;
  auto deep = [&dir](const char* leaf) {
    std::string path = dir.path().toStdString() + "/" + leaf;
    while (path.size() < 150) path += "/a-folder-deep-down";
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
    return path;
  };
  const std::string first = deep("one"), second = deep("two");
  QString names[2];
  for (int i = 0; i < 2; ++i) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", (i == 0 ? first : second).c_str());
    names[i] = UserChannelName("store-windows-program");
    // Calling again gives the same name, so a server and a later client agree on it.
    EXPECT_EQ(UserChannelName("store-windows-program"), names[i]);  // every start finds the same one
  }
  EXPECT_NE(names[0], names[1]);  // two sessions never share a channel
  for (const QString& name : names) {
    const QByteArray path = QFile::encodeName(name);
    EXPECT_LE(path.size(), 107) << path.toStdString();
    // The short folder sits under /tmp/qorvalin-<uid>/.
    EXPECT_TRUE(name.startsWith(QStringLiteral("/tmp/qorvalin-%1/").arg(::getuid()))) << path.toStdString();
    // Checks both the socket's own folder and /tmp/qorvalin-<uid>, found as the first '/' after
    // offset 5 ("/tmp/" ends at 4). Each must be a real folder, owned by this user and closed to
    // others.
    for (const QByteArray& folder : {path.left(path.lastIndexOf('/')), path.left(path.indexOf('/', 5))}) {
      struct stat info {};
      ASSERT_EQ(::lstat(folder.constData(), &info), 0) << folder.toStdString();
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      EXPECT_EQ(info.st_uid, ::getuid());
      EXPECT_EQ(info.st_mode & 077, 0u) << folder.toStdString();
    }
  }
  LoginToolFeedbackServer server([](int, int) {});
  ASSERT_TRUE(server.Listen(names[0]));
  QLocalSocket client;
  EXPECT_TRUE(ConnectToOwnChannel(client, names[0], 2000));

  // A name no socket address holds: refused, and said.
  warnings.clear();
  const QtMessageHandler before = qInstallMessageHandler(KeepWarning);
  LoginToolFeedbackServer too_deep([](int, int) {});
  // A name given directly that is too long for an address is refused, and a warning with the text
  // checked below is logged.
  EXPECT_FALSE(too_deep.Listen(QString::fromStdString(first + "/qorvalin-login-feedback")));
  qInstallMessageHandler(before);
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                          [](const std::string& w) { return w.find("本地通道无法建立") != std::string::npos; }));
}

// Counts this process's open descriptors. Each count includes the iterator's own descriptor, so
// counts taken this way can be compared.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Copies at most sun_path - 1 bytes. The zeroed address keeps the terminator.
sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

// True once the peer has closed the connection (or reset it).
bool ClosedByPeer(int fd) {
  char byte = 0;
  // A non-blocking peek: 0 means end of stream, and an error other than would-block means a reset.
  // Data or would-block mean the connection is still open.
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

TEST(LocalChannel, IdleConnectionsAreClosedAndAtMostAHandfulStayOpen) {
  App();
  std::vector<QByteArray> lines;
  LocalLineServer server(40, [&](const QByteArray& line) {
    lines.push_back(line);
    // Every line gets the reply "ok\n".
    return QByteArray("ok\n");
  });
  ASSERT_TRUE(server.Listen(UniqueName()));
  const sockaddr_un address = SocketAddress(server.fullServerName().toStdString());
  const int before = OpenDescriptors();

  constexpr int kClients = 200;
  std::vector<int> clients;
  int most = before;
  // Non-blocking connects fail with would-block once the listen backlog is full. The socket is
  // closed and events are processed so the server can accept, then the loop retries until 200 are
  // connected.
  while (static_cast<int>(clients.size()) < kClients) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      clients.push_back(fd);
    } else {
      ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;  // the backlog is full: let it accept
      ::close(fd);
    }
    QCoreApplication::processEvents();
    most = std::max(most, OpenDescriptors());
  }
  SpinUntil([] { return false; }, 200);
  most = std::max(most, OpenDescriptors());
  // The clients' own descriptors, and at most a handful of the server's.
  EXPECT_LE(most, before + kClients + LocalLineServer::kMaxConnections + 1);

  // Every connection is closed from the server's side: the ones past the
  // limit at once, the idle ones after kIdleMs.
  const auto all_closed = [&] {
    return std::all_of(clients.begin(), clients.end(), [](int fd) { return ClosedByPeer(fd); });
  };
  // Allows kIdleMs plus 3 s for the idle connections to time out on the server's side.
  EXPECT_TRUE(SpinUntil(all_closed, LocalLineServer::kIdleMs + 3000));
  SpinUntil([] { return false; }, 100);  // the closed sockets are deleted
  // Only the 200 client descriptors remain, so the server has released every one of its sockets.
  EXPECT_EQ(OpenDescriptors(), before + kClients);
  for (int fd : clients) ::close(fd);
  EXPECT_EQ(OpenDescriptors(), before);

  // The server still serves.
  QLocalSocket later;
  ASSERT_TRUE(ConnectToOwnChannel(later, server.fullServerName(), 2000));
  later.write("hello\n");
  later.flush();
  ASSERT_TRUE(SpinUntil([&] { return !lines.empty(); }));
  EXPECT_EQ(lines, std::vector<QByteArray>{"hello"});
}

// Another user who can reach the socket (its file opened to everyone) is
// cut off before a line of theirs is read.
TEST(LocalChannel, ACallerOfAnotherUserIsCutOff) {
  const auto nobody = testing::Nobody();
  // Running as another user needs root, so without one the test is skipped.
  if (!nobody) GTEST_SKIP() << "needs root to act as another user";
  App();
  QTemporaryDir dir;
  ::chmod(dir.path().toLocal8Bit().constData(), 0755);
  std::vector<QByteArray> lines;
  LocalLineServer server(40, [&](const QByteArray& line) {
    lines.push_back(line);
    return QByteArray("ok\n");
  });
  ASSERT_TRUE(server.Listen(dir.path() + "/qorvalin-test"));
  const std::string path = server.fullServerName().toStdString();
  ::chmod(path.c_str(), 0777);
  const sockaddr_un address = SocketAddress(path);
  // The child reports each step through a pipe: "connected;" after connecting, "answered;" for
  // each reply read, and "closed" at end of stream.
  testing::OtherUserProcess caller(*nobody, [&address](int report) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
    ::write(report, "connected;", 10);
    ::write(fd, "1 0\n", 4);
    char answer[16];
    while (::read(fd, answer, sizeof answer) > 0) ::write(report, "answered;", 9);
    ::write(report, "closed", 6);
    return 0;
  });
  ASSERT_TRUE(caller.started());
  EXPECT_TRUE(SpinUntil([&] { return caller.Reported().ends_with("closed"); }));
  // Connected, never answered, then closed, and no line was passed to the handler.
  EXPECT_EQ(caller.Reported(), "connected;closed");
  EXPECT_TRUE(lines.empty());
}

class FeedbackToLoginTool : public SessionFolderTest {};

TEST_F(FeedbackToLoginTool, MessageOneRunsTheLoginToolWithTheSession) {
  App();
  // The login tool copies 验证cookie.ini to seen_cookie.txt and writes "after=1" to the login answer
  // file (kLoginAnswerFile, checked by name in the cookie file tests).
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
  // Waits until the session has taken the text of the answer file.
  ASSERT_TRUE(SpinUntil([&] { return session.session_cookie() == "after=1"; }));
  // The copied file is empty because the session had no cookie when the tool started.
  EXPECT_EQ(Bytes(Data("seen_cookie.txt")), "");  // the session was empty
}

}  // namespace
}  // namespace qorvalin::sessions
