#pragma once

#include <QImage>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "history/upload_history.h"
#include "json/json_doc.h"
#include "pinduoduo/upload/picture_upload.h"
#include "pinduoduo/upload/product_filter.h"
#include "pinduoduo/upload/reconcile.h"
#include "pinduoduo/upload/upload_run.h"

// The check of the pending list before an upload ("检查待上传商品", `qorvalin
// check`): for every line what the upload run will send and whether it will
// send it, worked out by the run's own steps (product_preparation.h) without
// asking the store anything.
namespace qorvalin::pinduoduo {

enum class CheckVerdict : int {
  Send = 0,             // will be sent
  Filtered = 1,         // a filter skips it (the reason names which)
  AlreadyUploaded = 2,  // the store's history records it as uploaded (with the day)
  AwaitingStore = 3,    // an earlier submission's outcome is not known yet
  CannotSend = 4,       // cannot be sent (the reason says why)
};
inline constexpr int kCheckVerdictCount = 5;

// "将上传", "过滤跳过", "已上传过", "等待店铺核对", "无法上传".
std::string_view VerdictText(CheckVerdict verdict);
// "send", "filtered", "already_uploaded", "awaiting_store", "cannot_send".
std::string_view VerdictName(CheckVerdict verdict);

// Why a product that passes every filter still cannot go out.
inline constexpr std::string_view kCheckEmptyTitle = "标题为空";
inline constexpr std::string_view kCheckNoMainPicture = "没有主图";
inline constexpr std::string_view kCheckNoSku = "没有规格(SKU)";
inline constexpr std::string_view kCheckBadPrice = "价格规则算出的价格不是正数: ";
inline constexpr std::string_view kCheckBadPicture = "主图无法获取或不是图片: ";
// A line naming the same product as an earlier one: the run sends it once.
inline constexpr std::string_view kCheckSameProduct = "与第 %1 行是同一商品,只上传一次";

// Lowest and highest of some prices, as their texts are sent.
struct PriceRange {
  std::string low, high;  // both "" when there is none
  // "59.90", "59.90~69.90", or "".
  std::string Text() const;
};

struct ProductCheck {
  int row = 0;       // 1-based, the pending list's line
  std::string line;  // as the pending list holds it ("path" or "path$$title")
  CheckVerdict verdict = CheckVerdict::CannotSend;
  std::string reason;      // the filter's or the history's text, or why it cannot be sent; "" when it is sent
  std::string title;       // as sent: after the rules, cut to what the marketplace takes
  std::string base_title;  // what the rules' prefix and suffix go around: the line's custom title or the product's
  PriceRange group_price;   // 拼团价: the SKUs' prices after the price rule
  PriceRange single_price;  // 单买价: the sale price after the price rule
  std::string stock;        // total stock after the stock rule
  int skus = 0;
  int main_pictures = 0, detail_pictures = 0, colour_pictures = 0;  // as the listing has them
  std::string main_picture;  // the first main picture's address, as it is fetched; "" when none
  // Every main picture of the listing (the item picture too), each once: what
  // the check fetches and the run then finds fetched.
  std::vector<std::string> picture_addresses;
  std::string key;          // the product's key (UploadKey); "" when unread
  bool listed = false;      // its listing was built: prices, stock and SKUs are the listing's
  bool settled = false;     // nothing more will change (its pictures were fetched, or it is not sent)
};

// What the check works with: the rules the run will use and the files it reads.
struct CheckSetup {
  UploadSettings settings;
  std::filesystem::path config_root;  // keyword lists
  std::filesystem::path data_folder;  // upload memory
  std::shared_ptr<history::UploadHistory> history = {};
  std::chrono::milliseconds reconcile_grace = kListingGrace;
};

// Checks lines one at a time, the keyword lists and the upload memory read once.
class ListingChecker {
 public:
  explicit ListingChecker(CheckSetup setup);
  // One line, its data file read once, its pictures not fetched (settled
  // unless it is to be sent and has pictures to fetch). Any thread.
  ProductCheck Check(int row, std::string_view line) const;
  const CheckSetup& setup() const { return setup_; }

 private:
  CheckSetup setup_;
  FilterLists lists_;
  UploadMemory memory_;
};

// The SKUs, their price range and the total stock of a built listing.
struct ListingFigures {
  int skus = 0;
  PriceRange prices;
  std::string stock;
  std::string bad_price;  // the first SKU price that is no positive number ("" when all are); "空" for none
  bool has_bad_price = false;
};
ListingFigures FiguresOfListing(const json::JsonDoc& listing);

// The check as CSV: UTF-8 with a byte-order mark, a heading line, one line per row.
std::string CheckCsv(const std::vector<ProductCheck>& rows);

// A main picture as the store will receive it (the seller's processing, the
// size rules), made small for a list: within side x side. `sent_width` and
// `sent_height` get the size the store receives; a null image when the
// picture cannot be decoded.
struct SentThumbnail {
  QImage image;
  int sent_width = 0, sent_height = 0;
};
SentThumbnail MainPictureThumbnail(std::string picture, const PictureProcessors& processing, int side);

}  // namespace qorvalin::pinduoduo
