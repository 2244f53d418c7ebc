#include "store_window_opener.h"
#include "store_window_starter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pinduoduo/upload/window_settings.h"
#include "support/other_user.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

#include "appfiles/startup.h"
#include "gui/pinduoduo/pinduoduo_window.h"
#include "gui/pinduoduo/store_selector.h"

namespace qorvalin::app {
namespace {

using sessions::SendStoreWindowRequest;
using sessions::StoreNameFromArguments;
using sessions::StoreWindowFromArguments;
using sessions::StoreWindowRequest;

QString TestChannel() { return sessions::StoreWindowChannelName() + QStringLiteral("-test-") + QString::number(QCoreApplication::applicationPid()); }

// The request is sent from another thread, as a second program would: the
// opener answers on this thread's event loop, which the sender must not need.
bool SendFromAnotherThread(StoreWindowKind kind, const QString& channel, int store_id = sessions::kDefaultStoreId) {
  std::atomic<bool> done{false};
  bool taken = false;
  std::thread sender([&] {
    taken = SendStoreWindowRequest({.kind = kind, .store_id = store_id}, channel, 3000);
    done = true;
  });
  test::WaitFor([&] { return done.load(); });
  sender.join();
  QApplication::processEvents();  // the window opens after the socket handler returned
  return taken;
}

TEST(StoreWindowOpener, CommandLineOptions) {
  EXPECT_EQ(StoreWindowFromArguments({"qorvalin"}), StoreWindowKind::None);
  EXPECT_EQ(StoreWindowFromArguments({"qorvalin", "--pinduoduo"}), StoreWindowKind::Pinduoduo);
  EXPECT_EQ(StoreWindowFromArguments({"qorvalin", "--weidian", "--pinduoduo"}), StoreWindowKind::Weidian);
  EXPECT_EQ(StoreWindowFromArguments({"--pinduoduo"}), StoreWindowKind::None);  // the program's own name
  EXPECT_EQ(StoreWindowFromArguments({"qorvalin", "--PINDUODUO", "pinduoduo"}), StoreWindowKind::None);
}

TEST(StoreWindowOpener, ALaterStartHandsItsRequestToTheRunningProgram) {
  QTemporaryDir dir;
  appfiles::Folders folders = appfiles::FoldersFor(dir.path().toStdString());
  StoreWindowOpener opener(folders);
  std::vector<StoreWindowKind> opened;
  opener.SetPinduoduoWindow([&](int) {
    opened.push_back(StoreWindowKind::Pinduoduo);
    return new QWidget;
  });
  const QString channel = TestChannel();

  // Nobody listens yet: the start goes on by itself.
  EXPECT_FALSE(SendStoreWindowRequest({.kind = StoreWindowKind::Pinduoduo}, channel, 300));
  ASSERT_TRUE(opener.Listen(channel));
  StoreWindowOpener second(folders);
  EXPECT_FALSE(second.Listen(channel));  // a running program keeps its name

  EXPECT_TRUE(SendFromAnotherThread(StoreWindowKind::Pinduoduo, channel));
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_NE(opener.Window(StoreWindowKind::Pinduoduo), nullptr);
  EXPECT_TRUE(opener.Window(StoreWindowKind::Pinduoduo)->isVisible());
  // A factory that makes no window: the request is taken and nothing opens.
  opener.SetWeidianWindow([] { return nullptr; });
  EXPECT_TRUE(SendFromAnotherThread(StoreWindowKind::Weidian, channel));
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(opener.Window(StoreWindowKind::Weidian), nullptr);
  opener.SetWeidianWindow([&] {
    opened.push_back(StoreWindowKind::Weidian);
    return new QWidget;
  });
  EXPECT_TRUE(SendFromAnotherThread(StoreWindowKind::Weidian, channel));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], StoreWindowKind::Weidian);
  EXPECT_TRUE(opener.Window(StoreWindowKind::Weidian)->isVisible());

  // Anything else on the socket opens nothing and gets no answer.
  QLocalSocket stranger;
  stranger.connectToServer(channel);
  ASSERT_TRUE(stranger.waitForConnected(1000));
  stranger.write("open everything\n" + QByteArray(100, 'x') + "\n");
  stranger.flush();
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 200) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_TRUE(stranger.readAll().isEmpty());
}

TEST(StoreWindowOpener, OneWindowPerStoreAlsoForALaterStartsRequest) {
  QTemporaryDir dir;
  const appfiles::Folders folders = appfiles::FoldersFor(dir.path().toStdString());
  StoreWindowOpener opener(folders);
  ASSERT_TRUE(opener.Stores().Add("二店").ok);
  ASSERT_TRUE(opener.Stores().Add("三店").ok);
  std::vector<int> made;
  opener.SetPinduoduoWindow([&](int store) {
    made.push_back(store);
    return new QWidget;
  });
  const QString channel = TestChannel() + QStringLiteral("-stores");
  ASSERT_TRUE(opener.Listen(channel));

  opener.Open(StoreWindowKind::Pinduoduo);
  opener.Open(StoreWindowKind::Pinduoduo, 2);
  EXPECT_NE(opener.Window(StoreWindowKind::Pinduoduo, 1), opener.Window(StoreWindowKind::Pinduoduo, 2));
  // A later start asks for a store by its id; each store keeps its one window.
  std::atomic<bool> done{false};
  bool taken = false;
  std::thread sender([&] {
    taken = SendStoreWindowRequest({.kind = StoreWindowKind::Pinduoduo, .store_id = 3}, channel, 3000) &&
            SendStoreWindowRequest({.kind = StoreWindowKind::Pinduoduo, .store_id = 2}, channel, 3000);
    done = true;
  });
  test::WaitFor([&] { return done.load(); });
  sender.join();
  QApplication::processEvents();
  EXPECT_TRUE(taken);
  EXPECT_EQ(made, (std::vector<int>{1, 2, 3}));
  for (int store : {1, 2, 3}) EXPECT_TRUE(opener.Window(StoreWindowKind::Pinduoduo, store)->isVisible()) << store;

  // A store that is not on the list gets no window; a removed store's window closes.
  opener.Open(StoreWindowKind::Pinduoduo, 9);
  EXPECT_EQ(opener.Window(StoreWindowKind::Pinduoduo, 9), nullptr);
  ASSERT_TRUE(opener.Stores().Remove(3).ok);
  EXPECT_FALSE(opener.Window(StoreWindowKind::Pinduoduo, 3)->isVisible());
  opener.Open(StoreWindowKind::Pinduoduo, 3);
  EXPECT_FALSE(opener.Window(StoreWindowKind::Pinduoduo, 3)->isVisible());
  EXPECT_EQ(made, (std::vector<int>{1, 2, 3}));
}

TEST(StoreWindowOpener, TheStoreOptionIsFoundAfterAnyOption) {
  EXPECT_EQ(StoreNameFromArguments({"qorvalin", "--pinduoduo"}), std::nullopt);
  EXPECT_EQ(StoreNameFromArguments({"qorvalin", "--pinduoduo", "--store", "二店"}), QStringLiteral("二店"));
  EXPECT_EQ(StoreNameFromArguments({"qorvalin", "--store"}), std::nullopt);
}

// The launcher asks the store windows' program with its arguments; the
// request read back is the one asked for, and a wrong id asks for nothing.
TEST(StoreWindowOpener, TheStoreWindowsProgramReadsTheRequestOfItsArguments) {
  const StoreWindowRequest pinduoduo{.kind = StoreWindowKind::Pinduoduo, .store_id = 12};
  const StoreWindowRequest weidian{.kind = StoreWindowKind::Weidian};
  for (const StoreWindowRequest& request : {pinduoduo, weidian, StoreWindowRequest{.kind = StoreWindowKind::Pinduoduo}}) {
    EXPECT_EQ(sessions::StoreWindowRequestFromArguments(QStringList{"qorvalin-stores"} + sessions::StoreWindowArguments(request)),
              request);
    EXPECT_EQ(sessions::ParseStoreWindowRequestLine(sessions::StoreWindowRequestLine(request)), request);
  }
  const struct {
    QStringList arguments;
    StoreWindowRequest request;
  } cases[] = {
      {{"qorvalin-stores"}, {}},
      {{"qorvalin-stores", "--pinduoduo", "--store-id", "0"}, {}},
      {{"qorvalin-stores", "--pinduoduo", "--store-id", "2x"}, {}},
      {{"qorvalin-stores", "--pinduoduo", "--store-id", "-2"}, {}},
      {{"qorvalin-stores", "--pinduoduo", "--store-id"}, {}},
      {{"qorvalin-stores", "--store-id", "3", "--pinduoduo"}, {.kind = StoreWindowKind::Pinduoduo, .store_id = 3}},
      {{"qorvalin-stores", "--weidian", "--store-id", "3"}, weidian},
  };
  for (const auto& c : cases) EXPECT_EQ(sessions::StoreWindowRequestFromArguments(c.arguments), c.request) << c.arguments.join(' ').toStdString();
  for (const char* line : {"open pinduoduo 0", "open pinduoduo ", "open pinduoduo 1 2", "open weidian 2", "open"})
    EXPECT_EQ(sessions::ParseStoreWindowRequestLine(line), std::nullopt) << line;
}

// The launcher holds no store window: its buttons and the requests of later
// starts reach the store windows' program, which opens one window per store.
TEST(StoreWindowStarter, TheLauncherHandsEveryRequestToTheStoreWindowsProgram) {
  QTemporaryDir dir;
  StoreWindowOpener opener(appfiles::FoldersFor(dir.path().toStdString()));
  ASSERT_TRUE(opener.Stores().Add("二店").ok);
  std::vector<int> made;
  opener.SetPinduoduoWindow([&](int store) {
    made.push_back(store);
    return new QWidget;
  });
  int weidian = 0;
  opener.SetWeidianWindow([&] {
    ++weidian;
    return new QWidget;
  });
  const QString program_channel = TestChannel() + QStringLiteral("-program");
  const QString launcher_channel = TestChannel() + QStringLiteral("-launcher");
  ASSERT_TRUE(opener.Listen(program_channel));
  StoreWindowStarter starter({.program = dir.filePath(QStringLiteral("no-such-program")), .program_channel = program_channel});
  int started = 0;
  int failed = 0;
  QObject::connect(&starter, &StoreWindowStarter::programStarted, [&] { ++started; });
  QObject::connect(&starter, &StoreWindowStarter::programFailed, [&] { ++failed; });
  ASSERT_TRUE(starter.Listen(launcher_channel));

  // A later start of the launcher asks the running launcher for store 2's window.
  EXPECT_TRUE(SendFromAnotherThread(StoreWindowKind::Pinduoduo, launcher_channel, 2));
  ASSERT_TRUE(test::WaitFor([&] { return !made.empty(); }, 5000));
  EXPECT_TRUE(opener.Window(StoreWindowKind::Pinduoduo, 2)->isVisible());
  // The launcher's buttons.
  starter.Open(StoreWindowKind::Weidian);
  starter.Open(StoreWindowKind::Pinduoduo);
  starter.Open(StoreWindowKind::Pinduoduo, 2);
  ASSERT_TRUE(test::WaitFor([&] { return made.size() == 2 && weidian == 1; }, 5000));
  EXPECT_EQ(made, (std::vector<int>{2, 1}));
  EXPECT_TRUE(opener.Window(StoreWindowKind::Weidian)->isVisible());
  QApplication::processEvents();
  EXPECT_EQ(made.size(), 2u);  // store 2's window was raised, not made again
  EXPECT_EQ(started, 0);
  EXPECT_EQ(failed, 0);
}

// Nobody holds the store windows and their program is missing: the launcher
// says so (tests/cli starts the real program through the launcher).
TEST(StoreWindowStarter, AMissingStoreWindowsProgramIsReported) {
  QTemporaryDir dir;
  StoreWindowStarter missing({.program = dir.filePath(QStringLiteral("no-such-program")),
                              .program_channel = TestChannel() + QStringLiteral("-nobody")});
  QString failed;
  QObject::connect(&missing, &StoreWindowStarter::programFailed, [&](const QString& program) { failed = program; });
  missing.Open(StoreWindowKind::Pinduoduo, 2);
  ASSERT_TRUE(test::WaitFor([&] { return !failed.isEmpty(); }, 5000));
  EXPECT_EQ(failed, dir.filePath(QStringLiteral("no-such-program")));
}

// The launcher finds the store windows' program beside itself (a build, an
// unpacked copy) before the one an install keeps in libexec/qorvalin.
TEST(StoreWindowStarter, TheStoreWindowsProgramBesideTheLauncherOrInstalled) {
  QTemporaryDir dir;
  const QString bin = dir.filePath(QStringLiteral("bin/qorvalin"));
  const QString beside = dir.filePath(QStringLiteral("bin/qorvalin-stores"));
  const QString installed = dir.filePath(QStringLiteral("libexec/qorvalin/qorvalin-stores"));
  const auto make = [](const QString& file, bool executable) {
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                : QFile::ReadOwner | QFile::WriteOwner);
  };
  // Neither: the one beside it, so the failed start names it.
  EXPECT_EQ(FindStoreWindowsProgram(bin), beside);
  make(installed, true);
  EXPECT_EQ(FindStoreWindowsProgram(bin), installed);
  make(beside, false);  // a file that cannot run is not the program
  EXPECT_EQ(FindStoreWindowsProgram(bin), installed);
  make(beside, true);
  EXPECT_EQ(FindStoreWindowsProgram(bin), beside);
}

// Another user who binds the channel's name first (possible only where its
// folder lets them) and answers "ok" to everything: a second start never
// speaks to it and opens its window itself; the program takes the name back.
TEST(StoreWindowOpener, AChannelOfAnotherUserIsNeverSpokenTo) {
  const auto nobody = testing::Nobody();
  if (!nobody) GTEST_SKIP() << "needs root to act as another user";
  QTemporaryDir dir;
  ASSERT_EQ(::chown(dir.path().toLocal8Bit().constData(), nobody->uid, nobody->gid), 0);
  const QString channel = dir.path() + QStringLiteral("/qorvalin-store-windows");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  channel.toStdString().copy(address.sun_path, sizeof address.sun_path - 1);
  testing::OtherUserProcess squatter(*nobody, [&address](int report) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) return 1;
    ::write(report, "listening;", 10);
    for (;;) {
      const int caller = ::accept(fd, nullptr, nullptr);
      if (caller < 0) continue;
      ::write(caller, "ok\n", 3);
      char heard[64];
      for (ssize_t n; (n = ::read(caller, heard, sizeof heard)) > 0;) ::write(report, heard, static_cast<std::size_t>(n));
      ::close(caller);
    }
  });
  ASSERT_TRUE(squatter.started());
  ASSERT_EQ(squatter.Reported(5000), "listening;");

  EXPECT_FALSE(SendStoreWindowRequest({.kind = StoreWindowKind::Pinduoduo}, channel, 1000));
  // So this start goes on, opens its window and listens on the name itself.
  StoreWindowOpener opener(appfiles::FoldersFor(dir.path().toStdString()));
  int opened = 0;
  opener.SetPinduoduoWindow([&](int) {
    ++opened;
    return new QWidget;
  });
  ASSERT_TRUE(opener.Listen(channel));
  opener.Open(StoreWindowKind::Pinduoduo);
  EXPECT_EQ(opened, 1);
  // A later start reaches this program, not the other user's.
  opener.Window(StoreWindowKind::Pinduoduo)->hide();
  EXPECT_TRUE(SendFromAnotherThread(StoreWindowKind::Pinduoduo, channel));
  EXPECT_TRUE(opener.Window(StoreWindowKind::Pinduoduo)->isVisible());
  EXPECT_EQ(squatter.Reported(200), "listening;");  // it never heard a request
}

TEST(StoreWindowOpener, OneNonModalPinduoduoWindowWithoutOwnerThatComesBackAfterClosing) {
  QTemporaryDir dir;
  testing::Sandbox::Shared();  // the store page comes from loopback
  StoreWindowOpener opener(appfiles::FoldersFor(dir.path().toStdString()));
  opener.Open(StoreWindowKind::Pinduoduo);
  QPointer<QWidget> first = opener.Window(StoreWindowKind::Pinduoduo);
  ASSERT_NE(qobject_cast<pinduoduo::PinduoduoWindow*>(first.data()), nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->parentWidget(), nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(first->isModal());
  opener.Open(StoreWindowKind::Pinduoduo);
  EXPECT_EQ(opener.Window(StoreWindowKind::Pinduoduo), first);  // shown again, not a second one
  first->close();
  // Its settings were written on close, in the settings folder.
  EXPECT_TRUE(std::filesystem::exists(pinduoduo::WindowSettingsPath(appfiles::FoldersFor(dir.path().toStdString()).settings_folder)));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  opener.Open(StoreWindowKind::Pinduoduo);  // the same window, with its store login, comes back
  EXPECT_EQ(opener.Window(StoreWindowKind::Pinduoduo), first);
  EXPECT_TRUE(first->isVisible());
}

}  // namespace
}  // namespace qorvalin::app
