/*
 * Stands in for the Pinduoduo listing services inside the test sandbox, answering signature,
 * picture-store, category-search, picture-hosting and goods-upload requests. Every handler and
 * setter shares one UploadState under a single mutex. Tests script answers through the setters and
 * read back copies of what arrived. ResetPinduoduoUpload restores the defaults and runs on
 * install, so the fallback category answer and upload answer exist before the first request. An
 * upload that yields a goods id is passed to ListUploadedGoods under the merchant whose mall id
 * the listing carries.
 */
#include "support/sandbox_pinduoduo_upload.h"
#include "support/sandbox_pinduoduo_store.h"
#include "support/sandbox_sessions.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <regex>

#include <nlohmann/json.hpp>

namespace qorvalin::testing {
namespace {

// All endpoint state, each field read or written only while holding mutex; handlers run on server
// threads while the test thread calls the setters and readers.
struct UploadState {
  std::mutex mutex;
  // Count of signature requests; it is incremented before answering, so the first answer carries
  // "sign-1".
  int signatures = 0;
  std::string signature_answer;  // "" = the normal answer
  std::string store_answer;      // "" = the normal answer
  // Category answers keyed by decoded keyword; the "" entry is the fallback that Reset fills with
  // kDefaultCategory.
  std::map<std::string, std::string> categories;
  std::map<std::string, std::string> pictures;
  std::vector<std::string> upload_answers;
  // Index of the next scripted answer in upload_answers; once it reaches the end, upload_then is
  // used for every later submission.
  std::size_t upload_next = 0;
  std::string upload_then;
  std::vector<StoredPicture> stored;
  std::vector<std::string> listings;
  std::vector<std::string> keywords;
  std::uint64_t hang_generation = 0;  // a new value ends the hangs of the old one
  bool addresses_by_content = false;
  // Next goods id handed to kUploadSuccess or kUploadAcceptedNoAnswer submissions; it starts at
  // the id written in kUploadSuccess and rises by one per accepted upload.
  std::int64_t next_goods_id = 900000001;
};

UploadState& State() {
  // Allocated once and never deleted, so no destructor runs at program exit while a server thread
  // might still lock the mutex.
  static auto* state = new UploadState();
  return *state;
}

constexpr std::string_view kDefaultCategory =
    R"({"success":true,"errorCode":1000000,"result":{"cat_info_v2_lists":[{"cat_id_1":8000,"cat_id_2":8100,"cat_id_3":8110,"cat_id_4":"","cat_name_1":"女装"}]}})";

// Decodes %XX escapes and, when plus_is_space is set, '+' as a space, e.g. "a%2Fb+c" becomes "a/b
// c". A '%' without two following hex digits, such as a trailing "%4", is copied as-is.
std::string PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The value of a part of our form: the text between the part's blank line and
// the next delimiter line.
std::string FormPart(std::string_view body, std::string_view name_marker) {
  // Only the first occurrence of the marker counts, and any missing blank line or closing boundary
  // yields an empty value rather than partial text.
  std::size_t at = body.find(name_marker);
  if (at == std::string_view::npos) return {};
  std::size_t start = body.find("\r\n\r\n", at);
  if (start == std::string_view::npos) return {};
  start += 4;
  std::size_t end = body.find("\r\n------WebKitFormBoundaryiH6WYzuCXTJpGviZ", start);
  if (end == std::string_view::npos) return {};
  return std::string(body.substr(start, end - start));
}

void AnswerJson(httplib::Response& res, std::string body) {
  res.set_content(std::move(body), "application/json;charset=UTF-8");
}

// The merchant a listing is for: the service takes the store id the listing
// carries ("owner_id", the account's mall_id) as the one who submitted it.
int MerchantOfListing(const std::string& listing) {
  // Accepts the id quoted or bare ("owner_id":"700002" or "owner_id":700002); only kSecondMallId
  // maps to merchant 2, and a missing or other id falls back to merchant 1.
  static const std::regex owner(R"re("owner_id"\s*:\s*"?(\d+))re");
  std::smatch id;
  if (std::regex_search(listing, id, owner) && id[1].str() == kSecondMallId) return 2;
  return 1;
}

// What the store of the merchant who submitted lists for an accepted listing:
// its title as sent and the first SKU's price in fen.
void ListAccepted(std::int64_t goods_id, const std::string& listing) {
  using Json = nlohmann::ordered_json;
  std::string title;
  std::int64_t fen = 0;
  // Non-throwing parse: malformed text gives a discarded value, and the goods are still listed
  // with an empty title and price 0.
  const Json doc = Json::parse(listing, nullptr, false);
  if (!doc.is_discarded() && doc.contains("itemList") && doc["itemList"].is_object() && !doc["itemList"].empty()) {
    // ordered_json keeps insertion order, so begin() is the first item as written in the listing.
    const Json& item = doc["itemList"].begin().value();
    if (item.contains("title") && item["title"].is_string()) title = item["title"].get<std::string>();
    if (item.contains("skuMap") && item["skuMap"].is_object() && !item["skuMap"].empty()) {
      const Json& sku = item["skuMap"].begin().value();
      // llround absorbs floating error: "12.34" parses as slightly less than 12.34, and times 100
      // rounds to 1234 fen rather than truncating to 1233.
      if (sku.contains("price") && sku["price"].is_string())
        fen = std::llround(std::strtod(sku["price"].get<std::string>().c_str(), nullptr) * 100);
    }
  }
  ListUploadedGoods(goods_id, std::move(title), fen, MerchantOfListing(listing));
}

void StoreImage(const httplib::Request& req, httplib::Response& res) {
  const std::string& body = req.body;
  StoredPicture record;
  record.signature = FormPart(body, "name=\"upload_sign\"");
  std::string picture = FormPart(body, "name=\"image\"");
  record.bytes = picture.size();
  QByteArray data(picture.data(), static_cast<qsizetype>(picture.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Only the header is probed here; nothing is decoded until the format is known to be on the kept
  // list below.
  record.format = reader.format().toStdString();
  // The store keeps the usual picture formats only. Decoding an icon file
  // here would spend in the test program what the program under test
  // refused to spend (its allocations are measured across every thread).
  QImage image;
  for (std::string_view kept : {"jpeg", "png", "gif", "bmp", "tiff"})
    if (record.format == kept) image = reader.read();
  if (!image.isNull()) {
    record.width = image.width();
    record.height = image.height();
  } else {
    // An unkept or undecodable picture is recorded with empty format and zero size, which the
    // refusal check below also treats as a failure.
    record.format.clear();
  }
  UploadState& s = State();
  std::lock_guard lock(s.mutex);
  // A scripted store answer wins over everything: the picture is recorded without an address and
  // the script is returned unchanged.
  if (!s.store_answer.empty()) {
    s.stored.push_back(record);
    AnswerJson(res, s.store_answer);
    return;
  }
  if (record.signature.empty() || image.isNull()) {
    s.stored.push_back(record);
    AnswerJson(res, R"({"error_code":40001,"error_msg":"\u56fe\u7247\u4e0a\u4f20\u5931\u8d25"})");
    return;
  }
  // Names count every recorded picture, refused ones included: after one refusal and one stored
  // picture, the next gets "3".
  std::string name = std::to_string(s.stored.size() + 1);
  if (s.addresses_by_content) name = StoredNameOf(picture);
  record.address = "https://" + req.get_header_value("Host") + "/stored/" + name + ".jpeg";
  s.stored.push_back(record);
  // Slashes are escaped as "\/" the way a JSON encoder may write them, so clients must unescape
  // the url.
  std::string escaped = std::regex_replace(record.address, std::regex("/"), "\\/");
  AnswerJson(res, R"({"url":")" + escaped + R"(","width":)" + std::to_string(record.width) + R"(,"height":)" +
                      std::to_string(record.height) + "}");
}

}  // namespace

void ResetPinduoduoUpload() {
  UploadState& s = State();
  std::lock_guard lock(s.mutex);
  s.signatures = 0;
  s.signature_answer.clear();
  s.store_answer.clear();
  s.categories.clear();
  // Restores the fallback the category handler relies on when a keyword has no answer of its own.
  s.categories[""] = std::string(kDefaultCategory);
  s.pictures.clear();
  s.upload_answers.clear();
  s.upload_next = 0;
  s.upload_then = std::string(kUploadSuccess);
  s.stored.clear();
  s.listings.clear();
  s.keywords.clear();
  s.addresses_by_content = false;
  // Bumping the generation ends every upload request currently held by a hang.
  ++s.hang_generation;
  s.next_goods_id = 900000001;
}

std::string StoredNameOf(std::string_view picture) {
  // 64-bit FNV-1a over the bytes; identical pictures get identical names whatever order they
  // arrive in.
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (unsigned char c : picture) hash = (hash ^ c) * 1099511628211ULL;
  char hex[17];
  // Always 16 lowercase hex digits, zero-padded; the array holds one more byte for the terminator.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

void SetStoredAddressesByContent(bool on) {
  std::lock_guard lock(State().mutex);
  State().addresses_by_content = on;
}

std::string OnPictureHost(std::string_view address) {
  std::string out(address);
  const std::string ip = "127.0.0.1:";
  if (auto at = out.find(ip); at != std::string::npos) out.replace(at, ip.size() - 1, "localhost");
  return out;
}

void ReleaseUploadHang() {
  std::lock_guard lock(State().mutex);
  ++State().hang_generation;
}

std::string HostPicture(const std::string& name, std::string bytes) {
  {
    std::lock_guard lock(State().mutex);
    State().pictures[name] = std::move(bytes);
  }
  return Sandbox::Shared().Url("/pictures/" + name);
}

void SetSignatureAnswer(std::string body) {
  std::lock_guard lock(State().mutex);
  State().signature_answer = std::move(body);
}

void SetStoreAnswer(std::string body) {
  std::lock_guard lock(State().mutex);
  State().store_answer = std::move(body);
}

void SetCategoryAnswer(const std::string& keyword, std::string body) {
  std::lock_guard lock(State().mutex);
  State().categories[keyword] = std::move(body);
}

void ScriptUploadAnswers(std::vector<std::string> answers, std::string then) {
  std::lock_guard lock(State().mutex);
  State().upload_answers = std::move(answers);
  State().upload_next = 0;
  State().upload_then = std::move(then);
}

std::vector<StoredPicture> StoredPictures() {
  std::lock_guard lock(State().mutex);
  return State().stored;
}

std::vector<std::string> SubmittedListings() {
  std::lock_guard lock(State().mutex);
  return State().listings;
}

std::vector<std::string> CategoryKeywords() {
  std::lock_guard lock(State().mutex);
  return State().keywords;
}

int SignatureRequests() {
  std::lock_guard lock(State().mutex);
  return State().signatures;
}

std::vector<std::string> PriceValues(std::string_view listing) {
  std::vector<std::string> out;
  // Case-insensitive and anchored only on the key's end, so "marketPrice" and "Price" values match
  // as well as "price", in text order.
  static const std::regex price(R"re(price":"([^"]*)")re", std::regex::icase);
  std::string text(listing);
  for (std::sregex_iterator it(text.begin(), text.end(), price), end; it != end; ++it) out.push_back((*it)[1].str());
  return out;
}

void InstallPinduoduoUploadEndpoints(Sandbox& sandbox) {
  ResetPinduoduoUpload();
  sandbox.Handle("POST", "/galerie/business/get_signature", [](const httplib::Request&, httplib::Response& res) {
    UploadState& s = State();
    std::lock_guard lock(s.mutex);
    // Counted and the cookie set even when a scripted body replaces the answer.
    ++s.signatures;
    res.set_header("Set-Cookie", std::string(kSignatureCookie) + "; Path=/; HttpOnly");
    if (!s.signature_answer.empty()) {
      res.set_content(s.signature_answer, "application/json");
      return;
    }
    AnswerJson(res, R"({"success":true,"result":{"signature":"sign-)" + std::to_string(s.signatures) + R"("}})");
  });
  sandbox.Handle("POST", "/v3/store_image", StoreImage);
  sandbox.Handle("GET", "/vodka/v2/mms/search/categories/v2", [](const httplib::Request& req, httplib::Response& res) {
    // Without a '?' the query is empty. The keyword is taken only when the query starts with
    // "keyword=", and '+' stays literal.
    std::string query = req.target.substr(req.target.find('?') == std::string::npos ? req.target.size()
                                                                                     : req.target.find('?') + 1);
    std::string keyword = query.rfind("keyword=", 0) == 0 ? PercentDecode(query.substr(8), false) : std::string();
    UploadState& s = State();
    std::lock_guard lock(s.mutex);
    s.keywords.push_back(keyword);
    auto it = s.categories.find(keyword);
    // Every search is logged before lookup, including empty keywords, which are answered by the
    // fallback entry.
    AnswerJson(res, it != s.categories.end() ? it->second : s.categories[""]);
  });
  sandbox.Handle("GET", "/pictures/(.+)", [](const httplib::Request& req, httplib::Response& res) {
    UploadState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.pictures.find(req.matches[1].str());
    if (it == s.pictures.end()) {
      res.status = 404;
      res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
      return;
    }
    // Served as image/jpeg whatever the stored bytes are.
    res.set_content(it->second, "image/jpeg");
  });
  sandbox.Handle("POST", "/upload/addGoodPddNew.php", [&sandbox](const httplib::Request& req, httplib::Response& res) {
    std::string_view body = req.body;
    // Only a body starting with "jsonBody=" yields a listing; anything else is logged as an empty
    // listing.
    std::string listing = body.rfind("jsonBody=", 0) == 0 ? PercentDecode(body.substr(9), true) : std::string();
    UploadState& s = State();
    std::string answer;
    std::uint64_t generation = 0;
    std::int64_t accepted = 0;  // the goods id of a created product
    {
      std::lock_guard lock(s.mutex);
      s.listings.push_back(listing);
      // The answer and hang generation are captured together under the lock, so a Reset or Release
      // after this point ends this request's hang.
      answer = s.upload_next < s.upload_answers.size() ? s.upload_answers[s.upload_next++] : s.upload_then;
      generation = s.hang_generation;
      // Both markers create a product with a fresh id; only kUploadSuccess has its text rewritten
      // to carry that id, while the other marker stays intact so the hang below still applies.
      if (answer == kUploadSuccess || answer == kUploadAcceptedNoAnswer) {
        accepted = s.next_goods_id++;
        if (answer == kUploadSuccess)
          answer = R"({"goods_id":")" + std::to_string(accepted) + R"(","error_msg":""})";
      } else {
        static const std::regex goods_id(R"re("goods_id":"?(\d{1,18}))re");
        std::smatch id;
        // A scripted answer that carries a goods id, such as kUploadCreatedWithWarning, also lists
        // a product under that id, which need not be unique.
        if (std::regex_search(answer, id, goods_id)) accepted = std::stoll(id[1].str());
      }
    }
    // Called after the lock is released, so parsing and the goods-store call do not hold up other
    // endpoints.
    if (accepted != 0) ListAccepted(accepted, listing);
    if (answer == kUploadHang || answer == kUploadAcceptedNoAnswer) {
      // Held for at most two minutes, so a forgotten hang cannot outlive a test program.
      for (int i = 0; i < 2400; ++i) {
        {
          std::lock_guard lock(s.mutex);
          // Leaves the wait as soon as the generation captured for this request changes.
          if (s.hang_generation != generation) break;
        }
        // 2400 waits of 50 ms give the two-minute ceiling.
        sandbox.InterruptibleWait(std::chrono::milliseconds(50));
      }
      // A held request ends with status 504 and no body, whether it was released or timed out.
      res.status = 504;
      return;
    }
    res.set_content(answer, "text/html; charset=utf-8");
  });
}

}  // namespace qorvalin::testing
