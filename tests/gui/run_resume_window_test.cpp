// The Pinduoduo window around the upload history: settings written as they
// change and when the program is asked to quit, an unfinished run offered to
// continue, a run's end told when the window is in the background, and a
// processing file that cannot be used keeping a run from starting.
#include "gui/pinduoduo/pinduoduo_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTabWidget>
#include <QLabel>
#include <QLockFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <mutex>

#include "gui/common/quit_on_signals.h"
#include "gui/pinduoduo/upload_tab.h"
#include "history/upload_history.h"
#include "pinduoduo/upload/processing_settings.h"
#include "pinduoduo/upload/window_settings.h"
#include "platform/file_io.h"
#include "platform/text_codec.h"
#include "sessions/stores.h"
#include "support/pinduoduo_window_options.h"
#include "support/spoken_text.h"
#include "support/wait_for.h"

namespace qorvalin::pinduoduo {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

QString Q(const char* text) { return QString::fromUtf8(text); }

class RunResumeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString());
  }

  PinduoduoWindowOptions Options() {
    auto options = test::QuietWindowOptions(root_, root_ / "cache");
    options.load_store_page = false;
    options.message = [this](QWidget*, const QString& text) { messages_.push_back(text); };
    options.notify = [this](const QString& title, const QString& text) { notes_.push_back(title + "|" + text); };
    // Reports as a run would: the rows it was given, one result each.
    options.run = [this](const UploadRunOptions& o) {
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({o.pending_text, o.continue_run, o.rows, o.history != nullptr});
      }
      o.observer->ClearRows();
      const std::vector<int> rows = o.continue_run != 0 ? o.rows : std::vector<int>{1, 2, 3};
      const ProductResult results[] = {ProductResult::Uploaded, ProductResult::Failed, ProductResult::Filtered};
      int i = 0;
      for (int row : rows) {
        o.observer->AddRow(row, "line " + std::to_string(row));
        o.observer->SetCell(row, ProgressColumn::Status, "done " + std::to_string(row));
        o.observer->ProductEnded({.row = row, .result = results[i++ % 3]});
      }
      o.observer->Finished();
    };
    return options;
  }

  std::unique_ptr<PinduoduoWindow> Make(PinduoduoWindowOptions options) { return test::ShownWindow(std::move(options)); }

  template <typename T>
  static T* Find(QWidget* w, const char* name) {
    auto* found = w->findChild<T*>(Q(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  fs::path SettingsFile() const { return WindowSettingsPath(root_ / "config" / "settings"); }
  bool FileHolds(const char* text) const {
    return platform::ReadWholeFile(SettingsFile()).value_or("").find(platform::Utf8ToGbk(text)) != std::string::npos;
  }

  struct Seen {
    std::string pending_text;
    std::int64_t continue_run;
    std::vector<int> rows;
    bool with_history;
  };
  QTemporaryDir dir_;
  fs::path root_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::vector<QString> messages_;
  std::vector<QString> notes_;
};

TEST_F(RunResumeWindowTest, ChangesAreWrittenWithinASecondAndAQuitRequestWritesAtOnce) {
  auto w = Make(Options());
  auto* prefix = Find<QLineEdit>(w.get(), "编辑框大象发布标题前缀");
  prefix->setText(Q("第一次修改"));
  EXPECT_TRUE(WaitFor([&] { return FileHolds("第一次修改"); }, 5000)) << "a change reaches the file by itself";

  // SIGTERM while the window is open: the edit of a moment ago is in the file.
  ASSERT_TRUE(gui::QuitOnTerminationSignals());
  prefix->setText(Q("退出前的修改"));
  Find<QPlainTextEdit>(w.get(), "编辑框_待上传列表")->setPlainText(Q("/data/一.json\n/data/二.json"));
  EXPECT_FALSE(FileHolds("退出前的修改"));
  QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });  // never hang the suite
  std::raise(SIGTERM);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(FileHolds("退出前的修改"));
  EXPECT_TRUE(FileHolds("/data/二.json"));
}

// The history's filters start from today each time: none of them is kept in
// the window's settings (an end date kept there would hide every later upload).
TEST_F(RunResumeWindowTest, TheHistoryFiltersAreNotKeptInTheSettings) {
  auto w = Make(Options());
  Find<QLineEdit>(w.get(), "编辑框_记录搜索")->setText(Q("找这个标题"));
  Find<QLineEdit>(w.get(), "编辑框大象发布标题前缀")->setText(Q("前缀已改"));
  ASSERT_TRUE(WaitFor([&] { return FileHolds("前缀已改"); }, 5000));
  for (const char* kept_out : {"找这个标题", "日期框_记录开始", "日期框_记录结束", "组合框_记录结果", "编辑框_记录搜索",
                               "组合框_上传批次"})
    EXPECT_FALSE(FileHolds(kept_out)) << kept_out;
}

TEST_F(RunResumeWindowTest, AnUnfinishedRunIsOfferedAndGoesOnWithTheRowsItLeft) {
  std::int64_t run = 0;
  {
    auto history = history::UploadHistory::Open(history::UploadHistory::PathIn(root_ / "config" / "data"));
    run = history->BeginRun("默认店铺", "/d/a.json\r\n/d/b.json\r\n/d/c.json\r\n");
    history->AddProduct(run, 1, {.data_file = "/d/a.json"});
    history->FinishProduct(run, 1, {.state = history::RecordState::Succeeded, .result_text = "上传成功"});
    history->AddProduct(run, 2, {.data_file = "/d/b.json"});
    history->Flush();
  }  // the program ended without ending the run
  auto w = Make(Options());
  auto* note = Find<QLabel>(w.get(), "标签_上传记录提示");
  auto* resume = Find<QPushButton>(w.get(), "按钮_继续上次上传");
  // (The tab is not the one shown: its widgets are hidden or not by themselves.)
  QWidget* bar = resume->parentWidget();
  ASSERT_TRUE(WaitFor([&] { return !bar->isHidden() && !resume->isHidden(); }, 5000));
  EXPECT_EQ(note->text(), Q("上次上传在程序结束时没有完成:2 个商品还没有结果。"));
  EXPECT_EQ(test::SpokenName(note), note->text());
  EXPECT_EQ(test::SpokenName(resume), Q("继续上次上传"));

  // The upload tab as the seller sees it with the offer, also at a larger font.
  w->findChild<QTabWidget*>(Q("选择夹_店铺管理"))->setCurrentWidget(w->Upload());
  QApplication::processEvents();
  const QString out = qEnvironmentVariable("QV_TEST_OUTPUT", QDir::tempPath() + "/qorvalin-test-output");
  QDir().mkpath(out);
  EXPECT_TRUE(w->grab().save(out + "/pinduoduo_window_resume.png"));
  QFont big = w->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  w->setFont(big);
  w->resize(w->sizeHint().expandedTo(w->size()));
  QApplication::processEvents();
  EXPECT_GE(note->width(), note->fontMetrics().horizontalAdvance(note->text()) / 3) << "the note wraps, never vanishes";
  EXPECT_GE(resume->width(), resume->sizeHint().width()) << "the button's caption is whole";
  EXPECT_TRUE(w->grab().save(out + "/pinduoduo_window_resume_large.png"));
  w->setFont(QFont());

  resume->click();
  ASSERT_TRUE(WaitFor([&] { return !w->Running() && w->Progress()->rowCount() == 2; }, 5000));
  {
    std::lock_guard lock(mutex_);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].continue_run, run);
    EXPECT_EQ(seen_[0].rows, (std::vector<int>{2, 3}));
    EXPECT_EQ(seen_[0].pending_text, "/d/a.json\r\n/d/b.json\r\n/d/c.json\r\n");
    EXPECT_TRUE(seen_[0].with_history);
  }
  // Its rows one after another, each with the number it had in the run.
  EXPECT_EQ(w->Progress()->Cell(1, ProgressColumn::Number), Q("2"));
  EXPECT_EQ(w->Progress()->Cell(1, ProgressColumn::Status), Q("done 2"));
  EXPECT_EQ(w->Progress()->Cell(2, ProgressColumn::Number), Q("3"));
  EXPECT_EQ(w->Progress()->Cell(2, ProgressColumn::Status), Q("done 3"));
  EXPECT_TRUE(bar->isHidden());
}

// While another program (qorvalin upload) uploads the store, its run is not
// offered as unfinished and the window starts none of its own: the two would
// send the same products. The window's own run holds the store back from it.
TEST_F(RunResumeWindowTest, AnotherProgramsUploadOfTheStoreKeepsTheWindowFromSendingTheSame) {
  {
    auto history = history::UploadHistory::Open(history::UploadHistory::PathIn(root_ / "config" / "data"));
    const std::int64_t run = history->BeginRun("默认店铺", "/d/a.json\r\n/d/b.json\r\n");
    history->AddProduct(run, 1, {.data_file = "/d/a.json"});
    history->Flush();
  }  // the other program's run, still going
  const PinduoduoWindowOptions options = Options();
  const fs::path lock_path =
      sessions::FilesOfStore({.config_root = options.config_root, .data_folder = options.data_folder,
                              .browser_cache_folder = options.browser_cache_folder,
                              .settings_folder = options.settings_folder},
                             options.store_id)
          .upload_lock;
  fs::create_directories(lock_path.parent_path());
  auto other = std::make_unique<QLockFile>(QString::fromStdString(lock_path.string()));
  ASSERT_TRUE(other->tryLock(0));

  auto w = Make(Options());
  auto* resume = Find<QPushButton>(w.get(), "按钮_继续上次上传");
  QWidget* bar = resume->parentWidget();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_TRUE(bar->isHidden()) << "a run another program is making was offered";
  EXPECT_TRUE(Find<QLabel>(w.get(), "标签_上传记录提示")->text().isEmpty());
  Find<QPlainTextEdit>(w.get(), "编辑框_待上传列表")->setPlainText(Q("/d/1.json"));
  Find<QPushButton>(w.get(), "按钮_开始上传")->click();
  EXPECT_FALSE(w->Running());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], Q("店铺「默认店铺」已有一个上传在另一个程序中运行(qorvalin upload),本次没有上传"));
  EXPECT_TRUE(seen_.empty());

  // The other program ended: the window's run goes, and holds the store meanwhile.
  other->unlock();
  QLockFile probe(QString::fromStdString(lock_path.string()));
  bool held_during_run = false;
  PinduoduoWindowOptions watching = Options();
  auto body = watching.run;
  watching.run = [&, body](const UploadRunOptions& o) {
    held_during_run = !probe.tryLock(0);
    if (!held_during_run) probe.unlock();
    body(o);
  };
  w.reset();
  w = Make(std::move(watching));
  Find<QPlainTextEdit>(w.get(), "编辑框_待上传列表")->setPlainText(Q("/d/1.json"));
  Find<QPushButton>(w.get(), "按钮_开始上传")->click();
  ASSERT_TRUE(WaitFor([&] { return !w->Running(); }, 5000));
  EXPECT_TRUE(held_during_run);
  EXPECT_TRUE(probe.tryLock(0)) << "the lock outlived the run";
}

TEST_F(RunResumeWindowTest, ARunThatEndsBehindAnotherWindowSaysHowItWent) {
  auto w = Make(Options());
  Find<QPlainTextEdit>(w.get(), "编辑框_待上传列表")->setPlainText(Q("/d/1.json\n/d/2.json\n/d/3.json"));
  // Another window is the active one, as when the seller works elsewhere.
  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(WaitFor([&] { return elsewhere.isActiveWindow(); }, 5000));
  ASSERT_FALSE(w->isActiveWindow());
  Find<QPushButton>(w.get(), "按钮_开始上传")->click();
  ASSERT_TRUE(WaitFor([&] { return !w->Running() && !notes_.empty(); }, 5000));
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0], Q("拼多多 上传结束|成功 1 个,失败 1 个,跳过 1 个"));
}

TEST_F(RunResumeWindowTest, AFrameFileThatCannotBeUsedKeepsTheRunFromStarting) {
  platform::PictureProcessing frame;
  frame.frame = true;
  frame.frame_path = (root_ / "没有的边框.png").string();
  fs::create_directories(SettingsFile().parent_path());
  ASSERT_TRUE(WritePictureProcessing(SettingsFile(), PictureKind::Main, frame));
  auto w = Make(Options());
  Find<QCheckBox>(w.get(), "选择框_上传_主图处理")->setChecked(true);
  Find<QPlainTextEdit>(w.get(), "编辑框_待上传列表")->setPlainText(Q("/d/1.json"));
  Find<QPushButton>(w.get(), "按钮_开始上传")->click();
  // The files are read on the run's thread; the run ends before its first product.
  ASSERT_TRUE(WaitFor([&] { return !w->Running() && !messages_.empty(); }, 5000));
  EXPECT_FALSE(w->Running());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].startsWith(Q("主图处理的边框图片"))) << messages_[0].toStdString();
  EXPECT_TRUE(messages_[0].endsWith(QString::fromStdString(frame.frame_path))) << messages_[0].toStdString();
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(seen_.empty());
}

TEST_F(RunResumeWindowTest, AHistoryThatCannotBeWrittenIsSaidAndTheRunStillGoes) {
  const fs::path file = history::UploadHistory::PathIn(root_ / "config" / "data");
  fs::create_directories(file.parent_path());
  const std::string damaged(4096, 'x');
  ASSERT_TRUE(platform::WriteWholeFile(file, damaged));
  auto w = Make(Options());
  Find<QPlainTextEdit>(w.get(), "编辑框_待上传列表")->setPlainText(Q("/d/1.json"));
  Find<QPushButton>(w.get(), "按钮_开始上传")->click();
  ASSERT_TRUE(WaitFor([&] { return !w->Running() && w->Progress()->rowCount() == 3; }, 5000));
  auto* note = Find<QLabel>(w.get(), "标签_上传记录提示");
  EXPECT_TRUE(note->text().contains(Q("上传记录"))) << note->text().toStdString();
  EXPECT_FALSE(note->parentWidget()->isHidden());
  EXPECT_EQ(test::SpokenName(note), note->text());
  EXPECT_EQ(platform::ReadWholeFile(file).value_or(""), damaged) << "the file is left as it was";
}

}  // namespace
}  // namespace qorvalin::pinduoduo
