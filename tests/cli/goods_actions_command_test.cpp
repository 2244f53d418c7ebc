// `qorvalin goods --on-sale|--off-sale|--delete`: the store actions of the
// "商品管理" tab as a command, against the sandbox store.
#include "command_line_fixture.h"

#include <set>

#include "history/upload_history.h"
#include "platform/file_io.h"

namespace qorvalin {
namespace {

namespace fs = std::filesystem;
using cli_test::CommandLineTest;
using cli_test::Result;

// The default store: 501 and 502 on sale, 503 off sale.
void ThreeGoods() {
  // Actions change the sandbox store, so each case resets it and sets these goods again.
  testing::SetStoreGoods({{.id = 501, .name = "连衣裙", .on_sale = true},
                          {.id = 502, .name = "连衣裙 同款", .on_sale = true},
                          {.id = 503, .name = "旧款", .on_sale = false}});
}

// Store 3 gets a session cookie, and the case that uses it still expects the not-logged-in refusal
// with exit 2. Exit 0 means every goods item was done, 1 means some item failed or was
// unconfirmed, and 2 means the command was refused before any goods were touched.
TEST_F(CommandLineTest, GoodsActionsExitWithHowEveryGoodsItemWent) {
  WriteSession(3, "PASS_ID=expired-session");
  struct Case {
    const char* label;
    QStringList arguments;
    int exit_code;
    std::string says;       // a part of standard error
    std::size_t requests;   // off-sale and delete requests the sandbox received
  };
  // Off-sale for 501 and 502 sends one batched request. On-sale requests are not counted. Deleting
  // 501 and 503 sends one request but exits 1, because 501 is still on sale.
  const Case cases[] = {
      {"off sale", {"goods", "--off-sale", "--ids", "501, 502"}, 0, "一键下架结束: 处理完成 2 个", 1},
      {"on sale", {"goods", "--on-sale", "--ids", "503"}, 0, "一键上架结束: 处理完成 1 个", 0},
      {"delete: one still on sale", {"goods", "--delete", "--yes", "--ids", "501,503"}, 1, "商品 501: 请先下架", 1},
      {"no answer", {"goods", "--off-sale", "--ids", "502"}, 1, "商品 502: 结果未确认", 1},
      {"delete unconfirmed, no terminal", {"goods", "--delete", "--ids", "503"}, 2, "请加 --yes", 0},
      {"not an id", {"goods", "--off-sale", "--ids", "501,12a"}, 2, "不是商品id: 12a", 0},
      {"no goods named", {"goods", "--off-sale"}, 2, "需要 --ids 或 --from-csv 中的一个", 0},
      {"two actions", {"goods", "--off-sale", "--delete", "--ids", "501"}, 2, "只能选一个", 0},
      {"an action and a list", {"goods", "--off-sale", "--ids", "501", "--csv", "x.csv"}, 2, "--csv 不能和", 0},
      {"a file that is not there", {"goods", "--delete", "--yes", "--from-csv", Q(root_ / "none.csv")}, 2,
       "CSV 文件无法读取", 0},
      {"not logged in", {"goods", "--store", "三店", "--off-sale", "--ids", "501"}, 2, "店铺未登录或授权已失效", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::ResetPinduoduoStore();
    ThreeGoods();
    sandbox_->ClearLog();
    // This fault drops the connection before the batchOffSale answer, so the outcome is unknown
    // and the command exits 1.
    if (std::string_view(c.label) == "no answer")
      sandbox_->AddFault({.kind = testing::FaultKind::ResetBeforeAnswer, .path_pattern = ".*batchOffSale"});
    const Result r = Run(c.arguments);
    // Faults are cleared straight after the run so that they cannot reach the next case.
    sandbox_->ClearFaults();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    std::size_t requests = 0;
    for (const auto& request : sandbox_->Requests())
      requests += request.path.ends_with("batchOffSale") || request.path.ends_with("batchDelete");
    EXPECT_EQ(requests, c.requests);
    // The default store's cookie must never appear on standard error in any case.
    EXPECT_EQ(r.err.find(std::string(cli_test::kFirstCookie)), std::string::npos) << "a session was printed";
  }
  // What the delete left: 503 gone, 501 (on sale) kept.
  testing::ResetPinduoduoStore();
  ThreeGoods();
  // Deleting 501 and 503 removes only 503, leaving 501 and 502, with 501 listed first.
  ASSERT_EQ(Run({"goods", "--delete", "--yes", "--ids", "501,503"}).exit_code, 1);
  const auto left = testing::StoreGoodsNow();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, 501);
}

// The file `goods --csv` writes names the goods of an action; every goods
// item gets a JSON line and a record in the store's history.
TEST_F(CommandLineTest, TheGoodsCsvDrivesAnActionWithJsonLines) {
  ThreeGoods();
  const fs::path csv = root_ / "goods.csv";
  // `goods --csv` writes all three goods, 503 included, into the file.
  ASSERT_EQ(Run({"goods", "--csv", Q(csv)}).exit_code, 0);

  const Result off = Run({"goods", "--off-sale", "--from-csv", Q(csv), "--json"});
  EXPECT_EQ(off.exit_code, 0) << off.err;
  const auto lines = JsonLines(off.out);
  // One JSON line per goods item is expected, including 503, which was already off sale.
  ASSERT_EQ(lines.size(), 3u) << off.out;
  std::set<std::string> ids;
  for (const auto& line : lines) {
    ids.insert(line["id"].get<std::string>());
    EXPECT_EQ(line["action"], "off-sale");
    EXPECT_EQ(line["result"], "done");
    EXPECT_EQ(line["status"], "处理完成");
    EXPECT_FALSE(line["title"].get<std::string>().empty());
  }
  EXPECT_EQ(ids, (std::set<std::string>{"501", "502", "503"}));

  const Result removed = Run({"goods", "--delete", "--yes", "--from-csv", Q(csv), "--json"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  for (const auto& line : JsonLines(removed.out)) EXPECT_EQ(line["status"], "已删除");
  // With all three off sale, deleting them all succeeds and leaves the store empty.
  EXPECT_TRUE(testing::StoreGoodsNow().empty());

  const auto history = history::UploadHistory::Open(history::UploadHistory::PathIn(folders_.data_folder));
  const std::vector<history::UploadRecord> records = history->Page({.kind = history::RecordKind::StoreActions}, 0, 10);
  // Three off-sale and three delete records are expected. The newest come first, so the first
  // record is a delete and the last is an off-sale.
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0].action, "删除");
  EXPECT_EQ(records[5].action, "下架");
  for (const auto& r : records) EXPECT_EQ(r.state, history::RecordState::Succeeded) << r.goods_id;

  // A CSV without a goods id column is no list of goods.
  const fs::path other = root_ / "other.csv";
  // The CSV has CRLF line ends but no goods id column, so the action is refused with exit 2.
  ASSERT_TRUE(platform::WriteWholeFile(other, "标题,价格\r\n连衣裙,9.9\r\n"));
  const Result refused = Run({"goods", "--on-sale", "--from-csv", Q(other)});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("没有「商品id」列"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace qorvalin
