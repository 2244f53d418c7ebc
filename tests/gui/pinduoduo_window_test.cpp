/*
 * Tests the Pinduoduo upload window with stubs in place of its message boxes, folder picker,
 * source-login check, keyword-list editor and upload run. The fixture's options send each call
 * into fixture fields, and the fake run reports rows through the run options' observer from the
 * run's own thread. The tests then check the Start/Stop caption and which controls are locked,
 * edits to the pending list, and that a flood of reports arrives in order. They also check the GBK
 * settings file: its encodings, its round trip, and the fall back to built-in defaults when the
 * file is bad. Each test works under its own temporary folder.
 */
#include "gui/pinduoduo/pinduoduo_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <mutex>

#include "gui/pinduoduo/control_settings.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/window_settings.h"
#include "platform/file_io.h"
#include "platform/profile_file.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"
#include "support/pinduoduo_window_options.h"
#include "support/reading_order.h"
#include "support/spoken_text.h"
#include "support/wait_for.h"

namespace qorvalin::pinduoduo {
namespace {

namespace fs = std::filesystem;

using test::WaitFor;

QString Q(const char* text) { return QString::fromUtf8(text); }

// What the injected run bodies saw; the window's own code is what is under test.
struct RunLog {
  std::mutex mutex;
  std::vector<std::string> pending_texts;
  std::atomic<int> runs{0};
  std::atomic<bool> stopped{false};
};

// Each test builds its window from Options(), so every dialog and side effect ends up in the
// fields below instead of on screen.
class PinduoduoWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Every path the window uses (config, cache, settings) sits under this folder, so tests never
    // share a settings file.
    root_ = fs::path(dir_.path().toStdString());
  }

  // Starts from the quiet options under root_ and then records each call. load_store_page is
  // false, so no store-login page loads and no network is used.
  PinduoduoWindowOptions Options() {
    auto options = test::QuietWindowOptions(root_, root_ / "config" / "cache");
    options.message = [this](QWidget*, const QString& text) { messages_.push_back(text); };
    options.choose_folder = [this](QWidget*) { return chosen_folder_; };
    // Records the line and the calling thread's id; the stop test checks that the id is not the
    // GUI thread's.
    options.ensure_source_login = [this](std::string_view line, std::stop_token) {
      login_checks_.emplace_back(line);
      login_check_thread_ = std::this_thread::get_id();
    };
    options.open_keyword_editor = [this](QWidget*, std::string_view list) { editor_lists_.emplace_back(list); };
    options.load_store_page = false;
    return options;
  }

  // Both overloads return a window that is already shown, so any restore it does on show has
  // begun.
  std::unique_ptr<PinduoduoWindow> Make(PinduoduoWindowOptions options) { return test::ShownWindow(std::move(options)); }
  std::unique_ptr<PinduoduoWindow> Make() { return Make(Options()); }

  // A run that reports each line, says "上传成功" for every line without "fail",
  // and then ends; or, with `hold`, one that stays at "提交上传..." until stopped.
  std::function<void(const UploadRunOptions&)> FakeRun(bool hold) {
    return [log = log_, hold](const UploadRunOptions& o) {
      ++log->runs;
      {
        std::lock_guard lock(log->mutex);
        log->pending_texts.push_back(o.pending_text);
      }
      // The rows are cleared first, so each new start fills the table from row 1. The stop test
      // relies on this when it expects a second start to be a new run.
      o.observer->ClearRows();
      int row = 0;
      // Rows are numbered from 1 in the order the lines are split. With
      // "/d/a.json\r\n/d/fail.json" the rows are 1 and 2, and row 2 fails.
      for (const std::string& line : platform::SplitLines(o.pending_text)) {
        o.observer->AddRow(++row, line);
        if (hold) {
          o.observer->SetCell(row, ProgressColumn::Status, "提交上传...");
          while (!o.stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          log->stopped = true;
          // The answer of a submission that was on its way when the stop came.
          o.observer->SetCell(row, ProgressColumn::Status, "上传成功");
          o.observer->Finished();
          // Returns after the first line, so a held run never produces a second row.
          return;
        }
        const bool ok = line.find("fail") == std::string::npos;
        o.observer->SetCell(row, ProgressColumn::Status, ok ? "上传成功" : "上传错误");
        // Uploaded is reported only for successful lines; the "remove uploaded" option takes only
        // these lines out of the pending list.
        if (ok) o.observer->Uploaded(line);
      }
      o.observer->Finished();
    };
  }

  template <typename T>
  static T* Find(QWidget* window, const char* name) {
    auto* widget = window->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  static QString Pending(QWidget* w) { return Find<QPlainTextEdit>(w, "编辑框_待上传列表")->toPlainText(); }
  static QPushButton* StartButton(QWidget* w) { return Find<QPushButton>(w, "按钮_开始上传"); }

  // This is the file the window writes on close and reads on start, under the config folder given
  // in Options().
  fs::path SettingsFile() const { return WindowSettingsPath(root_ / "config" / "settings"); }

  QTemporaryDir dir_;
  fs::path root_;
  std::shared_ptr<RunLog> log_ = std::make_shared<RunLog>();
  // Texts of the message boxes the window would have shown, in the order they were shown.
  std::vector<QString> messages_;
  std::vector<std::string> login_checks_;
  std::thread::id login_check_thread_;
  std::vector<std::string> editor_lists_;
  // An empty value means the folder dialog was cancelled.
  QString chosen_folder_;
};

// Checks the window's frame, tab captions, control captions and defaults, table headers and
// screen-reader names. It also checks that the layout grows with the font, and saves screenshots
// of three setting pages.
TEST_F(PinduoduoWindowTest, FrameControlsAndDefaults) {
  auto w = Make();
  EXPECT_EQ(w->windowTitle(), Q("拼多多"));
  EXPECT_EQ(w->size(), QSize(867, 553));
  EXPECT_EQ(w->parentWidget(), nullptr);
  EXPECT_FALSE(w->isModal());

  auto* outer = Find<QTabWidget>(w.get(), "选择夹_店铺");
  ASSERT_EQ(outer->count(), 1);
  EXPECT_EQ(outer->tabText(0), Q("店铺管理"));
  auto* inner = Find<QTabWidget>(w.get(), "选择夹_店铺管理");
  ASSERT_EQ(inner->count(), 4);
  EXPECT_EQ(inner->tabText(0), Q("店铺登录"));
  EXPECT_EQ(inner->tabText(1), Q("商品上传"));
  EXPECT_EQ(inner->tabText(2), Q("商品管理"));
  EXPECT_EQ(inner->tabText(3), Q("上传记录"));
  // The goods-management tab is the widget the window hands out through StoreManagementTab(), so
  // outside content can be placed into it.
  EXPECT_EQ(inner->widget(2), w->StoreManagementTab());
  auto* pages = Find<QTabWidget>(w.get(), "选择夹_上传设置");
  ASSERT_EQ(pages->count(), 4);
  const char* page_titles[] = {"基础操作", "数据过滤", "图片设置", "关于价格突破或拼传拼"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pages->tabText(i), Q(page_titles[i]));
  EXPECT_TRUE(Find<QLabel>(w.get(), "标签_价格突破说明")->text().startsWith(
      Q("前言：拼多多上传,官方是不支持价格倍数高于1.08倍,而且不可以上传拼多多的商品到拼多多")));

  struct Check { const char* name; const char* caption; bool ticked; };
  const Check checks[] = {
      {"选择框大象价格处理", "价格处理", true},
      {"选择框_过滤本地重复商品", "过滤重复上传商品", true},  // ticked for a new store
      {"选择框标题清除词", "标题清除词", false},
      {"选择框过滤品牌词", "过滤品牌", false},
      {"选择框过滤卖家名字", "过滤卖家名字", false},
      {"选择框过滤标题关键词", "过滤标题关键词", false},
      {"选择框大象删除第一张主图", "删除第一张主图", false},
      {"选择框大象发布详情图随机排序", "详情图随机排序", false},
      {"选择框_上传_补充图片", "补充图片，", false},
      {"选择框_上传列表中删除", "上传过的商品,从待上传列表中删除", false},
      {"选择框_上传定时任务", "定时开始任务", false},
      {"选择框_数据上传_精细化上传1", "偏远地区包邮", false},
      {"选择框大象总店价格范围", "上传价格范围", false},
      {"选择框大象过滤标题字数", "过滤标题字数小于", false},
      {"选择框大象发布过滤详情图数量", "过滤详情图数量小于(图片设置删除后)", false},
      {"选择框大象发布过滤主图数量", "过滤主图数量小于", false},
      {"选择框大象发布过滤颜色图数量", "过滤无颜色图商品", false},
      {"选择框大象发布过滤3C产品", "不复制3C产品", false},
      {"选择框大象发布去除标题品牌词", "去除标题品牌词", false},
      {"选择框_上传_主图处理", "主图处理", false},
      {"选择框_上传_详情图处理", "详情图处理", false},
      {"选择框_上传_颜色图处理", "颜色图处理", false},
  };
  for (const Check& c : checks) {
    auto* box = Find<QCheckBox>(w.get(), c.name);
    // Find has already recorded the missing name as a failure.
    if (box == nullptr) continue;
    EXPECT_EQ(box->text(), Q(c.caption)) << c.name;
    EXPECT_EQ(box->isChecked(), c.ticked) << c.name;
  }
  struct Edit { const char* name; const char* text; };
  const Edit edits[] = {
      {"编辑框大象价格修改幅度", "1"}, {"编辑框大象额外增加价格", ""}, {"编辑框_数据上传_库存批量增加", "0"},
      {"编辑框大象发布标题前缀", ""}, {"编辑框大象发布标题后缀", ""}, {"编辑框大象详情图下载数量", "2"},
      {"编辑框大象发布_主图补充数量", "5"}, {"编辑框大象发布_详情图补充数量", "5"},
      {"编辑框大象发布_上传延迟", "2"}, {"编辑框15", "$$"},
  };
  for (const Edit& e : edits)
    if (auto* edit = Find<QLineEdit>(w.get(), e.name)) EXPECT_EQ(edit->text(), Q(e.text)) << e.name;
  struct Combo { const char* name; int count; int index; const char* text; };
  const Combo combos[] = {
      {"组合框大象改价方式", 4, 2, "乘"},
      {"组合框大象小数位处理", 3, 0, "不改变小数"},
      {"组合框大象发布淘宝主图设置", 6, 0, "第一张做主图"},
      {"组合框_数据上传主图补充原则", 3, 1, "主图增加顺序(颜色图→详情图)"},
      {"组合框_数据上传主图补充原则1", 3, 1, "详情图增加顺序(主图→颜色图)"},
      {"组合框_大象商品上传位置", 2, 0, "出售中"},
      {"组合框_上传定时小时", 24, 0, "0"},
      {"组合框_上传定时分钟", 60, 0, "0"},
      {"组合框_上传定时秒", 60, 0, "0"},
  };
  for (const Combo& c : combos) {
    auto* combo = Find<QComboBox>(w.get(), c.name);
    if (combo == nullptr) continue;
    EXPECT_EQ(combo->count(), c.count) << c.name;
    EXPECT_EQ(combo->currentIndex(), c.index) << c.name;
    EXPECT_EQ(combo->currentText(), Q(c.text)) << c.name;
  }
  const char* buttons[][2] = {
      {"按钮_开始上传", "开始上传"}, {"按钮_选择已生成数据", "导入已生成数据文件夹"}, {"按钮_粘贴地址", "粘贴"},
      {"按钮_清空地址", "清空网址"}, {"按钮_拼多多店铺授权1", "店铺登录"}, {"按钮_拼多多店铺授权", "店铺授权"},
      {"按钮设置品牌过滤关键词1", "设置"}, {"按钮大象发布清除词", "设置"}, {"按钮设置标题过滤关键词", "设置"},
      {"按钮设置品牌过滤关键词", "设置"},
  };
  for (auto& b : buttons)
    if (auto* button = Find<QPushButton>(w.get(), b[0])) EXPECT_EQ(button->text(), Q(b[1])) << b[0];
  // Buttons with no action behind them say so instead of doing nothing.
  for (const char* name : {"按钮_拼多多店铺授权"}) {
    auto* button = Find<QPushButton>(w.get(), name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_FALSE(button->isEnabled()) << name;
    EXPECT_EQ(button->toolTip(), Q("该功能暂未开放")) << name;
  }
  // The picture-processing "设置" buttons open their settings.
  for (const char* name : {"按钮_上传_主图处理设置", "按钮_上传_详情图处理设置", "按钮_上传_颜色图处理设置"})
    EXPECT_TRUE(Find<QPushButton>(w.get(), name)->isEnabled()) << name;
  EXPECT_EQ(Find<QLabel>(w.get(), "标签_上传倒计时")->text(), Q("倒计时"));

  auto* progress = Find<QTableView>(w.get(), "超级列表框7");
  const char* columns[] = {"序号", "地址", "标题", "价格", "产品类目", "进度", "耗时", "上传后地址"};
  ASSERT_EQ(progress->model()->columnCount(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(progress->model()->headerData(i, Qt::Horizontal).toString(), Q(columns[i]));

  // A screen reader can name every control that has a name of its own.
  for (QWidget* widget : w->findChildren<QWidget*>()) {
    const QString name = widget->objectName();
    // Skips widgets without a name, Qt's own inner widgets (the "qt_" prefix) and widgets that
    // belong to another top-level window.
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || widget->window() != w.get()) continue;
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
        qobject_cast<QComboBox*>(widget) || qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTableView*>(widget))
      EXPECT_FALSE(widget->accessibleName().isEmpty()) << name.toStdString();
  }

  // Larger desktop fonts: the layout grows instead of clipping.
  const QSize before = w->minimumSizeHint();
  QFont big = w->font();
  // Scales the current point size by 1.5. If the minimum size hint does not grow, the text would
  // be clipped.
  big.setPointSizeF(big.pointSizeF() * 1.5);
  w->setFont(big);
  QApplication::processEvents();
  EXPECT_GT(w->minimumSizeHint().height(), before.height());
  // Goes back to the default font before the screenshots, so the saved pictures show the usual
  // layout.
  w->setFont(QFont());
  pages->setCurrentIndex(0);
  inner->setCurrentIndex(1);
  QApplication::processEvents();
  // QV_TEST_OUTPUT chooses where the pictures go; without it they go to a folder under the system
  // temp path.
  const QString out = qEnvironmentVariable("QV_TEST_OUTPUT", QDir::tempPath() + "/qorvalin-test-output");
  QDir().mkpath(out);
  EXPECT_TRUE(w->grab().save(out + "/pinduoduo_window.png"));
  pages->setCurrentIndex(1);
  EXPECT_TRUE(w->grab().save(out + "/pinduoduo_window_filters.png"));
  pages->setCurrentIndex(2);
  EXPECT_TRUE(w->grab().save(out + "/pinduoduo_window_pictures.png"));
}

// Without a mouse: on every page (the goods list's and the history's
// included), Tab reaches every control, line by line and column by column.
TEST_F(PinduoduoWindowTest, EveryPageIsWorkedFromTheKeyboardInReadingOrder) {
  auto w = Make();
  // An empty list means every page passed the reading-order check.
  EXPECT_EQ(test::ReadingOrderProblemsOnEveryPage(w.get()), std::vector<std::string>{});
}

// With an empty pending list, Start only checks the price rule. An out-of-range rule is corrected
// with one message, and no run or login check ever starts.
TEST_F(PinduoduoWindowTest, EmptyListRunsOnlyThePriceGuard) {
  auto options = Options();
  options.run = FakeRun(false);
  auto w = Make(std::move(options));
  auto* kind = Find<QComboBox>(w.get(), "组合框大象改价方式");
  auto* amount = Find<QLineEdit>(w.get(), "编辑框大象价格修改幅度");
  auto* mode = Find<QComboBox>(w.get(), "组合框大象小数位处理");
  auto* extra = Find<QLineEdit>(w.get(), "编辑框大象额外增加价格");

  // Defaults are multiply by 1, so the rule is within the limit; nothing is shown and the window
  // never enters the running state.
  StartButton(w.get())->click();  // within the limit, empty list: nothing at all
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(StartButton(w.get())->text(), Q("开始上传"));
  EXPECT_FALSE(w->Running());

  // Each case sets all four controls again, so the correction made by one case does not carry into
  // the next. The comments give the resulting price the check sees for a base of 10.
  struct Case { int kind; const char* amount; int mode; const char* extra; bool corrected; };
  const Case cases[] = {
      {0, "1", 0, "", true},         // 10 + 1 = 11.00
      {2, "1.08", 2, "", true},      // 10.8 -> 10.88
      {2, "1.08", 0, "", false},     // 10.80 passes
      {2, "1", 0, "0.9", true},      // extra 0.9 -> 10.90
      {3, "0", 0, "", true},         // a division by 0 makes no price at all
  };
  for (const Case& c : cases) {
    messages_.clear();
    kind->setCurrentIndex(c.kind);
    amount->setText(Q(c.amount));
    mode->setCurrentIndex(c.mode);
    extra->setText(Q(c.extra));
    // The expected outcome comes from the same limit check the window uses, read before the click.
    const bool within = PriceRuleWithinLimit(w->CurrentSettings().rules);
    StartButton(w.get())->click();
    EXPECT_EQ(!messages_.empty(), !within) << c.amount;
    if (!within) {
      ASSERT_EQ(messages_.size(), 1u);
      // A correction resets the rule to multiply by 1.08, no decimal change, and 0 extra.
      EXPECT_EQ(messages_[0], Q("价格超出范围,自动修正为允许的最高价格"));
      EXPECT_EQ(kind->currentIndex(), 2);
      EXPECT_EQ(amount->text(), Q("1.08"));
      EXPECT_EQ(mode->currentIndex(), 0);
      EXPECT_EQ(extra->text(), Q("0"));
    }
    // Cases marked as corrected must really be outside the limit, so the table cannot pass by
    // showing no message at all.
    if (c.corrected) EXPECT_FALSE(within) << c.amount;
    EXPECT_EQ(StartButton(w.get())->text(), Q("开始上传"));
  }
  QApplication::processEvents();
  EXPECT_EQ(log_->runs, 0);
  EXPECT_TRUE(login_checks_.empty());
  EXPECT_TRUE(amount->isEnabled());  // nothing runs, so the rule stays editable
}

TEST_F(PinduoduoWindowTest, StopReturnsTheCaptionAtOnceAndTheRowShowsWhatTheRunStillReports) {
  auto options = Options();
  options.run = FakeRun(true);
  auto w = Make(std::move(options));
  // Two lines, but the held run stops after the first, so exactly one row and one login check are
  // expected.
  Find<QPlainTextEdit>(w.get(), "编辑框_待上传列表")->setPlainText(Q("/data/one.json\n/data/two.json"));
  StartButton(w.get())->click();
  EXPECT_EQ(StartButton(w.get())->text(), Q("停止上传"));
  EXPECT_TRUE(w->Running());
  // While a run is active, the price rule controls are locked.
  EXPECT_FALSE(Find<QLineEdit>(w.get(), "编辑框大象价格修改幅度")->isEnabled());
  EXPECT_FALSE(Find<QComboBox>(w.get(), "组合框大象改价方式")->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return w->Progress()->Cell(1, ProgressColumn::Status) == Q("提交上传..."); }));
  // The source login check was the run's first step, on the run's thread.
  ASSERT_EQ(login_checks_, std::vector<std::string>{"/data/one.json"});
  EXPECT_NE(login_check_thread_, std::this_thread::get_id());
  EXPECT_EQ(w->Progress()->Cell(1, ProgressColumn::Address), Q("/data/one.json"));
  EXPECT_EQ(w->Progress()->Cell(1, ProgressColumn::Number), Q("1"));

  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(test::SpokenName(StartButton(w.get())), Q("停止上传"));
  // The click must change the caption, the spoken name and Running() right away, without waiting
  // for the run thread to end.
  StartButton(w.get())->click();
  // No event processed in between: the caption is back before the run has ended.
  EXPECT_EQ(StartButton(w.get())->text(), Q("开始上传"));
  EXPECT_EQ(test::SpokenName(StartButton(w.get())), Q("开始上传"));
  EXPECT_FALSE(w->Running());
  // 100 ms is well below the run's 5 ms poll plus its final reports, so a caption that waited for
  // the run would fail here.
  EXPECT_LT(clock.elapsed(), 100);
  EXPECT_TRUE(Find<QLineEdit>(w.get(), "编辑框大象价格修改幅度")->isEnabled());
  // Once the run has seen the stop, the events are processed twice around a short sleep, so the
  // queued success report reaches the table.
  ASSERT_TRUE(WaitFor([&] { return log_->stopped.load(); }));
  QApplication::processEvents();
  QThread::msleep(50);
  QApplication::processEvents();
  EXPECT_EQ(w->Progress()->Cell(1, ProgressColumn::Status), Q("上传成功"));
  EXPECT_EQ(w->Progress()->rowCount(), 1);

  // The next start is a new run with a cleared list.
  StartButton(w.get())->click();
  EXPECT_EQ(StartButton(w.get())->text(), Q("停止上传"));
  // Runs counts every start of the run body. Reaching 2 shows the second click started a fresh
  // run, not a resumed one.
  ASSERT_TRUE(WaitFor([&] { return log_->runs == 2; }));
  // Closing the window while the held run is waiting must also leave it not running.
  w->close();  // closing stops the run too
  EXPECT_FALSE(w->Running());
}

TEST_F(PinduoduoWindowTest, UploadedLinesLeaveThePendingListOnlyWhenTicked) {
  // The same list is run once without and once with the remove option. Only in the second case do
  // the three uploaded lines (a.json twice, and b.json) leave the list.
  for (bool remove : {false, true}) {
    auto options = Options();
    options.run = FakeRun(false);
    // Not saving settings keeps the first window's ticked box from reaching the second window's
    // start.
    options.persist_settings = false;
    auto w = Make(std::move(options));
    Find<QCheckBox>(w.get(), "选择框_上传列表中删除")->setChecked(remove);
    EXPECT_EQ(w->CurrentSettings().remove_uploaded, remove);
    const QString lines = Q("/d/a.json\n/d/fail.json\n/d/b.json\n/d/a.json");
    Find<QPlainTextEdit>(w.get(), "编辑框_待上传列表")->setPlainText(lines);
    StartButton(w.get())->click();
    ASSERT_TRUE(WaitFor([&] { return !w->Running(); }));
    EXPECT_EQ(StartButton(w.get())->text(), Q("开始上传"));
    EXPECT_EQ(w->Progress()->rowCount(), 4);
    EXPECT_EQ(w->Progress()->Cell(2, ProgressColumn::Status), Q("上传错误"));
    EXPECT_EQ(Pending(w.get()), remove ? Q("/d/fail.json") : lines) << remove;
  }
  std::lock_guard lock(log_->mutex);
  ASSERT_EQ(log_->pending_texts.size(), 2u);
  // The edit holds "\n" lines, but the run is given the same lines joined by CR LF.
  EXPECT_EQ(log_->pending_texts[0], "/d/a.json\r\n/d/fail.json\r\n/d/b.json\r\n/d/a.json");  // CR LF lines
}

TEST_F(PinduoduoWindowTest, AFloodOfReportsArrivesWholeAndInOrder) {
  // More reports than one turn of the window thread takes: the rest follow in
  // later turns, every cell lands in its row and the end comes last.
  auto options = Options();
  options.run = FakeRun(false);
  options.persist_settings = false;
  auto w = Make(std::move(options));
  QStringList lines;
  // 20000 lines produce about 40000 reports: a row and a status for each line, then the end.
  for (int i = 1; i <= 20000; ++i) lines << QStringLiteral("/d/p%1.json").arg(i);
  Find<QPlainTextEdit>(w.get(), "编辑框_待上传列表")->setPlainText(lines.join('\n'));
  StartButton(w.get())->click();
  ASSERT_TRUE(WaitFor([&] { return !w->Running(); }, 60000));
  ASSERT_EQ(w->Progress()->rowCount(), 20000);
  // The sampled rows cover the first and last row and two rows in between.
  for (int row : {1, 256, 4321, 20000}) {
    EXPECT_EQ(w->Progress()->Cell(row, ProgressColumn::Number), QString::number(row));
    EXPECT_EQ(w->Progress()->Cell(row, ProgressColumn::Address), QStringLiteral("/d/p%1.json").arg(row));
    EXPECT_EQ(w->Progress()->Cell(row, ProgressColumn::Status), Q("上传成功"));
  }
}

TEST_F(PinduoduoWindowTest, PasteClearImportAndKeywordLists) {
  auto w = Make();
  auto* pending = Find<QPlainTextEdit>(w.get(), "编辑框_待上传列表");
  pending->setPlainText(Q("/d/first.json"));
  // Blank lines, lines of spaces and the CR LF breaks in the clipboard collapse: only x.json and
  // y.json are added, each ending in "\n".
  QApplication::clipboard()->setText(Q("/d/x.json\r\n\r\n  \r\n/d/y.json"));
  Find<QPushButton>(w.get(), "按钮_粘贴地址")->click();
  EXPECT_EQ(pending->toPlainText(), Q("/d/first.json\n/d/x.json\n/d/y.json\n"));
  // An empty clipboard adds nothing and leaves the list as it was.
  QApplication::clipboard()->setText(QString());
  Find<QPushButton>(w.get(), "按钮_粘贴地址")->click();
  EXPECT_EQ(pending->toPlainText(), Q("/d/first.json\n/d/x.json\n/d/y.json\n"));
  Find<QPushButton>(w.get(), "按钮_清空地址")->click();
  EXPECT_TRUE(pending->toPlainText().isEmpty());

  const fs::path folder = root_ / "collected";
  fs::create_directories(folder / "sub");
  ASSERT_TRUE(platform::WriteWholeFile(folder / "a.json", "x"));
  ASSERT_TRUE(platform::WriteWholeFile(folder / "sub" / "b.json", "x"));
  ASSERT_TRUE(platform::WriteWholeFile(folder / "c.txt", "x"));
  // A name with a line break would be two lines that name no file: refused, and said.
  ASSERT_TRUE(platform::WriteWholeFile(folder / "line\nbreak.json", "x"));
  pending->setPlainText(Q("old"));
  // An empty folder means the dialog was cancelled, and the list keeps "old".
  chosen_folder_.clear();  // cancelled
  Find<QPushButton>(w.get(), "按钮_选择已生成数据")->click();
  EXPECT_EQ(pending->toPlainText(), Q("old"));
  chosen_folder_ = QString::fromStdString(folder.string());
  Find<QPushButton>(w.get(), "按钮_选择已生成数据")->click();
  const QString a = QString::fromStdString((folder / "a.json").string());
  // Only a.json is taken: b.json in the subfolder and c.txt are not listed. The import replaces
  // "old" instead of adding to it.
  EXPECT_EQ(pending->toPlainText(), a + "\n");
  ASSERT_EQ(messages_.size(), 1u);
  // The message shows the refused name with its break written as the two characters "\n", followed
  // by the reason.
  EXPECT_TRUE(messages_[0].contains(QString::fromStdString((folder / "line\\nbreak.json").string()) +
                                    Q(": 文件名含有换行符")))
      << messages_[0].toStdString();
  // Files copied in a file manager: their paths, the same name refused.
  auto* copied = new QMimeData;
  copied->setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(QString::fromStdString((folder / "line\nbreak.json").string()))});
  QApplication::clipboard()->setMimeData(copied);
  Find<QPushButton>(w.get(), "按钮_粘贴地址")->click();
  // A pasted URL is added after the existing line; the refused file adds a second message and no
  // line.
  EXPECT_EQ(pending->toPlainText(), a + "\n" + a + "\n");
  EXPECT_EQ(messages_.size(), 2u);

  for (const char* name : {"按钮设置品牌过滤关键词1", "按钮大象发布清除词", "按钮设置标题过滤关键词", "按钮设置品牌过滤关键词"})
    Find<QPushButton>(w.get(), name)->click();
  // Each settings button opens the editor with its own list name, in the order the buttons were
  // clicked.
  EXPECT_EQ(editor_lists_, (std::vector<std::string>{"拼多多上传过滤卖家名字", "拼多多上传标题清除词",
                                                      "拼多多上传过滤标题关键词", "拼多多上传过滤品牌词"}));
}

// CurrentSettings is read straight from the controls: the six changed ones, plus detail_limit and
// price_kind, which come from the defaults ("2" and index 2).
TEST_F(PinduoduoWindowTest, SnapshotFollowsTheControls) {
  auto w = Make();
  Find<QLineEdit>(w.get(), "编辑框大象发布_上传延迟")->setText(Q("3.5"));
  Find<QComboBox>(w.get(), "组合框_大象商品上传位置")->setCurrentIndex(1);
  Find<QCheckBox>(w.get(), "选择框_上传定时任务")->setChecked(true);
  Find<QComboBox>(w.get(), "组合框_上传定时小时")->setCurrentIndex(23);
  Find<QComboBox>(w.get(), "组合框_上传定时分钟")->setCurrentIndex(59);
  Find<QComboBox>(w.get(), "组合框_上传定时秒")->setCurrentIndex(7);
  Find<QLineEdit>(w.get(), "编辑框大象发布标题前缀")->setText(Q("新款"));
  Find<QCheckBox>(w.get(), "选择框过滤品牌词")->setChecked(true);
  Find<QComboBox>(w.get(), "组合框大象发布淘宝主图设置")->setCurrentIndex(5);
  const UploadSettings s = w->CurrentSettings();
  EXPECT_EQ(s.delay_seconds, 3.5);
  EXPECT_EQ(s.listing_state_index, 1);
  EXPECT_TRUE(s.scheduled);
  EXPECT_EQ(s.hour, 23);
  EXPECT_EQ(s.minute, 59);
  EXPECT_EQ(s.second, 7);
  EXPECT_EQ(s.rules.title_prefix, "新款");
  EXPECT_TRUE(s.rules.filter_brands);
  // Main-picture choice index 5 gives kMainChoiceRandom.
  EXPECT_EQ(s.rules.main_choice, kMainChoiceRandom);
  EXPECT_EQ(s.rules.detail_limit, 2);
  EXPECT_EQ(s.rules.price_kind, PriceKind::Multiply);
}

// ---------------------------------------------------------------- settings file

TEST_F(PinduoduoWindowTest, SettingsRoundTrip) {
  // A single-line string built from the pattern with 0 in place of %1.
  const QString long_list = QString(Q("/数据/商品%1.json\n")).repeated(1).arg(0).repeated(1);
  QStringList many;
  // 800 paths, long enough that the encoded list goes over the settings value limit checked
  // further down.
  for (int i = 0; i < 800; ++i) many << QString(Q("/数据/商品%1.json")).arg(i);
  {
    auto w = Make();
    // Date fields put into the management tab after the window is built must still be saved, in
    // the date formats checked below.
    auto* dates = new QDateTimeEdit(w->StoreManagementTab());
    dates->setObjectName(Q("日期框_测试带时间"));
    dates->setDateTime(QDateTime(QDate(2025, 6, 7), QTime(8, 9, 0)));
    auto* day = new QDateTimeEdit(w->StoreManagementTab());
    day->setObjectName(Q("日期框_测试"));
    day->setDateTime(QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
    Find<QPlainTextEdit>(w.get(), "编辑框_待上传列表")->setPlainText(Q("C:\\a \"1\".json\nC:\\b.json"));
    Find<QLineEdit>(w.get(), "编辑框大象发布标题前缀")->setText(Q("新#引号款"));
    Find<QLineEdit>(w.get(), "编辑框大象发布标题后缀")->setText(Q("  包邮  "));
    // An empty delay is saved as nothing and comes back as the default "2".
    Find<QLineEdit>(w.get(), "编辑框大象发布_上传延迟")->clear();
    Find<QCheckBox>(w.get(), "选择框大象价格处理")->setChecked(false);
    Find<QCheckBox>(w.get(), "选择框过滤卖家名字")->setChecked(true);
    Find<QComboBox>(w.get(), "组合框大象小数位处理")->setCurrentIndex(2);
    Find<QComboBox>(w.get(), "组合框_上传定时分钟")->setCurrentIndex(42);
    // Closing is what writes the settings file.
    w->close();
  }
  ASSERT_TRUE(fs::exists(SettingsFile()));
  // The file is GBK, so every expected piece is converted to GBK before the search.
  const std::string raw = platform::ReadWholeFile(SettingsFile()).value_or("");
  // In the file, a double quote is written as "#引号" and each line break as "><br><".
  EXPECT_NE(raw.find(platform::Utf8ToGbk("编辑框_待上传列表=C:\\a #引号1#引号.json><br><C:\\b.json")), std::string::npos);
  // A combo is saved as text<|>data items joined by <||>, then the current index and current text.
  EXPECT_NE(raw.find(platform::Utf8ToGbk("组合框_大象商品上传位置=出售中<|>0<||>仓库中<|>0<||>0<|>出售中")),
            std::string::npos);
  EXPECT_NE(raw.find(platform::Utf8ToGbk("日期框_测试带时间=2025年6月7日8时9分")), std::string::npos);
  // A field whose time is midnight is written as a date only, ending the line.
  EXPECT_NE(raw.find(platform::Utf8ToGbk("日期框_测试=2024年2月29日\r\n")), std::string::npos);
  EXPECT_EQ(raw.find(platform::Utf8ToGbk("[单选框]")), std::string::npos);  // no radio buttons, no section

  {
    // The store management content is put into its tab after the window was
    // built, as its owner does; the restore still reaches its controls.
    auto w = std::make_unique<PinduoduoWindow>(Options());
    auto* dates = new QDateTimeEdit(w->StoreManagementTab());
    dates->setObjectName(Q("日期框_测试带时间"));
    auto* day = new QDateTimeEdit(w->StoreManagementTab());
    day->setObjectName(Q("日期框_测试"));
    // The restore runs after show, so the test waits for it instead of checking at once.
    w->show();
    ASSERT_TRUE(WaitFor([&] { return day->date() == QDate(2024, 2, 29); }));
    EXPECT_EQ(Pending(w.get()), Q("C:\\a \"1\".json\nC:\\b.json"));
    // "#引号" decodes back to a double quote.
    EXPECT_EQ(Find<QLineEdit>(w.get(), "编辑框大象发布标题前缀")->text(), Q("新\"款"));
    EXPECT_EQ(Find<QLineEdit>(w.get(), "编辑框大象发布标题后缀")->text(), Q("包邮"));  // blanks do not survive
    EXPECT_EQ(Find<QLineEdit>(w.get(), "编辑框大象发布_上传延迟")->text(), Q("2"));   // emptied: default again
    EXPECT_FALSE(Find<QCheckBox>(w.get(), "选择框大象价格处理")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(w.get(), "选择框过滤卖家名字")->isChecked());
    EXPECT_EQ(Find<QComboBox>(w.get(), "组合框大象小数位处理")->currentIndex(), 2);
    EXPECT_EQ(Find<QComboBox>(w.get(), "组合框_上传定时分钟")->currentText(), Q("42"));
    EXPECT_EQ(w->CurrentSettings().minute, 42);  // restored values reach the run's snapshot
    // Decimals index 2 becomes DecimalsMode::Point88 in the snapshot.
    EXPECT_EQ(w->CurrentSettings().rules.decimals_mode, DecimalsMode::Point88);
    EXPECT_EQ(dates->dateTime(), QDateTime(QDate(2025, 6, 7), QTime(8, 9, 0)));
    EXPECT_EQ(day->dateTime(), QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
  }

  // Items stored in the file replace the ones the window was built with; a
  // pending list over the read limit comes back cut to whole lines.
  const QString list = many.join(QLatin1Char('\n'));
  // Makes sure the pending list really goes over the limit, so the cut below is actually tested.
  ASSERT_GT(platform::GbkLength(EncodeEditText(list.toStdString())), kSettingsValueLimit);
  // The file is written directly: a combo with three stored items (current index 2, "丙") and the
  // long pending list.
  ASSERT_TRUE(platform::WriteProfileStrings(
      SettingsFile(), {{"组合框", "组合框_大象商品上传位置", "甲<|>4<||>乙<|>5<||>丙<|>6<||>2<|>丙"},
                       {"编辑框", "编辑框_待上传列表", EncodeEditText(list.toStdString())}}));
  auto w = Make();
  auto* state = Find<QComboBox>(w.get(), "组合框_大象商品上传位置");
  ASSERT_EQ(state->count(), 3);
  EXPECT_EQ(state->itemText(0), Q("甲"));
  // Item data comes from the file too: "丙<|>6" gives 6.
  EXPECT_EQ(state->itemData(2).toLongLong(), 6);
  EXPECT_EQ(state->currentText(), Q("丙"));
  EXPECT_EQ(w->CurrentSettings().listing_state_index, 2);
  const QString restored = Pending(w.get());
  EXPECT_LT(restored.size(), list.size());
  EXPECT_TRUE(list.startsWith(restored));
  // Whole lines only: the cut never lands inside a path.
  EXPECT_TRUE(list.startsWith(restored + QLatin1Char('\n')));
  EXPECT_LE(platform::GbkLength(EncodeEditText(restored.toStdString())), kSettingsValueLimit);
}

// Each bad file must open with exactly the built-in defaults checked below.
TEST_F(PinduoduoWindowTest, BadSettingsFilesOpenWithDefaults) {
  std::string good;
  {
    auto w = Make();
    Find<QLineEdit>(w.get(), "编辑框大象发布标题前缀")->setText(Q("前缀"));
    w->close();
    // A real saved file, used as the base for the truncated and UTF-8 cases.
    good = platform::ReadWholeFile(SettingsFile()).value_or("");
  }
  ASSERT_FALSE(good.empty());
  struct Case { const char* what; std::string bytes; };
  const Case cases[] = {
      {"missing", ""},
      {"truncated", good.substr(0, good.size() / 2)},
      {"not GBK (UTF-8)", platform::GbkToUtf8(good)},
      {"binary", std::string("\xff\xfe\x00\x81[\x80\x80]\r\n=\xff\r\n", 14)},
      {"combo without <||>", platform::Utf8ToGbk("[组合框]\r\n组合框_大象商品上传位置=出售中<|>0\r\n"
                                                 "组合框大象改价方式=\r\n组合框_上传定时小时=#引号\r\n")},
      {"a selection past the list",
       platform::Utf8ToGbk("[组合框]\r\n组合框大象改价方式=加<|>0<||>减<|>0<||>乘<|>0<||>7<|>乘\r\n")},
  };
  for (const Case& c : cases) {
    fs::remove(SettingsFile());
    if (!c.bytes.empty()) ASSERT_TRUE(platform::WriteWholeFile(SettingsFile(), c.bytes));
    auto w = Make();
    auto* state = Find<QComboBox>(w.get(), "组合框_大象商品上传位置");
    EXPECT_EQ(state->count(), 2) << c.what;
    EXPECT_EQ(state->currentIndex(), 0) << c.what;
    EXPECT_EQ(Find<QComboBox>(w.get(), "组合框大象改价方式")->currentIndex(), 2) << c.what;
    EXPECT_EQ(Find<QComboBox>(w.get(), "组合框_上传定时小时")->count(), 24) << c.what;
    EXPECT_EQ(Find<QLineEdit>(w.get(), "编辑框大象发布_上传延迟")->text(), Q("2")) << c.what;
    EXPECT_TRUE(Find<QCheckBox>(w.get(), "选择框大象价格处理")->isChecked()) << c.what;
  }
}

// A file cut inside its last value (a crash, a full disk, a copy cut short):
// the combo keeps the items it was built with, and the next save writes those,
// never the one item left before the cut.
TEST_F(PinduoduoWindowTest, AValueCutShortKeepsTheDefaultsAndIsNotWrittenBack) {
  // The file ends in the middle of the combo's value, after only one whole item.
  fs::create_directories(SettingsFile().parent_path());
  ASSERT_TRUE(platform::WriteWholeFile(
      SettingsFile(), platform::Utf8ToGbk("[编辑框]\r\n编辑框大象发布标题前缀=前缀\r\n[组合框]\r\n"
                                          "组合框_数据上传主图补充原则=不补充<|>0<||>主图增")));
  const char* kCombo = "组合框_数据上传主图补充原则";
  QStringList defaults;
  {
    auto w = Make();
    auto* combo = Find<QComboBox>(w.get(), kCombo);
    for (int i = 0; i < combo->count(); ++i) defaults.push_back(combo->itemText(i));
    // The combo keeps its three built-in items instead of the single item that survived the cut.
    EXPECT_EQ(defaults.size(), 3) << defaults.join(",").toStdString();
    EXPECT_EQ(Find<QLineEdit>(w.get(), "编辑框大象发布标题前缀")->text(), Q("前缀"));  // whole values still count
    w->close();
  }
  // After the close, the saved value holds the three built-in items, not the item left before the
  // cut.
  const std::optional<ComboState> saved =
      DecodeCombo(platform::ReadProfileString(SettingsFile(), "组合框", kCombo));
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->items.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(QString::fromStdString(saved->items[i].text), defaults[i]);
}

TEST_F(PinduoduoWindowTest, QuickCloseKeepsTheSavedSettings) {
  {
    auto w = Make();
    Find<QLineEdit>(w.get(), "编辑框大象发布标题后缀")->setText(Q("后缀"));
    w->close();
  }
  // Closed before the restore's values were applied: the file keeps them.
  auto w = std::make_unique<PinduoduoWindow>(Options());
  // This window is closed before its restore has been applied. The next window must still find
  // "后缀", so this close must not write the defaults over it.
  w->close();
  auto again = Make();
  EXPECT_EQ(Find<QLineEdit>(again.get(), "编辑框大象发布标题后缀")->text(), Q("后缀"));
}

}  // namespace
}  // namespace qorvalin::pinduoduo
