#include "pinduoduo/upload/submit_listing.h"

#include "json/json_doc.h"
#include "pinduoduo/upload/listing_rules.h"
#include "pinduoduo/upload/picture_upload.h"
#include "pinduoduo/upload/shop_fields.h"
#include "platform/file_io.h"
#include "platform/picture.h"
#include "platform/pumping_wait.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"
#include "script/regex_matcher.h"
#include "web/endpoints.h"
#include "web/http_fetch.h"
#include "web/http_object_fetch.h"
#include "web/text_helpers.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace qorvalin::pinduoduo {
namespace {

constexpr std::string_view kCategoryUserAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/69.0.3497.100 Safari/537.36";
constexpr std::string_view kSubmitUserAgent =
    "User-Agent:Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/60.0.3112.113 Safari/537.36";
constexpr std::string_view kDetailHead = "<img align=\\\"absmiddle\\\" src=\\\"";
constexpr std::string_view kDetailTail = "\\\" style=\\\"max-width: 750.0px;\\\">";

// A local picture file bigger than this is no product picture; refusing it
// keeps a stray path from filling memory.
constexpr std::uintmax_t kMaxLocalPictureBytes = 64u << 20;

// A picture of several megabytes may come down a slow line; the request
// layer's default whole-call limit (15 s) is meant for small answers. A stop
// still ends the fetch at once.
constexpr int kPictureFetchSeconds = 120;

std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t done = 0;
  for (long long at = platform::FindText(text, from, 1, true); at > 0;
       at = platform::FindText(text, from, done + 1, true)) {
    std::size_t index = static_cast<std::size_t>(at - 1);
    out.append(text.substr(done, index - done));
    out.append(to);
    done = index + from.size();
  }
  out.append(text.substr(done));
  return out;
}

std::string ReplaceFirstIgnoreCase(std::string_view text, std::string_view from, std::string_view to) {
  long long at = from.empty() ? -1 : platform::FindText(text, from, 1, true);
  if (at < 1) return std::string(text);
  std::size_t index = static_cast<std::size_t>(at - 1);
  std::string out(text.substr(0, index));
  out.append(to);
  out.append(text.substr(index + from.size()));
  return out;
}

std::string RemoveChar(std::string_view text, char c) {
  std::string out;
  for (char ch : text)
    if (ch != c) out.push_back(ch);
  return out;
}

// Group 1 of every match, in order.
std::vector<std::string> Captures(std::string_view pattern, std::string_view subject) {
  script::RegexMatcher matcher;
  std::vector<std::string> out;
  if (!matcher.create(pattern, subject, {.case_sensitive = false, .quote_marker = true})) return out;
  for (int i = 1; i <= matcher.match_count(); ++i) out.push_back(matcher.get_submatch(i, 1));
  return out;
}

std::string SendListing(std::string_view listing, std::stop_token stop) {
  auto result = web::HttpObjectFetch(
      "http://" + web::GetEndpoints().upload_service_host + "/upload/addGoodPddNew.php",
      {.method = web::HttpMethod::Post,
       .post_text = "jsonBody=" + web::UrlEncode(listing, true, true),
       .headers = std::string(kSubmitUserAgent),
       .timeout_seconds = kSubmitTimeoutSeconds,
       .stop = stop});
  return web::Utf8ToAnsi(result.body);
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// One picture of the listing on its way to the store.
struct PictureJob {
  std::string address{};  // what FetchPictureBytes gets
  PictureKind kind{};
  std::string bytes{};  // prepared bytes once ready
  bool ready = false;
};

// Downloads and prepares the pictures of a product on worker threads, in
// listing order, while the submitting thread uploads the ones already ready.
// With no workers each picture is fetched when it is taken.
class PicturePipeline {
 public:
  PicturePipeline(std::vector<PictureJob> jobs, int workers, std::stop_token stop)
      : jobs_(std::move(jobs)), stop_(stop) {
    const int count = std::min<int>(workers, static_cast<int>(jobs_.size()));
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this](std::stop_token own) { Work(own); });
  }
  ~PicturePipeline() {
    for (auto& t : threads_) t.request_stop();
    wake_.notify_all();
  }

  const PictureJob& job(std::size_t i) const { return jobs_[i]; }
  bool prefetching() const { return !threads_.empty(); }

  // The prepared bytes of job i, waiting for a worker to finish them; nothing
  // when the submission was stopped first.
  std::optional<std::string> Take(std::size_t i) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, stop_, [&] { return jobs_[i].ready; });
    if (!jobs_[i].ready) return std::nullopt;
    return std::move(jobs_[i].bytes);
  }

 private:
  void Work(std::stop_token own) {
    for (;;) {
      std::size_t i = next_.fetch_add(1);
      if (i >= jobs_.size() || own.stop_requested() || stop_.stop_requested()) return;
      std::string bytes = FetchPictureBytes(jobs_[i].address, stop_);
      PreparePicture(bytes, jobs_[i].kind);
      std::lock_guard lock(mutex_);
      jobs_[i].bytes = std::move(bytes);
      jobs_[i].ready = true;
      wake_.notify_all();
    }
  }

  std::vector<PictureJob> jobs_;
  std::stop_token stop_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<std::jthread> threads_;  // last: joined before the jobs go
};

// Moves job i into the store; the stored address, empty on failure.
std::string TransferPicture(PicturePipeline& pipeline, std::size_t i, std::string& cookie, std::stop_token stop) {
  const PictureJob& job = pipeline.job(i);
  if (!pipeline.prefetching()) {
    std::string bytes = FetchPictureBytes(job.address, stop);
    return UploadPicture(bytes, cookie, job.kind, stop);
  }
  // Same requests in the same order as UploadPicture; only the picture work
  // was done ahead.
  std::string signature = RequestUploadSignature(cookie, stop);
  std::optional<std::string> bytes = pipeline.Take(i);
  if (!bytes) return {};
  return StorePicture(signature, *bytes, stop);
}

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

std::string FetchPictureBytes(std::string_view address, std::stop_token stop) {
  if (address.substr(0, 4) == "http") {
    // The same bound as a local picture file.
    auto result = web::HttpObjectFetch(
        address, {.timeout_seconds = kPictureFetchSeconds, .stop = stop, .max_body_bytes = web::kPictureBodyLimit});
    return result.body;
  }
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

std::string SearchCategory(std::string_view title, std::string& store_cookie, std::stop_token stop) {
  auto result = web::HttpFetch("https://" + web::GetEndpoints().pinduoduo_merchant_host +
                                   "/vodka/v2/mms/search/categories/v2?keyword=" + web::UrlEncode(title, true, true),
                               {.cookie = store_cookie, .headers = std::string(kCategoryUserAgent), .stop = stop});
  if (result.cookie) store_cookie = *result.cookie;
  json::JsonDoc doc;
  if (!doc.parse(web::Utf8ToAnsi(result.body))) return {};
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
  return ReplaceAllIgnoreCase(listing, "price\":\"" + lowest + "\"", "price\":\"" + second + "\"");
}

std::string SubmitListing(std::string& store_cookie, std::string_view listing, std::string_view shop_fields,
                          const SubmitOptions& options) {
  const std::stop_token stop = options.stop;
  auto stage = [&](std::string_view text) {
    if (options.on_stage) options.on_stage(text);
  };
  const std::string_view d = listing;
  std::string w(listing);
  json::JsonDoc doc;
  doc.parse(d);
  const std::string item_id = platform::TextBetween(d, "itemList\":{\"", "\"");
  const std::string item_path = "['itemList']['" + item_id + "']";

  // 1. Title within 60 GBK bytes; the category search still gets all of it.
  const std::string title = doc.get_text(item_path + ".title");
  if (platform::GbkLength(title) > kTitleByteLimit)
    w = ReplaceFirstIgnoreCase(w, title, TruncateToBytes(title, kTitleByteLimit));

  // Every picture of the listing, in upload order, read from the listing as
  // received: colour, main, detail, item picture.
  const std::vector<std::string> colours =
      Captures("#引号(.*?)#引号", platform::TextBetween(d, "\"skuImgUrls\"", "]"));
  std::vector<PictureJob> jobs;
  for (const auto& c : colours) jobs.push_back({RemoveChar(c, '\\'), PictureKind::Colour});
  const int main_count = doc.get_count(item_path + "['wareImgUrls']");
  for (int i = 0; i < main_count; ++i)
    jobs.push_back({doc.get_text(item_path + "['wareImgUrls'][" + std::to_string(i) + "]"), PictureKind::Main});
  const std::vector<std::string> details = Captures("src=#引号(.*?)#引号 style", doc.get_text(item_path + ".notes"));
  for (const auto& a : details) jobs.push_back({a, PictureKind::Detail});
  const std::string item_picture = platform::TextBetween(d, "\"itemImg\":\"", "\"");
  // A listing without an item picture has nothing to replace: no requests.
  if (!item_picture.empty())
    jobs.push_back({item_picture.substr(0, 4) == "http" ? RemoveChar(item_picture, '\\') : item_picture,
                    PictureKind::Main});
  PicturePipeline pipeline(std::move(jobs), options.picture_workers, stop);
  std::size_t next = 0;

  // 2. Colour pictures: every occurrence replaced, even by an empty address.
  stage(kStageColourPictures);
  for (const auto& c : colours) {
    std::string stored = TransferPicture(pipeline, next++, store_cookie, stop);
    if (stop.stop_requested()) return {};
    w = ReplaceAllIgnoreCase(w, c, stored);
  }

  // 3. Main pictures; a failed one is left out.
  stage(kStageMainPictures);
  std::vector<std::string> mains;
  for (int i = 0; i < main_count; ++i) {
    std::string stored = TransferPicture(pipeline, next++, store_cookie, stop);
    if (stop.stop_requested()) return {};
    if (!stored.empty()) mains.push_back(std::move(stored));
  }

  // 4. Detail pictures; a failed one is left out.
  stage(kStageDetailPictures);
  std::vector<std::string> new_details;
  for (std::size_t i = 0; i < details.size(); ++i) {
    std::string stored = TransferPicture(pipeline, next++, store_cookie, stop);
    if (stop.stop_requested()) return {};
    if (!stored.empty()) new_details.push_back(std::move(stored));
  }

  // 5. Detail HTML, slashes escaped as the JSON text has them.
  std::string detail_html;
  for (const auto& a : new_details)
    detail_html += std::string(kDetailHead) + platform::ReplaceAll(a, "/", "\\/") + std::string(kDetailTail);
  if (!platform::TextBetween(d, "\"notes\":\"", "\",\"sourceAddress").empty())
    w = ReplaceAllIgnoreCase(w, platform::TextBetween(w, "\"notes\":\"", "\",\"sourceAddress"), detail_html);

  // 6. Main block.
  std::string main_text;
  for (const auto& m : mains) main_text += (main_text.empty() ? "\"" : ",\"") + platform::ReplaceAll(m, "/", "\\/") + "\"";
  w = ReplaceFirstIgnoreCase(w, platform::TextBetween(w, "\"wareImgUrls\":[", "]"), main_text);

  // 7. Item picture.
  if (!item_picture.empty()) {
    std::string stored = TransferPicture(pipeline, next++, store_cookie, stop);
    if (stop.stop_requested()) return {};
    w = ReplaceAllIgnoreCase(w, item_picture, stored);
  }

  // 8 and 9. Category of this product, shop members in front of itemId.
  const std::string category = SearchCategory(title, store_cookie, stop);
  if (stop.stop_requested()) return {};
  w = ReplaceFirstIgnoreCase(w, "\"itemId\"", ProductShopFields(shop_fields, category) + "\"itemId\"");

  // 10 to 13. Submission and the retries its answers ask for.
  stage(kStageSubmit);
  std::string answer = SendListing(w, stop);
  if (Contains(answer, kSignatureFailed)) answer = SendListing(w, stop);
  if (Contains(answer, kCalledTooOften)) {
    if (!platform::PumpingWait(options.busy_wait, stop)) return {};
    answer = SendListing(w, stop);
  }
  for (int retry = 0; retry < kMaxRangeRetries && Contains(answer, kPriceRangeTooWide); ++retry) {
    if (stop.stop_requested()) return {};
    w = NarrowPriceRange(w);
    answer = SendListing(w, stop);
    if (Contains(answer, kSignatureFailed)) answer = SendListing(w, stop);
  }
  if (stop.stop_requested()) return {};
  return answer;
}

}  // namespace qorvalin::pinduoduo
