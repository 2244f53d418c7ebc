// `qorvalin upload` and `qorvalin goods`: the built program started as a child
// process without any display, against the sandbox marketplace on loopback.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <filesystem>
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "history/upload_history.h"
#include "pinduoduo/upload/processing_settings.h"
#include "pinduoduo/upload/product_filter.h"
#include "pinduoduo/upload/rule_controls.h"
#include "pinduoduo/upload/upload_run.h"
#include "pinduoduo/upload/window_settings.h"
#include "platform/file_io.h"
#include "platform/text_codec.h"
#include "sessions/cookie_files.h"
#include "sessions/stores.h"
#include "support/sandbox.h"
#include "support/sandbox_demo_data.h"
#include "support/sandbox_pinduoduo_store.h"
#include "support/sandbox_pinduoduo_upload.h"
#include "support/sandbox_sessions.h"

#include "command_line_fixture.h"

namespace qorvalin {
namespace {

namespace fs = std::filesystem;
using cli_test::CommandLineTest;
using cli_test::kFirstCookie;
using cli_test::Result;
using testing::Sandbox;

TEST_F(CommandLineTest, ExitStatusSaysHowTheRunWent) {
  const fs::path three = Products("three", 3);
  const fs::path empty = root_ / "empty";
  fs::create_directories(empty);
  const fs::path not_gbk = root_ / "utf8.ini";
  ASSERT_TRUE(platform::WriteWholeFile(not_gbk, "[选择框]\r\n选择框_过滤本地重复商品=真\r\n"));  // UTF-8 bytes
  const fs::path filtering = root_ / "filter.ini";
  WriteRules(filtering, {{pinduoduo::ControlKind::Check, "选择框大象总店价格范围", "真"},
                         {pinduoduo::ControlKind::Edit, "编辑框大象总店最低价", "5000"}});
  WriteSession(3, "PASS_ID=expired-session");
  // A text watermark on the main pictures: drawn without a display.
  const fs::path watermark = root_ / "watermark.ini";
  WriteRules(watermark, {{pinduoduo::ControlKind::Check, "选择框_上传_主图处理", "真"}});
  platform::PictureProcessing text_mark;
  text_mark.watermark = true;
  text_mark.watermark_kind = platform::WatermarkKind::Text;
  text_mark.watermark_text = "店铺水印";
  ASSERT_TRUE(pinduoduo::WritePictureProcessing(watermark, pinduoduo::PictureKind::Main, text_mark));
  // A FIFO where a file belongs would never end its read: refused at once.
  const fs::path fifo = root_ / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path fifo_json = root_ / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo_json.c_str(), 0600), 0);
  // A name with a line break would split its pending-list line: left out, said, the rest goes up.
  const fs::path broken = Products("broken", 2);
  fs::rename(broken / "demo-02.json", broken / "line\nbreak.json");

  struct Case {
    const char* label;
    QStringList arguments;
    std::vector<std::string> answers;  // the upload service's answers in order
    int exit_code;
    std::string says;                  // a part of standard error
    int submissions;
  };
  const std::string ok(testing::kUploadSuccess);
  const Case cases[] = {
      {"all succeed", {"upload", Q(three)}, {}, 0, "完成: 成功 3, 跳过 0, 失败 0", 3},
      // The same products again: uploaded before, so they go only with --again.
      {"uploaded before", {"upload", Q(three)}, {}, 0, "跳过 3", 0},
      {"one fails", {"upload", "--again", Q(three)}, {ok, R"({"error_msg":"类目不存在"})", ok}, 1, "失败 1", 3},
      {"skipped by a filter", {"upload", "--settings", Q(filtering), Q(three)}, {}, 0, "跳过 3", 0},
      {"a text watermark", {"upload", "--again", "--settings", Q(watermark), Q(three)}, {}, 0, "完成: 成功 3", 3},
      {"a name with a line break", {"upload", "--again", Q(broken)}, {}, 1, (broken / "line\\nbreak.json").string() + ": 文件名含有换行符", 1},
      {"not logged in", {"upload", "--store", "三店", Q(three)}, {}, 2, "店铺未登录或授权已失效,请先在店铺登录页登录", 0},
      {"no session file", {"upload", "--store", "三店", Q(three)}, {}, 2, "店铺未登录或授权已失效", 0},
      {"unknown store", {"upload", "--store", "四店", Q(three)}, {}, 2, "没有名为「四店」的店铺", 0},
      {"nothing to upload", {"upload", Q(empty)}, {}, 2, "文件夹中没有数据文件", 0},
      {"path missing", {"upload", Q(root_ / "gone")}, {}, 2, "路径不存在", 0},
      {"settings missing", {"upload", "--settings", Q(root_ / "none.ini"), Q(three)}, {}, 2, "设置文件不存在", 0},
      {"settings not GBK", {"upload", "--settings", Q(not_gbk), Q(three)}, {}, 2, "不是 GBK 编码", 0},
      {"no path", {"upload"}, {}, 2, "缺少要上传的数据文件或文件夹", 0},
      {"unknown option", {"upload", "--fast", Q(three)}, {}, 2, "不认识的选项: --fast", 0},
      {"settings a FIFO", {"upload", "--settings", Q(fifo), Q(three)}, {}, 2,
       "设置文件无法读取: " + fifo.string() + " (不是普通文件)", 0},
      {"a data file that is a FIFO", {"upload", Q(fifo_json)}, {}, 2, fifo_json.string() + ": 不是普通文件", 0},
  };
  for (const Case& c : cases) {
    testing::ResetPinduoduoUpload();
    if (!c.answers.empty()) testing::ScriptUploadAnswers(c.answers);
    if (std::string_view(c.label) == "no session file")
      fs::remove(sessions::FilesOfStore(folders_, 3).cookie_file);
    const Result r = Run(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.label << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.label << "\n" << r.err;
    EXPECT_EQ(Submissions(), c.submissions) << c.label;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << c.label;
    EXPECT_EQ(r.err.find(std::string(kFirstCookie)), std::string::npos) << c.label << ": a session was printed";
  }
  // Not logged in: not a picture left for the marketplace.
  EXPECT_TRUE(testing::StoredPictures().empty());
}

TEST_F(CommandLineTest, JsonLinesInNaturalOrderUnderTheChosenStoresOwnSession) {
  const auto demo = testing::WriteDemoData(root_ / "demo", {.products = 3, .main_pictures = 1, .colour_pictures = 1,
                                                            .detail_pictures = 0});
  ASSERT_EQ(demo.size(), 3u);
  const fs::path folder = root_ / "natural";
  fs::create_directories(folder);
  const char* names[] = {"10.json", "2.json", "1.json"};
  for (std::size_t i = 0; i < 3; ++i) fs::rename(demo[i], folder / names[i]);
  const fs::path single = Products("single", 1) / "demo-01.json";
  testing::ScriptUploadAnswers({R"({"goods_id":"811","error_msg":""})", R"({"error_msg":"类目不存在"})"});

  const Result r = Run({"upload", "--store", "二店", "--json", Q(folder), Q(single)});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  const std::vector<std::string> files = {(folder / "1.json").string(), (folder / "2.json").string(),
                                          (folder / "10.json").string(), single.string()};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["row"], static_cast<int>(i) + 1);
    EXPECT_EQ(lines[i]["file"], files[i]) << "folders go in natural name order, then the next path";
    EXPECT_FALSE(lines[i]["title"].get<std::string>().empty());
    EXPECT_TRUE(lines[i]["elapsed"].is_number());
  }
  EXPECT_EQ(lines[0]["result"], "uploaded");
  EXPECT_EQ(lines[0]["status"], "上传成功");
  EXPECT_EQ(lines[0]["goods_id"], "811");
  EXPECT_EQ(lines[1]["result"], "failed");
  EXPECT_EQ(lines[1]["status"], "类目不存在");
  EXPECT_EQ(lines[1]["goods_id"], "");
  // The sandbox numbers the goods it creates itself from 900000001 on.
  EXPECT_EQ(lines[2]["goods_id"], "900000001");
  EXPECT_NE(lines[2]["goods_address"].get<std::string>().find("goods_id=900000001"), std::string::npos);
  // The last file is the same product as 10.json: one list sends it once
  // (the duplicate filter, ticked for a store whose window never saved it,
  // says so in its words).
  EXPECT_EQ(lines[3]["result"], "skipped");
  EXPECT_EQ(lines[3]["status"], "过滤重复上传商品");

  // The second store's session, and nothing of the first store's, went out.
  int with_session = 0;
  for (const auto& request : sandbox_->Requests()) {
    const std::string cookie = request.Header("Cookie");
    if (cookie.empty()) continue;
    EXPECT_EQ(cookie.find("sbx-cli-1"), std::string::npos) << request.path;
    EXPECT_EQ(cookie.find("api_uid=one"), std::string::npos) << request.path;
    if (cookie.find("PASS_ID=") == std::string::npos) continue;
    ++with_session;
    EXPECT_EQ(testing::SandboxMerchantOf(cookie), 2) << request.path;
  }
  EXPECT_GT(with_session, 4);
  for (const std::string& listing : testing::SubmittedListings())
    EXPECT_NE(listing.find("\"owner_id\":" + std::string(testing::kSecondMallId)), std::string::npos);
  // The second store's history holds the same records as the lines say.
  {
    const auto history =
        history::UploadHistory::Open(history::UploadHistory::PathIn(sessions::FilesOfStore(folders_, 2).data_folder));
    std::vector<history::UploadRecord> records = history->Page({}, 0, 10);
    ASSERT_EQ(records.size(), lines.size());
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(records[i].data_file, lines[i]["file"].get<std::string>());
      EXPECT_EQ(records[i].title, lines[i]["title"].get<std::string>());
      EXPECT_EQ(records[i].result_text, lines[i]["status"].get<std::string>());
      EXPECT_EQ(records[i].goods_id, lines[i]["goods_id"].get<std::string>());
      EXPECT_EQ(records[i].store, "二店");
    }
    EXPECT_EQ(records[0].state, history::RecordState::Succeeded);
    EXPECT_EQ(records[1].state, history::RecordState::Failed);
    const auto runs = history->Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].ended_ms.has_value());
  }
  // The upload memory is the second store's own.
  EXPECT_TRUE(fs::exists(sessions::FilesOfStore(folders_, 2).data_folder / platform::ToPath("已上传商品记录.txt")));
  EXPECT_FALSE(fs::exists(folders_.data_folder / platform::ToPath("已上传商品记录.txt")));
}

TEST_F(CommandLineTest, SigtermDuringAPictureUploadStopsLikeTheStopButton) {
  const fs::path two = Products("two", 2);
  sandbox_->AddFault({.kind = testing::FaultKind::Delay, .path_pattern = "/v3/store_image",
                      .delay = std::chrono::milliseconds(20000)});
  QProcess child;
  Start(child, {"upload", "--json", Q(two)});
  ASSERT_TRUE(WaitForRequest("/v3/store_image"));

  // A second upload of the same store meanwhile refuses at once.
  const Result second = Run({"upload", Q(two)});
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_NE(second.err.find("已有一个上传在运行"), std::string::npos) << second.err;

  const auto stopped_at = std::chrono::steady_clock::now();
  child.terminate();  // SIGTERM
  const Result r = Collect(child);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(10));
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_NE(r.err.find("已停止"), std::string::npos) << r.err;
  const auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["result"], "stopped");
  EXPECT_EQ(Submissions(), 0);
  sandbox_->ClearFaults();

  // The lock went with the program: the store can upload again.
  const Result again = Run({"upload", Q(two)});
  EXPECT_EQ(again.exit_code, 0) << again.err;
}

// kill -9 at several moments of a run against an upload service that takes
// 0.8 s to answer, then "继续上次上传" of the run the program did not finish:
// every product is listed exactly once and every record ends with its result.
TEST_F(CommandLineTest, AKilledRunContinuesWithEveryProductListedOnce) {
  sandbox_->AddFault({.kind = testing::FaultKind::Delay, .path_pattern = "/upload/addGoodPddNew.php",
                      .delay = std::chrono::milliseconds(800)});
  auto count = [this](std::string_view path) {
    int n = 0;
    for (const auto& r : sandbox_->Requests()) n += r.path == path;
    return n;
  };
  struct Moment {
    const char* label;
    std::string_view path;  // killed once the sandbox has seen this many requests to it
    int requests;
  };
  const Moment moments[] = {
      {"during the first product's pictures", "/galerie/business/get_signature", 1},
      {"while the first submission waits for its answer", "/upload/addGoodPddNew.php", 1},
      {"during the second product's pictures", "/v3/store_image", 4},
  };
  int moment_number = 0;
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.label);
    sandbox_->ClearLog();
    const std::size_t listed_before = testing::SubmittedListings().size();
    const fs::path folder = Products("killed-" + std::to_string(++moment_number), 3);

    QProcess child;
    // Each moment lists the demo products anew.
    Start(child, {"upload", "--again", Q(folder)});
    for (int i = 0; i < 3000 && count(m.path) < m.requests; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(count(m.path), m.requests) << child.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    // A submission on its way reaches the service after the program is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));

    const auto history = history::UploadHistory::Open(history::UploadHistory::PathIn(folders_.data_folder));
    const std::optional<history::ResumePoint> point = history->UnfinishedRun({});
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(point->lines.size(), 3u);
    pinduoduo::UploadSettings settings = pinduoduo::SettingsFrom({});
    settings.delay_seconds = 0;
    pinduoduo::UploadRunOptions options{.pending_text = point->pending_text,
                                        .store_cookie = std::string(kFirstCookie),
                                        .settings = [settings] { return settings; },
                                        .config_root = folders_.config_root,
                                        .data_folder = folders_.data_folder};
    options.history = history;
    options.continue_run = point->run_id;
    options.already_uploaded = pinduoduo::AlreadyUploaded::SendAgain;
    options.rows = point->todo;
    // The store had its time: what it does not list was never made.
    options.reconcile_grace = std::chrono::milliseconds(0);
    pinduoduo::UploadRun(options);
    history->Flush();

    // Each product went to the upload service exactly once over both runs.
    const std::vector<std::string> listed = testing::SubmittedListings();
    std::map<std::string, int> per_product;
    for (std::size_t i = listed_before; i < listed.size(); ++i) {
      const auto json = nlohmann::json::parse(listed[i]);
      for (const auto& [id, item] : json["itemList"].items()) ++per_product[id];
    }
    EXPECT_EQ(per_product.size(), 3u);
    for (const auto& [id, n] : per_product) EXPECT_EQ(n, 1) << id;

    for (const history::UploadRecord& r : history->Page({.run_id = point->run_id}, 0, 10)) {
      EXPECT_EQ(r.state, history::RecordState::Succeeded) << r.row << " " << r.result_text;
      EXPECT_FALSE(r.goods_id.empty()) << r.row;
    }
    EXPECT_EQ(history->Count({.run_id = point->run_id}), 3);
    EXPECT_FALSE(history->UnfinishedRun({}).has_value());
  }
}

// A scheduler starting the same command again after kill -9 and Ctrl+C at
// several moments, with the duplicate filter off: every product reaches the
// upload service exactly once, and the history keeps no open run and no
// 待上传 record. A product whose submission was on its way when the program
// died waits for the store lookup, which finds it in the store.
TEST_F(CommandLineTest, RestartedAfterKillsAndStopsEveryProductIsListedOnce) {
  WriteRules(sessions::FilesOfStore(folders_, sessions::kDefaultStoreId).settings_file,
             {{pinduoduo::ControlKind::Check, "选择框_过滤本地重复商品", "假"}});
  sandbox_->AddFault({.kind = testing::FaultKind::Delay, .path_pattern = "/upload/addGoodPddNew.php",
                      .delay = std::chrono::milliseconds(600)});
  const fs::path folder = Products("nightly", 4);
  auto count = [this](std::string_view path) {
    int n = 0;
    for (const auto& r : sandbox_->Requests()) n += r.path == path;
    return n;
  };
  struct Stop {
    const char* label;
    int submissions;  // requests to the upload service seen before the stop
    bool kill;        // kill -9, or SIGINT as Ctrl+C
  };
  const Stop stops[] = {{"kill during the first submission", 1, true},
                        {"Ctrl+C during the next one", 1, false},
                        {"kill during a later one", 1, true}};
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.label);
    sandbox_->ClearLog();
    QProcess child;
    Start(child, {"upload", Q(folder)});
    for (int i = 0; i < 5000 && count("/upload/addGoodPddNew.php") < stop.submissions; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (stop.kill) {
      ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
      ASSERT_TRUE(child.waitForFinished(10000));
    } else {
      ::kill(static_cast<pid_t>(child.processId()), SIGINT);
      EXPECT_EQ(Collect(child).exit_code, 130);
    }
    // A submission on its way reaches the service after the program is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
  }
  sandbox_->ClearFaults();
  const Result last = Run({"upload", "--json", Q(folder)});
  EXPECT_EQ(last.exit_code, 0) << last.err;

  std::map<std::string, int> per_product;
  for (const std::string& listing : testing::SubmittedListings()) {
    // Parsed into a value of its own: a temporary would be gone before the loop.
    const nlohmann::json parsed = nlohmann::json::parse(listing);
    for (const auto& [id, item] : parsed["itemList"].items()) ++per_product[id];
  }
  EXPECT_EQ(per_product.size(), 4u);
  for (const auto& [id, n] : per_product) EXPECT_EQ(n, 1) << id;

  const auto history = history::UploadHistory::Open(history::UploadHistory::PathIn(folders_.data_folder));
  EXPECT_FALSE(history->UnfinishedRun({}).has_value());
  for (const history::RunSummary& run : history->Runs()) EXPECT_TRUE(run.ended_ms.has_value()) << run.id;
  EXPECT_EQ(history->Count({.states = {history::RecordState::Pending, history::RecordState::Submitting}}), 0);
  EXPECT_EQ(history->Count({.states = {history::RecordState::Succeeded}}), 4);
}

// A file system that takes no more bytes for the upload memory (a file-size
// limit just above what it holds): the command stops before the next product,
// says why, fails, and leaves no part of a key in the file.
TEST_F(CommandLineTest, AFullDiskStopsTheCommandBeforeItDuplicates) {
  const fs::path two = Products("full", 2);
  const fs::path memory = folders_.data_folder / platform::ToPath(pinduoduo::UploadMemory::kFileName);
  fs::create_directories(memory.parent_path());
  constexpr std::size_t kLimit = 4u << 20;  // far above what the history files reach here
  std::string keys;
  while (keys.size() < kLimit - 8) keys += "taobao-earlier-product\r\n";
  keys.resize(kLimit - 8);
  keys += "x\r\n";
  ASSERT_TRUE(platform::WriteWholeFile(memory, keys));
  QProcess child;
  child.setChildProcessModifier([] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  Start(child, {"upload", "--json", Q(two)});
  const Result r = Collect(child);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("已上传商品记录无法写入"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("上传已停止(避免重复上传)"), std::string::npos) << r.err;
  EXPECT_EQ(JsonLines(r.out).size(), 1u);
  EXPECT_EQ(Submissions(), 1);
  EXPECT_EQ(platform::ReadWholeFile(memory), keys);
}

TEST_F(CommandLineTest, GoodsOfTheChosenStoreAsCsv) {
  testing::SetStoreGoods({{.id = 101, .name = "一店商品", .group_price = 1000}});
  testing::SetStoreGoods({{.id = 201, .name = "二店,新款 \"爆款\"", .group_price = 1290, .sold = 7},
                          {.id = 202, .name = "二店另一件", .group_price = 500}},
                         2);
  const fs::path csv = root_ / "goods.csv";
  const Result r = Run({"goods", "--store", "二店", "--csv", Q(csv)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string text = platform::ReadWholeFile(csv).value_or("");
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF序号,商品id,标题,价格,销量,创建时间,地址,主图地址\r\n", 0), 0u);
  EXPECT_NE(text.find("1,201,\"二店,新款 \"\"爆款\"\"\",12.9,7,"), std::string::npos) << text;
  EXPECT_NE(text.find("2,202,二店另一件,5,0,"), std::string::npos) << text;
  EXPECT_EQ(text.find("一店商品"), std::string::npos);

  // A store without a usable session: exit 2 and no file.
  const fs::path none = root_ / "none.csv";
  WriteSession(3, "PASS_ID=expired-session");
  const Result refused = Run({"goods", "--store", "三店", "--csv", Q(none)});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("店铺未登录或授权已失效"), std::string::npos);
  EXPECT_FALSE(fs::exists(none));
  EXPECT_EQ(Run({"goods", "--store", "二店"}).exit_code, 2);  // --csv is required

  // A list page the back-office refuses: the list is not complete, so no
  // file and exit 1, never an empty store written as if it were one.
  testing::SetGoodsListAnswer(R"({"success":false,"errorCode":54001,"errorMsg":"操作太频繁"})");
  const fs::path refused_list = root_ / "refused.csv";
  const Result cut = Run({"goods", "--store", "二店", "--csv", Q(refused_list)});
  testing::SetGoodsListAnswer("");
  EXPECT_EQ(cut.exit_code, 1) << cut.err;
  EXPECT_NE(cut.err.find("第 1 页没有得到回答"), std::string::npos) << cut.err;
  EXPECT_FALSE(fs::exists(refused_list));
}

// Two stores upload against the sandbox: each one's goods list holds only
// what its own session (and store id) sent.
TEST_F(CommandLineTest, TwoStoresUploadAndEachListsOnlyItsOwnGoods) {
  ASSERT_EQ(Run({"upload", Q(Products("first", 2))}).exit_code, 0);
  ASSERT_EQ(Run({"upload", "--store", "二店", Q(Products("second", 3))}).exit_code, 0);
  const std::map<std::string, std::set<std::string>> expected = {
      {"默认店铺", {"900000001", "900000002"}}, {"二店", {"900000003", "900000004", "900000005"}}};
  for (const auto& [store, ids] : expected) {
    const fs::path csv = root_ / (store + ".csv");
    const Result r = Run({"goods", "--store", QString::fromStdString(store), "--csv", Q(csv)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::set<std::string> listed;
    const std::string text = platform::ReadWholeFile(csv).value_or("");
    for (std::size_t at = text.find(",9000000"); at != std::string::npos; at = text.find(",9000000", at + 1))
      listed.insert(text.substr(at + 1, 9));
    EXPECT_EQ(listed, ids) << store << "\n" << text;
  }
}

// `status` asks every store's session with one light request and says, a line
// per store, which are logged in and what to do about the others.
TEST_F(CommandLineTest, StatusSaysWhichStoresAreLoggedIn) {
  const std::string logged_out =
      "三店: 未登录或已失效 - 请打开该店铺的拼多多窗口(qorvalin --pinduoduo --store 三店),在\"店铺登录\"页登录\n";
  const Result all = Run({"status"});
  EXPECT_EQ(all.exit_code, 2) << all.err;
  EXPECT_EQ(all.out, "默认店铺: 已登录 (账号 沙盒小店, 店铺id 700001)\n"
                     "二店: 已登录 (账号 沙盒二店, 店铺id 700002)\n" + logged_out);
  WriteSession(3, "PASS_ID=expired-session");
  struct Case {
    QStringList arguments;
    int exit_code;
    std::string out;
    std::string err;  // a part of standard error
  };
  const Case cases[] = {
      {{"status", "--store", "二店"}, 0, "二店: 已登录 (账号 沙盒二店, 店铺id 700002)\n", ""},
      {{"status", "--store", "三店"}, 2, logged_out, ""},  // expired
      {{"status", "--store", "四店"}, 2, "", "没有名为「四店」的店铺"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  int asked = 0;
  for (const auto& request : sandbox_->Requests()) asked += request.path == "/janus/api/userinfo";
  EXPECT_EQ(asked, 2 + 1 + 1);  // one light request per store asked that has a session
  EXPECT_EQ(all.out.find("sbx-cli-1"), std::string::npos);
}

// Unknown words end with the usage and 2; the window programs without a
// display say so in one line and end with 2 instead of aborting.
TEST_F(CommandLineTest, UnknownWordsAndMissingDisplayEndWith2) {
  struct Case {
    QString program;
    QStringList arguments;
    std::string says;
    bool usage;
  };
  const QString launcher = Q(program_), stores = QString::fromUtf8(QV_STORES_PROGRAM);
  const Case cases[] = {
      {launcher, {"stauts"}, "不认识的命令: stauts", true},
      {launcher, {"--bogus"}, "不认识的选项: --bogus", true},
      {launcher, {"--pinduoduo", "--store"}, "--store 后面缺少值", true},
      {launcher, {"status", "extra"}, "status 不接受路径参数: extra", true},
      {launcher, {}, "需要图形界面", false},
      {launcher, {"--pinduoduo", "--store", "二店"}, "需要图形界面", false},
      {stores, {"--pinduoduo"}, "需要图形界面", false},
  };
  for (const Case& c : cases) {
    QProcess child;
    child.setProcessEnvironment(Environment());
    child.start(c.program, c.arguments);
    const Result r = Collect(child);
    EXPECT_EQ(r.exit_code, 2) << c.says << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("用法: qorvalin") != std::string::npos, c.usage) << r.err;
    if (!c.usage) EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one line
  }
}

// A stop signal at any moment of a command, even before it has done anything,
// ends it as stopped (130), never with the default death (143). The signal is
// made pending before the program starts: it arrives at the first moment the
// program lets it in.
TEST_F(CommandLineTest, AStopSignalAtAnyMomentEndsWith130) {
  const fs::path three = Products("three", 3);
  const fs::path csv = root_ / "goods.csv";
  for (const QStringList& arguments : {QStringList{"upload", Q(three)}, QStringList{"status"},
                                       QStringList{"goods", "--csv", Q(csv)}}) {
    QProcess child;
    child.setProcessEnvironment(Environment());
    child.setChildProcessModifier([] {
      sigset_t term;
      sigemptyset(&term);
      sigaddset(&term, SIGTERM);
      sigprocmask(SIG_BLOCK, &term, nullptr);
      raise(SIGTERM);
    });
    child.start(Q(program_), arguments);
    const Result r = Collect(child);
    EXPECT_EQ(r.exit_code, 130) << arguments.join(' ').toStdString() << "\n" << r.err;
  }
  EXPECT_EQ(Submissions(), 0);
  EXPECT_FALSE(fs::exists(csv));

  // While a command waits for an answer: stopped, 130.
  sandbox_->AddFault({.kind = testing::FaultKind::Delay, .path_pattern = "/janus/api/userinfo",
                      .delay = std::chrono::milliseconds(20000)});
  QProcess waiting;
  Start(waiting, {"status"});
  ASSERT_TRUE(WaitForRequest("/janus/api/userinfo"));
  waiting.terminate();
  const Result r = Collect(waiting);
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// Started by a scheduler (standard error a log file, an environment of PATH
// and HOME only): every line starts with the local date and time, the run
// opens with its header, no Qt warning, and the JSON lines stay as they are.
TEST_F(CommandLineTest, LogLinesCarryTheTimeInACronEnvironment) {
  const fs::path three = Products("three", 3);
  const fs::path home = root_ / "home";
  fs::create_directories(home);
  QProcessEnvironment cron;
  for (const char* name : {"PATH", "QORVALIN_ENDPOINTS"}) cron.insert(name, qEnvironmentVariable(name));
  cron.insert("HOME", Q(home));
  const fs::path log = root_ / "upload.log";
  QProcess child;
  child.setProcessEnvironment(cron);
  child.setStandardErrorFile(Q(log), QIODevice::Append);
  child.start(Q(program_), {"upload", "--json", Q(three)});
  ASSERT_TRUE(child.waitForStarted(10000));
  const Result r = Collect(child);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(JsonLines(r.out).size(), 3u);
  const std::string text = platform::ReadWholeFile(log).value_or("");
  const std::regex stamped(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} .*)");
  std::vector<std::string> lines;
  for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  ASSERT_GE(lines.size(), 5u) << text;  // header, three products, summary
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
  EXPECT_TRUE(std::regex_match(lines.front(), std::regex(R"(.{20}开始上传: 店铺「默认店铺」, 3 个商品, 开始时间 \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
      << lines.front();
  EXPECT_NE(lines.back().find("完成: 成功 3"), std::string::npos) << lines.back();
  EXPECT_EQ(text.find("QStandardPaths"), std::string::npos) << text;
  EXPECT_EQ(text.find("XDG_RUNTIME_DIR"), std::string::npos) << text;
}

TEST_F(CommandLineTest, HelpAndVersionWithoutADisplay) {
  const Result help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("qorvalin upload [--store 店铺] [--settings 文件] [--json] [--again] 路径..."), std::string::npos);
  EXPECT_NE(help.out.find("qorvalin status [--store 店铺]"), std::string::npos);
  EXPECT_NE(help.out.find("130"), std::string::npos);
  const Result version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("qorvalin " + std::string(appfiles::BuildVersion) + " (", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("文件版本 "), std::string::npos);
  EXPECT_TRUE(version.err.empty()) << version.err;
}

// `qorvalin check`: a line per product in list order, the same as JSON, exit 0
// while nothing is refused, 1 when something cannot be sent, 2 for wrong
// arguments; the store is asked nothing and each main picture is fetched once.
TEST_F(CommandLineTest, CheckSaysWhatAnUploadWouldDoWithoutAskingTheStore) {
  const fs::path demo = root_ / "check";
  const auto files = testing::WriteDemoData(demo, {.products = 2, .main_pictures = 2, .colour_pictures = 1,
                                                   .detail_pictures = 1, .place_picture = testing::PlaceOnSandbox});
  ASSERT_EQ(files.size(), 2u);
  sandbox_->ClearLog();
  const Result good = Run({"check", Q(demo)});
  EXPECT_EQ(good.exit_code, 0) << good.err;
  EXPECT_EQ(good.out.rfind("1\t将上传\t2024夏季新款碎花连衣裙 女 法式收腰显瘦\t拼团价 59.90\t单买价 59.90\t库存 50\tSKU 1\t"
                           "主图 2 详情图 1 颜色图 1\t" + files[0].string() + "\n2\t将上传\t纯棉短袖T恤男",
                           0),
            0u)
      << good.out;
  EXPECT_NE(good.err.find("检查完成: 将上传 2, 过滤跳过 0, 已上传过 0, 等待店铺核对 0, 无法上传 0"), std::string::npos)
      << good.err;
  std::map<std::string, int> fetched;
  for (const testing::LoggedRequest& r : sandbox_->Requests()) {
    EXPECT_EQ(r.method + " " + r.path.substr(0, 10), "GET /pictures/") << r.path;
    ++fetched[r.path];
  }
  EXPECT_EQ(fetched.size(), 4u);
  for (const auto& [path, n] : fetched) EXPECT_EQ(n, 1) << path;

  // A file that is no data file: refused with the run's own reason, exit 1.
  ASSERT_TRUE(platform::WriteWholeFile(demo / "demo-03.json", "{}"));
  const Result refused = Run({"check", "--json", Q(demo)});
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  const std::vector<nlohmann::json> lines = JsonLines(refused.out);
  ASSERT_EQ(lines.size(), 3u) << refused.out;
  EXPECT_EQ(lines[0]["verdict"], "send");
  EXPECT_EQ(lines[0]["group_price"], nlohmann::json::array({"59.90", "59.90"}));
  EXPECT_EQ(lines[1]["title"], "纯棉短袖T恤男 宽松百搭圆领打底衫");
  EXPECT_EQ(lines[1]["main_pictures"], 2);
  EXPECT_EQ(lines[2]["row"], 3);
  EXPECT_EQ(lines[2]["verdict"], "cannot_send");
  EXPECT_EQ(lines[2]["reason"], "数据文件无法读取: 不是采集工具生成的数据文件");

  // The rules of a settings file: skipped by a filter is no refusal.
  const fs::path filtering = root_ / "filter.ini";
  WriteRules(filtering, {{pinduoduo::ControlKind::Check, "选择框大象总店价格范围", "真"},
                         {pinduoduo::ControlKind::Edit, "编辑框大象总店最低价", "5000"}});
  const Result filtered = Run({"check", "--settings", Q(filtering), Q(files[0])});
  EXPECT_EQ(filtered.exit_code, 0) << filtered.err;
  EXPECT_EQ(filtered.out.rfind("1\t过滤跳过: 过滤价格范围:59.90\t", 0), 0u) << filtered.out;

  for (const QStringList& wrong : {QStringList{"check"}, QStringList{"check", "--again", Q(demo)},
                                   QStringList{"check", "--store", "四店", Q(demo)},
                                   QStringList{"check", Q(root_ / "gone")}}) {
    const Result r = Run(wrong);
    EXPECT_EQ(r.exit_code, 2) << wrong.join(' ').toStdString() << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_EQ(Submissions(), 0);
  EXPECT_EQ(testing::SignatureRequests(), 0);
  EXPECT_TRUE(testing::StoredPictures().empty());
}

}  // namespace
}  // namespace qorvalin
