/*
 * Drives the launcher's MainWindow through start-up and its controls in the offscreen
 * QApplication. The fixture passes recording lambdas for shell opening, picture fetching and
 * process exit, so each test can read back what the window asked for. Make writes a program file
 * carrying a version field into a temporary run folder and builds a window over it. It then waits
 * for the first banner step and flushes the file steps, so state files, the desktop entry and
 * fetches are settled before assertions run. Tests find children by object name and check
 * geometry, visibility, text, timers, written files, clicks, keys and mouse drags. Some use the
 * shared HTTP sandbox for real fetches and fault cases.
 */
#include "gui/launcher/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include "appfiles/scrambler_keys.h"
#include "appfiles/startup.h"
#include "appfiles/text_scrambler.h"
#include "gui/launcher/window_shadow.h"
#include "launcher/banner_fetch.h"
#include "launcher/file_version.h"
#include "launcher/qt_translations.h"
#include "launcher/update_check.h"
#include "platform/file_io.h"
#include "platform/time_text.h"
#include "support/sandbox.h"
#include "support/sandbox_maker.h"

namespace qorvalin::launcher {
namespace {

namespace fs = std::filesystem;

// Processes events until the condition holds or a few seconds have passed.
bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
  // Events are pumped in slices of at most 20 ms so queued signals and timers get to run; the
  // condition is checked once more at the end, so the result reflects its state after the last
  // pump even when the time ran out.
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

// Builds real JPEG bytes of the given size, one colour with a differently filled left third, so
// decoding and scaling have content; they serve as a banner body from the sandbox or the recording
// fetcher.
std::string Jpeg(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor("#3a7bd5"));
  QPainter p(&image);
  p.fillRect(0, 0, w / 3, h, QColor("#f39c12"));
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes.toStdString();
}

// A launcher in a temporary run folder whose program file carries `version`.
class Launcher : public ::testing::Test {
 protected:
  // Creates the data folder under the run folder and a separate desktop folder; a test that
  // replaces folders_ before calling Make still has these made for the original folders.
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    root_ = fs::path(tmp_.path().toStdString());
    folders_ = appfiles::FoldersFor(root_ / "run");
    fs::create_directories(folders_.data_folder);
    fs::create_directories(root_ / "desktop");
  }

  // Each call writes a fresh program file and builds a new window over the same folders, so state
  // files and the desktop entry from an earlier call in the same test are still present; by
  // default the maker addresses are empty, the fetcher records, and the shadow mode is unset.
  std::unique_ptr<MainWindow> Make(const std::string& version, MakerAddresses addresses = {}, bool real_fetch = false,
                                   std::optional<ShadowMode> shadow = {}) {
    const fs::path program = folders_.run_dir / "qorvalin";
    const std::string field = version.empty() ? std::string("no version here")
                                              : std::string(kFileVersionMarkerHead) + std::string(kFileVersionMarkerTail) +
                                                    version + std::string(24, '\0');
    // The ELF magic in front and "rest" behind place the field among other bytes, not at the start
    // or end of the file.
    const bool written = platform::WriteWholeFile(program, "\x7f" "ELF" + field + "rest");
    // The write only has to succeed when the run folder exists; in the unwritable-folder test the
    // run path lies under a plain file and the write fails.
    if (fs::is_directory(folders_.run_dir)) EXPECT_TRUE(written);
    auto window = std::make_unique<MainWindow>(MainWindowOptions{
        .folders = folders_,
        .program_file = program,
        .desktop_folder = root_ / "desktop",
        .addresses = std::move(addresses),
        .open_with_shell = [this](const std::string& t) { opened_.push_back(t); },
        .fetch_picture = real_fetch ? AdRotator::Fetcher{} : [this](const std::string& address, std::stop_token) {
          fetched_.push_back(address);
          return banner_body_;
        },
        .end_process = [this] { ++ends_; },
        .shadow_mode = shadow,
    });
    // Both waits come before returning so fetched_, the state files and the desktop entry are
    // already settled when a test looks at them.
    window->WaitForFirstAdStep();
    window->FlushFileSteps();
    return window;
  }

  // A missing or unreadable file reads as empty text before unscrambling.
  std::string Unscrambled(const fs::path& file, std::string_view key) {
    return appfiles::Unscramble(platform::ReadWholeFile(file).value_or(""), key);
  }

  // Removes the whole temporary tree, state files included, when the fixture is destroyed.
  QTemporaryDir tmp_;
  fs::path root_;
  appfiles::Folders folders_;
  // Every target handed to open_with_shell, in call order.
  std::vector<std::string> opened_;
  // Every address the recording fetcher was asked for.
  std::vector<std::string> fetched_;
  // Body the recording fetcher returns; empty unless a test sets it.
  std::string banner_body_;
  // How many times the window asked to end the process.
  int ends_ = 0;
};

TEST_F(Launcher, EveryControlOfTheTable) {
  auto w = Make("1.1.0.1");
  EXPECT_EQ(w->windowTitle(), "Mardovex");
  EXPECT_EQ(w->size(), QSize(790, 519));
  EXPECT_EQ(w->pos(), QPoint(50, 50));
  EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
  w->show();

  // Expected geometry and visibility once shown; the four listed as not visible stay hidden for
  // this version without any configured address.
  const struct {
    const char* name;
    QRect place;
    bool visible;
  } buttons[] = {
      {"图形按钮_人工选品", {8, 96, 120, 120}, true},   {"图形按钮_过滤", {139, 96, 120, 120}, true},
      {"图形按钮_采集其他平台", {270, 96, 120, 120}, true}, {"图形按钮4", {401, 96, 120, 120}, true},
      {"图形按钮_图片处理", {532, 95, 120, 120}, true},   {"图形按钮_下载", {664, 95, 120, 120}, true},
      {"图形按钮_虾皮", {8, 224, 120, 120}, true},       {"图形按钮_淘宝", {139, 224, 120, 120}, true},
      {"图形按钮_微店", {270, 232, 120, 120}, false},    {"图形按钮_拼多多", {416, 238, 120, 120}, false},
      {"图形按钮_加群", {524, 9, 100, 20}, false},       {"图形按钮8", {640, 9, 80, 20}, false},
      {"图形按钮_缩小", {735, 4, 24, 24}, true},         {"图形按钮1", {762, 4, 24, 24}, true},
      {"图形按钮_广告", {0, 414, 790, 105}, true},
  };
  // The banner is the one exception to the picture-size check, since it has no picture until a
  // fetch succeeds.
  for (const auto& b : buttons) {
    auto* button = w->findChild<PictureButton*>(QString::fromUtf8(b.name));
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->geometry(), b.place) << b.name;
    EXPECT_EQ(button->isVisible(), b.visible) << b.name;
    // Every picture button but the banner has its picture from the start.
    if (std::string_view(b.name) != "图形按钮_广告") EXPECT_EQ(button->Picture().size(), b.place.size()) << b.name;
  }
  // Only these four buttons are checked for the pointing-hand cursor.
  for (const char* hand : {"图形按钮_加群", "图形按钮_缩小", "图形按钮1", "图形按钮_广告"})
    EXPECT_EQ(w->findChild<QWidget*>(QString::fromUtf8(hand))->cursor().shape(), Qt::PointingHandCursor) << hand;

  // A null text skips the text check; the contact label's text depends on the edition and is
  // checked in the edition table.
  const struct {
    const char* name;
    QRect place;
    bool visible;
    const char* text;
  } labels[] = {
      {"标签_广告标识", {750, 414, 40, 16}, false, "广告"},
      {"透明标签_名字", {8, 22, 288, 40}, true, "Calvinor"},
      {"透明标签_tel", {299, 56, 488, 32}, true, nullptr},
  };
  for (const auto& l : labels) {
    auto* label = w->findChild<QLabel*>(QString::fromUtf8(l.name));
    ASSERT_NE(label, nullptr) << l.name;
    EXPECT_EQ(label->geometry(), l.place) << l.name;
    EXPECT_EQ(label->isVisible(), l.visible) << l.name;
    if (l.text != nullptr) EXPECT_EQ(label->text().toStdString(), l.text) << l.name;
  }
  // The hidden group box holds a hidden label and the banner timer; findChild searches
  // recursively, so both are reached from the box.
  auto* box = w->findChild<QGroupBox*>(QStringLiteral("分组框1"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->geometry(), QRect(336, 352, 248, 64));
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(box->title(), QStringLiteral("隐藏组件"));
  auto* call = box->findChild<QLabel*>(QStringLiteral("标签_调用验证"));
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->text(), QStringLiteral("dll调用"));
  EXPECT_TRUE(call->isHidden());

  // Both timers must already be running right after Make, the banner one at 15 s and the
  // keep-alive one at 180 s.
  auto* ad_timer = box->findChild<QTimer*>(QStringLiteral("时钟_广告"));
  auto* keep_alive = w->findChild<QTimer*>(QStringLiteral("时钟_本地cookie保持在线"));
  ASSERT_NE(ad_timer, nullptr);
  ASSERT_NE(keep_alive, nullptr);
  EXPECT_EQ(ad_timer->interval(), 15000);
  EXPECT_TRUE(ad_timer->isActive());
  EXPECT_EQ(keep_alive->interval(), 180000);
  EXPECT_TRUE(keep_alive->isActive());
}

// Each of the eight tiles hands exactly one path under config_root to the opener; clearing opened_
// before each click makes a second open show up as a size of 2.
TEST_F(Launcher, EachButtonOpensItsTarget) {
  auto w = Make("1.1.1.1", {.maker_site = {}, .ad_site = {}, .ad_link = "https://127.0.0.1/share", .icon_address_1 = {},
                            .icon_address_2 = {}, .group_link = "https://127.0.0.1/group",
                            .help_address = "https://127.0.0.1/help"});
  const std::pair<const char*, const char*> launches[] = {
      {"图形按钮_人工选品", "hasdrin.exe"}, {"图形按钮_过滤", "filbor.exe"},   {"图形按钮_采集其他平台", "caskel.exe"},
      {"图形按钮4", "velkor.exe"},         {"图形按钮_图片处理", "pindrel.exe"}, {"图形按钮_下载", "morlek.exe"},
      {"图形按钮_虾皮", "sopwen.exe"},     {"图形按钮_淘宝", "trannox.exe"},
  };
  for (const auto& [name, program] : launches) {
    opened_.clear();
    w->findChild<QAbstractButton*>(QString::fromUtf8(name))->click();
    ASSERT_EQ(opened_.size(), 1u) << name;
    EXPECT_EQ(opened_[0], (folders_.config_root / program).string()) << name;
  }
  // The group, help and banner links are opened in click order; the banner opens its link even
  // though the recording fetcher returned an empty body and no picture is loaded.
  opened_.clear();
  w->show();
  EXPECT_TRUE(w->findChild<QWidget*>(QStringLiteral("图形按钮8"))->isVisible());  // a help address is configured
  w->findChild<QAbstractButton*>(QStringLiteral("图形按钮_加群"))->click();
  w->findChild<QAbstractButton*>(QStringLiteral("图形按钮8"))->click();
  w->findChild<QAbstractButton*>(QStringLiteral("图形按钮_广告"))->click();  // no picture yet, but the entry is on show
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://127.0.0.1/group", "https://127.0.0.1/help",
                                               "https://127.0.0.1/share"}));

  // The 微店 button raises the weidianRequested signal when clicked.
  bool weidian = false;
  QObject::connect(w.get(), &MainWindow::weidianRequested, [&] { weidian = true; });
  w->findChild<QAbstractButton*>(QStringLiteral("图形按钮_微店"))->click();
  EXPECT_TRUE(weidian);
}

// Clicks go to the banner and to the hidden help button, and neither reaches the opener, because
// every address is empty.
TEST_F(Launcher, EditionTwoBannerClickAndEmptyAddressesOpenNothing) {
  auto w = Make("1.1.0.1");
  w->findChild<QAbstractButton*>(QStringLiteral("图形按钮_广告"))->click();
  w->show();
  auto* help = w->findChild<QAbstractButton*>(QStringLiteral("图形按钮8"));
  EXPECT_FALSE(help->isVisible());  // no help address configured: not offered
  help->click();
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(fetched_.empty());  // the maker's endpoints are empty: no banner fetch
}

TEST_F(Launcher, EditionsChooseNameMarkerGroupAndRecord) {
  const struct {
    const char* version;
    const char* name;
    bool extras;
    bool has_record;
  } cases[] = {
      {"1.1.1.1", "Qorvalin", true, true},  {"1.1.0.1", "Calvinor", false, true}, {"3.0.0.1", "Calvinor", false, true},
      {"3.0.0.2", "Calvinor", false, true}, {"7.7.7.7", "Calvinor", false, false}, {"", "Calvinor", false, false},
  };
  // Every case shares the same folders, so each Make overwrites the state files of the previous
  // one and adds a desktop entry for its own name.
  for (const auto& c : cases) {
    auto w = Make(c.version);
    w->show();
    EXPECT_EQ(w->FileVersion(), c.version);
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("透明标签_名字"))->text().toStdString(), c.name) << c.version;
    EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("标签_广告标识"))->isVisible(), c.extras) << c.version;
    EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("图形按钮_加群"))->isVisible(), c.extras) << c.version;
    // The contact label shows the edition's contact text verbatim, and it is empty exactly when
    // the edition has no record entry.
    const std::string tel = w->findChild<QLabel*>(QStringLiteral("透明标签_tel"))->text().toStdString();
    EXPECT_EQ(tel, w->Edition().contact_text);
    EXPECT_EQ(!tel.empty(), c.has_record) << c.version;

    // The state files of this start, unscrambled.
    const std::string record = Unscrambled(folders_.config_root / "bdwsd.ini", appfiles::StateKey);
    EXPECT_EQ(record, w->Edition().version_record);
    EXPECT_EQ(record.find("|tel|" + tel + "|66") != std::string::npos, c.has_record) << c.version;
    // bbh.ini holds the version read from the program file, empty when the file had no marker.
    EXPECT_EQ(Unscrambled(folders_.config_root / "bbh.ini", appfiles::StateKey), c.version);
    // The same date text goes to two ts.ini files: one in the data folder under the heartbeat key,
    // one in config_root under the state key.
    const std::string today = platform::TimeToText(std::nullopt, 0, 1);
    EXPECT_EQ(Unscrambled(folders_.data_folder / "ts.ini", appfiles::HeartbeatKey), today);
    EXPECT_EQ(Unscrambled(folders_.config_root / "ts.ini", appfiles::StateKey), today);
    EXPECT_TRUE(fs::exists(root_ / "desktop" / (std::string(c.name) + ".desktop")));
  }
}

// A second start must leave an existing desktop entry alone: the test overwrites it with "kept"
// and expects that text to survive.
TEST_F(Launcher, DesktopEntryIsCreatedOnce) {
  const fs::path entry = root_ / "desktop" / "Calvinor.desktop";
  Make("1.1.0.1");
  ASSERT_TRUE(fs::exists(entry));
  ASSERT_TRUE(platform::WriteWholeFile(entry, "kept"));
  Make("1.1.0.1");
  EXPECT_EQ(platform::ReadWholeFile(entry).value_or(""), "kept");
}

// The shared sandbox answers any request for /guanggao1.jpg or .png with a 1200×300 JPEG, which
// the window must scale to the banner's 790×105.
TEST_F(Launcher, BannerIsFetchedFromTheMakerSiteScaledAndShown) {
  auto& sandbox = testing::Sandbox::Shared();
  const std::string jpeg = Jpeg(1200, 300);
  sandbox.Handle("GET", "/guanggao1\\.(jpg|png)", [jpeg](const httplib::Request&, httplib::Response& res) {
    res.set_content(jpeg, "image/jpeg");
  });
  for (const char* version : {"1.1.1.1", "1.1.0.1"}) {
    // Clearing the log per version keeps requests from the previous window out of the count.
    sandbox.ClearLog();
    auto w = Make(version, MakerAddressesFromEndpoints(), /*real_fetch=*/true);
    auto* banner = w->findChild<PictureButton*>(QStringLiteral("图形按钮_广告"));
    ASSERT_TRUE(WaitFor([&] { return !banner->Picture().isNull(); })) << version;
    EXPECT_EQ(banner->Picture().size(), QSize(790, 105));
    std::vector<std::string> banner_requests;
    for (const auto& r : sandbox.Requests())
      if (r.path.starts_with("/guanggao1")) banner_requests.push_back(r.path + (r.tls ? " tls" : ""));
    EXPECT_EQ(banner_requests, std::vector<std::string>{std::string(version) == "1.1.1.1" ? "/guanggao1.jpg tls"
                                                                                          : "/guanggao1.png tls"});
  }
}

// A NotHttp fault on every banner path makes the fetch fail, and the banner must stay without a
// picture.
TEST_F(Launcher, BannerFetchDuringAFaultLeavesTheBannerBlank) {
  auto& sandbox = testing::Sandbox::Shared();
  sandbox.AddFault({.kind = testing::FaultKind::NotHttp, .path_pattern = "/guanggao1\\..*"});
  auto w = Make("1.1.0.1", MakerAddressesFromEndpoints(), /*real_fetch=*/true);
  QApplication::processEvents();
  EXPECT_TRUE(w->findChild<PictureButton*>(QStringLiteral("图形按钮_广告"))->Picture().isNull());
  // Faults live on the shared sandbox, so they must be removed before later tests; EXPECT failures
  // above do not return early, so this line is always reached.
  sandbox.ClearFaults();
}

// A megabyte of '?' is no picture: with a maker site set the fetcher is asked once, and the banner
// stays null.
TEST_F(Launcher, GarbageBannerLeavesTheBannerBlank) {
  banner_body_ = std::string(1 << 20, '?');
  auto w = Make("1.1.0.1", {.maker_site = "https://127.0.0.1:1", .ad_site = {}, .ad_link = {}, .icon_address_1 = {},
                            .icon_address_2 = {}, .group_link = {}, .help_address = {}});
  EXPECT_EQ(fetched_.size(), 1u);
  QApplication::processEvents();
  EXPECT_TRUE(w->findChild<PictureButton*>(QStringLiteral("图形按钮_广告"))->Picture().isNull());
}

// Each round's timer fires inside the modal loop that the exit click starts, reads the question
// box and presses the chosen button; click() returns only after the box closes. Cancel leaves
// ends_ at 0, Ok raises it to 1, and the window stays visible because ending is only counted.
TEST_F(Launcher, ExitQuestionCancelKeepsOkEnds) {
  auto w = Make("1.1.0.1");
  w->show();
  for (auto [button, ends] : {std::pair{QMessageBox::Cancel, 0}, std::pair{QMessageBox::Ok, 1}}) {
    QString text;
    QString title;
    // button is captured by value so the lambda holds this round's choice.
    QTimer::singleShot(0, [&, button = button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      text = box->text();
      title = box->windowTitle();
      box->button(button)->click();
    });
    w->findChild<QAbstractButton*>(QStringLiteral("图形按钮1"))->click();
    EXPECT_EQ(text, QStringLiteral("退出软件？"));
    EXPECT_EQ(title, QStringLiteral("温馨提示"));
    EXPECT_EQ(ends_, ends);
    EXPECT_TRUE(w->isVisible());
  }
}

// The mouse as the window system delivers it, at a point of the window.
void Mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  // A move names no button of its own but carries the held buttons in the state; press and release
  // name the left button.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  // The global position comes from mapToGlobal so code working in screen coordinates sees points
  // that agree with the local ones.
  QMouseEvent event(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

TEST_F(Launcher, WithoutPerPixelAlphaNoShadowAndNoSecondWindow) {
  // The offscreen platform shows no per-pixel alpha, as X11 without a compositing manager.
  EXPECT_EQ(WindowShadow::PlatformMode(), ShadowMode::None);
  auto w = Make("1.1.0.1");
  WindowShadow* shadow = WindowShadow::Of(w.get());
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->Mode(), ShadowMode::None);
  // Shadow size and colour are kept even without per-pixel alpha, but the margin is 0, so the
  // surface fills the whole 790×519 window.
  EXPECT_EQ(shadow->ShadowSize(), 10);
  EXPECT_EQ(shadow->Colour() & 0xFFFFFF, 0u);
  EXPECT_EQ(shadow->Margin(), 0);
  EXPECT_FALSE(w->testAttribute(Qt::WA_TranslucentBackground));  // nothing see-through to turn black
  EXPECT_EQ(w->Surface()->geometry(), QRect(0, 0, 790, 519));

  // Minimise and restore ten times: one window throughout, and it takes the clicks.
  w->show();
  // Ten minimise and restore rounds; afterwards no top-level widget other than the launcher may be
  // visible.
  for (int i = 0; i < 10; ++i) {
    w->findChild<QAbstractButton*>(QStringLiteral("图形按钮_缩小"))->click();
    ASSERT_TRUE(WaitFor([&] { return w->isMinimized(); })) << i;
    w->showNormal();
    ASSERT_TRUE(WaitFor([&] { return !w->isMinimized() && w->isVisible(); })) << i;
  }
  for (QWidget* top : QApplication::topLevelWidgets()) {
    EXPECT_TRUE(top == w.get() || !top->isVisible()) << top->metaObject()->className();
  }
  // A point inside the launcher must hit the surface itself, so input lands on it.
  EXPECT_EQ(QApplication::widgetAt(w->mapToGlobal(QPoint(400, 380))), w->Surface());
}

TEST_F(Launcher, ShadowIsDrawnInTheLaunchersOwnMargin) {
  auto w = Make("1.1.0.1", {}, false, ShadowMode::InWindow);
  WindowShadow* shadow = WindowShadow::Of(w.get());
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->Margin(), 10);
  EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
  // The launcher keeps its size and place; the window is 10 pixels larger on every side.
  EXPECT_EQ(w->size(), QSize(810, 539));
  EXPECT_EQ(w->pos(), QPoint(40, 40));
  w->show();
  EXPECT_EQ(w->Surface()->geometry(), QRect(10, 10, 790, 519));
  EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("图形按钮_人工选品"))->geometry(), QRect(8, 96, 120, 120));

  // Rows 0 and 538 and columns 0 and 809 are the outermost ring (alpha 11), row 9 beside the
  // surface is the darkest (137), the shadow is black, and row 12 already lies inside the opaque
  // surface.
  const QImage shot = w->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(810, 539));
  for (int x : {100, 405, 700}) {
    EXPECT_EQ(qAlpha(shot.pixel(x, 0)), 11) << x;   // the faintest ring outside
    EXPECT_EQ(qAlpha(shot.pixel(x, 9)), 137) << x;  // the darkest next to the launcher
    EXPECT_EQ(qAlpha(shot.pixel(x, 538)), 11) << x;
    EXPECT_EQ(qGray(shot.pixel(x, 5)), 0) << x;     // black
    EXPECT_EQ(qAlpha(shot.pixel(x, 12)), 255) << x; // the launcher itself is opaque
  }
  EXPECT_EQ(qAlpha(shot.pixel(0, 270)), 11);
  EXPECT_EQ(qAlpha(shot.pixel(809, 270)), 11);
  // The picture goes to QV_TEST_OUTPUT, or a folder under the system temporary folder when that is
  // unset.
  const QString out = qEnvironmentVariable("QV_TEST_OUTPUT", QDir::tempPath() + "/qorvalin-test-output");
  QDir().mkpath(out);
  EXPECT_TRUE(shot.save(out + "/main_window_shadow.png"));

  // A press on the shadow is no drag; one on the launcher moves window and shadow as one.
  Mouse(w.get(), QEvent::MouseButtonPress, {4, 200}, Qt::LeftButton);
  Mouse(w.get(), QEvent::MouseMove, {60, 260}, Qt::LeftButton);
  Mouse(w.get(), QEvent::MouseButtonRelease, {60, 260}, Qt::NoButton);
  EXPECT_EQ(w->pos(), QPoint(40, 40));
  // A press on the surface moved by 70,40 takes the window from 40,40 to 110,80; WaitFor allows
  // the move to be applied later than the event.
  Mouse(w.get(), QEvent::MouseButtonPress, {410, 390}, Qt::LeftButton);
  Mouse(w.get(), QEvent::MouseMove, {480, 430}, Qt::LeftButton);
  Mouse(w.get(), QEvent::MouseButtonRelease, {480, 430}, Qt::NoButton);
  EXPECT_TRUE(WaitFor([&] { return w->pos() == QPoint(110, 80); })) << w->pos().x() << "," << w->pos().y();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    EXPECT_TRUE(top == w.get() || !top->isVisible()) << top->metaObject()->className();
  }
}

// Each case starts from the same home position and lists its mouse steps and the total move
// expected from them.
TEST_F(Launcher, DragEndsOnReleaseWhateverTheTiming) {
  auto w = Make("1.1.0.1");
  w->show();
  ASSERT_TRUE(WaitFor([&] { return w->isVisible(); }));
  const QPoint home = w->pos();
  struct Step {
    QEvent::Type type;
    QPoint at;
    Qt::MouseButtons buttons;
  };
  const struct {
    const char* label;
    std::vector<Step> steps;
    QPoint moved_by;
  } cases[] = {
      {"press and release with no time between, then the pointer moves on",
       {{QEvent::MouseButtonPress, {400, 380}, Qt::LeftButton},
        {QEvent::MouseButtonRelease, {400, 380}, Qt::NoButton},
        {QEvent::MouseMove, {450, 400}, Qt::NoButton},
        {QEvent::MouseMove, {500, 420}, Qt::NoButton}},
       {0, 0}},
      {"a drag, its release, then free moves",
       {{QEvent::MouseButtonPress, {400, 380}, Qt::LeftButton},
        {QEvent::MouseMove, {430, 390}, Qt::LeftButton},
        {QEvent::MouseButtonRelease, {430, 390}, Qt::NoButton},
        {QEvent::MouseMove, {600, 100}, Qt::NoButton}},
       {30, 10}},
      {"a release that never arrived: the first move without the button ends the drag",
       {{QEvent::MouseButtonPress, {400, 380}, Qt::LeftButton},
        {QEvent::MouseMove, {410, 390}, Qt::LeftButton},
        {QEvent::MouseMove, {600, 100}, Qt::NoButton},
        {QEvent::MouseMove, {650, 150}, Qt::LeftButton}},
       {10, 10}},
      {"a press on a tile moves nothing",
       {{QEvent::MouseButtonPress, {60, 150}, Qt::LeftButton},
        {QEvent::MouseMove, {90, 190}, Qt::LeftButton},
        {QEvent::MouseButtonRelease, {90, 190}, Qt::NoButton}},
       {0, 0}},
  };
  for (const auto& c : cases) {
    w->move(home);
    ASSERT_TRUE(WaitFor([&] { return w->pos() == home; }));
    // pressed keeps the widget that took the last press; it starts as the window for any case
    // whose first step is not a press.
    QWidget* pressed = w.get();
    for (const Step& step : c.steps) {
      // Delivered as Qt does: to a widget that grabbed the mouse, else a press
      // to the widget under the pointer, which then gets the moves and the release.
      if (step.type == QEvent::MouseButtonPress) {
        // childAt returns the deepest child under the point, so a press on a tile goes to the tile
        // rather than the surface.
        pressed = w->childAt(step.at) != nullptr ? w->childAt(step.at) : w.get();
      }
      // A widget holding a mouse grab gets every event, as Qt would route it.
      QWidget* target = QWidget::mouseGrabber() != nullptr ? QWidget::mouseGrabber() : pressed;
      const QPoint local = target->mapFrom(w.get(), step.at);
      // The window follows the pointer, so the points are taken where the window started.
      QMouseEvent event(step.type, QPointF(local), QPointF(home + step.at),
                        step.type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, step.buttons,
                        Qt::NoModifier);
      QApplication::sendEvent(target, &event);
    }
    // Pending moves are applied before the position is read; e.g. in the third case only 10,10
    // counts, because the first buttonless move ended the drag and the later held move starts
    // nothing.
    QApplication::processEvents();
    EXPECT_EQ(w->pos(), home + c.moved_by) << c.label;
  }
}

TEST_F(Launcher, TilesAreReachedWithTabAndStartedWithEnterOrSpace) {
  auto w = Make("1.1.0.1", {.maker_site = {}, .ad_site = {}, .ad_link = {}, .icon_address_1 = {},
                            .icon_address_2 = {}, .group_link = {}, .help_address = "https://127.0.0.1/help"});
  w->show();
  w->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == w.get(); }));
  auto key = [](QWidget* target, int k, QEvent::Type type = QEvent::KeyPress) {
    // Space carries its text as a real key press would; Tab, Return and Enter carry none.
    QKeyEvent event(type, k, Qt::NoModifier, k == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(target, &event);
  };
  w->Surface()->setFocus();
  QStringList order;
  // Thirteen Tabs visit the twelve shown buttons and wrap to the first; the hidden 微店, 拼多多 and 加群
  // are skipped, and 图形按钮8 is in because a help address is set.
  for (int i = 0; i < 13; ++i) {
    key(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : w.get(), Qt::Key_Tab);
    order << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(order, (QStringList{"图形按钮_人工选品", "图形按钮_过滤", "图形按钮_采集其他平台", "图形按钮4",
                                "图形按钮_图片处理", "图形按钮_下载", "图形按钮_虾皮", "图形按钮_淘宝", "图形按钮8",
                                "图形按钮_缩小", "图形按钮1", "图形按钮_广告", "图形按钮_人工选品"}));
  // Every picture button speaks what its picture says.
  for (auto* button : w->findChildren<PictureButton*>()) EXPECT_FALSE(button->accessibleName().isEmpty());

  // After the wrap the first tile has focus; Return opens it once.
  QWidget* tile = QApplication::focusWidget();
  key(tile, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return opened_.size() == 1; }));
  EXPECT_EQ(opened_[0], (folders_.config_root / "hasdrin.exe").string());
  key(tile, Qt::Key_Tab);
  QWidget* second = QApplication::focusWidget();
  // Enter opens the second tile once and a Space press with its release opens it again, giving
  // three opens in all.
  key(second, Qt::Key_Enter);
  key(second, Qt::Key_Space);
  key(second, Qt::Key_Space, QEvent::KeyRelease);
  ASSERT_TRUE(WaitFor([&] { return opened_.size() == 3; }));
  EXPECT_EQ(opened_[1], (folders_.config_root / "filbor.exe").string());
  EXPECT_EQ(opened_[2], (folders_.config_root / "filbor.exe").string());
}

TEST_F(Launcher, WindowCarriesTheProgramIcon) {
  auto w = Make("1.1.0.1");
  EXPECT_FALSE(ProgramIcon().isNull());
  EXPECT_FALSE(w->windowIcon().isNull());
  EXPECT_EQ(w->windowIcon().pixmap(64).toImage(), ProgramIcon().pixmap(64).toImage());
  const QByteArray png = ProgramIconPng();
  EXPECT_TRUE(png.startsWith("\x89PNG"));
  // The desktop entry names the icon's file beside the program, which holds the same picture.
  const std::string entry = platform::ReadWholeFile(root_ / "desktop" / "Calvinor.desktop").value_or("");
  // The desktop entry's Icon= line names qorvalin.png in config_root, and that file holds exactly
  // the bytes ProgramIconPng returns.
  const fs::path icon = folders_.config_root / "qorvalin.png";
  EXPECT_NE(entry.find("Icon=" + icon.string() + "\n"), std::string::npos) << entry;
  EXPECT_EQ(platform::ReadWholeFile(icon).value_or(""), png.toStdString());
}

TEST_F(Launcher, SilentOrTricklingMakerSiteHoldsTheLauncherBackAtMostTheLimit) {
  // Called for its effect of making the shared sandbox available before the maker endpoints are
  // reset.
  testing::Sandbox::Shared();
  const struct {
    const char* label;
    testing::VersionFileFault fault;
  } cases[] = {{"silent", testing::VersionFileFault::Silent}, {"trickling", testing::VersionFileFault::Trickle}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::ResetMakerEndpoints();
    testing::SetVersionFileFault(c.fault);
    // Removing bbh.ini before each case lets the later check see it written again by this start.
    fs::remove(folders_.config_root / "bbh.ini");
    // Watches the window thread while the check waits: it must go on serving
    // events, with the check's own window on show.
    int ticks = 0;
    bool check_window_shown = false;
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      ++ticks;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle() == QStringLiteral("正在检查更新...")) check_window_shown = true;
      }
    });
    watch.start();
    QElapsedTimer elapsed;
    elapsed.start();
    auto w = Make("1.1.0.1", MakerAddressesFromEndpoints());
    const qint64 ms = elapsed.elapsed();
    watch.stop();
    // The start must take over 2 s, since the site held the check, yet stay under
    // kUpdateCheckLimitMs plus 1.5 s; more than 20 ticks of the 100 ms watch show events were
    // still served during the wait.
    EXPECT_LT(ms, kUpdateCheckLimitMs + 1500);
    EXPECT_GT(ms, 2000);  // the site really held the check
    EXPECT_TRUE(check_window_shown);
    EXPECT_GT(ticks, 20);
    // Start-up went on past the check: the launcher shows, its later steps are done.
    EXPECT_EQ(ends_, 0);
    w->show();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(fs::exists(folders_.config_root / "bbh.ini"));
    // Once start-up is done the check window must be gone, leaving the launcher as the only
    // visible top-level window.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      EXPECT_TRUE(top == w.get() || !top->isVisible()) << top->windowTitle().toStdString();
    }
  }
  // Leaves the maker endpoints without a fault for the tests that follow.
  testing::ResetMakerEndpoints();
}

TEST(QtTranslation, StandardButtonsOfMessageBoxesAreChinese) {
  ASSERT_TRUE(InstallQtChineseTranslation());
  QMessageBox box(QMessageBox::Question, QStringLiteral("温馨提示"), QStringLiteral("退出软件？"),
                  QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
}

// root_/blocked is a plain file, so the folders lie beneath a file: the program file cannot be
// written, FileVersion is empty, the default name still shows, and config_root is never created.
TEST_F(Launcher, UnwritableProgramFolderStartsQuietly) {
  // The run folder is a file: no working folder, state file or engine copy can exist.
  ASSERT_TRUE(platform::WriteWholeFile(root_ / "blocked", "x"));
  folders_ = appfiles::FoldersFor(root_ / "blocked");
  auto w = Make("1.1.0.1");
  EXPECT_EQ(w->FileVersion(), "");  // the program file could not be written either
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("透明标签_名字"))->text(), QStringLiteral("Calvinor"));
  EXPECT_FALSE(fs::exists(folders_.config_root));
}

TEST_F(Launcher, Screenshot) {
  banner_body_ = Jpeg(790, 105);
  // With ad_site set and banner_body_ a 790×105 JPEG, the banner gets a picture before the window
  // is grabbed.
  auto w = Make("1.1.1.1", {.maker_site = {}, .ad_site = "https://127.0.0.1:1", .ad_link = {}, .icon_address_1 = {},
                            .icon_address_2 = {}, .group_link = {}, .help_address = {}});
  w->show();
  auto* banner = w->findChild<PictureButton*>(QStringLiteral("图形按钮_广告"));
  ASSERT_TRUE(WaitFor([&] { return !banner->Picture().isNull(); }));
  const QString out = qEnvironmentVariable("QV_TEST_OUTPUT", QDir::tempPath() + "/qorvalin-test-output");
  QDir().mkpath(out);
  const QPixmap shot = w->grab();
  EXPECT_EQ(shot.size(), QSize(790, 519));
  EXPECT_TRUE(shot.save(out + "/main_window.png"));
}

}  // namespace
}  // namespace qorvalin::launcher
