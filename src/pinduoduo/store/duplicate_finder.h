#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "pinduoduo/store/goods_query.h"

// The duplicate-goods finder: fetches the store's goods and keeps only those
// that have a twin, by equal titles or by main pictures that look alike. It
// only lists them; the seller decides what to do with them.
namespace qorvalin::pinduoduo {

// Two pictures whose difference hashes differ in at most this many of their
// 64 bits look alike (re-encoded or slightly scaled copies stay well below it).
inline constexpr int kAlikeDistance = 4;

// A main picture larger than this is not a product photo; its download is cut off.
inline constexpr std::size_t kMaxMainPictureBytes = 8 * 1024 * 1024;

// At most this many pictures are downloaded at the same time.
inline constexpr int kPictureDownloads = 4;

// The 64-bit difference hash of a picture: the picture reduced to 9 x 8 grey
// cells (JPEG decoded at 1/8 size by the decoder itself), one bit per pair of
// horizontal neighbours, set when the right cell is brighter. Nothing when the
// bytes are no picture or declare more than the picture pixel limit.
std::optional<std::uint64_t> DifferenceHash(std::string_view picture);

int HammingDistance(std::uint64_t a, std::uint64_t b);

// The body of a 2xx answer of at most max_bytes bytes; nothing for any other
// answer, a longer body (abandoned as soon as it passes the limit), a failed
// request or a stop. Only http and https addresses are fetched ("//host/..."
// is taken as https).
std::optional<std::string> FetchCapped(std::string_view address, std::size_t max_bytes, std::stop_token stop = {});

struct TwinRules {
  bool same_title = false;    // "标题相同": equal titles after trimming blanks
  bool same_picture = false;  // "主图相同": main pictures that look alike
};

// The groups of twins among the goods: each group lists indexes into `goods`
// in their order there, groups ordered by their first member. Either rule
// makes two goods twins, and a twin of a twin joins the same group. `hashes`
// holds one entry per goods item (nothing where no picture could be read) and
// is only read when same_picture is set. A stop ends the pairing at once
// (what it gives then is no result).
std::vector<std::vector<std::size_t>> FindTwinGroups(const std::vector<StoreGoods>& goods,
                                                      const std::vector<std::optional<std::uint64_t>>& hashes,
                                                      const TwinRules& rules, std::stop_token stop = {});

// A goods item of a twin group as the store list shows it.
struct TwinRow {
  int number = 0;  // 1, 2, ... over the whole result
  int group = 0;   // 1, 2, ...: "处理结果"
  StoreGoods goods;
};

// A row of the finder's result as the clean-up sees it.
struct TwinMember {
  int group = 0;  // 0: no twin (a row added to the list afterwards)
  std::optional<std::int64_t> created_seconds = {};
};

// The rows "勾选重复项" ticks: in every group each member but the one to keep,
// the earliest created (goods without a readable creation time count as the
// latest; on a tie the first listed keeps). Rows of group 0 are never ticked.
std::vector<bool> TwinExtras(const std::vector<TwinMember>& rows);

class DuplicateFinderObserver {
 public:
  virtual ~DuplicateFinderObserver() = default;
  // The text of the progress note ("获取进度. ...").
  virtual void Progress(std::string_view text) = 0;
  // The result: twins in adjacent rows (replaces the list; may be empty).
  virtual void ShowTwins(std::vector<TwinRow> rows) = 0;
  // The run has ended (result shown, or a stop). Called exactly once.
  virtual void Finished() = 0;
};

struct DuplicateFinderOptions {
  std::string cookie = {};   // ManageCookie, read when the run starts
  std::string keyword = {};  // title keyword; "" keeps every item
  int sale_state = 1;   // 1 出售中, 2 仓库中
  TwinRules rules = {};
  DuplicateFinderObserver* observer = nullptr;
  std::chrono::milliseconds page_pause = std::chrono::seconds(3);
  int max_pages = 500;  // 50000 goods: beyond any store the finder is meant for
  std::size_t max_picture_bytes = kMaxMainPictureBytes;
  std::stop_token stop = {};
};

// The body of the finder thread: pages until an empty one, then the picture
// hashes (when asked for), then the twin groups.
void DuplicateFinderRun(const DuplicateFinderOptions& options);

// The hashes of the goods' main pictures, downloaded kPictureDownloads at a
// time; an address shared by several goods is fetched once. `progress` (may be
// empty) is called on the calling thread with pictures done and total.
std::vector<std::optional<std::uint64_t>> HashMainPictures(
    const std::vector<StoreGoods>& goods, std::size_t max_picture_bytes, std::stop_token stop,
    const std::function<void(std::size_t done, std::size_t total)>& progress = {});

}  // namespace qorvalin::pinduoduo
