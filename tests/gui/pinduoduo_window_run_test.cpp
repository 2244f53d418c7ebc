// The Pinduoduo window driving the real upload run against the sandbox, with the
// store cookie taken from a real login in its store-login browser.
#include "gui/pinduoduo/pinduoduo_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "gui/browser/store_browser.h"
#include "pinduoduo/upload/collected_file.h"
#include "support/pinduoduo_window_options.h"
#include "support/sandbox.h"
#include "support/sandbox_demo_data.h"
#include "sessions/cookie_files.h"
#include "support/sandbox_sessions.h"
#include "support/sandbox_pinduoduo_upload.h"
#include "support/spoken_text.h"
#include "support/store_login.h"
#include "support/wait_for.h"

namespace qorvalin::pinduoduo {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;
using testing::Sandbox;

QString Q(const char* text) { return QString::fromUtf8(text); }

class PinduoduoWindowRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Sandbox::Shared(); }
  // Each test logs in on a profile of its own; the folders stay until the end,
  // since the engine still writes to a profile after its window has gone.
  static void TearDownTestSuite() {
    WaitFor([] { return false; }, 300);
    caches_.clear();
  }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString());
    Sandbox::Shared().ClearLog();
    testing::ResetPinduoduoUpload();
  }
  void TearDown() override {
    testing::ReleaseUploadHang();
    Sandbox::Shared().ClearFaults();
  }

  std::unique_ptr<PinduoduoWindow> Open(bool log_in, PinduoduoWindowOptions::Clock clock = {}) {
    auto options = test::QuietWindowOptions(
        root_, fs::path(caches_.emplace_back(std::make_unique<QTemporaryDir>())->path().toStdString()));
    options.persist_settings = false;
    options.load_store_page = log_in;
    options.clock = std::move(clock);
    auto window = std::make_unique<PinduoduoWindow>(std::move(options));
    window->show();
    if (log_in) EXPECT_TRUE(test::LogInOnSandbox(*window->StoreBrowser())) << "no session cookie after the login";
    return window;
  }

  static void SetPending(PinduoduoWindow& w, const std::vector<std::string>& lines) {
    QStringList text;
    for (const auto& l : lines) text << QString::fromStdString(l);
    w.findChild<QPlainTextEdit*>(Q("编辑框_待上传列表"))->setPlainText(text.join('\n'));
  }
  static QPushButton* Start(PinduoduoWindow& w) { return w.findChild<QPushButton*>(Q("按钮_开始上传")); }

  static std::vector<std::unique_ptr<QTemporaryDir>> caches_;
  QTemporaryDir dir_;
  fs::path root_;
};

std::vector<std::unique_ptr<QTemporaryDir>> PinduoduoWindowRun::caches_;

TEST_F(PinduoduoWindowRun, ThreeLinesWithTheSecondMissingAndUploadedLinesLeaveTheList) {
  const auto demo = testing::WriteDemoData(root_ / "demo", {.products = 2, .main_pictures = 1, .colour_pictures = 1,
                                                            .detail_pictures = 1});
  ASSERT_EQ(demo.size(), 2u);
  const std::string missing = (root_ / "gone.json").string();
  auto w = Open(true);
  w->findChild<QCheckBox*>(Q("选择框_上传列表中删除"))->setChecked(true);
  SetPending(*w, {demo[0].string(), missing, demo[1].string()});

  Start(*w)->click();
  EXPECT_EQ(Start(*w)->text(), Q("停止上传"));
  ASSERT_TRUE(WaitFor([&] { return !w->Running(); }, 60000));
  EXPECT_EQ(Start(*w)->text(), Q("开始上传"));

  ProgressTableModel* rows = w->Progress();
  ASSERT_EQ(rows->rowCount(), 3);
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(rows->Cell(row, ProgressColumn::Number), QString::number(row));
  EXPECT_EQ(rows->Cell(2, ProgressColumn::Address), QString::fromStdString(missing));
  EXPECT_EQ(rows->Cell(1, ProgressColumn::Status), Q("上传成功"));
  EXPECT_EQ(rows->Cell(2, ProgressColumn::Status), Q("数据文件无法读取: 文件不存在"));
  EXPECT_EQ(rows->Cell(3, ProgressColumn::Status), Q("上传成功"));
  EXPECT_TRUE(rows->Cell(2, ProgressColumn::Elapsed).isEmpty());
  EXPECT_TRUE(rows->Cell(1, ProgressColumn::Elapsed).endsWith(Q("秒")));
  EXPECT_FALSE(rows->Cell(1, ProgressColumn::Title).isEmpty());
  EXPECT_EQ(testing::SubmittedListings().size(), 2u);
  // Only the line that did not upload is left to do.
  EXPECT_EQ(w->findChild<QPlainTextEdit*>(Q("编辑框_待上传列表"))->toPlainText(), QString::fromStdString(missing));
}

// After a restart the store windows' browser shows no back-office page yet:
// the run and the login state take the store's own session (its file), and
// the store row says the store is logged in.
TEST_F(PinduoduoWindowRun, AfterARestartTheStoresSessionUploadsWithoutTheLoginTab) {
  const auto demo = testing::WriteDemoData(root_ / "demo", {.products = 1, .main_pictures = 1, .colour_pictures = 0,
                                                            .detail_pictures = 0});
  ASSERT_EQ(demo.size(), 1u);
  auto w = Open(false);
  // What the session file holds after a login of an earlier start.
  const fs::path session = w->Files().cookie_file;
  fs::create_directories(session.parent_path());
  const std::string cookie = std::string(testing::kSandboxStoreSession) + "restart; api_uid=1";
  ASSERT_TRUE(sessions::WriteCookieFile(session, cookie));
  w->CheckStoreLogin();
  EXPECT_TRUE(WaitFor([&] { return w->LoginStateText().contains(Q("已登录")); }, 20000))
      << w->LoginStateText().toStdString() << " session from the file: " << (w->StoreSession() == cookie);

  SetPending(*w, {demo[0].string()});
  Start(*w)->click();
  ASSERT_TRUE(WaitFor([&] { return !w->Running(); }, 60000));
  EXPECT_EQ(w->Progress()->Cell(1, ProgressColumn::Status), Q("上传成功"));
  EXPECT_TRUE(w->Progress()->Cell(1, ProgressColumn::Result).contains(Q("goods_id=")));
  EXPECT_EQ(testing::SubmittedListings().size(), 1u);
}

// A stop while "提交上传..." waits for a slow answer: the caption comes back at
// once, the answer is still awaited and shown, and no next product starts.
TEST_F(PinduoduoWindowRun, StopDuringSubmissionReturnsTheCaptionAtOnceAndStillShowsTheAnswer) {
  const auto demo = testing::WriteDemoData(root_ / "demo", {.products = 2, .main_pictures = 1, .colour_pictures = 1,
                                                            .detail_pictures = 0});
  ASSERT_EQ(demo.size(), 2u);
  Sandbox::Shared().AddFault({.kind = testing::FaultKind::Delay,
                              .path_pattern = "/upload/addGoodPddNew.php",
                              .delay = std::chrono::milliseconds(1500)});
  auto w = Open(true);
  SetPending(*w, {demo[0].string(), demo[1].string()});
  Start(*w)->click();
  ASSERT_TRUE(WaitFor([&] { return w->Progress()->Cell(1, ProgressColumn::Status) == Q("提交上传..."); }, 30000));

  QElapsedTimer clock;
  clock.start();
  Start(*w)->click();
  EXPECT_EQ(Start(*w)->text(), Q("开始上传"));  // before any event was handled
  EXPECT_LT(clock.elapsed(), 100);
  ASSERT_TRUE(WaitFor([&] { return w->Progress()->Cell(1, ProgressColumn::Status) == Q("上传成功"); }, 30000));
  WaitFor([] { return false; }, 300);
  EXPECT_TRUE(w->Progress()->Cell(1, ProgressColumn::Elapsed).endsWith(Q("秒")));
  EXPECT_EQ(w->Progress()->rowCount(), 1);
  EXPECT_EQ(testing::SubmittedListings().size(), 1u);
}

TEST_F(PinduoduoWindowRun, WithoutAStoreLoginNoPictureLeaves) {
  const auto demo = testing::WriteDemoData(root_ / "demo", {.products = 1});
  ASSERT_EQ(demo.size(), 1u);
  auto w = Open(false);  // the browser has no page: an empty cookie
  SetPending(*w, {demo[0].string()});
  Start(*w)->click();
  ASSERT_TRUE(WaitFor([&] { return !w->Running(); }, 30000));
  EXPECT_EQ(w->Progress()->Cell(1, ProgressColumn::Status), Q("店铺未登录或授权已失效,请先在店铺登录页登录"));
  EXPECT_TRUE(testing::StoredPictures().empty());
  EXPECT_TRUE(testing::SubmittedListings().empty());
}

TEST_F(PinduoduoWindowRun, LoginButtonOpensTheBackOfficeAuthoriseButtonSaysItIsNotAvailable) {
  auto w = Open(false);  // no page yet
  auto* login = w->findChild<QPushButton*>(Q("按钮_拼多多店铺授权1"));
  ASSERT_NE(login, nullptr);
  login->click();
  ASSERT_TRUE(test::LogInOnSandbox(*w->StoreBrowser())) << "the button opened no back-office page";
  auto* authorise = w->findChild<QPushButton*>(Q("按钮_拼多多店铺授权"));
  ASSERT_NE(authorise, nullptr);
  EXPECT_FALSE(authorise->isEnabled());
  EXPECT_EQ(authorise->toolTip(), Q("该功能暂未开放"));
}

TEST_F(PinduoduoWindowRun, ScheduledStartShowsTheCountdownUntilStopped) {
  const auto demo = testing::WriteDemoData(root_ / "demo", {.products = 1});
  ASSERT_EQ(demo.size(), 1u);
  // The seller's clock stands at 10:00:00; the run is to start at 10:00:30.
  const QDateTime ten(QDate::currentDate(), QTime(10, 0, 0));
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(ten.toSecsSinceEpoch()));
  auto w = Open(true, [now] { return now; });
  w->findChild<QCheckBox*>(Q("选择框_上传定时任务"))->setChecked(true);
  w->findChild<QComboBox*>(Q("组合框_上传定时小时"))->setCurrentIndex(10);
  w->findChild<QComboBox*>(Q("组合框_上传定时秒"))->setCurrentIndex(30);
  SetPending(*w, {demo[0].string()});
  auto* countdown = w->findChild<QLabel*>(Q("标签_上传倒计时"));
  EXPECT_TRUE(countdown->isHidden());

  Start(*w)->click();
  ASSERT_TRUE(WaitFor([&] { return countdown->text() == Q("任务倒计时 00:00:30"); }, 20000)) << countdown->text().toStdString();
  EXPECT_FALSE(countdown->isHidden());
  EXPECT_EQ(test::SpokenName(countdown), countdown->text());  // the countdown is read as it shows
  EXPECT_EQ(w->Progress()->rowCount(), 0);  // nothing is read before the chosen time

  Start(*w)->click();
  EXPECT_EQ(Start(*w)->text(), Q("开始上传"));
  EXPECT_TRUE(countdown->isHidden());
  EXPECT_EQ(countdown->text(), Q("倒计时"));
  EXPECT_EQ(test::SpokenName(countdown), Q("倒计时"));
  WaitFor([] { return false; }, 300);
  EXPECT_TRUE(testing::SubmittedListings().empty());
}

}  // namespace
}  // namespace qorvalin::pinduoduo
