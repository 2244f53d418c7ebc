/*
 * Drives a WeidianWindow against the shared local sandbox server. Each test builds a fresh window
 * over folders made in a temporary directory, with the shell opener replaced by a recorder, then
 * clicks buttons and checks labels, captions and the sandbox's request log. The fixture counts
 * cleanupFinished signals so a test can wait for the run it started to end on its own.
 * StartCleanup fills in the page count and group, clicks start and answers the confirmation box.
 * Faults added to the sandbox delay or hold chosen paths so busy states, a stop during a request
 * and overlapping runs can be observed.
 */
#include "gui/weidian/weidian_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

#include "appfiles/startup.h"
#include "gui/browser/store_browser.h"
#include "platform/file_io.h"
#include "support/sandbox.h"
#include "support/sandbox_weidian.h"
#include "support/reading_order.h"
#include "support/spoken_text.h"
#include "support/wait_for.h"

#ifdef QV_HAVE_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

namespace qorvalin::weidian {
namespace {

using namespace std::chrono_literals;
using testing::Sandbox;

// The shared wait, with the longer limit a browser page needs.
bool SpinUntil(const std::function<bool()>& done, int ms = 20000) { return test::WaitFor(done, ms); }

class WeidianWindowTest : public ::testing::Test {
 protected:
  // The sandbox is one per process and shared by every test, so its log is cleared before each
  // test and its faults after each.
  void SetUp() override {
    sandbox_ = &Sandbox::Shared();
    testing::ResetWeidian();
    sandbox_->ClearLog();
    // The folders come from a fresh temporary directory, so the upload tool looked for under
    // config_root is absent until a test writes it.
    folders_ = appfiles::FoldersFor(std::filesystem::path(dir_.path().toStdString()));
    std::filesystem::create_directories(folders_.config_root);
    window_ = std::make_unique<WeidianWindow>(WeidianWindowOptions{
        .folders = folders_, .open_with_shell = [this](const std::string& target) { opened_.push_back(target); }});
    window_->show();
    // Connected before any click, so every run end is counted; StartCleanup snapshots this count
    // to tell its own run's end from an earlier one.
    QObject::connect(window_.get(), &WeidianWindow::cleanupFinished, [this] { ++runs_ended_; });
  }
  void TearDown() override {
    window_.reset();
    sandbox_->ClearFaults();
    // The engine shuts a profile down a little after its browser has gone.
    SpinUntil([] { return false; }, 300);
  }

  template <typename T>
  T* Find(const char* name) const {
    // findChild searches all descendants by object name, so widgets on tabs that are not shown are
    // found too; a missing one fails the test but still returns null to the caller.
    auto* widget = window_->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
  // What the screen shows; an assistive tool must read the same at every moment.
  QString Progress() const {
    QLabel* label = Find<QLabel>("透明标签_图片删除进度");
    // Comparing the spoken name with the text on every read makes each progress check an
    // accessibility check as well.
    EXPECT_EQ(test::SpokenName(label), label->text());
    return label->text();
  }
  QString Caption() const {
    QPushButton* button = Button("按钮_删除图片开始");
    EXPECT_EQ(test::SpokenName(button), button->text());
    return button->text();
  }

  // The message box of that name, once it is open.
  QMessageBox* WaitForBox(const char* name) const {
    QMessageBox* box = nullptr;
    // The box is looked up again on each spin, because it may only appear once events have been
    // processed; null after 5 seconds means it never opened.
    SpinUntil([&] { return (box = window_->findChild<QMessageBox*>(QString::fromUtf8(name))) != nullptr; }, 5000);
    return box;
  }

  // Presses "开始删除" and answers the question.
  void StartCleanup(const char* pages, const char* group, bool confirm = true) {
    Find<QTabWidget>("选择夹_微店")->setCurrentIndex(2);
    Find<QLineEdit>("编辑框_图片删除页数")->setText(QString::fromUtf8(pages));
    auto* combo = Find<QComboBox>("组合框_图片分组");
    // Groups normally come from a refresh; adding the name when it is absent lets a test pick a
    // group without refreshing first.
    if (combo->findText(QString::fromUtf8(group)) < 0) combo->addItem(QString::fromUtf8(group));
    combo->setCurrentText(QString::fromUtf8(group));
    // Taken before the click, so a run end that arrives any time after this is counted against
    // this run.
    runs_ended_before_ = runs_ended_;
    Button("按钮_删除图片开始")->click();
    QMessageBox* question = WaitForBox("确认_删除图片");
    ASSERT_NE(question, nullptr);
    // The question is answered by its standard button, so the same helper covers both the confirm
    // and the refuse path.
    question->button(confirm ? QMessageBox::Yes : QMessageBox::No)->click();
    // Waits until the question has closed, so the next step cannot find the old box.
    SpinUntil([&] { return window_->findChild<QMessageBox*>(QStringLiteral("确认_删除图片")) == nullptr; }, 5000);
  }

  // Waits until the run started last has ended on its own.
  bool WaitForCleanupEnd() {
    // True once at least one more cleanupFinished has come since the last StartCleanup; gives up
    // after the 20-second default.
    return SpinUntil([&] { return runs_ended_ > runs_ended_before_; });
  }

  void Screenshot(const char* name) const {
    // Screenshots are written only when QV_TEST_OUTPUT names a folder; otherwise nothing is saved.
    const QByteArray folder = qgetenv("QV_TEST_OUTPUT");
    if (folder.isEmpty()) return;
    std::filesystem::create_directories(folder.toStdString());
    window_->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
  }

  std::size_t RequestsTo(std::string_view path) const {
    std::size_t n = 0;
    // Exact path match against every request logged since SetUp cleared the log.
    for (const auto& r : sandbox_->Requests()) n += r.path == path ? 1 : 0;
    return n;
  }

  Sandbox* sandbox_ = nullptr;
  QTemporaryDir dir_;
  appfiles::Folders folders_;
  std::vector<std::string> opened_;
  std::unique_ptr<WeidianWindow> window_;
  // runs_ended_ counts every cleanupFinished; runs_ended_before_ holds its value at the latest
  // StartCleanup.
  int runs_ended_ = 0;
  int runs_ended_before_ = 0;
};

TEST_F(WeidianWindowTest, EveryControlHasItsCaptionNameAndAccessibleName) {
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("微店"));
  auto* outer = Find<QTabWidget>("选择夹_店铺管理");
  ASSERT_EQ(outer->count(), 1);
  EXPECT_EQ(outer->tabText(0), QStringLiteral("店铺管理"));
  auto* inner = Find<QTabWidget>("选择夹_微店");
  ASSERT_EQ(inner->count(), 3);
  EXPECT_EQ(inner->tabText(0), QStringLiteral("微店登录"));
  EXPECT_EQ(inner->tabText(1), QStringLiteral("商品上传"));
  EXPECT_EQ(inner->tabText(2), QStringLiteral("店铺操作"));

  // Each button's caption must also be its accessible name, checked pair by pair.
  const std::pair<const char*, const char*> buttons[] = {{"按钮_登录网页", "载入登录页面"},
                                                         {"按钮_微店上传", "点我打开微店上传窗口"},
                                                         {"按钮_刷新图片分类", "刷新分组"},
                                                         {"按钮_打开素材中心", "打开素材中心"},
                                                         {"按钮_删除图片开始", "开始删除"}};
  for (auto [name, caption] : buttons) {
    EXPECT_EQ(Button(name)->text(), QString::fromUtf8(caption)) << name;
    EXPECT_EQ(Button(name)->accessibleName(), QString::fromUtf8(caption)) << name;
  }
  EXPECT_EQ(Find<QGroupBox>("分组框_素材中心图片清理")->title(), QStringLiteral("素材中心图片清理"));
  EXPECT_EQ(Find<QLabel>("标签_分组选择")->text(), QStringLiteral("分组选择"));
  EXPECT_EQ(Find<QLabel>("标签_删除页数")->text(), QStringLiteral("删除页数(每页100条)"));
  auto* combo = Find<QComboBox>("组合框_图片分组");
  EXPECT_EQ(combo->accessibleName(), QStringLiteral("分组选择"));
  EXPECT_EQ(combo->currentText(), QStringLiteral("全部"));
  auto* pages = Find<QLineEdit>("编辑框_图片删除页数");
  EXPECT_EQ(pages->text(), QStringLiteral("100"));
  EXPECT_EQ(pages->accessibleName(), QStringLiteral("删除页数(每页100条)"));
  EXPECT_EQ(Progress(), QStringLiteral("删除进度."));
  EXPECT_FALSE(Find<QLabel>("透明标签_图片删除进度")->accessibleName().isEmpty());
  EXPECT_FALSE(window_->Browser()->accessibleName().isEmpty());
  // Each tab is made current and events processed so the grab shows that tab laid out.
  for (int tab = 0; tab < 3; ++tab) {
    inner->setCurrentIndex(tab);
    QCoreApplication::processEvents();
    Screenshot(("weidian_window_tab" + std::to_string(tab + 1)).c_str());
  }
}

TEST_F(WeidianWindowTest, EveryPageIsWorkedFromTheKeyboardInReadingOrder) {
  // An empty list means the helper found no page whose keyboard order breaks reading order.
  EXPECT_EQ(test::ReadingOrderProblemsOnEveryPage(window_.get()), std::vector<std::string>{});
}

TEST_F(WeidianWindowTest, UploadToolAndMediaCentreOpenThroughTheShell) {
  // No upload tool yet: nothing is started and the seller is told which file is missing.
  Button("按钮_微店上传")->click();
  QMessageBox* missing = WaitForBox("提示_未找到上传工具");
  ASSERT_NE(missing, nullptr);
  // The tool is looked for directly in config_root, and the message must name that full path.
  const std::filesystem::path tool = folders_.config_root / "wenlo.exe";
  EXPECT_TRUE(missing->text().contains(QString::fromStdString(tool.string())));
  EXPECT_TRUE(opened_.empty());
  missing->button(QMessageBox::Ok)->click();

  // Any file at that path is enough; it is never run, because the shell opener only records.
  std::ofstream(tool) << "#!/bin/sh\n";
  Button("按钮_微店上传")->click();
  Button("按钮_打开素材中心")->click();
  // Both clicks reach the recorder without any waiting, so both targets are already there.
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], tool.string());
  // The media centre address is built on the sandbox's host and port.
  EXPECT_EQ(opened_[1], "https://" + sandbox_->HostPort() + "/weidian-pc/media-center/#/");
}

TEST_F(WeidianWindowTest, CleanUpOfAGroupAfterRefreshingTheGroups) {
  auto* refresh = Button("按钮_刷新图片分类");
  bool refreshed = false;
  QObject::connect(window_.get(), &WeidianWindow::groupsRefreshed, [&] { refreshed = true; });
  // Delaying the group list by 300 ms keeps the refresh busy long enough to see its button
  // disabled.
  sandbox_->AddFault({.kind = testing::FaultKind::Delay, .path_pattern = ".*listGroup.*", .delay = 300ms});
  refresh->click();
  EXPECT_FALSE(refresh->isEnabled()) << "one refresh at a time";
  ASSERT_TRUE(SpinUntil([&] { return refreshed; }));
  EXPECT_TRUE(refresh->isEnabled());
  auto* combo = Find<QComboBox>("组合框_图片分组");
  // The fixed first entry comes before one name|id entry per sandbox group, and the selection
  // returns to the first entry.
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("全部"));
  EXPECT_EQ(combo->itemText(1), QStringLiteral("主图|101"));
  EXPECT_EQ(combo->itemText(2), QStringLiteral("详情图|102"));
  EXPECT_EQ(combo->currentIndex(), 0);

  // A 50 ms delay on each delete keeps the run going long enough to catch a pass label.
  sandbox_->AddFault({.kind = testing::FaultKind::Delay, .path_pattern = ".*deleteImages.*", .delay = 50ms});
  StartCleanup("100", "详情图|102");
  // While a pass label shows, the run's end has not been shown yet.
  ASSERT_TRUE(SpinUntil([&] { return Progress().startsWith(QStringLiteral("清理第 ")); }));
  EXPECT_EQ(Caption(), QStringLiteral("停止删除"));
  Screenshot("weidian_window_cleaning");
  ASSERT_TRUE(WaitForCleanupEnd());
  EXPECT_EQ(Caption(), QStringLiteral("开始删除"));
  EXPECT_EQ(Progress(), QStringLiteral("删除进度."));
  // Only group 102 is emptied and 101 keeps its 250; 130 pictures at 20 a request is 6.5, which
  // rounds up to 7 delete requests.
  EXPECT_EQ(testing::WeidianPictureCount(102), 0);
  EXPECT_EQ(testing::WeidianPictureCount(101), 250);
  EXPECT_EQ(RequestsTo("/media/image.deleteImages/1.0"), 7u);  // 130 pictures, 20 a page
}

TEST_F(WeidianWindowTest, NothingIsDeletedWithoutAYesOrWithoutPages) {
  // Answering No sends nothing to the server and leaves the caption as it was.
  StartCleanup("3", "全部", /*confirm=*/false);
  EXPECT_EQ(Caption(), QStringLiteral("开始删除"));
  EXPECT_TRUE(sandbox_->Requests().empty());

  // Non-numeric, negative and zero counts are each refused before any question is asked, with a
  // prompt shown in the progress label.
  for (const char* pages : {"abc", "-3", "0"}) {
    Find<QLineEdit>("编辑框_图片删除页数")->setText(QString::fromUtf8(pages));
    Button("按钮_删除图片开始")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(window_->findChild<QMessageBox*>(QStringLiteral("确认_删除图片")), nullptr) << pages;
    EXPECT_EQ(Caption(), QStringLiteral("开始删除")) << pages;
    EXPECT_EQ(Progress(), QStringLiteral("请填写要删除的页数")) << pages;
  }
  EXPECT_TRUE(sandbox_->Requests().empty());
  // The total across all groups is untouched.
  EXPECT_EQ(testing::WeidianPictureCount(), 380);
}

TEST_F(WeidianWindowTest, ARefusedDeleteLeavesItsTextInTheLabel) {
  // The first delete answer is scripted as a refusal; the run stops after a single list request
  // and shows the server's text after the fixed prefix.
  testing::ScriptWeidianDeleteAnswers({std::string(testing::kWeidianDeleteRefused)});
  StartCleanup("100", "全部");
  ASSERT_TRUE(WaitForCleanupEnd());
  EXPECT_EQ(Caption(), QStringLiteral("开始删除"));
  EXPECT_EQ(Progress(), QStringLiteral("删除失败,已停止：图片正在被商品使用,无法删除"));
  EXPECT_EQ(RequestsTo("/media/image.listImages/1.0"), 1u);
  Screenshot("weidian_window_refused");
}

TEST_F(WeidianWindowTest, StopWhileTheServerHangsRestoresAtOnceAndANewRunIsNotDisturbed) {
  // The first list request is held for 60 s, once only, so the run is inside a request when stop
  // is pressed.
  sandbox_->AddFault({.kind = testing::FaultKind::Delay, .path_pattern = ".*listImages.*", .delay = 60s, .times = 1});
  StartCleanup("100", "主图|101");
  ASSERT_TRUE(SpinUntil([&] { return RequestsTo("/media/image.listImages/1.0") == 1; }));
  EXPECT_EQ(Caption(), QStringLiteral("停止删除"));
  Button("按钮_删除图片开始")->click();
  // Checked right after the click with no spin: stopping restores the caption and label without
  // waiting for the held request.
  EXPECT_EQ(Caption(), QStringLiteral("开始删除"));
  EXPECT_EQ(Progress(), QStringLiteral("删除进度."));

  // A second run right away; the first one's end, which comes while the second
  // one works, must not touch its caption or label.
  sandbox_->AddFault({.kind = testing::FaultKind::Delay, .path_pattern = ".*deleteImages.*", .delay = 300ms});
  StartCleanup("2", "主图|101");
  // Reaching the page-2 label shows the second run got that far while the first run's end could
  // still arrive.
  ASSERT_TRUE(SpinUntil([&] { return Progress() == QStringLiteral("清理第 2 页图片中..."); }));
  EXPECT_EQ(Caption(), QStringLiteral("停止删除"));
  ASSERT_TRUE(WaitForCleanupEnd());
  EXPECT_EQ(Caption(), QStringLiteral("开始删除"));
  // Two delete requests took 40 pictures from group 101: 250 down to 210.
  EXPECT_EQ(testing::WeidianPictureCount(101), 210);
  EXPECT_EQ(RequestsTo("/media/image.deleteImages/1.0"), 2u);
}

#ifdef QV_HAVE_WEBENGINE
TEST_F(WeidianWindowTest, TheLoginPagesCookieReachesTheRequests) {
  // The sandbox now demands its login cookie, so the later refresh only yields groups if the
  // browser's cookie goes with it.
  testing::RequireWeidianLogin(true);
  bool loaded = false;
  QObject::connect(window_->Browser(), &gui::StoreBrowser::loadFinished, [&](bool) { loaded = true; });
  Button("按钮_登录网页")->click();
  ASSERT_TRUE(SpinUntil([&] { return loaded; }));
  EXPECT_EQ(window_->Browser()->CurrentUrl().path(), QStringLiteral("/loginNew/"));
  EXPECT_EQ(window_->Browser()->CurrentUrl().fragment(), QStringLiteral("/login/loginMain"));

  auto* view = window_->Browser()->findChild<QWebEngineView*>();
  ASSERT_NE(view, nullptr);
  // Submits the sandbox login form inside the page; the cookie is then watched for in the
  // browser's cookie text.
  view->page()->runJavaScript(QStringLiteral("document.getElementById('submit').click();"));
  ASSERT_TRUE(SpinUntil([&] { return window_->Browser()->CookieText().find("sandbox_login=ok") != std::string::npos; }));
  Screenshot("weidian_window_logged_in");

  bool refreshed = false;
  QObject::connect(window_.get(), &WeidianWindow::groupsRefreshed, [&] { refreshed = true; });
  Button("按钮_刷新图片分类")->click();
  ASSERT_TRUE(SpinUntil([&] { return refreshed; }));
  EXPECT_EQ(Find<QComboBox>("组合框_图片分组")->count(), 3) << "the logged-in cookie was sent";

  StartCleanup("1", "全部");
  ASSERT_TRUE(WaitForCleanupEnd());
  // One page of 100 pictures is deleted: 380 down to 280.
  EXPECT_EQ(testing::WeidianPictureCount(), 280);
  const auto requests = sandbox_->Requests();
  const auto& last = requests.back();
  EXPECT_EQ(last.path, "/media/image.deleteImages/1.0");
  // The last delete carries the token set at login and also the cookies the sandbox set in its
  // earlier answers.
  EXPECT_NE(last.Header("Cookie").find("wdtoken=sbx-"), std::string::npos);
  EXPECT_NE(last.Header("Cookie").find("wd_visits="), std::string::npos) << "answers' cookies are merged in";
}
#endif

}  // namespace
}  // namespace qorvalin::weidian
