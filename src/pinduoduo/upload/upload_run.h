#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "history/upload_history.h"
#include "pinduoduo/upload/listing_rules.h"
#include "pinduoduo/upload/picture_cache.h"
#include "pinduoduo/upload/processing_settings.h"
#include "pinduoduo/upload/reconcile.h"

// The upload run: works through the pending list one product after another
// (read, filter, build the listing, submit it) on a thread of its own and
// reports every step to an observer. The window only shows what it reports.
namespace qorvalin::pinduoduo {

// Columns of the progress list, in their order on screen.
enum class ProgressColumn : int {
  Number = 0,    // "序号"
  Address = 1,   // "地址"
  Title = 2,     // "标题"
  Price = 3,     // "价格"
  Category = 4,  // "产品类目"
  Status = 5,    // "进度"
  Elapsed = 6,   // "耗时"
  Result = 7,    // "上传后地址"
};
inline constexpr int kProgressColumnCount = 8;

// Texts of the "进度" column written by the run itself.
inline constexpr std::string_view kStatusReading = "获取商品信息...";
inline constexpr std::string_view kStatusUnreadable = "商品获取错误或已下架";
inline constexpr std::string_view kStatusUploaded = "上传成功";
inline constexpr std::string_view kStatusAuthoriseFirst = "请先授权应用后,在进行上传";
inline constexpr std::string_view kStatusNotAuthorised = "未授权应用";
inline constexpr std::string_view kStatusExpired = "拼多多上传应用已到期,请购买后重新授权";
inline constexpr std::string_view kStatusUploadError = "上传错误";
inline constexpr std::string_view kStatusNoStore = "店铺未登录或授权已失效,请先在店铺登录页登录";
// A submission went out and no answer came back (reset, deadline): the
// product may or may not have been made; neither a success nor a failure, and
// never sent again by the run.
inline constexpr std::string_view kStatusUnconfirmed = "结果未确认";

// A data file that cannot be read: this prefix and why.
inline constexpr std::string_view kStatusUnreadableFile = "数据文件无法读取: ";
// A product the store's history records as uploaded: this prefix, the day, ")".
inline constexpr std::string_view kStatusAlreadyUploaded = "已上传过(";
// A product whose last submission has no known outcome yet: not sent until
// the store lookup decides; the text says when that will be.
inline constexpr std::string_view kStatusAwaitingStore = "等待店铺核对上次提交的结果";
// The run stopped because what keeps products from going out twice (the
// upload memory, the history) cannot be written.
inline constexpr std::string_view kHaltedSuffix = ",上传已停止(避免重复上传)";

// Texts of the countdown label.
inline constexpr std::string_view kCountdownIdle = "倒计时";
inline constexpr std::string_view kCountdownRunning = "任务倒计时";
inline constexpr std::string_view kCountdownStarting = "任务开始倒计时：";

// What the run reads of the window for every product: a snapshot the window
// thread keeps current, so a change during the run applies to the next product.
struct UploadSettings {
  ListingRules rules = {};
  int listing_state_index = 0;           // "组合框_大象商品上传位置": 0 出售中, 1 仓库中, -1 none
  bool scheduled = false;                // "选择框_上传定时任务"
  int hour = 0, minute = 0, second = 0;  // the three time combos (-1 = no selection = 0)
  double delay_seconds = 0;              // "编辑框大象发布_上传延迟" between products
  bool remove_uploaded = false;          // "选择框_上传列表中删除"
  int pictures_at_once = 4;              // pictures of a product in flight together (1..16)
  ProcessingSwitches processing = {};    // the three picture-processing check boxes
  bool operator==(const UploadSettings&) const = default;
};

// What the run does with a product the store's history records as uploaded.
enum class AlreadyUploaded {
  Skip,       // "已上传过(日期)", not sent
  SendAgain,  // sent as any other product
  Ask,        // UploadRunOptions::ask_send_again decides, once per run
};

// How a product left the run.
enum class ProductResult {
  Uploaded,    // "上传成功"
  Filtered,    // a filter skipped it
  Unreadable,  // "数据文件无法读取: ..." or "商品获取错误或已下架" (no title): failed
  Failed,      // the upload service refused it
  Unconfirmed, // "结果未确认": the submission went out and no answer came back
  Stopped,     // the run was stopped while the product was on its way
};

// A product's record when it leaves the run, whichever way it leaves.
struct ProductOutcome {
  int row = 0;
  std::string line;         // the pending-list line
  std::string title;        // as sent (as read from the data file until the listing is built)
  std::string price;        // the sale price as sent (as read until then)
  ProductResult result = ProductResult::Failed;
  std::string status;       // the last "进度" text of its row
  std::string goods_id;     // the store's id of an uploaded product
  std::string goods_address;  // its buyer page
  std::chrono::milliseconds elapsed{0};  // from its row's appearance to its end
};

// Receives the run's reports, on the run's thread. A window forwards each call
// to its own thread; rows are 1-based.
class UploadRunObserver {
 public:
  virtual ~UploadRunObserver() = default;
  virtual void ClearRows() = 0;
  // A new row with its number and pending-list line.
  virtual void AddRow(int row, std::string_view line) = 0;
  virtual void SetCell(int row, ProgressColumn column, std::string_view text) = 0;
  // The countdown label's text (scheduled start).
  virtual void SetCountdown(std::string_view text) = 0;
  // A product was reported "上传成功" (its pending-list line, as read). Called
  // only while the snapshot has `remove_uploaded` set, so a window may take the
  // line out of the pending list without asking again.
  virtual void Uploaded(std::string_view line) = 0;
  // A product has left the run: the one place that sees every product's
  // outcome, where the records of a run are written.
  virtual void ProductEnded(const ProductOutcome&) {}
  // Products of earlier runs whose outcome was unknown were looked up in the
  // store before this run began: `found` are in the store ("上传成功" now),
  // `offered` are not and may be sent again (their pending-list lines; a
  // continued run sends them itself), `undecided` could not be told yet.
  virtual void Reconciled(int /*found*/, const std::vector<std::string>& /*offered*/, int /*undecided*/) {}
  // The run stopped before its next product because the upload memory or the
  // history could not be written (a full disk): sending on could send a
  // product twice. Called at most once, before Finished().
  virtual void Halted(std::string_view /*reason*/) {}
  // The run has ended: list done, stopping answer, or stop. Called exactly once.
  virtual void Finished() = 0;
};

struct UploadRunOptions {
  std::string pending_text;                  // the pending list as the seller left it
  std::string store_cookie;                  // StoreCookie, read from the store-login browser
  std::function<UploadSettings()> settings;  // thread-safe snapshot, called per product
  UploadRunObserver* observer = nullptr;
  std::filesystem::path config_root = {};    // keyword lists
  std::filesystem::path data_folder = {};    // upload memory
  // The wall clock for the scheduled start (injected by tests).
  std::function<std::chrono::system_clock::time_point()> clock = {};
  // The run's waits (countdown ticks, the delay between products): true when the
  // whole time passed, false when a stop cut it short. Empty = PumpingWait.
  // Tests inject one that moves their clock instead of sleeping.
  std::function<bool(std::chrono::milliseconds, std::stop_token)> wait = {};
  std::stop_token stop = {};

  // The upload history: a run's records, written ahead of each submission.
  // Empty: no records (the run works as before).
  std::shared_ptr<history::UploadHistory> history = {};
  std::string store = {};  // the store the records carry
  // "继续上次上传": the run that did not end, taken up with its own pending
  // list (pending_text) and row numbers; only the rows in `rows` are sent,
  // after the run's unknown outcomes were looked up in the store. 0: a new run.
  std::int64_t continue_run = 0;
  std::vector<int> rows = {};
  // How long after a submission the store surely lists what it created (see
  // ReconcileUnknown); tests shorten it.
  std::chrono::milliseconds reconcile_grace = kListingGrace;
  // The seller's picture processing, prepared and checked before the run
  // starts (PrepareRunProcessing); none: pictures pass as they are.
  PictureProcessors processing = {};
  // Pictures the check before the upload downloaded: taken from here instead
  // of being downloaded again. Empty: none.
  std::shared_ptr<PictureCache> picture_cache = {};
  // Products the history records as uploaded to this store.
  AlreadyUploaded already_uploaded = AlreadyUploaded::Skip;
  // With AlreadyUploaded::Ask: called once on the run's thread, before any
  // countdown, with how many pending products were uploaded before; true
  // sends those again. May wait for the seller; returns early on a stop.
  std::function<bool(int count, std::stop_token stop)> ask_send_again = {};
};

// "已上传过(yyyy-MM-dd)" for an upload at that Unix millisecond (local day).
std::string AlreadyUploadedText(std::int64_t uploaded_ms);
// The waiting text for a submission made at that Unix millisecond: when the
// store lookup will decide it (local time).
std::string AwaitingStoreText(std::int64_t submitted_ms, std::chrono::milliseconds grace);
// The buyer page of the store's goods ("" for no id).
std::string GoodsAddress(std::string_view goods_id);

// The next start at the chosen time of day (local time): today when that time
// has not passed yet, else tomorrow. Hour, minute and second outside their
// ranges (-1 = no selection) count as the nearest valid value.
std::chrono::system_clock::time_point ScheduledStart(std::chrono::system_clock::time_point now, int hour,
                                                     int minute, int second);

// The countdown label while the run waits: "任务倒计时 HH:MM:SS", the remaining
// time rounded up to whole seconds.
std::string CountdownText(std::chrono::milliseconds remaining);

// The body of the run thread: every step in order until the list ends, an
// answer stops it or a stop is requested. Always ends with observer->Finished().
void UploadRun(const UploadRunOptions& options);

// The "进度" text for an upload service answer, and whether it stops the run.
struct AnswerVerdict {
  std::string status;
  bool stops = false;
};
AnswerVerdict InterpretAnswer(std::string_view answer);

// The goods id an upload service answer names ("goods_id" as a string or a
// number); "" when it names none.
std::string GoodsIdOf(std::string_view answer);

// "耗时": milliseconds / 1000 in "%.13g" form, followed by "秒".
std::string ElapsedText(std::chrono::milliseconds elapsed);

}  // namespace qorvalin::pinduoduo
