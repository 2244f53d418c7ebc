#include "pinduoduo/upload/submit_listing.h"

#include "json/json_doc.h"
#include "pinduoduo/upload/listing_document.h"
#include "pinduoduo/upload/listing_pictures.h"
#include "pinduoduo/upload/listing_rules.h"
#include "pinduoduo/upload/shop_fields.h"
#include "platform/file_io.h"
#include "platform/picture.h"
#include "platform/pumping_wait.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"
#include "script/regex_matcher.h"
#include "web/endpoints.h"
#include "web/text_helpers.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

namespace qorvalin::pinduoduo {
namespace {

constexpr std::string_view kCategoryUserAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/69.0.3497.100 Safari/537.36";
constexpr std::string_view kSubmitUserAgent =
    "User-Agent:Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/60.0.3112.113 Safari/537.36";

// A local picture file bigger than this is no product picture; refusing it
// keeps a stray path from filling memory.
constexpr std::uintmax_t kMaxLocalPictureBytes = 64u << 20;

// Group 1 of every match, in order, with the text steps' pattern options.
std::vector<std::string> Captures(std::string_view pattern, std::string_view subject) {
  return script::FirstGroups(pattern, subject, {.case_sensitive = false, .quote_marker = true});
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The submission requests and the retries their answers ask for. A request
// that went out is awaited to its deadline even when a stop comes, since the
// upload service may already have made the product; a stop only keeps the
// next request from going out. Each request goes on a connection of its own:
// libcurl sends a request once more by itself when a connection it reused
// dies before the answer begins, and a listing sent twice is listed twice.
class Submission {
 public:
  Submission(std::string listing, const SubmitOptions& options) : listing_(std::move(listing)), options_(options) {}

  SubmitResult Send() {
    Post();
    if (Again(kSignatureFailed)) Post();
    if (Again(kCalledTooOften) && platform::PumpingWait(options_.busy_wait, options_.stop)) Post();
    for (int retry = 0; retry < kMaxRangeRetries && Again(kPriceRangeTooWide); ++retry) {
      listing_ = NarrowPriceRange(listing_);
      Post();
      if (Again(kSignatureFailed)) Post();
    }
    return last_;
  }

 private:
  // The last answer asks for another send, and no stop has come.
  bool Again(std::string_view text) const {
    return last_.kind == SubmitAnswer::Received && Contains(last_.answer, text) && !options_.stop.stop_requested();
  }

  void Post() {
    if (options_.before_submit && !options_.before_submit(listing_)) {
      last_ = {};
      return;
    }
    auto result = web::HttpObjectFetch(
        "http://" + web::GetEndpoints().upload_service_host + "/upload/addGoodPddNew.php",
        {.method = web::HttpMethod::Post,
         .post_text = "jsonBody=" + web::UrlEncode(listing_, true, true),
         .headers = std::string(kSubmitUserAgent),
         .timeout_seconds = kSubmitTimeoutSeconds,
         .reuse_connection = false});
    last_.answer = web::Utf8ToAnsi(result.body);
    // A server error without a body (a gateway that gave up waiting) is no
    // answer of the service either: the listing may have been made.
    const bool answered = result.status != 0 && !(result.status >= 500 && result.body.empty());
    last_.kind = answered ? SubmitAnswer::Received
                 : result.request_sent ? SubmitAnswer::Lost
                                       : SubmitAnswer::NotSent;
  }

  std::string listing_;
  const SubmitOptions& options_;
  SubmitResult last_;
};

// The stage of the first picture not yet done: the kinds go by in listing
// order, each stage once, all three before the submission as before.
class Stages {
 public:
  Stages(const ListingPictures& pictures, const SubmitOptions& options)
      : bounds_{pictures.colours.size(), pictures.colours.size() + pictures.mains},
        done_(pictures.jobs.size(), false),
        options_(options) {
    Show(0);
  }
  void Done(std::size_t job) {
    done_[job] = true;
    while (first_open_ < done_.size() && done_[first_open_]) ++first_open_;
    if (first_open_ >= bounds_[1]) Show(2);
    else if (first_open_ >= bounds_[0]) Show(1);
  }
  void All() { Show(2); }

 private:
  void Show(int stage) {
    static constexpr std::string_view kTexts[] = {kStageColourPictures, kStageMainPictures, kStageDetailPictures};
    for (; shown_ <= stage; ++shown_)
      if (options_.on_stage) options_.on_stage(kTexts[shown_]);
  }

  std::size_t bounds_[2];
  std::vector<bool> done_;
  std::size_t first_open_ = 0;
  int shown_ = 0;
  const SubmitOptions& options_;
};

}  // namespace

std::string TruncateToBytes(std::string_view text, std::size_t max_bytes) {
  std::size_t used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t len = 1;
    if (text.substr(at, 2) == "\r\n") {
      len = 2;
    } else {
      unsigned char lead = static_cast<unsigned char>(text[at]);
      if (lead >= 0xF0) len = 4;
      else if (lead >= 0xE0) len = 3;
      else if (lead >= 0xC0) len = 2;
      len = std::min(len, text.size() - at);
    }
    std::size_t bytes = platform::GbkLength(text.substr(at, len));
    if (used + bytes > max_bytes) break;
    used += bytes;
    at += len;
  }
  return std::string(text.substr(0, at));
}

web::HttpObjectFetchOptions PictureDownloadRequest(std::chrono::seconds deadline, std::stop_token stop) {
  // The same bound as a local picture file.
  return {.timeout_seconds = static_cast<int>(deadline.count()), .stop = stop,
          .max_body_bytes = web::kPictureBodyLimit};
}

std::string FetchPictureBytes(std::string_view address, std::stop_token stop, std::chrono::seconds deadline) {
  if (address.substr(0, 4) == "http") return web::HttpObjectFetch(address, PictureDownloadRequest(deadline, stop)).body;
  std::string path_text = platform::ReplaceAll(address, "\\\\", "\\");
  if (path_text.empty()) return {};
  std::error_code ec;
  std::filesystem::path path = platform::ToPath(path_text);
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxLocalPictureBytes) return {};
  auto bytes = platform::ReadWholeFile(path);
  // A path in a data file may name any file; only a picture leaves the machine.
  if (!bytes || platform::PictureWidth(*bytes) == 0) return {};
  return std::move(*bytes);
}

std::string CategorySearchAddress(std::string_view title) {
  return "https://" + web::GetEndpoints().pinduoduo_merchant_host +
         "/vodka/v2/mms/search/categories/v2?keyword=" + web::UrlEncode(title, true, true);
}

web::HttpFetchOptions CategorySearchRequest(const std::string& store_cookie, std::stop_token stop) {
  return {.cookie = store_cookie, .headers = std::string(kCategoryUserAgent), .stop = stop};
}

std::string SearchCategory(std::string_view title, std::string& store_cookie, std::stop_token stop) {
  auto result = web::HttpFetch(CategorySearchAddress(title), CategorySearchRequest(store_cookie, stop));
  if (result.cookie) store_cookie = *result.cookie;
  return CategoryOf(result.body);
}

std::string CategoryOf(std::string_view answer) {
  json::JsonDoc doc;
  if (!doc.parse(web::Utf8ToAnsi(answer))) return {};
  if (doc.get_count("['result']['cat_info_v2_lists']") < 1) return {};
  for (const char* level : {"cat_id_4", "cat_id_3", "cat_id_2", "cat_id_1"}) {
    std::string id = doc.get_text(std::string("result['cat_info_v2_lists'][0]['") + level + "']");
    if (id.empty()) continue;
    // The id goes into the listing as a bare JSON number: anything else would
    // let the answer write members of its own into the listing.
    return platform::IsAllDigits(id) ? id : std::string();
  }
  return {};
}

std::string NarrowPriceRange(std::string_view listing) {
  std::vector<std::string> texts;
  for (std::string& t : Captures("price#引号:#引号(.*?)#引号", listing)) {
    if (t.empty() || std::find(texts.begin(), texts.end(), t) != texts.end()) continue;
    texts.push_back(std::move(t));
  }
  std::vector<double> values;
  for (const auto& t : texts) values.push_back(ReadNumber(t));
  std::vector<double> sorted = values;
  platform::SortNumbers(sorted);
  // Distinct values: "10" and "10.00" are one price level.
  std::vector<double> levels;
  for (double v : sorted)
    if (levels.empty() || std::fabs(v - levels.back()) > 0.0000001) levels.push_back(v);
  if (levels.size() < 2) return std::string(listing);
  auto first_text_of = [&](double level) {
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (std::fabs(values[i] - level) <= 0.0000001) return texts[i];
    return std::string();
  };
  const std::string lowest = first_text_of(levels[0]);
  const std::string second = first_text_of(levels[1]);
  return platform::ReplaceAll(listing, "price\":\"" + lowest + "\"", "price\":\"" + second + "\"", true);
}

namespace {

// The transfers, the listing with the stored addresses (`place`) and its
// submission: every step after the picture jobs.
SubmitResult SubmitPictures(
    std::string& store_cookie, const ListingPictures& pictures, std::string_view shop_fields,
    const std::function<std::string(const ProductTransfers&, const std::string& fields)>& place,
    const SubmitOptions& options) {
  Stages stages(pictures, options);
  const ProductTransfers moved = TransferProduct(
      pictures.jobs, pictures.title, store_cookie,
      {.pictures_at_once = options.pictures_at_once,
       .fetch_deadline = options.picture_deadline,
       .processing = options.processing,
       .cache = options.picture_cache,
       .on_done = [&](std::size_t job) { stages.Done(job); },
       .stop = options.stop});
  if (moved.stopped || options.stop.stop_requested()) return {};
  stages.All();
  std::string body = place(moved, ProductShopFields(shop_fields, moved.category));
  if (options.on_stage) options.on_stage(kStageSubmit);
  return Submission(std::move(body), options).Send();
}

}  // namespace

SubmitResult SubmitListing(std::string& store_cookie, json::JsonDoc& listing, std::string_view shop_fields,
                           const SubmitOptions& options) {
  std::string text;
  const ListingPictures pictures = PicturesOfListing(listing, text);
  auto place = [&](const ProductTransfers& moved, const std::string& fields) {
    if (text.empty())
      if (auto body = PlaceOnDocument(listing, pictures, moved.stored, fields)) return std::move(*body);
    if (text.empty()) text = listing.to_text();
    return PlaceInText(text, pictures, moved.stored, fields);
  };
  return SubmitPictures(store_cookie, pictures, shop_fields, place, options);
}

SubmitResult SubmitListing(std::string& store_cookie, std::string_view listing, std::string_view shop_fields,
                           const SubmitOptions& options) {
  json::JsonDoc doc;
  doc.parse(listing);
  if (doc.to_text() == listing) return SubmitListing(store_cookie, doc, shop_fields, options);
  // A text the document would write otherwise is edited as it stands.
  const ListingPictures pictures = ReadListingPictures(listing, doc);
  auto place = [&](const ProductTransfers& moved, const std::string& fields) {
    return PlaceInText(listing, pictures, moved.stored, fields);
  };
  return SubmitPictures(store_cookie, pictures, shop_fields, place, options);
}

}  // namespace qorvalin::pinduoduo
