/*
 * These tests drive a HistoryTab and its HistoryModel over an UploadHistory kept in a temporary
 * folder. FilledHistory writes one finished run. Each tab test then shows the tab and changes
 * filters through controls found by object name. Exports go through a file chooser replaced by a
 * fixed path. Records load in pages after the row count is known, so every check on rows or
 * records goes through WaitFor. The last test uses the model alone over three pages to check that
 * a page asked for while another loads is read afterwards.
 */
#include "gui/pinduoduo/history_tab.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include "gui/pinduoduo/history_model.h"
#include "platform/file_io.h"
#include "support/spoken_text.h"
#include "support/wait_for.h"

namespace qorvalin::pinduoduo {
namespace {

using history::RecordState;

// A history with one run of five products: two uploaded, two failed, one skipped.
std::shared_ptr<history::UploadHistory> FilledHistory(const std::filesystem::path& folder, std::int64_t* run_id) {
  auto history = history::UploadHistory::Open(history::UploadHistory::PathIn(folder));
  // The pending list names the same five data files that the loop below adds, joined by CRLF.
  const std::int64_t run = history->BeginRun("默认店铺", "/d/a.json\r\n/d/b.json\r\n/d/c.json\r\n/d/d.json\r\n/d/e.json");
  const struct {
    const char* file;
    const char* title;
    RecordState state;
    const char* text;
  } rows[] = {
      {"/d/a.json", "夏季连衣裙", RecordState::Succeeded, "上传成功"},
      {"/d/b.json", "男士T恤", RecordState::Failed, "上传错误"},
      {"/d/c.json", "儿童玩具", RecordState::Succeeded, "上传成功"},
      {"/d/d.json", "厨房用品", RecordState::Failed, "商品类目错误"},
      {"/d/e.json", "重复商品", RecordState::Skipped, "已上传过,跳过"},
  };
  int row = 0;
  for (const auto& r : rows) {
    // The pre-increment numbers rows from 1, and FinishProduct reuses that number to close the
    // same row.
    history->AddProduct(run, ++row, {.data_file = r.file, .title = r.title});
    history->FinishProduct(run, row, {.state = r.state, .result_text = r.text});
  }
  history->EndRun(run);
  // Flush is called before the tab or model is built on this history.
  history->Flush();
  *run_id = run;
  return history;
}

TEST(HistoryTab, ListsFiltersExportsAndRetriesTheFailedProducts) {
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  std::int64_t run = 0;
  auto history = FilledHistory(root, &run);
  HistoryTab tab(history);
  tab.resize(900, 600);
  tab.show();
  auto* status = tab.findChild<QLabel*>(QStringLiteral("标签_记录状态"));
  HistoryModel* model = tab.Model();
  // A row count alone is not enough, because rows are counted before their page of records
  // arrives; Record(0) becoming non-null shows the first page is in.
  ASSERT_TRUE(test::WaitFor([&] { return model->rowCount() == 5 && model->Record(0) != nullptr; }));
  EXPECT_TRUE(test::WaitFor([&] { return status->text() == QStringLiteral("共5条记录"); }));
  // The status label's spoken name follows its visible text.
  EXPECT_EQ(test::SpokenName(status), status->text());

  // Outcome and text filters, each applied without a button.
  auto* outcome = tab.findChild<QComboBox*>(QStringLiteral("组合框_记录结果"));
  // "失败" keeps only the two Failed rows (b and d); the Skipped row is left out.
  outcome->setCurrentText(QStringLiteral("失败"));
  ASSERT_TRUE(test::WaitFor([&] { return model->rowCount() == 2; }));
  // The text filter applies on top of the outcome filter, so only d ("厨房用品") remains.
  tab.findChild<QLineEdit*>(QStringLiteral("编辑框_记录搜索"))->setText(QStringLiteral("厨房"));
  ASSERT_TRUE(test::WaitFor([&] { return model->rowCount() == 1 && model->Record(0) != nullptr; }));
  // Column 5 holds the result text.
  EXPECT_EQ(model->index(0, 5).data().toString(), QStringLiteral("商品类目错误"));

  // The filtered records to CSV.
  const std::filesystem::path csv = root / "记录.csv";
  // With the chooser replaced, the export button writes straight to csv with no dialog.
  tab.SetFileChooser([&](QWidget*) { return QString::fromStdString(csv.string()); });
  bool exported = false;
  QObject::connect(&tab, &HistoryTab::exported, [&](bool ok) { exported = ok; });
  tab.findChild<QPushButton*>(QStringLiteral("按钮_导出记录"))->click();
  // The export result arrives through the exported signal, possibly later, so the test waits for
  // it.
  ASSERT_TRUE(test::WaitFor([&] { return exported; }));
  const auto bytes = platform::ReadWholeFile(csv);
  ASSERT_TRUE(bytes.has_value());
  // The file must begin with this fixed three-byte prefix.
  EXPECT_EQ(bytes->rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_NE(bytes->find("厨房用品"), std::string::npos);
  // b is a failed row but is hidden by the text filter, so the export holds only the rows on view.
  EXPECT_EQ(bytes->find("男士T恤"), std::string::npos);

  // "重试失败商品" gives the run's failed data files, in row order.
  QStringList retried;
  QObject::connect(&tab, &HistoryTab::retryRequested, [&](const QStringList& lines) { retried = lines; });
  // Retry needs a selected run, so the test waits until the run combo box lists the one run.
  ASSERT_TRUE(test::WaitFor([&] { return tab.findChild<QComboBox*>(QStringLiteral("组合框_上传批次"))->count() == 1; }));
  tab.findChild<QPushButton*>(QStringLiteral("按钮_重试失败商品"))->click();
  // b.json is included even though the text filter hides it, so retry follows the run's failed
  // rows and not the filtered view.
  EXPECT_EQ(retried, (QStringList{QStringLiteral("/d/b.json"), QStringLiteral("/d/d.json")}));
}

// "店铺操作": the store actions' records with their own columns, exported
// with the same button.
TEST(HistoryTab, StoreActionsHaveAFilterOfTheirOwn) {
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  std::int64_t run = 0;
  auto history = FilledHistory(root, &run);
  // These store actions belong to the same store but are not part of the upload run.
  history->RecordStoreActions("默认店铺", {{.action = "下架", .goods_id = "9001", .title = "夏季连衣裙",
                                          .result_text = "处理完成", .state = RecordState::Succeeded},
                                         {.action = "删除", .goods_id = "9002", .title = "男士T恤",
                                          .result_text = "请先下架", .state = RecordState::Skipped}});
  history->Flush();
  HistoryTab tab(history);
  tab.resize(900, 600);
  tab.show();
  HistoryModel* model = tab.Model();
  // Under the default filter only the five upload rows show.
  ASSERT_TRUE(test::WaitFor([&] { return model->rowCount() == 5; }));
  tab.findChild<QComboBox*>(QStringLiteral("组合框_记录结果"))->setCurrentText(QStringLiteral("店铺操作"));
  ASSERT_TRUE(test::WaitFor([&] { return model->rowCount() == 2 && model->Record(0) != nullptr; }));
  QStringList headings;
  for (int c = 0; c < model->columnCount(); ++c) headings << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  // Store actions show seven columns, unlike the upload rows.
  EXPECT_EQ(headings, (QStringList{"时间", "店铺", "操作", "商品id", "标题", "结果", "状态"}));
  // Row 0 holds "删除", the second action recorded, so these rows come newest first.
  EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("删除"));
  EXPECT_EQ(model->index(0, 5).data().toString(), QStringLiteral("请先下架"));
  EXPECT_EQ(model->index(1, 3).data().toString(), QStringLiteral("9001"));

  const std::filesystem::path csv = root / "店铺操作.csv";
  tab.SetFileChooser([&](QWidget*) { return QString::fromStdString(csv.string()); });
  bool exported = false;
  QObject::connect(&tab, &HistoryTab::exported, [&](bool ok) { exported = ok; });
  tab.findChild<QPushButton*>(QStringLiteral("按钮_导出记录"))->click();
  ASSERT_TRUE(test::WaitFor([&] { return exported; }));
  const std::string bytes = platform::ReadWholeFile(csv).value_or("");
  // The header line is the column headings joined by commas and ended by CRLF.
  EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF时间,店铺,操作,商品id,标题,结果,状态\r\n")) << bytes;
  // The leading comma follows the time field, and the Succeeded state is written as "成功".
  EXPECT_NE(bytes.find(",默认店铺,下架,9001,夏季连衣裙,处理完成,成功\r\n"), std::string::npos);
  // Upload rows are left out of a store-action export.
  EXPECT_EQ(bytes.find("儿童玩具"), std::string::npos);
}

// Rows of two pages not yet read, asked for one right after the other (a view
// whose rows cross a page boundary): both pages are read, the second once the
// first is in, without the rows being asked for again.
TEST(HistoryModel, APageAskedForWhileAnotherLoadsIsReadNext) {
  QTemporaryDir dir;
  auto history = history::UploadHistory::Open(history::UploadHistory::PathIn(dir.path().toStdString()));
  // Two full pages plus 50 rows give three pages, with the last one partial.
  constexpr int kRows = HistoryModel::kPageSize * 2 + 50;
  std::string pending;
  for (int i = 1; i <= kRows; ++i) pending += "/d/" + std::to_string(i) + ".json\r\n";
  const std::int64_t run = history->BeginRun("默认店铺", pending);
  for (int row = 1; row <= kRows; ++row) {
    history->AddProduct(run, row, {.data_file = "/d/" + std::to_string(row) + ".json"});
    history->FinishProduct(run, row, {.state = RecordState::Succeeded, .result_text = "上传成功"});
  }
  history->Flush();

  HistoryModel model(history);
  int loaded = 0;
  QObject::connect(&model, &HistoryModel::pageLoaded, [&] { ++loaded; });
  model.SetFilter({});
  // All rows are counted before any of the later pages is read.
  ASSERT_TRUE(test::WaitFor([&] { return model.rowCount() == kRows; }));
  const int second_page_row = HistoryModel::kPageSize + 10;
  const int third_page_row = HistoryModel::kPageSize * 2 + 10;
  // A record whose page is not loaded reads as null and starts that page loading.
  EXPECT_EQ(model.Record(second_page_row), nullptr);  // its page starts loading
  EXPECT_EQ(model.Record(third_page_row), nullptr);   // asked for while the other loads
  // The third page's request was made while the second was in flight, and it is still read without
  // being asked for again.
  EXPECT_TRUE(test::WaitFor([&] { return loaded == 2; }));
  EXPECT_NE(model.Record(second_page_row), nullptr);
  EXPECT_NE(model.Record(third_page_row), nullptr);
}

}  // namespace
}  // namespace qorvalin::pinduoduo
