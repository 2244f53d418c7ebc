#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pinduoduo/upload/listing_rules.h"

// The filters that skip a collected product before its listing is built, and the
// title the listing gets.
namespace qorvalin::pinduoduo {

// Names of the keyword list files in the configuration folder (name + ".txt", GBK).
inline constexpr std::string_view kCleanWordList = "拼多多上传标题清除词";
inline constexpr std::string_view kBrandList = "拼多多上传过滤品牌词";
inline constexpr std::string_view kSellerList = "拼多多上传过滤卖家名字";
inline constexpr std::string_view kTitleKeywordList = "拼多多上传过滤标题关键词";

// Status texts of the progress list.
inline constexpr std::string_view kFilteringStatus = "过滤过滤排查...";
inline constexpr std::string_view kBrandHitPrefix = "过滤品牌:";
inline constexpr std::string_view kSellerHitPrefix = "过滤卖家名字:";
inline constexpr std::string_view kTitleKeywordHitPrefix = "标题过滤词:";
inline constexpr std::string_view kDuplicateStatus = "过滤重复上传商品";
inline constexpr std::string_view kPriceRangeHitPrefix = "过滤价格范围:";
inline constexpr std::string_view kTitleLengthHitPrefix = "过滤标题字数:";
inline constexpr std::string_view kDetailCountHitPrefix = "过滤详情图数量:";
inline constexpr std::string_view kMainCountHitPrefix = "过滤主图数量:";
inline constexpr std::string_view kNoColourStatus = "过滤无颜色图商品";

// The word lists, read once when a run starts.
struct FilterLists {
  std::vector<std::string> clean_words;     // lines, in file order
  std::string brand_text;                   // whole file text
  std::string seller_text;                  // whole file text
  std::vector<std::string> title_keywords;  // lines, in file order
};

// Reads the four keyword list files from the configuration folder; a missing file is
// an empty list, so its filter never hits.
FilterLists LoadFilterLists(const std::filesystem::path& config_root);

// What the filters read of a collected product.
struct CollectedProduct {
  std::string item_id;
  std::string title;
  std::string sale_price;   // as written in the file
  std::string source_name;
  std::string shop_name;
  std::string brand;        // sourceAttrs.品牌
  std::size_t main_pictures = 0;    // wareImgUrls, as in the file
  std::size_t detail_pictures = 0;  // detail tags in notes, before any limit
  std::size_t colour_pictures = 0;  // skuImgUrls
};

// The key under which an uploaded product is remembered.
std::string UploadKey(const CollectedProduct& product);

// Products uploaded successfully, kept in a file of the data folder so the duplicate
// filter also knows the products of earlier runs. The file is a record that only
// grows: one key per line, CR LF after each, appended as products are uploaded, so
// remembering a product costs one short write however long the history is.
class UploadMemory {
 public:
  static constexpr std::string_view kFileName = "已上传商品记录.txt";

  // The memory kept in a folder, read once; an absent or unreadable file is an
  // empty memory.
  static UploadMemory Load(const std::filesystem::path& data_folder);

  bool Contains(std::string_view key) const;

  // Adds a key and appends its line to the file in one write; a key already
  // known writes nothing. False when the write failed (the key is still
  // remembered for this run): the file is cut back to what it was, so a key
  // is in it whole or not at all, and Problem() says why.
  bool Remember(std::string_view key);
  // Why the last write failed ("磁盘空间已满: ..." for a full disk); "" after
  // a good one.
  const std::string& Problem() const { return problem_; }

 private:
  std::filesystem::path file_;
  std::set<std::string, std::less<>> keys_;
  std::string problem_;
};

struct FilterVerdict {
  bool skip = false;
  // The last status text the filters leave in the product's row: kFilteringStatus for
  // a kept product, the reason for a skipped one.
  std::string status;
  // The title as the filters saw it: the product's title less the clean words.
  std::string working_title;
};

// Runs the filters in order (duplicate, clean words, brand, seller, title keywords,
// then price range, title length, detail, main and colour picture counts); the first
// hit skips the product. `memory` may be null when there is none.
FilterVerdict ProductFilter(const CollectedProduct& product, const ListingRules& rules, const FilterLists& lists,
                            const UploadMemory* memory);

// The title to write into the product before its listing is built, or nothing when the
// product's own title stays: a custom title wins; otherwise the working title when
// clean words should reach the listing, less the brand when that is asked for. A title
// that would come out empty leaves the product's own title.
std::optional<std::string> ListingTitle(const CollectedProduct& product, const FilterVerdict& verdict,
                                        const ListingRules& rules, std::string_view custom_title);

}  // namespace qorvalin::pinduoduo
