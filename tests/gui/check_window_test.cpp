// "检查待上传商品": the check window of the upload tab against the sandbox,
// its rows, their pictures as they come into view, the changes it makes to
// the pending list, and the upload after it.
#include "gui/pinduoduo/check_window.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <map>

#include "gui/pinduoduo/upload_tab.h"
#include "history/upload_history.h"
#include "pinduoduo/upload/collected_file.h"
#include "platform/file_io.h"
#include "platform/text_codec.h"
#include "support/sandbox.h"
#include "support/sandbox_demo_data.h"
#include "support/sandbox_pinduoduo_upload.h"
#include "support/wait_for.h"

namespace qorvalin::pinduoduo {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

QString Q(const std::string& text) { return QString::fromStdString(text); }

class CheckWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString());
    testing::Sandbox::Shared().ClearLog();
    testing::Sandbox::Shared().ClearFaults();
    testing::ResetPinduoduoUpload();
    history_ = history::UploadHistory::Open(root_ / "上传记录.db");
    tab_ = std::make_unique<UploadTab>(UploadTabOptions{
        .config_root = root_ / "config",
        .data_folder = root_ / "data",
        .store_cookie = [] { return std::string("PASS_ID=sbx-check-window; api_uid=1"); },
        .message = [this](QWidget*, const QString& text) { messages_.push_back(text); },
        .ensure_source_login = [](std::string_view, std::stop_token) {},
        .settings_file = root_ / "拼多多采集.ini",
        .history = history_,
        .store = "本店",
        .ask_send_again = [](QWidget*, int) { return false; },
        .choose_check_csv = [this](QWidget*) { return Q((root_ / "检查结果.csv").string()); }});
    tab_->Controls().delay->setText(QStringLiteral("0"));
  }
  void TearDown() override { testing::Sandbox::Shared().ClearFaults(); }

  std::vector<std::string> Demo(int products) {
    const auto files = testing::WriteDemoData(root_ / "demo", {.products = products, .main_pictures = 2,
                                                               .colour_pictures = 1, .detail_pictures = 1,
                                                               .place_picture = testing::PlaceOnSandbox});
    EXPECT_EQ(files.size(), static_cast<std::size_t>(products));
    std::vector<std::string> lines;
    for (const fs::path& f : files) lines.push_back(f.string());
    return lines;
  }

  void SetPending(const std::vector<std::string>& lines) {
    QStringList text;
    for (const std::string& l : lines) text << Q(l);
    Pending()->setPlainText(text.join('\n'));
  }
  QPlainTextEdit* Pending() const { return tab_->findChild<QPlainTextEdit*>(QStringLiteral("编辑框_待上传列表")); }

  // A record of the demo product (by item id) in the store's history.
  void Record(int demo_number, history::RecordState state) {
    const std::int64_t run = history_->BeginRun("本店", "");
    history_->AddProduct(run, 1, {.data_file = "x", .product_key = "taobao" + std::to_string(680000000000LL + demo_number)});
    history_->MarkSubmitting(run, 1, "x", "1");
    history_->FinishProduct(run, 1, {.state = state, .result_text = "x"});
    history_->EndRun(run);
    history_->Flush();
  }

  // Opened at `height`: the rows in view are the ones whose pictures are made.
  CheckWindow* OpenCheck(int height) {
    tab_->findChild<QPushButton*>(QStringLiteral("按钮_检查待上传商品"))->click();
    CheckWindow* window = tab_->Check();
    EXPECT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->resize(1100, height);
    EXPECT_TRUE(WaitFor([&] { return !window->Running(); }, 30000));
    return window;
  }

  static QModelIndex Cell(CheckWindow* w, int view_row, CheckColumn column) {
    return w->Filter()->index(view_row, static_cast<int>(column));
  }
  static int ViewRowOf(CheckWindow* w, int number) {
    for (int r = 0; r < w->Filter()->rowCount(); ++r)
      if (Cell(w, r, CheckColumn::Number).data().toInt() == number) return r;
    return -1;
  }

  // GET requests of the sandbox per path.
  static std::map<std::string, int> Fetches() {
    std::map<std::string, int> fetched;
    for (const testing::LoggedRequest& r : testing::Sandbox::Shared().Requests())
      if (r.path.starts_with("/pictures/")) ++fetched[r.path];
    return fetched;
  }

  static void Screenshot(QWidget* widget, const char* name) {
    const QByteArray folder = qgetenv("QV_TEST_OUTPUT");
    if (folder.isEmpty()) return;
    fs::create_directories(folder.toStdString());
    widget->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
  }

  QTemporaryDir dir_;
  fs::path root_;
  std::shared_ptr<history::UploadHistory> history_;
  std::vector<QString> messages_;
  std::unique_ptr<UploadTab> tab_;
};

// Every verdict in its row; the pictures made for the rows in view only, from
// what the check fetched; the store asked nothing; unticking, ticking and a
// title edit change the pending list line by line; filter, order, CSV; and
// the upload after it fetches no main picture again and sends the new title.
TEST_F(CheckWindowTest, ChecksEditsAndLeavesItsPicturesToTheUpload) {
  const std::vector<std::string> demo = Demo(6);
  fs::create_directories(root_ / "config");
  ASSERT_TRUE(platform::WriteWholeFile(root_ / "config" / "拼多多上传过滤品牌词.txt", platform::Utf8ToGbk("棉之源\r\n")));
  tab_->Controls().filter_brands->setChecked(true);
  tab_->Controls().title_prefix->setText(QStringLiteral("新款"));
  Record(5, history::RecordState::Succeeded);
  Record(6, history::RecordState::Unconfirmed);
  const std::string gone = (root_ / "demo" / "已删除.json").string();
  const std::vector<std::string> lines = {demo[0], demo[1], demo[2], gone, demo[3], demo[4], demo[5]};
  SetPending(lines);
  const QString original = Pending()->toPlainText();

  CheckWindow* w = OpenCheck(210);
  ASSERT_EQ(w->Model()->rowCount(), 7);
  const auto verdict = [&](int number) { return w->Model()->At(number - 1).check.verdict; };
  EXPECT_EQ(verdict(1), CheckVerdict::Send);
  EXPECT_EQ(verdict(2), CheckVerdict::Filtered);
  EXPECT_EQ(w->Model()->At(1).check.reason, "过滤品牌:棉之源");
  EXPECT_EQ(verdict(4), CheckVerdict::CannotSend);
  EXPECT_EQ(verdict(6), CheckVerdict::AlreadyUploaded);
  EXPECT_EQ(verdict(7), CheckVerdict::AwaitingStore);
  EXPECT_EQ(Cell(w, 0, CheckColumn::Title).data().toString(), QStringLiteral("新款2024夏季新款碎花连衣裙 女 法式收腰显瘦"));
  EXPECT_EQ(Cell(w, 0, CheckColumn::GroupPrice).data().toString(), QStringLiteral("59.90"));
  EXPECT_EQ(Cell(w, 3, CheckColumn::Verdict).data().toString(), QStringLiteral("无法上传: 数据文件无法读取: 文件不存在"));
  EXPECT_EQ(w->findChild<QProgressBar*>(QStringLiteral("进度条_检查"))->value(), 7);
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("标签_检查状态"))->text(),
            QStringLiteral("检查完成(7 个): 将上传 3, 过滤跳过 1, 已上传过 1, 等待店铺核对 1, 无法上传 1"));
  EXPECT_EQ(w->findChild<QPushButton*>(QStringLiteral("按钮_检查停止"))->text(), QStringLiteral("重新检查"));

  // Only the main pictures of the three products to be sent, each once.
  const std::map<std::string, int> checked = Fetches();
  EXPECT_EQ(checked.size(), 6u);
  for (const testing::LoggedRequest& r : testing::Sandbox::Shared().Requests())
    EXPECT_TRUE(r.method == "GET" && r.path.starts_with("/pictures/")) << r.method << " " << r.path;

  // Pictures for the rows in view: the first, not yet the last.
  QTableView* view = w->View();
  ASSERT_TRUE(WaitFor([&] { return !w->Model()->At(0).picture.isNull(); }));
  EXPECT_EQ(w->Model()->At(0).picture_note, QStringLiteral("上传时 802×802"));
  EXPECT_EQ(w->Model()->At(4).thumbnail, CheckTableModel::Row::Thumbnail::None);
  view->scrollToBottom();
  ASSERT_TRUE(WaitFor([&] { return !w->Model()->At(4).picture.isNull(); }));
  EXPECT_EQ(Fetches(), checked);

  // Unticked, the line leaves the pending list; ticked again it is back in its place.
  ASSERT_TRUE(w->Filter()->setData(Cell(w, 2, CheckColumn::Tick), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(Pending()->toPlainText().contains(Q(demo[2])));
  ASSERT_TRUE(w->Filter()->setData(Cell(w, 2, CheckColumn::Tick), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(Pending()->toPlainText(), original);
  // The row of the missing file leaves for good.
  ASSERT_TRUE(w->Filter()->setData(Cell(w, 3, CheckColumn::Tick), Qt::Unchecked, Qt::CheckStateRole));

  // A title edited: the line's custom title, checked again at once.
  ASSERT_TRUE(w->Filter()->setData(Cell(w, 0, CheckColumn::Title), QStringLiteral(" 法式碎花连衣裙 "), Qt::EditRole));
  EXPECT_EQ(Pending()->toPlainText().section('\n', 0, 0), Q(demo[0]) + QStringLiteral("$$法式碎花连衣裙"));
  EXPECT_EQ(Cell(w, 0, CheckColumn::Title).data().toString(), QStringLiteral("新款法式碎花连衣裙"));
  EXPECT_EQ(Cell(w, 0, CheckColumn::Title).data(Qt::EditRole).toString(), QStringLiteral("法式碎花连衣裙"));
  EXPECT_EQ(verdict(1), CheckVerdict::Send);

  // One verdict at a time, and sorted by verdict.
  w->ShowOnly(CheckVerdict::Send);
  EXPECT_EQ(w->Filter()->rowCount(), 3);
  EXPECT_EQ(w->findChild<QComboBox*>(QStringLiteral("组合框_检查结果筛选"))->currentText(), QStringLiteral("将上传"));
  w->ShowOnly(std::nullopt);
  view->sortByColumn(static_cast<int>(CheckColumn::Verdict), Qt::DescendingOrder);
  EXPECT_EQ(Cell(w, 0, CheckColumn::Number).data().toInt(), 4);
  view->sortByColumn(static_cast<int>(CheckColumn::Number), Qt::AscendingOrder);
  w->resize(1280, 560);
  view->scrollToTop();
  WaitFor([&] { return !w->Model()->At(2).picture.isNull(); });
  Screenshot(w, "check_window");

  // The CSV of what the list shows.
  w->findChild<QPushButton*>(QStringLiteral("按钮_检查导出"))->click();
  const std::string csv = platform::ReadWholeFile(root_ / "检查结果.csv").value_or("");
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBF序号,检查结果,原因,标题,拼团价,单买价,总库存,SKU数,主图数,详情图数,颜色图数,主图,数据文件\r\n", 0), 0u)
      << csv;
  EXPECT_NE(csv.find("1,将上传,,新款法式碎花连衣裙,59.90,59.90,50,1,2,1,1,"), std::string::npos) << csv;
  ASSERT_FALSE(messages_.empty());
  EXPECT_TRUE(messages_.back().startsWith(QStringLiteral("已导出 7 行到 "))) << messages_.back().toStdString();

  // The upload: the products the check said, the edited title, no main picture fetched again.
  testing::Sandbox::Shared().ClearLog();
  int finished = 0;
  QObject::connect(tab_.get(), &UploadTab::uploadFinished, [&finished] { ++finished; });
  tab_->StartStopUpload();
  ASSERT_TRUE(WaitFor([&] { return finished == 1; }, 60000));
  for (const auto& [path, n] : Fetches()) EXPECT_FALSE(checked.contains(path)) << "fetched again: " << path;
  const std::vector<std::string> listings = testing::SubmittedListings();
  ASSERT_EQ(listings.size(), 3u);
  EXPECT_NE(listings[0].find("\"title\":\"新款法式碎花连衣裙\""), std::string::npos) << listings[0];
}

// "停止检查" ends a check whose pictures are slow to come: the caption and the
// status say so, and nothing more arrives.
TEST_F(CheckWindowTest, AStopEndsTheCheckAtOnce) {
  SetPending(Demo(3));
  testing::Sandbox::Shared().AddFault({.kind = testing::FaultKind::Delay, .path_pattern = "/pictures/.*",
                                       .delay = std::chrono::milliseconds(3000)});
  tab_->findChild<QPushButton*>(QStringLiteral("按钮_检查待上传商品"))->click();
  CheckWindow* w = tab_->Check();
  ASSERT_TRUE(WaitFor([&] { return w->Model()->rowCount() == 3; }));
  EXPECT_TRUE(w->Running());
  EXPECT_FALSE(w->Model()->At(0).check.settled);
  w->findChild<QPushButton*>(QStringLiteral("按钮_检查停止"))->click();
  EXPECT_FALSE(w->Running());
  EXPECT_EQ(w->findChild<QPushButton*>(QStringLiteral("按钮_检查停止"))->text(), QStringLiteral("重新检查"));
  EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("标签_检查状态"))->text().startsWith(QStringLiteral("已停止检查(3/3 个)")));
  const int settled = w->Model()->Settled();
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(w->Model()->Settled(), settled);
}

}  // namespace
}  // namespace qorvalin::pinduoduo
