#include "pinduoduo/store/goods_list_utils.h"

#include "platform/file_io.h"
#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace qorvalin::pinduoduo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Addresses(int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back("https://m.example/goods.html?goods_id=" + std::to_string(i) + "&店=" + std::to_string(i));
  return out;
}

std::string Lines(const std::vector<std::string>& addresses, int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += addresses[static_cast<std::size_t>(i - 1)] + "\r\n";
  return text;
}

TEST(GoodsListUtilsTest, PasteSplitsAtLineEnds) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  // The list takes a paste line by line: LF alone or CR LF ends an address.
  const Case lines[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\n\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"a\r\r\nb\r", {"a\r", "b\r"}},  // only the CR of a line end goes
      {"\r\n\r\n", {"", ""}},
  };
  for (const Case& c : lines) {
    PastedLines reader(c.text);
    std::vector<std::string> pieces;
    while (!reader.AtEnd()) pieces.push_back(reader.Next());
    EXPECT_EQ(pieces, c.pieces) << c.text;
  }
  EXPECT_EQ(PartCountFromText("3"), 3);
  EXPECT_EQ(PartCountFromText("12份"), 12);
  EXPECT_EQ(PartCountFromText("abc"), 0);
}

TEST(GoodsListUtilsTest, ExportPartsNamesBytesAndLineEnds) {
  QTemporaryDir dir;
  const fs::path chosen = fs::path(dir.path().toStdString()) / "导出";
  struct Case {
    int rows;
    int parts;
    std::vector<std::pair<int, std::pair<int, int>>> files;  // number -> rows from..to
  };
  const Case cases[] = {
      {10, 3, {{1, {1, 3}}, {2, {4, 6}}, {3, {7, 10}}}},
      {2, 5, {{5, {1, 2}}}},
      {10, 1, {{1, {1, 10}}}},
      {3, 0, {{0, {1, 3}}}},  // a cancelled input box
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.parts) + " parts");
    fs::remove_all(dir.path().toStdString());
    fs::create_directories(dir.path().toStdString());
    const auto addresses = Addresses(c.rows);
    const auto parts = SplitExport(addresses, c.parts, addresses.size());
    ExportResult result = WriteExport(chosen, parts);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "商品地址导出成功!");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path().toStdString())) ++files;
    EXPECT_EQ(files, c.files.size());
    for (const auto& [number, range] : c.files) {
      const fs::path file = chosen.string() + std::to_string(number) + ".txt";
      auto bytes = platform::ReadWholeFile(file);
      ASSERT_TRUE(bytes) << file;
      EXPECT_EQ(*bytes, platform::Utf8ToGbk(Lines(addresses, range.first, range.second)));
    }
  }
}

TEST(GoodsListUtilsTest, AnUnwritableFolderIsNamedInsteadOfSuccess) {
  // A folder without write permission does not stop root, who runs these
  // tests; a folder path that runs through a regular file stops everyone.
  QTemporaryDir dir;
  const fs::path blocker = fs::path(dir.path().toStdString()) / "not-a-folder";
  ASSERT_TRUE(platform::WriteWholeFile(blocker, "x"));
  const fs::path chosen = blocker / "a";
  ExportResult result = WriteExport(chosen, SplitExport(Addresses(4), 2, 4));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failed_file, blocker / "a1.txt");
  EXPECT_NE(result.message.find((blocker / "a1.txt").string()), std::string::npos);
  EXPECT_EQ(result.message.find("成功"), std::string::npos);
}

TEST(GoodsCsv, ByteOrderMarkHeadingAndOneQuotedLinePerGoodsItem) {
  std::vector<GoodsRow> rows(2);
  rows[0] = {1, {.id = "101", .address = "https://m/goods.html?goods_id=101", .title = "夏季,新款 \"爆款\"",
                 .price = "12.9", .sold_quantity = "3", .created_at = "2021-01-01 08:00:00",
                 .picture_address = "https://p/1.jpg", .created_seconds = {}}};
  rows[1] = {2, {.id = "102", .address = "a", .title = "两\n行", .price = "0", .sold_quantity = "0",
                 .created_at = "", .picture_address = "", .created_seconds = {}}};
  EXPECT_EQ(GoodsCsv(rows),
            "\xEF\xBB\xBF序号,商品id,标题,价格,销量,创建时间,地址,主图地址\r\n"
            "1,101,\"夏季,新款 \"\"爆款\"\"\",12.9,3,2021-01-01 08:00:00,https://m/goods.html?goods_id=101,"
            "https://p/1.jpg\r\n"
            "2,102,\"两\n行\",0,0,,a,\r\n");
}

}  // namespace
}  // namespace qorvalin::pinduoduo
