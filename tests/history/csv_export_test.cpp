/*
 * Checks the CSV export end to end. CsvField quotes a field only when it holds a comma, a quote,
 * CR or LF, and doubles the quotes inside. RecordsCsv and ExportCsv write a UTF-8 byte order mark,
 * a heading line and CRLF-ended rows. ExportCsv applies a RecordFilter over an UploadHistory, the
 * store-actions kind included. ParseCsv reads back what AppendCsvLine writes.
 */
#include "history/csv_export.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/file_io.h"

namespace qorvalin::history {
namespace {

TEST(CsvExportTest, FieldsAreQuotedOnlyWhereTheyMustBe) {
  struct Case {
    std::string text;
    std::string field;
  };
  // Empty text stays empty and leading or trailing spaces stay unquoted; a lone quote becomes four
  // quotes: opening, doubled, closing.
  const Case cases[] = {
      {"", ""},
      {"碎花连衣裙 女", "碎花连衣裙 女"},
      {"a,b", "\"a,b\""},
      {"15\" 屏幕", "\"15\"\" 屏幕\""},
      {"第一行\r\n第二行", "\"第一行\r\n第二行\""},
      {"只有换行\n", "\"只有换行\n\""},
      {"\"", "\"\"\"\""},
      {" 空格 ", " 空格 "},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

TEST(CsvExportTest, TheFileIsUtf8WithAByteOrderMarkAndCrLfLines) {
  const std::int64_t started = 1'740'830'400'000;
  // Times are formatted in the local zone, so the expected text is built with the same conversion
  // rather than written out.
  auto time = [](std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm:ss").toStdString();
  };
  UploadRecord done{.id = 1, .run_id = 7, .row = 1, .store = "店铺,一", .started_ms = started,
                    .ended_ms = started + 2500, .submitted_ms = {}, .data_file = "/d/a.json",
                    .source_address = "https://item/1?a=1&b=2", .title = "他说\"好\"", .price = "9.9",
                    .result_text = "上传成功", .goods_id = "900001", .goods_address = "https://m/g?id=900001",
                    .elapsed_ms = 2500, .state = RecordState::Succeeded};
  UploadRecord failed{.id = 2, .run_id = 7, .row = 2, .store = "店铺,一", .started_ms = started,
                      .ended_ms = {}, .submitted_ms = {}, .data_file = "/d/b.json$$新标题",
                      .source_address = "", .title = "两行\r\n标题", .price = "", .result_text = "类目不存在",
                      .goods_id = "", .goods_address = "", .elapsed_ms = {}, .state = RecordState::Failed};
  // Empty optional times and numbers become empty fields, 2500 ms of elapsed time is written as
  // 2.5 seconds, and the state column holds its text, not its number.
  const std::string expected =
      "\xEF\xBB\xBF"
      "开始时间,结束时间,店铺,运行编号,数据文件,来源地址,标题,价格,结果,状态,商品id,商品地址,耗时(秒)\r\n" +
      time(started) + "," + time(started + 2500) +
      ",\"店铺,一\",7,/d/a.json,https://item/1?a=1&b=2,\"他说\"\"好\"\"\",9.9,上传成功,成功,900001,"
      "https://m/g?id=900001,2.5\r\n" +
      time(started) + ",,\"店铺,一\",7,/d/b.json$$新标题,,\"两行\r\n标题\",,类目不存在,失败,,,\r\n";
  EXPECT_EQ(RecordsCsv({done, failed}), expected);

  // Exported from a history: the filtered records, newest first, as one file.
  QTemporaryDir dir;
  const std::filesystem::path db = std::filesystem::path(dir.path().toStdString()) / "上传记录.db";
  // The clock is pinned, so every record starts at started and its exported time is known in
  // advance.
  auto history = UploadHistory::Open(db, {.clock_ms = [&] { return started; }});
  const std::int64_t run = history->BeginRun("店铺", "");
  history->AddProduct(run, 1, {.data_file = "/d/a.json", .title = "甲,乙"});
  history->FinishProduct(run, 1, {.state = RecordState::Succeeded, .result_text = "上传成功"});
  history->AddProduct(run, 2, {.data_file = "/d/b.json", .title = "丙"});
  history->FinishProduct(run, 2, {.state = RecordState::Failed, .result_text = "上传错误"});
  history->Flush();
  const std::filesystem::path csv = std::filesystem::path(dir.path().toStdString()) / "导出.csv";
  // Only Failed records pass the filter, so the failed product's title is in the file and the
  // succeeded one's is not.
  ASSERT_TRUE(ExportCsv(*history, {.states = {RecordState::Failed}}, csv));
  const std::string bytes = platform::ReadWholeFile(csv).value_or("");
  EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF开始时间,"));
  EXPECT_NE(bytes.find(",丙,"), std::string::npos);
  EXPECT_EQ(bytes.find("甲"), std::string::npos);

  // The store actions go out through the same export, with their own headings.
  history->RecordStoreActions("店铺", {{.action = "删除", .goods_id = "9001", .title = "丁,戊",
                                       .result_text = "已删除", .state = RecordState::Succeeded}});
  history->Flush();
  // The store-actions kind has its own heading and columns; the comma in its title is quoted the
  // same way.
  ASSERT_TRUE(ExportCsv(*history, {.kind = RecordKind::StoreActions}, csv));
  EXPECT_EQ(platform::ReadWholeFile(csv).value_or(""),
            "\xEF\xBB\xBF时间,店铺,操作,商品id,标题,结果,状态\r\n" + time(started) +
                ",店铺,删除,9001,\"丁,戊\",已删除,成功\r\n");
}

// What the writer quotes the reader takes back, field for field.
TEST(CsvExportTest, AWrittenFileReadsBackFieldForField) {
  const std::vector<std::vector<std::string>> lines = {
      {"序号", "商品id", "标题"},
      {"1", "9001", "他说\"好\""},
      {"2", "", "两行\r\n标题,带逗号"},
      {"", "", ""},
  };
  // The parser must skip the byte order mark, and the all-empty line, written as two commas, must
  // come back as three empty fields.
  std::string text(kCsvByteOrderMark);
  for (const auto& line : lines) AppendCsvLine(text, std::vector<std::string_view>(line.begin(), line.end()));
  EXPECT_EQ(ParseCsv(text), lines);
  // LF line ends, a missing last line end and blank lines are read too.
  EXPECT_EQ(ParseCsv("a,b\n\n1,\"x\"\n2,y"),
            (std::vector<std::vector<std::string>>{{"a", "b"}, {"1", "x"}, {"2", "y"}}));
  // Empty input gives no lines at all.
  EXPECT_TRUE(ParseCsv("").empty());
}

}  // namespace
}  // namespace qorvalin::history
