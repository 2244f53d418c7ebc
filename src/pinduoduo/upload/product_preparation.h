#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "history/upload_history.h"
#include "json/json_doc.h"
#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/listing_body.h"
#include "pinduoduo/upload/product_filter.h"

// One pending-list line on its way to its listing: the steps the upload run
// and the check before an upload share, so that the check says of every
// product exactly what the run will do with it. In the run's order: read the
// data file once, the title, the store's history, the filters, the listing.
namespace qorvalin::pinduoduo {

struct PreparedProduct {
  PendingLine pending;
  std::string problem;  // why the data file cannot be read; "" when it was read
  CollectedProduct product;
  std::string key;      // UploadKey; "" when the product has no item id
  json::JsonDoc doc;    // the product as read; its listing once built
};

// Reads the line's data file once, into the document the listing is built
// on, and what the filters read of it.
PreparedProduct ReadPendingProduct(std::string_view line, bool custom_titles);

// Why the product cannot go on at all: "数据文件无法读取: <why>" for a file
// that was not read, "商品获取错误或已下架" for a product without a title;
// "" when it can.
std::string UnreadableStatus(const PreparedProduct& prepared);

// What the store's history holds against sending a product now.
enum class Holding {
  None,
  AlreadyUploaded,  // "已上传过(日期)"
  AwaitingStore,    // "等待店铺核对上次提交的结果(...)": an earlier submission's outcome is unknown
};
struct HeldBack {
  Holding holding = Holding::None;
  std::string status;  // the row's text; "" for none
};
// From the product's standing in the history; `send_again` lets a product
// uploaded before through.
HeldBack HeldBackBy(const history::ProductStanding& standing, bool send_again, std::chrono::milliseconds grace);

// The gate before the listing, in the run's order: the ticked duplicate filter
// (the upload memory) decides first; otherwise the history (`held_back`, asked
// only then) may hold the product back; then the filters run. A product sent
// again passes the duplicate filter too.
struct ProductGate {
  HeldBack held;          // holding != None: skipped with held.status
  FilterVerdict verdict;  // otherwise the filters' verdict
};
ProductGate PassGate(const PreparedProduct& prepared, const ListingRules& rules, const FilterLists& lists,
                     const UploadMemory& memory, bool send_again, const std::function<HeldBack()>& held_back);

// Builds the listing on the product's document: the title of the pending line
// or of the filters, the rules, the pictures. What goes out of it: the title
// with the rules' prefix and suffix (before the marketplace's cut) and the
// sale price after the price rule.
SentFields BuildPreparedListing(PreparedProduct& prepared, const FilterVerdict& verdict, const ListingRules& rules);

// The title the listing starts from before the rules' prefix and suffix: the
// pending line's custom title, else what the filters leave of the product's.
std::string BaseTitle(const PreparedProduct& prepared, const FilterVerdict& verdict, const ListingRules& rules);

}  // namespace qorvalin::pinduoduo
