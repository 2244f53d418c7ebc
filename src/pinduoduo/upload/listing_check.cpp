/*
 * Works out, for each pending line, what the upload run would send and whether it would send it,
 * then renders the results as verdict texts, price ranges and CSV. ListingChecker::Check reads the
 * line into a prepared product and answers early when the product is unreadable, held back by the
 * gate or filtered. Otherwise it builds the listing on the product's own document and reads the
 * title, prices, stock, SKUs and pictures back from that document, so these reads must come after
 * the build. Fetching pictures is left to the caller, which receives the main addresses and a row
 * that is not yet settled.
 */
#include "pinduoduo/upload/listing_check.h"

#include <Qt>

#include <algorithm>
#include <utility>

#include "history/csv_export.h"
#include "pinduoduo/upload/listing_body.h"
#include "pinduoduo/upload/listing_document.h"
#include "pinduoduo/upload/listing_pictures.h"
#include "pinduoduo/upload/picture_transfers.h"
#include "pinduoduo/upload/product_preparation.h"
#include "pinduoduo/upload/submit_listing.h"
#include "platform/picture.h"

namespace qorvalin::pinduoduo {
namespace {

// A price the listing may carry: a positive number.
bool PositivePrice(std::string_view text) { return !text.empty() && ReadNumber(text) > 0; }

// Compares numeric values, not texts, so "9.9" counts as lower than "10". The first price seen
// sets both ends, and the texts are stored exactly as they came.
void Widen(PriceRange& range, const std::string& price) {
  if (range.low.empty() || ReadNumber(price) < ReadNumber(range.low)) range.low = price;
  if (range.high.empty() || ReadNumber(price) > ReadNumber(range.high)) range.high = price;
}

// The main pictures the listing sends, each once, in the order they go.
std::vector<std::string> MainAddresses(const ListingPictures& pictures) {
  // A linear search keeps first-seen order; a duplicate address keeps only its first position.
  std::vector<std::string> addresses;
  for (const PictureJob& job : pictures.jobs) {
    if (job.kind != PictureKind::Main) continue;
    if (std::find(addresses.begin(), addresses.end(), job.address) == addresses.end()) addresses.push_back(job.address);
  }
  return addresses;
}

}  // namespace

// CannotSend falls through to the text after the switch, and so does any value outside the enum.
std::string_view VerdictText(CheckVerdict verdict) {
  switch (verdict) {
    case CheckVerdict::Send: return "将上传";
    case CheckVerdict::Filtered: return "过滤跳过";
    case CheckVerdict::AlreadyUploaded: return "已上传过";
    case CheckVerdict::AwaitingStore: return "等待店铺核对";
    case CheckVerdict::CannotSend: break;
  }
  return "无法上传";
}

std::string_view VerdictName(CheckVerdict verdict) {
  switch (verdict) {
    case CheckVerdict::Send: return "send";
    case CheckVerdict::Filtered: return "filtered";
    case CheckVerdict::AlreadyUploaded: return "already_uploaded";
    case CheckVerdict::AwaitingStore: return "awaiting_store";
    case CheckVerdict::CannotSend: break;
  }
  return "cannot_send";
}

// {"59.90","59.90"} gives "59.90" and {"59.90","69.90"} gives "59.90~69.90"; an empty low gives ""
// whatever high holds.
std::string PriceRange::Text() const {
  if (low.empty() || low == high) return low;
  return low + "~" + high;
}

// setup_ is declared before lists_ and memory_, so both read the moved-in setup_ rather than the
// moved-from argument.
ListingChecker::ListingChecker(CheckSetup setup)
    : setup_(std::move(setup)),
      lists_(LoadFilterLists(setup_.config_root)),
      memory_(UploadMemory::Load(setup_.data_folder)) {}

// Every early return leaves settled true, so the caller fetches nothing for that row. The fields
// filled before the gate show the product as its file has it.
ProductCheck ListingChecker::Check(int row, std::string_view line) const {
  const ListingRules& rules = setup_.settings.rules;
  ProductCheck check;
  check.row = row;
  check.line = std::string(line);
  check.settled = true;
  PreparedProduct prepared = ReadPendingProduct(line, rules.custom_titles);
  const CollectedProduct& product = prepared.product;
  check.key = prepared.key;
  // Until the listing is built: the product as its file has it.
  check.title = product.title;
  check.base_title = prepared.pending.custom_title.empty() ? product.title : prepared.pending.custom_title;
  check.single_price = {product.sale_price, product.sale_price};
  check.main_pictures = static_cast<int>(product.main_pictures);
  check.detail_pictures = static_cast<int>(product.detail_pictures);
  check.colour_pictures = static_cast<int>(product.colour_pictures);

  // When no problem is recorded, the unreadable status goes in brackets after the empty-title
  // reason; otherwise the status stands alone.
  if (std::string unreadable = UnreadableStatus(prepared); !unreadable.empty()) {
    check.reason = prepared.problem.empty() ? std::string(kCheckEmptyTitle) + "(" + unreadable + ")" : unreadable;
    return check;
  }
  // The history lookup is a callback, so it runs only if the gate calls it. With no key or no
  // history it holds nothing back.
  const ProductGate gate = PassGate(prepared, rules, lists_, memory_, false, [&]() -> HeldBack {
    if (prepared.key.empty() || !setup_.history) return {};
    return HeldBackBy(setup_.history->StandingOf(prepared.key), false, setup_.reconcile_grace);
  });
  // A hold by the gate is reported before any filter skip, so a product that is both held and
  // filtered shows the hold.
  if (gate.held.holding != Holding::None) {
    check.verdict =
        gate.held.holding == Holding::AlreadyUploaded ? CheckVerdict::AlreadyUploaded : CheckVerdict::AwaitingStore;
    check.reason = gate.held.status;
    return check;
  }
  if (gate.verdict.skip) {
    check.verdict = CheckVerdict::Filtered;
    check.reason = gate.verdict.status;
    return check;
  }

  // BuildPreparedListing changes prepared.doc into the listing; FiguresOfListing and
  // PicturesOfListing read that changed document, so they must follow it.
  check.base_title = BaseTitle(prepared, gate.verdict, rules);
  const SentFields sent = BuildPreparedListing(prepared, gate.verdict, rules);
  check.listed = true;
  check.title = TruncateToBytes(sent.title, kTitleByteLimit);
  check.single_price = {sent.sale_price, sent.sale_price};
  const ListingFigures figures = FiguresOfListing(prepared.doc);
  check.skus = figures.skus;
  check.group_price = figures.prices;
  check.stock = figures.stock;
  std::string text;
  const ListingPictures pictures = PicturesOfListing(prepared.doc, text);
  check.main_pictures = static_cast<int>(pictures.mains);
  check.detail_pictures = static_cast<int>(pictures.details);
  check.colour_pictures = static_cast<int>(pictures.colours.size());
  // The jobs go colour pictures first, then the main pictures.
  if (pictures.mains > 0) check.main_picture = pictures.jobs[pictures.colours.size()].address;

  // Only the first failing condition, in this order, becomes the reason.
  if (check.title.empty()) {
    check.reason = kCheckEmptyTitle;
  } else if (pictures.mains == 0) {
    check.reason = kCheckNoMainPicture;
  } else if (figures.skus == 0) {
    check.reason = kCheckNoSku;
  } else if (figures.has_bad_price || !PositivePrice(sent.sale_price)) {
    const std::string& bad = figures.has_bad_price ? figures.bad_price : sent.sale_price;
    // An empty price shows as "空" after the bad-price text.
    check.reason = std::string(kCheckBadPrice) + (bad.empty() ? "空" : bad);
  } else {
    check.verdict = CheckVerdict::Send;
    check.picture_addresses = MainAddresses(pictures);
    // A sendable row stays unsettled while it has main pictures still to fetch.
    check.settled = check.picture_addresses.empty();
  }
  return check;
}

// Reads itemList[item id].skuMap. Each object entry is one SKU, and its price may be a string or a
// number. Non-object entries are not counted. Only the first non-positive price is kept, and empty
// prices are left out of the range. Example: prices "12.5" and "0" give skus 2, bad_price "0" and
// the range "0~12.5".
ListingFigures FiguresOfListing(const json::JsonDoc& listing) {
  ListingFigures figures;
  const json::JsonValue& root = listing.get_engine();
  if (root.is_null()) return figures;
  const std::string in_list = "['itemList']['" + ItemIdOf(root) + "']";
  figures.stock = listing.get_text(in_list + ".stockNum");
  const json::JsonValue* skus = listing.find_value(in_list + "['skuMap']");
  if (skus == nullptr || !skus->is_object()) return figures;
  for (const auto& [key, sku] : skus->get_ref<const json::JsonValue::object_t&>()) {
    if (!sku.is_object()) continue;
    ++figures.skus;
    const auto price = sku.find("price");
    std::string text;
    if (price != sku.end() && price->is_string()) text = price->get<std::string>();
    else if (price != sku.end() && price->is_number()) text = FormatNumber(price->get<double>());
    if (!PositivePrice(text) && !figures.has_bad_price) {
      figures.has_bad_price = true;
      figures.bad_price = text;
    }
    if (!text.empty()) Widen(figures.prices, text);
  }
  return figures;
}

// The byte-order mark comes first, then the heading, then one line per row in the given order,
// with columns in the heading's order.
std::string CheckCsv(const std::vector<ProductCheck>& rows) {
  std::string csv(history::kCsvByteOrderMark);
  history::AppendCsvLine(csv, {"序号", "检查结果", "原因", "标题", "拼团价", "单买价", "总库存", "SKU数", "主图数",
                               "详情图数", "颜色图数", "主图", "数据文件"});
  for (const ProductCheck& r : rows) {
    const std::string row = std::to_string(r.row), skus = std::to_string(r.skus);
    const std::string mains = std::to_string(r.main_pictures), details = std::to_string(r.detail_pictures);
    const std::string colours = std::to_string(r.colour_pictures);
    const std::string group = r.group_price.Text(), single = r.single_price.Text();
    history::AppendCsvLine(csv, {row, VerdictText(r.verdict), r.reason, r.title, group, single, r.stock, skus, mains,
                                 details, colours, r.main_picture, r.line});
  }
  return csv;
}

// The picture is taken by value because PrepareForStore rewrites it. The sent size is measured
// after that processing and before any scaling. An empty picture or side <= 0 returns zero sizes
// and a null image.
SentThumbnail MainPictureThumbnail(std::string picture, const PictureProcessors& processing, int side) {
  SentThumbnail thumbnail;
  if (picture.empty() || side <= 0) return thumbnail;
  PrepareForStore(picture, PictureKind::Main, &processing);
  const platform::PictureSize sent = platform::MeasurePicture(picture);
  thumbnail.sent_width = sent.width;
  thumbnail.sent_height = sent.height;
  const std::optional<QImage> decoded = platform::DecodePicture(picture, {.width = side, .height = side});
  if (!decoded || decoded->isNull()) return thumbnail;
  thumbnail.image = decoded->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return thumbnail;
}

}  // namespace qorvalin::pinduoduo
