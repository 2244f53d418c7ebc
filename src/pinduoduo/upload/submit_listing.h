#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_doc.h"
#include "pinduoduo/upload/picture_transfers.h"
#include "web/http_fetch.h"
#include "web/http_object_fetch.h"

// Submitting one listing: the title cut to what the marketplace takes, every
// picture moved into the Pinduoduo picture store and the listing rewritten to
// the stored copies, a category looked up, the shop members added, and the
// listing posted to the upload service with the retries its answers ask for.
// Steps: the picture jobs and placing the stored addresses
// (listing_pictures.h), the transfers and the category search
// (picture_transfers.h), sending with retries (here).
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
  std::function<void(std::string_view)> on_stage = {};
  // The wait after "调用过于频繁".
  std::chrono::milliseconds busy_wait = kCalledTooOftenWait;
  // Pictures in flight together (1..kMaxPicturesAtOnce); see TransferOptions.
  int pictures_at_once = kDefaultPicturesAtOnce;
  // The whole-call limit of a picture's download.
  std::chrono::seconds picture_deadline = kPictureFetchDeadline;
  // The seller's picture processing (see TransferOptions); nullptr: none.
  const PictureProcessors* processing = nullptr;
  // Pictures downloaded before (see TransferOptions); nullptr: none.
  PictureCache* picture_cache = nullptr;
  // Called on the submitting thread right before each submission request
  // goes out (retries included), with the listing text it carries: from here
  // on the product may exist in the store whatever happens to the answer.
  // False keeps the request from going out (the submission ends NotSent).
  std::function<bool(std::string_view listing)> before_submit = {};
  // Ends the pictures and the category search at once, and the submission
  // before its next request. A submission request that went out is not
  // abandoned: its answer is awaited to its deadline and returned.
  std::stop_token stop = {};
};

// What came of the submission requests.
enum class SubmitAnswer {
  Received,  // the upload service answered (`answer`, possibly empty)
  Lost,      // a request went out and no answer came (reset, deadline, a bodiless server error): whether
             // the product exists is unknown
  NotSent,   // no request went out (stopped before it, or no connection was made)
};

struct SubmitResult {
  std::string answer;  // the upload service's last answer, reduced to the ANSI code page; "" when none
  SubmitAnswer kind = SubmitAnswer::NotSent;
};

// Submits the listing the document holds (the listing body's document, which
// this changes). `store_cookie` is sent with the back-office requests and
// receives every cookie their answers set; `shop_fields` is the run's
// ShopFields text.
SubmitResult SubmitListing(std::string& store_cookie, json::JsonDoc& listing, std::string_view shop_fields,
                           const SubmitOptions& options = {});
// The same for a listing's text (read into a document first; a text in
// another form than the document writes is edited as it stands).
SubmitResult SubmitListing(std::string& store_cookie, std::string_view listing, std::string_view shop_fields,
                           const SubmitOptions& options = {});

// The longest start of the text within `max_bytes` GBK bytes, cut between
// characters (CR LF counts as one character and is never split).
std::string TruncateToBytes(std::string_view text, std::size_t max_bytes);

// The bytes of a picture: a web address (beginning with "http") is downloaded;
// anything else is a local path (doubled backslashes read as one) that is read
// when it names a picture file. Empty when neither gives a picture.
std::string FetchPictureBytes(std::string_view address, std::stop_token stop = {},
                              std::chrono::seconds deadline = kPictureFetchDeadline);
// The download request FetchPictureBytes makes.
web::HttpObjectFetchOptions PictureDownloadRequest(std::chrono::seconds deadline, std::stop_token stop);

// The category id for a title by the back-office category search: the first
// non-empty of cat_id_4..cat_id_1 of the first entry; empty when none.
std::string SearchCategory(std::string_view title, std::string& store_cookie, std::stop_token stop = {});
// Its request and the id read from its answer, for the transfers that run it
// alongside the pictures.
std::string CategorySearchAddress(std::string_view title);
web::HttpFetchOptions CategorySearchRequest(const std::string& store_cookie, std::stop_token stop);
std::string CategoryOf(std::string_view answer);

// One narrowing step for the price-range answer: the lowest of the distinct
// prices (members whose name ends in "price") raised to the second lowest,
// every occurrence. The listing unchanged when it has fewer than two distinct
// prices.
std::string NarrowPriceRange(std::string_view listing);

}  // namespace qorvalin::pinduoduo
