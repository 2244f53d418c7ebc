#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qorvalin::history {
class UploadHistory;
}

// The store actions on ticked goods of the store list: on-sale ("一键上架"),
// off-sale ("一键下架") and delete ("一键删除"). One batch runner does all
// three: the goods ids go to the merchant back-office in batches, each batch
// with a fresh request token, and the answer is read per goods.
namespace qorvalin::pinduoduo {

enum class StoreAction { OnSale, OffSale, Delete };

// How a goods item came out of an action.
enum class ActionOutcome {
  Done,         // the back-office says it is done
  Failed,       // refused (with the reason), or the request failed before it went out
  Unconfirmed,  // sent, but the answer says nothing about it ("结果未确认")
  NotSent,      // not sent: no goods id, still on sale (delete), state unknown (delete)
};

// Texts of the "处理结果" column.
inline constexpr std::string_view kOnSaleDone = "处理完成";
inline constexpr std::string_view kDeleted = "已删除";
inline constexpr std::string_view kOnSaleFailed = "上架失败";
inline constexpr std::string_view kOffSaleFailed = "下架失败";
inline constexpr std::string_view kDeleteFailed = "删除失败";
inline constexpr std::string_view kUnconfirmed = "结果未确认";
inline constexpr std::string_view kNoGoodsId = "未找到商品id";
inline constexpr std::string_view kTakeOffSaleFirst = "请先下架";
inline constexpr std::string_view kSaleStateUnknown = "状态未知,未删除";
inline constexpr std::string_view kNoActionAddress = "未配置该操作的后台地址";

struct ActionTraits {
  std::string_view name;    // "上架", "下架", "删除": the history's action
  std::string_view done;    // the row text of a goods item done
  std::string_view failed;  // the row text of a refusal without a reason
  std::size_t batch_size;   // ids per request
  // The on-sale answer's form is known; the off-sale and delete addresses
  // are configuration, so their answers count only when they say
  // "success":true, and an answer that says nothing (or never comes after
  // the request went out) is "结果未确认", never done.
  bool needs_confirmation;
};
const ActionTraits& TraitsOf(StoreAction action);

// The back-office address of an action's batch request: on-sale's fixed
// path, or the off-sale or delete path of the endpoint table, on the
// merchant back-office host. "" when the table leaves the path empty.
std::string ActionAddress(StoreAction action);

// The goods id of a row: the "商品id" text when it is a number, otherwise the
// first "id=(\d+)" match in the address (letter case ignored, so "goods_id="
// matches too); "" when neither gives one. Only digits ever reach a body.
std::string GoodsIdOf(std::string_view id_column, std::string_view address_column);

// The request body of every action: {"goodsIds":[11,12],"crawlerInfo":"<token>"}.
std::string ActionBody(const std::vector<std::string>& ids, std::string_view token);

// What an answer means for the goods of its batch.
struct ActionVerdict {
  ActionOutcome outcome = ActionOutcome::Failed;
  std::string message;  // the row text: done text, the answer's reason, failed text or "结果未确认"
  // Goods a done answer still reports as not done ("result.fail_list":
  // goods id -> its "fail_reason", or the failed text when it gives none).
  std::map<std::string, std::string> failed = {};
  ActionOutcome OutcomeFor(const std::string& id) const;
  const std::string& ResultFor(const std::string& id) const;
};

// Reads an answer. A non-empty "error_msg"/"errorMsg" is a refusal with that
// reason; "success":false, another status or (for on-sale) an unreadable body
// is a refusal with the failed text. Done needs a 2xx JSON object that
// reports no error, and for off-sale and delete also "success":true; an
// answer that says neither is "结果未确认" for those two. `request_sent`
// tells a request that never left (failed) from one whose answer was lost
// on the way (off-sale and delete: "结果未确认"; on-sale: failed, as before).
ActionVerdict ReadActionAnswer(StoreAction action, int status, std::string_view body, bool request_sent = true);

// Sends one batch with a fresh token and reads the answer. `abandon` cuts
// the request off (the caller is going away); nothing else does.
ActionVerdict SendActionBatch(StoreAction action, std::string_view cookie, const std::vector<std::string>& ids,
                              std::stop_token abandon = {});

// A ticked row of the store list as the run sees it. `key` names the row for
// the reports (the list may change while the run goes on).
struct ActionRow {
  std::uint64_t key = 0;
  std::string id_column;
  std::string address_column;
  std::string title = {};                // for the history
  std::optional<bool> on_sale = {};      // known sale state (delete: on sale is not sent)
};

class StoreActionObserver {
 public:
  virtual ~StoreActionObserver() = default;
  // The "处理结果" text of rows (a batch, or rows not sent).
  virtual void SetResult(const std::vector<std::uint64_t>& keys, ActionOutcome outcome, std::string_view text) = 0;
  // The last row of a batch that was just answered, to bring into view.
  virtual void ShowRow(std::uint64_t key) = 0;
  // What the run is doing when it is not sending (looking up sale states).
  virtual void Progress(std::string_view) {}
  // The run has ended (every batch answered, or a stop). Called exactly once.
  virtual void Finished() = 0;
};

// How many goods came out how.
struct ActionTotals {
  int done = 0, failed = 0, unconfirmed = 0, not_sent = 0;
  bool stopped = false;
  int NotDone() const { return failed + unconfirmed + not_sent; }
};

// "一键下架结束: 处理完成 18 个, 失败 2 个" and the like; "已停止" first after a stop.
std::string SummaryText(StoreAction action, const ActionTotals& totals);

struct StoreActionOptions {
  StoreAction action = StoreAction::OnSale;
  std::string cookie = {};           // ManageCookie, read when the run starts
  std::vector<ActionRow> rows = {};  // the ticked rows, in list order
  StoreActionObserver* observer = nullptr;
  // Pause between two requests (batches, and pages of a sale-state lookup),
  // so the back-office is not asked too quickly.
  std::chrono::milliseconds batch_pause = std::chrono::seconds(3);
  // Ends the run before its next request; a batch under way keeps its answer.
  std::stop_token stop = {};
  // Cuts off even the request under way (the window is going away).
  std::stop_token abandon = {};
  // When given, every goods item's result is recorded there under `store`.
  std::shared_ptr<history::UploadHistory> history = {};
  std::string store = {};
};

// The body of an action's thread. Rows without a goods id are marked and not
// sent. Delete sends no goods known to be on sale ("请先下架"), and looks up
// the sale state of rows that have none (the store's on-sale list) before
// anything is sent; when that list cannot be read they are "状态未知,未删除".
// A failed batch fails its own rows only; the next batch goes.
ActionTotals StoreActionRun(const StoreActionOptions& options);

}  // namespace qorvalin::pinduoduo
