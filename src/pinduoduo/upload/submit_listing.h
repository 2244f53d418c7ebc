#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Submitting one listing: the title cut to what the marketplace takes, every
// picture moved into the Pinduoduo picture store and the listing rewritten to
// the stored copies, a category looked up, the shop members added, and the
// listing posted to the upload service with the retries its answers ask for.
namespace qorvalin::pinduoduo {

// Stage texts written into the product's row while it is submitted.
inline constexpr std::string_view kStageColourPictures = "上传颜色图...";
inline constexpr std::string_view kStageMainPictures = "上传主图...";
inline constexpr std::string_view kStageDetailPictures = "上传详情图...";
inline constexpr std::string_view kStageSubmit = "提交上传...";

// Answer texts of the upload service that ask for another send.
inline constexpr std::string_view kSignatureFailed = "签名验证失败";
inline constexpr std::string_view kCalledTooOften = "调用过于频繁";
inline constexpr std::string_view kPriceRangeTooWide = "商品规格中价格的范围过大";

inline constexpr std::size_t kTitleByteLimit = 60;
inline constexpr int kMaxRangeRetries = 11;
inline constexpr std::chrono::milliseconds kCalledTooOftenWait{10000};
inline constexpr int kSubmitTimeoutSeconds = 600;

struct SubmitOptions {
  // Receives each stage text; may be empty. Called on the submitting thread.
  std::function<void(std::string_view)> on_stage;
  // The wait after "调用过于频繁".
  std::chrono::milliseconds busy_wait = kCalledTooOftenWait;
  // Threads that download and prepare the product's pictures ahead of their
  // upload; 0 does each picture's work on the calling thread just before its
  // upload. The uploads themselves always go one at a time, in listing order.
  // Off by default: on loopback with two cores it gained nothing measurable
  // (bench_pictures), since the uploads' own requests dominate.
  int picture_workers = 0;
  // Ends the submission at once: requests are abandoned, the wait returns.
  std::stop_token stop;
};

// The upload service's last answer (reduced to the ANSI code page), empty when
// the submission request failed or the submission was stopped. `store_cookie`
// is sent with the back-office requests and receives every cookie their
// answers set; `shop_fields` is the run's ShopFields text.
std::string SubmitListing(std::string& store_cookie, std::string_view listing, std::string_view shop_fields,
                          const SubmitOptions& options = {});

// The longest start of the text within `max_bytes` GBK bytes, cut between
// characters (CR LF counts as one character and is never split).
std::string TruncateToBytes(std::string_view text, std::size_t max_bytes);

// The bytes of a picture: a web address (beginning with "http") is downloaded;
// anything else is a local path (doubled backslashes read as one) that is read
// when it names a picture file. Empty when neither gives a picture.
std::string FetchPictureBytes(std::string_view address, std::stop_token stop = {});

// The category id for a title by the back-office category search: the first
// non-empty of cat_id_4..cat_id_1 of the first entry; empty when none.
std::string SearchCategory(std::string_view title, std::string& store_cookie, std::stop_token stop = {});

// One narrowing step for the price-range answer: the lowest of the distinct
// prices (members whose name ends in "price") raised to the second lowest,
// every occurrence. The listing unchanged when it has fewer than two distinct
// prices.
std::string NarrowPriceRange(std::string_view listing);

}  // namespace qorvalin::pinduoduo
