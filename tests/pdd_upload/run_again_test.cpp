// A second run of the same list, after a stop, a kill or a full disk: what the
// store's history knows keeps every product from going out twice.

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>

#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "history/full_disk_vfs.h"
#include "history/upload_history.h"
#include "pdd_upload/product_fixtures.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/product_filter.h"
#include "pinduoduo/upload/upload_run.h"
#include "platform/file_io.h"
#include "support/sandbox.h"
#include "support/sandbox_pinduoduo_store.h"
#include "support/sandbox_pinduoduo_upload.h"

namespace qorvalin::pinduoduo {
namespace {

using history::RecordState;
namespace fs = std::filesystem;

// Every product's outcome and the run's halt, in order (the runs here go on
// the test's own thread).
class Outcomes final : public UploadRunObserver {
 public:
  void ClearRows() override {}
  void AddRow(int, std::string_view) override {}
  void SetCell(int, ProgressColumn column, std::string_view text) override {
    if (column == ProgressColumn::Status) last_status = text;
  }
  void SetCountdown(std::string_view) override {}
  void Uploaded(std::string_view) override {}
  void ProductEnded(const ProductOutcome& outcome) override {
    ended.push_back(outcome);
    if (stop_after_row == outcome.row) stop.request_stop();
  }
  void Halted(std::string_view reason) override { halted = reason; }
  void Finished() override {}

  std::string Status(int row) const {
    for (const ProductOutcome& o : ended)
      if (o.row == row) return o.status;
    return "<none>";
  }

  std::vector<ProductOutcome> ended;
  std::string halted;
  std::string last_status;
  int stop_after_row = 0;
  std::stop_source stop;
};

class RunAgainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::Sandbox::Shared().ClearLog();
    testing::ResetPinduoduoUpload();
    testing::ResetPinduoduoStore();
    history_ = history::UploadHistory::Open(folder_.path() / "上传记录.db");
  }

  std::string Product(const std::string& name, fixtures::Product p = {}) {
    p.main.clear();
    p.colours.clear();
    p.details.clear();
    p.id = std::to_string(8100 + counter_++);
    p.title = "再次上传测试商品" + p.id;
    const fs::path file = folder_.path() / (name + ".json");
    EXPECT_TRUE(WriteCollectedFile(file, fixtures::Json(p)));
    return file.string();
  }

  // One run of the lines; the rules as a new store has them (no duplicate filter
  // here: the history alone must keep products from going twice).
  Outcomes Run(const std::vector<std::string>& lines, UploadRunOptions options = {}) {
    Outcomes outcomes;
    Run(lines, outcomes, std::move(options));
    return outcomes;
  }
  void Run(const std::vector<std::string>& lines, Outcomes& outcomes, UploadRunOptions options = {}) {
    for (const std::string& line : lines) options.pending_text += line + "\r\n";
    options.store_cookie = "PASS_ID=sbx-run-again; api_uid=1";
    options.settings = [this] { return settings_; };
    options.observer = &outcomes;
    options.config_root = folder_.path() / "config";
    options.data_folder = folder_.path() / "data";
    if (!options.history) options.history = history_;
    options.store = "本店";
    options.stop = outcomes.stop.get_token();
    UploadRun(options);
    options.history->Flush();
  }

  // How often each product (by item id) reached the upload service.
  static std::map<std::string, int> Listed() {
    std::map<std::string, int> per_product;
    for (const std::string& listing : testing::SubmittedListings()) {
      // Parsed into a value of its own: a temporary would be gone before the loop.
      const nlohmann::json parsed = nlohmann::json::parse(listing);
      for (const auto& [id, item] : parsed["itemList"].items()) ++per_product[id];
    }
    return per_product;
  }

  std::vector<history::UploadRecord> Records() { return history_->Page({}, 0, 1000); }

  fixtures::TempFolder folder_;
  std::shared_ptr<history::UploadHistory> history_;
  UploadSettings settings_;
  int counter_ = 0;
};

// Stopped after its second product, then started again: the second run goes
// on with the third; each product is listed once, and what went live shows.
TEST_F(RunAgainTest, StopThenStartContinues) {
  const std::vector<std::string> lines = {Product("a"), Product("b"), Product("c")};
  settings_.rules.title_prefix = "新款";
  Outcomes first;
  first.stop_after_row = 2;
  Run(lines, first);
  ASSERT_EQ(first.ended.size(), 2u) << first.halted << first.last_status;
  // The title and goods as they went out.
  EXPECT_EQ(first.ended[0].title, "新款再次上传测试商品8100");
  EXPECT_FALSE(first.ended[0].goods_id.empty());
  EXPECT_EQ(first.ended[0].goods_address.find("https://"), 0u);
  EXPECT_NE(first.ended[0].goods_address.find(first.ended[0].goods_id), std::string::npos);

  const Outcomes second = Run(lines);
  ASSERT_EQ(second.ended.size(), 3u);
  const std::string today = AlreadyUploadedText(QDateTime::currentMSecsSinceEpoch());
  EXPECT_EQ(second.Status(1), today);
  EXPECT_EQ(second.Status(2), today);
  EXPECT_EQ(second.ended[0].result, ProductResult::Filtered);
  EXPECT_EQ(second.Status(3), "上传成功");
  for (const auto& [id, n] : Listed()) EXPECT_EQ(n, 1) << id;
  EXPECT_EQ(Listed().size(), 3u);

  // The history keeps the sent title and the goods address; no record is left open.
  for (const history::UploadRecord& r : Records()) {
    EXPECT_TRUE(history::IsFinal(r.state)) << r.row << " " << r.result_text;
    if (r.state == RecordState::Succeeded) {
      EXPECT_EQ(r.title.rfind("新款", 0), 0u) << r.title;
      EXPECT_FALSE(r.goods_address.empty());
    }
  }
  EXPECT_FALSE(history_->UnfinishedRun({}).has_value());
}

// The seller is asked once, with the count, and the answer holds for exactly
// those products; a product twice in one list goes once either way.
TEST_F(RunAgainTest, ProductsUploadedBeforeGoAgainOnlyWhenAsked) {
  const std::string a = Product("a"), b = Product("b");
  Run({a});
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again);
    testing::ResetPinduoduoUpload();
    std::vector<int> asked;
    UploadRunOptions options;
    options.already_uploaded = AlreadyUploaded::Ask;
    options.ask_send_again = [&](int count, std::stop_token) {
      asked.push_back(count);
      return again;
    };
    const Outcomes run = Run({a, b, b}, options);
    // a the first time; a and b (uploaded by the first pass) the second.
    EXPECT_EQ(asked, std::vector<int>{again ? 2 : 1});
    std::map<std::string, int> listed = Listed();
    EXPECT_EQ(listed["8100"], again ? 1 : 0);
    EXPECT_EQ(listed["8101"], 1);
    EXPECT_EQ(run.Status(3).rfind(std::string(kStatusAlreadyUploaded), 0), 0u) << run.Status(3);
  }
  // The command's --again needs no question.
  testing::ResetPinduoduoUpload();
  UploadRunOptions options;
  options.already_uploaded = AlreadyUploaded::SendAgain;
  Run({a, b}, options);
  EXPECT_EQ(Listed().size(), 2u);
}

// A submission whose outcome is unknown holds its product back until the
// store lookup decides: not sent, and the row says until when.
TEST_F(RunAgainTest, AnUndecidedSubmissionIsNotSentAgain) {
  const std::string line = Product("lost");
  // The answer to the first submission never comes.
  testing::Sandbox::Shared().AddFault(
      {.kind = testing::FaultKind::ResetBeforeAnswer, .path_pattern = "/upload/addGoodPddNew.php"});
  const Outcomes first = Run({line});
  testing::Sandbox::Shared().ClearFaults();
  ASSERT_EQ(first.ended.size(), 1u);
  ASSERT_EQ(first.ended[0].result, ProductResult::Unconfirmed);
  testing::ResetPinduoduoUpload();

  const Outcomes second = Run({line});
  ASSERT_EQ(second.ended.size(), 1u);
  EXPECT_EQ(second.ended[0].status.rfind(std::string(kStatusAwaitingStore), 0), 0u) << second.ended[0].status;
  EXPECT_TRUE(testing::SubmittedListings().empty());
}

// A run the program did not survive (no end, a product listed but never sent)
// is closed by the next run of the store: its product becomes 中断.
TEST_F(RunAgainTest, TheNextRunClosesWhatAKilledRunLeft) {
  const std::int64_t killed = history_->BeginRun("本店", "x.json\r\n");
  history_->AddProduct(killed, 1, {.data_file = "x.json", .title = "半路", .product_key = "taobao1"});
  history_->Flush();
  // What a killed program leaves: another handle on the file sees an open run.
  const auto reopened = history::UploadHistory::Open(folder_.path() / "上传记录.db");
  ASSERT_TRUE(reopened->UnfinishedRun({}).has_value());

  UploadRunOptions options;
  options.history = reopened;
  Outcomes next;
  Run({Product("next")}, next, options);
  EXPECT_FALSE(reopened->UnfinishedRun({}).has_value());
  const std::vector<history::UploadRecord> records = reopened->Page({.run_id = killed}, 0, 10);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].state, RecordState::Interrupted);
  EXPECT_EQ(reopened->Count({.states = {RecordState::Pending}}), 0);
  for (const history::RunSummary& run : reopened->Runs()) EXPECT_TRUE(run.ended_ms.has_value()) << run.id;
}

// Files that cannot be read say why, and fail (so "重试失败商品" reaches them);
// a data file with blanks between its tokens is read as any other.
TEST_F(RunAgainTest, UnreadableFilesSayWhyAndBlanksAreNoProblem) {
  const fs::path fifo = folder_.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = folder_.path() / "huge.json";
  { std::ofstream(huge).put('x'); }
  fs::resize_file(huge, (32u << 20) + 1);
  const fs::path plain = folder_.path() / "plain.json";
  ASSERT_TRUE(platform::WriteWholeFile(plain, fixtures::Json(fixtures::Product{})));
  fixtures::Product spaced;
  spaced.main.clear();
  spaced.colours.clear();
  spaced.details.clear();
  spaced.id = "8199";
  const fs::path blanks = folder_.path() / "blanks.json";
  ASSERT_TRUE(WriteCollectedFile(blanks, nlohmann::json::parse(fixtures::Json(spaced)).dump(2)));

  struct Case {
    std::string line;
    std::string status;
    ProductResult result;
  };
  const std::vector<Case> cases = {
      {(folder_.path() / "gone.json").string(), "数据文件无法读取: 文件不存在", ProductResult::Unreadable},
      {fifo.string(), "数据文件无法读取: 不是普通文件", ProductResult::Unreadable},
      {huge.string(), "数据文件无法读取: 文件超过 32 MB", ProductResult::Unreadable},
      {plain.string(), "数据文件无法读取: 不是采集工具生成的数据文件", ProductResult::Unreadable},
      {"relative/a.json", "数据文件无法读取: 不是完整路径", ProductResult::Unreadable},
      {blanks.string(), "上传成功", ProductResult::Uploaded},
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  const Outcomes run = Run(lines);
  ASSERT_EQ(run.ended.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(run.ended[i].status, cases[i].status) << cases[i].line;
    EXPECT_EQ(run.ended[i].result, cases[i].result) << cases[i].line;
  }
  EXPECT_EQ(run.ended.back().title, spaced.title);
  EXPECT_EQ(history_->Count({.states = {RecordState::Failed}}), 5);
}

// A full disk stops the run before its next product: the upload memory on a
// device that takes no byte, or a history that cannot commit.
TEST_F(RunAgainTest, AFullDiskStopsBeforeTheNextProduct) {
  const std::vector<std::string> lines = {Product("a"), Product("b")};
  {
    SCOPED_TRACE("upload memory");
    fs::create_directories(folder_.path() / "data");
    fs::create_symlink("/dev/full", folder_.path() / "data" / platform::ToPath(UploadMemory::kFileName));
    const Outcomes run = Run(lines);
    ASSERT_EQ(run.ended.size(), 1u);
    EXPECT_EQ(run.ended[0].result, ProductResult::Uploaded);
    EXPECT_EQ(run.halted, "磁盘空间已满,已上传商品记录无法写入" + std::string(kHaltedSuffix));
    EXPECT_EQ(Listed().size(), 1u);
    fs::remove(folder_.path() / "data" / platform::ToPath(UploadMemory::kFileName));
  }
  {
    SCOPED_TRACE("history");
    testing::ResetPinduoduoUpload();
    history::testing::RegisterFullDiskVfs();
    const auto full = history::UploadHistory::Open(folder_.path() / "full.db", {.vfs = history::testing::kFullDiskVfs});
    history::testing::DiskFull() = true;
    UploadRunOptions options;
    options.history = full;
    const Outcomes run = Run(lines, options);
    history::testing::DiskFull() = false;
    EXPECT_TRUE(run.ended.empty());
    EXPECT_NE(run.halted.find("磁盘空间已满"), std::string::npos) << run.halted;
    EXPECT_TRUE(testing::SubmittedListings().empty());
  }
}

// A key is in the upload memory whole or not at all: a write the file system
// cuts short (here a file-size limit) is taken back.
TEST(UploadMemoryWrite, ACutWriteLeavesNoPartOfAKey) {
  fixtures::TempFolder folder;
  UploadMemory memory = UploadMemory::Load(folder.path());
  ASSERT_TRUE(memory.Remember("taobao1"));
  const fs::path file = folder.path() / platform::ToPath(UploadMemory::kFileName);
  const auto before = platform::ReadWholeFile(file);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = old;
  tight.rlim_cur = fs::file_size(file) + 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  const bool written = memory.Remember("taobao-a-long-key");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_FALSE(memory.Problem().empty());
  EXPECT_EQ(platform::ReadWholeFile(file), before);
}

}  // namespace
}  // namespace qorvalin::pinduoduo
