#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Putting ticked goods of the store list on sale, in batches of at most 20
// ids, each batch with a fresh request token.
namespace qorvalin::pinduoduo {

inline constexpr std::size_t kOnSaleBatchSize = 20;

// Texts of the "处理结果" column written by the on-sale run.
inline constexpr std::string_view kOnSaleDone = "处理完成";
inline constexpr std::string_view kOnSaleFailed = "上架失败";
inline constexpr std::string_view kOnSaleNoId = "未找到商品id";

// The goods id of a row: the "商品id" text when it is a number, otherwise the
// first "id=(\d+)" match in the address (letter case ignored, so "goods_id="
// matches too); "" when neither gives one. Only digits ever reach a body.
std::string OnSaleId(std::string_view id_column, std::string_view address_column);

// The request body: {"goodsIds":[11,12],"crawlerInfo":"<token>"}.
std::string OnSaleBody(const std::vector<std::string>& ids, std::string_view token);

// What an answer means for the rows of its batch: done, or the text to show.
struct OnSaleVerdict {
  bool done = false;
  std::string message;  // kOnSaleDone, the answer's error message, or kOnSaleFailed
  // Goods a done answer still reports as not put on sale ("result.fail_list":
  // goods id -> its "fail_reason", or "上架失败" when it gives none).
  std::map<std::string, std::string> failed = {};
  // The row text of one goods id of the batch.
  const std::string& ResultFor(const std::string& id) const;
};

// Done only for a JSON answer (status 2xx) that reports no error: no non-empty
// "error_msg"/"errorMsg" and no "success":false. A refusal shows its error
// message; no answer, another status or an unreadable body shows "上架失败".
// A done answer is read per goods: the goods its fail list names show their
// reason, the others "处理完成".
OnSaleVerdict ReadOnSaleAnswer(int status, std::string_view body);

// Sends one batch with a fresh token and reads the answer.
OnSaleVerdict SendOnSaleBatch(std::string_view cookie, const std::vector<std::string>& ids,
                              std::stop_token stop = {});

// A ticked row of the store list as the run sees it. `key` names the row for
// the reports (the list may change while the run goes on).
struct OnSaleRow {
  std::uint64_t key = 0;
  std::string id_column;
  std::string address_column;
};

class OnSaleObserver {
 public:
  virtual ~OnSaleObserver() = default;
  // The "处理结果" text of the rows (a batch, or a row without an id).
  virtual void SetResult(const std::vector<std::uint64_t>& keys, std::string_view text) = 0;
  // The last row of a batch that was just sent, to bring into view.
  virtual void ShowRow(std::uint64_t key) = 0;
  // The run has ended (every batch sent, or a stop). Called exactly once.
  virtual void Finished() = 0;
};

struct OnSaleOptions {
  std::string cookie = {};          // ManageCookie, read when the run starts
  std::vector<OnSaleRow> rows = {};  // the ticked rows, in list order
  OnSaleObserver* observer = nullptr;
  // Pause between two batches, so the back-office is not asked too quickly.
  std::chrono::milliseconds batch_pause = std::chrono::seconds(3);
  std::stop_token stop = {};
};

// The body of the on-sale thread.
void OnSaleRun(const OnSaleOptions& options);

}  // namespace qorvalin::pinduoduo
