/*
 * Simulates a store back-office for the client under test: a filtered, paged goods list, batch
 * on-sale, off-sale and delete, and picture hosting. Every piece of state lives in one StoreState
 * behind a mutex. Tests seed goods and script answers through the public functions, and read back
 * recorded batches and counters, while handlers on server threads change the same state. Each
 * request picks one of two merchants' goods from its session cookie.
 * InstallPinduoduoStoreEndpoints resets the state before it registers the routes, so seeding must
 * come after it; the picture routes can delay their answers so that tests can measure how many
 * downloads overlap.
 */
#include "support/sandbox_pinduoduo_store.h"
#include "support/sandbox_sessions.h"
#include "support/test_pictures.h"

#include <QByteArray>
#include <QLinearGradient>
#include <QPainter>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <mutex>

namespace qorvalin::testing {
namespace {

using Json = nlohmann::ordered_json;

struct StoreState {
  std::mutex mutex;
  std::vector<SandboxGoods> goods;         // merchant 1's
  std::vector<SandboxGoods> second_goods;  // merchant 2's
  std::string list_answer;
  // Consumed in order through onsale_next; once they run out, every further request gets
  // onsale_then.
  std::vector<std::string> onsale_answers;
  std::size_t onsale_next = 0;
  std::string onsale_then;
  // One entry per on-sale request, including an empty entry for each request whose body was
  // malformed.
  std::vector<std::vector<std::string>> batches;
  // Off-sale and delete, by SandboxAction.
  std::vector<std::string> action_answers[2];
  std::size_t action_next[2] = {0, 0};
  std::vector<std::vector<std::string>> action_batches[2];
  std::map<std::string, std::string> pictures;
  // Counts every GET to either picture route, including unknown names and the huge picture.
  int picture_requests = 0;
  std::chrono::milliseconds picture_delay{0};
  // Raised when a picture request arrives and lowered after its delay; max_pictures_in_flight
  // keeps the highest value seen.
  int pictures_in_flight = 0;
  int max_pictures_in_flight = 0;
};

StoreState& State() {
  // Never deleted, so handlers still running during static destruction keep a valid reference.
  static auto* state = new StoreState();
  return *state;
}

// 200 MiB, which is 209,715,200 bytes declared as the huge picture's length.
constexpr std::size_t kHugePictureBytes = 200u * 1024 * 1024;

void AnswerJson(httplib::Response& res, std::string body) {
  res.set_content(std::move(body), "application/json;charset=UTF-8");
}

// The back-office's answer to a request that lost its session or its token.
bool RefuseWithoutSession(const httplib::Request& req, httplib::Response& res) {
  // Only the cookie is checked first, and any occurrence of PASS_ID= counts; the missing
  // anti-content header is checked second. A true result means a refusal has already been written.
  if (req.get_header_value("Cookie").find("PASS_ID=") == std::string::npos) {
    AnswerJson(res, R"({"success":false,"errorCode":43001,"errorMsg":"会话已过期","result":null})");
    return true;
  }
  if (req.get_header_value("Anti-Content").empty()) {
    AnswerJson(res, R"({"success":false,"errorCode":54001,"errorMsg":"操作太过频繁,请稍后再试","result":null})");
    return true;
  }
  return false;
}

// Accepts numbers and numeric strings; "12" and "12abc" both give 12 through stoll, "abc" gives
// the fallback, and a float such as 2.7 is truncated to 2.
std::int64_t NumberOf(const Json& value, std::int64_t fallback) {
  if (value.is_number()) return value.get<std::int64_t>();
  if (value.is_string()) {
    try {
      return std::stoll(value.get<std::string>());
    } catch (...) {
      return fallback;
    }
  }
  return fallback;
}

// The goods of the merchant whose session the request carries.
std::vector<SandboxGoods>& GoodsOf(StoreState& s, const httplib::Request& req) {
  // Any merchant number other than 2, including an unknown session, falls back to merchant 1's
  // goods.
  return SandboxMerchantOf(req.get_header_value("Cookie")) == 2 ? s.second_goods : s.goods;
}

void GoodsList(const httplib::Request& req, httplib::Response& res) {
  if (RefuseWithoutSession(req, res)) return;
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  // A scripted answer replaces every page, but only after the session check has passed.
  if (!s.list_answer.empty()) {
    AnswerJson(res, s.list_answer);
    return;
  }
  // The parse does not throw; invalid JSON comes back as a discarded value, which is answered with
  // a parameter error.
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    AnswerJson(res, R"({"success":false,"errorCode":1000,"errorMsg":"参数错误","result":null})");
    return;
  }
  // A missing or non-numeric page or size falls back to 1 or 20.
  const std::int64_t page = NumberOf(body.value("page", Json(1)), 1);
  const std::int64_t size = NumberOf(body.value("size", Json(20)), 20);
  std::vector<const SandboxGoods*> kept;
  for (const SandboxGoods& g : GoodsOf(s, req)) {
    // Each filter applies only when its key is present, and goods that fail any filter are
    // skipped.
    if (body.contains("is_onsale") && NumberOf(body["is_onsale"], 1) != (g.on_sale ? 1 : 0)) continue;
    if (body.contains("sku_price_range") && body["sku_price_range"].is_array() && body["sku_price_range"].size() == 2) {
      // Goods without a group price are filtered as if their price were 0.
      std::int64_t price = g.group_price.value_or(0);
      if (price < NumberOf(body["sku_price_range"][0], 0) || price > NumberOf(body["sku_price_range"][1], 0)) continue;
    }
    if (body.contains("sold_quantity") && body["sold_quantity"].is_array() && body["sold_quantity"].size() == 2) {
      if (g.sold < NumberOf(body["sold_quantity"][0], 0) || g.sold > NumberOf(body["sold_quantity"][1], 0)) continue;
    }
    // Only string codes can match, and they must equal out_goods_sn exactly.
    if (body.contains("out_goods_sn_list") && body["out_goods_sn_list"].is_array()) {
      bool listed = false;
      for (const Json& code : body["out_goods_sn_list"])
        if (code.is_string() && code.get<std::string>() == g.out_goods_sn) listed = true;
      if (!listed) continue;
    }
    kept.push_back(&g);
  }
  Json list = Json::array();
  // For page 2 and size 20, first is 20 and indices 20 to 39 are returned; for page 0, first is
  // -20, the loop starts at 0 but stops below 0, so the page is empty.
  const std::int64_t first = (page - 1) * size;
  for (std::int64_t i = std::max<std::int64_t>(first, 0); i < first + size && i < static_cast<std::int64_t>(kept.size());
       ++i) {
    const SandboxGoods& g = *kept[static_cast<std::size_t>(i)];
    Json item;
    item["id"] = g.id;
    item["goods_name"] = g.name;
    item["hd_url"] = g.hd_url;
    item["thumb_url"] = g.hd_url;
    // normalPrice is always group price plus 100 fen, and sku_list is left out when there is no
    // group price.
    if (g.group_price) item["sku_list"] = Json::array({Json{{"groupPrice", *g.group_price}, {"normalPrice", *g.group_price + 100}}});
    item["sold_quantity"] = g.sold;
    // The stored text is parsed as JSON, so "1609459200" becomes a number and a quoted text
    // becomes a string.
    if (!g.created_at_json.empty()) item["created_at"] = Json::parse(g.created_at_json, nullptr, false);
    item["is_onsale"] = g.on_sale ? 1 : 0;
    item["out_goods_sn"] = g.out_goods_sn;
    list.push_back(std::move(item));
  }
  Json answer;
  answer["success"] = true;
  answer["errorCode"] = 1000000;
  // total is the count of all goods that passed the filters, not the size of this page.
  answer["result"] = Json{{"total", kept.size()}, {"goods_list", std::move(list)}};
  AnswerJson(res, answer.dump());
}

void BatchOnSale(const httplib::Request& req, httplib::Response& res) {
  if (RefuseWithoutSession(req, res)) return;
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> ids;
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.contains("goodsIds") || !body["goodsIds"].is_array() ||
      !body.contains("crawlerInfo") || !body["crawlerInfo"].is_string()) {
    // A malformed body still records an empty batch but does not consume a scripted answer.
    s.batches.push_back({});
    AnswerJson(res, R"({"success":false,"errorCode":1000,"errorMsg":"参数错误","result":null})");
    return;
  }
  // Ids are recorded as their JSON text, so 123 becomes "123" while the string "123" becomes
  // "\"123\""; such a string id never matches to_string(g.id) and never changes any goods.
  for (const Json& id : body["goodsIds"]) ids.push_back(id.dump());
  s.batches.push_back(ids);
  std::string answer = s.onsale_next < s.onsale_answers.size() ? s.onsale_answers[s.onsale_next++] : s.onsale_then;
  // Only an exact copy of kOnSaleSuccess applies refusals; any other answer containing
  // "success":true puts every listed goods on sale, including those with a refusal.
  const bool own_answer = answer == kOnSaleSuccess;
  Json fail_list = Json::array();
  if (answer.find("\"success\":true") != std::string::npos) {
    for (SandboxGoods& g : GoodsOf(s, req)) {
      if (std::find(ids.begin(), ids.end(), std::to_string(g.id)) == ids.end()) continue;
      if (own_answer && !g.on_sale_refusal.empty())
        fail_list.push_back(Json{{"goods_id", g.id}, {"fail_reason", g.on_sale_refusal}});
      else
        g.on_sale = true;
    }
  }
  // The fail list is written into a parsed copy of the answer, so the rest of the scripted text is
  // kept.
  if (own_answer && !fail_list.empty()) {
    Json built = Json::parse(answer);
    built["result"]["fail_list"] = std::move(fail_list);
    answer = built.dump();
  }
  AnswerJson(res, answer);
}

// Off-sale and delete: the on-sale request's form, answered per goods.
void BatchAction(SandboxAction action, const httplib::Request& req, httplib::Response& res) {
  if (RefuseWithoutSession(req, res)) return;
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  const auto which = static_cast<std::size_t>(action);
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.contains("goodsIds") || !body["goodsIds"].is_array() ||
      !body.contains("crawlerInfo") || !body["crawlerInfo"].is_string()) {
    s.action_batches[which].push_back({});
    AnswerJson(res, R"({"success":false,"errorCode":1000,"errorMsg":"参数错误","result":null})");
    return;
  }
  std::vector<std::string> ids;
  for (const Json& id : body["goodsIds"]) ids.push_back(id.dump());
  s.action_batches[which].push_back(ids);
  // A scripted slot is consumed even when it is empty; the empty string falls through to the
  // store's own answer below.
  if (s.action_next[which] < s.action_answers[which].size()) {
    std::string scripted = s.action_answers[which][s.action_next[which]++];
    if (!scripted.empty()) {
      AnswerJson(res, std::move(scripted));
      return;
    }
  }
  std::vector<SandboxGoods>& goods = GoodsOf(s, req);
  Json fail_list = Json::array();
  for (const std::string& id : ids) {
    // Ids are matched against their to_string form as written in the request; a repeated id in a
    // delete batch is reported as missing the second time, because the first occurrence erased it.
    auto it = std::find_if(goods.begin(), goods.end(), [&](const SandboxGoods& g) { return std::to_string(g.id) == id; });
    // Parsing the recorded text back gives the id in the same JSON type the request used.
    const Json goods_id = Json::parse(id, nullptr, false);
    if (it == goods.end()) {
      fail_list.push_back(Json{{"goods_id", goods_id}, {"fail_reason", "商品不存在"}});
    } else if (action == SandboxAction::OffSale) {
      it->on_sale = false;
    } else if (it->on_sale) {
      fail_list.push_back(Json{{"goods_id", goods_id}, {"fail_reason", kDeleteRefusedOnSale}});
    } else {
      // erase invalidates iterators, but goods is searched again for every id, so the next loop
      // pass is not affected.
      goods.erase(it);
    }
  }
  Json answer{{"success", true}, {"errorCode", 1000000}, {"result", Json{{"fail_list", std::move(fail_list)}}}};
  AnswerJson(res, answer.dump());
}

}  // namespace

void ScriptActionAnswers(SandboxAction action, std::vector<std::string> answers) {
  std::lock_guard lock(State().mutex);
  State().action_answers[static_cast<std::size_t>(action)] = std::move(answers);
  // Resetting the index makes the new script start from its first answer.
  State().action_next[static_cast<std::size_t>(action)] = 0;
}

// Returns a copy, so the caller can inspect it without holding the lock.
std::vector<std::vector<std::string>> ActionBatches(SandboxAction action) {
  std::lock_guard lock(State().mutex);
  return State().action_batches[static_cast<std::size_t>(action)];
}

void ResetPinduoduoStore() {
  StoreState& s = State();
  std::lock_guard lock(s.mutex);
  s.goods.clear();
  s.second_goods.clear();
  s.list_answer.clear();
  s.onsale_answers.clear();
  s.onsale_next = 0;
  // The default fallback is the store's own success answer; picture_host is not part of this
  // reset.
  s.onsale_then = std::string(kOnSaleSuccess);
  s.batches.clear();
  for (std::size_t i = 0; i < 2; ++i) {
    s.action_answers[i].clear();
    s.action_next[i] = 0;
    s.action_batches[i].clear();
  }
  s.pictures.clear();
  s.picture_requests = 0;
  s.picture_delay = std::chrono::milliseconds(0);
  s.pictures_in_flight = 0;
  s.max_pictures_in_flight = 0;
}

void SetGoodsPictureDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(State().mutex);
  State().picture_delay = delay;
}

int MaxConcurrentPictureRequests() {
  std::lock_guard lock(State().mutex);
  return State().max_pictures_in_flight;
}

// Any merchant number other than 2 replaces merchant 1's goods.
void SetStoreGoods(std::vector<SandboxGoods> goods, int merchant) {
  std::lock_guard lock(State().mutex);
  (merchant == 2 ? State().second_goods : State().goods) = std::move(goods);
}

void SetGoodsListAnswer(std::string raw_answer) {
  std::lock_guard lock(State().mutex);
  State().list_answer = std::move(raw_answer);
}

void ScriptOnSaleAnswers(std::vector<std::string> answers, std::string then) {
  std::lock_guard lock(State().mutex);
  State().onsale_answers = std::move(answers);
  State().onsale_next = 0;
  State().onsale_then = std::move(then);
}

std::vector<std::vector<std::string>> OnSaleBatches() {
  std::lock_guard lock(State().mutex);
  return State().batches;
}

bool GoodsOnSale(std::int64_t id) {
  std::lock_guard lock(State().mutex);
  // Merchant 1's goods are searched before merchant 2's, and the first match wins; an unknown id
  // reports false.
  for (const auto* goods : {&State().goods, &State().second_goods})
    for (const SandboxGoods& g : *goods)
      if (g.id == id) return g.on_sale;
  return false;
}

std::vector<SandboxGoods> StoreGoodsNow(int merchant) {
  std::lock_guard lock(State().mutex);
  return merchant == 2 ? State().second_goods : State().goods;
}

// The goods are built before the lock is taken; created_at is the current Unix time in seconds,
// on_sale keeps its default of true, and the goods are inserted at the front to match the
// newest-first order.
void ListUploadedGoods(std::int64_t id, std::string title, std::int64_t group_price_fen, int merchant) {
  SandboxGoods g;
  g.id = id;
  g.name = std::move(title);
  g.group_price = group_price_fen;
  g.created_at_json = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  std::lock_guard lock(State().mutex);
  std::vector<SandboxGoods>& goods = merchant == 2 ? State().second_goods : State().goods;
  goods.insert(goods.begin(), std::move(g));
}

namespace {
// The server whose address the goods' pictures carry; the shared sandbox of the
// tests unless the sandbox program names its own.
Sandbox* picture_host = nullptr;
// picture_host is read without the lock, so SetGoodsPictureHost has to be called before pictures
// are hosted.
Sandbox& PictureHost() { return picture_host != nullptr ? *picture_host : Sandbox::Shared(); }
}  // namespace

void SetGoodsPictureHost(Sandbox& sandbox) { picture_host = &sandbox; }

std::string HostGoodsPicture(const std::string& name, std::string bytes) {
  {
    std::lock_guard lock(State().mutex);
    // A second call with the same name replaces the earlier bytes.
    State().pictures[name] = std::move(bytes);
  }
  return PictureHost().Url("/goods-pictures/" + name);
}

std::string HugeGoodsPictureUrl(const std::string& name) {
  // Always uses the shared sandbox, not PictureHost; MissingGoodsPictureUrl below does the same.
  return Sandbox::Shared().Url("/goods-pictures-huge/" + name);
}

std::string MissingGoodsPictureUrl(const std::string& name) {
  return Sandbox::Shared().Url("/goods-pictures/missing-" + name);
}

int GoodsPictureRequests() {
  std::lock_guard lock(State().mutex);
  return State().picture_requests;
}

QImage ProductPhoto(std::uint32_t seed, int width, int height) {
  // A xorshift generator seeded from seed, so the same seed, width and height always give the same
  // image; reordering the next calls changes every image.
  std::uint32_t state = seed * 2654435761u + 12345u;
  auto next = [&state](int bound) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Returns a value in the range 0 to bound - 1.
    return static_cast<int>(state % static_cast<std::uint32_t>(bound));
  };
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient background(next(width), next(height), next(width), next(height));
  background.setColorAt(0, QColor(next(256), next(256), next(256)));
  background.setColorAt(1, QColor(next(256), next(256), next(256)));
  painter.fillRect(image.rect(), background);
  painter.setPen(Qt::NoPen);
  // Draws 6 to 10 shapes.
  const int shapes = 6 + next(5);
  for (int i = 0; i < shapes; ++i) {
    painter.setBrush(QColor(next(256), next(256), next(256)));
    // Widths range from width/6 up to just below width/6 + width/3; each shape is centred on a
    // random point and may run past the edges.
    int w = width / 6 + next(width / 3);
    int h = height / 6 + next(height / 3);
    QRect r(next(width) - w / 2, next(height) - h / 2, w, h);
    if (next(2) == 0)
      painter.drawEllipse(r);
    else
      painter.drawRect(r);
  }
  painter.end();
  return image;
}

DuplicateStore MakeDuplicateStore(int count, int side) {
  DuplicateStore store;
  QImage previous;
  std::string previous_title;
  for (int i = 1; i <= count; ++i) {
    SandboxGoods g;
    // Goods i gets id 100000 + i, price 1000 + i fen, sold count i, and a creation time i hours
    // after a fixed base.
    g.id = 100000 + i;
    g.group_price = 1000 + i;
    g.sold = i;
    g.created_at_json = std::to_string(1609459200 + i * 3600);
    g.name = "测试商品 Item " + std::to_string(i) + " 款式" + std::to_string(i * 7 % 13);
    QImage image = ProductPhoto(static_cast<std::uint32_t>(i), side, side);
    std::string bytes;
    // For i = 5, goods 4's photo is re-encoded at quality 45; for i = 10, it is scaled to 95 %
    // (380x380 when side is 400) and encoded at quality 85.
    if (i % 5 == 0) {
      // A near-duplicate of the goods before: the same photo, saved again.
      if (i % 10 == 0)
        bytes = EncodeImage(previous.scaled(side * 95 / 100, side * 95 / 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "jpeg", 85);
      else
        bytes = EncodeImage(previous, "jpeg", 45);
      // previous becomes the reused photo, so the next goods' photo is compared against it.
      image = previous;
      store.picture_twins.emplace_back(g.id - 1, g.id);
    } else {
      bytes = EncodeImage(image, "jpeg");
    }
    if (i % 7 == 0) {
      // The padding is two ASCII spaces before the title and one U+3000 ideographic space after
      // it. previous_title already holds the padding if the goods before was itself padded; for i
      // = 7, the title comes from goods 6.
      g.name = "  " + previous_title + "\u3000";
      store.title_twins.emplace_back(g.id - 1, g.id);
    }
    // The hosted name is built from the id, for example g100001.jpg.
    g.hd_url = HostGoodsPicture("g" + std::to_string(g.id) + ".jpg", std::move(bytes));
    previous = image;
    previous_title = std::string(g.name);
    store.goods.push_back(std::move(g));
  }
  return store;
}

void InstallPinduoduoStoreEndpoints(Sandbox& sandbox) {
  // Resetting first means goods seeded before installation are lost.
  ResetPinduoduoStore();
  sandbox.Handle("POST", "/vodka/v2/mms/query/display/mall/goodsList", GoodsList);
  sandbox.Handle("POST", "/vodka/v2/mms/batchOnSale", BatchOnSale);
  sandbox.Handle("POST", "/vodka/v2/mms/batchOffSale",
                 [](const httplib::Request& req, httplib::Response& res) { BatchAction(SandboxAction::OffSale, req, res); });
  sandbox.Handle("POST", "/vodka/v2/mms/batchDelete",
                 [](const httplib::Request& req, httplib::Response& res) { BatchAction(SandboxAction::Delete, req, res); });
  // The counters are updated under the lock, but the wait happens without it, so concurrent
  // requests really overlap; names starting with missing- are never stored and get a 404.
  sandbox.Handle("GET", "/goods-pictures/(.+)", [&sandbox](const httplib::Request& req, httplib::Response& res) {
    StoreState& s = State();
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(s.mutex);
      ++s.picture_requests;
      s.max_pictures_in_flight = std::max(s.max_pictures_in_flight, ++s.pictures_in_flight);
      delay = s.picture_delay;
    }
    if (delay.count() > 0) sandbox.InterruptibleWait(delay);
    std::lock_guard lock(s.mutex);
    // Decremented before the lookup, so a 404 answer also leaves the in-flight count.
    --s.pictures_in_flight;
    auto it = s.pictures.find(req.matches[1].str());
    if (it == s.pictures.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.set_content(it->second, "image/jpeg");
  });
  sandbox.Handle("GET", "/goods-pictures-huge/(.+)", [](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(State().mutex);
      // Counted as a request but not as in flight.
      ++State().picture_requests;
    }
    res.set_content_provider(kHugePictureBytes, "image/jpeg",
                             [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // Each call writes up to 64 KiB of repeated 0x55 bytes; at offset 0
                               // the first two bytes become the JPEG start-of-image marker so that
                               // the body begins like a JPEG.
                               static const std::string chunk(64 * 1024, '\x55');
                               std::string piece = chunk.substr(0, std::min(length, chunk.size()));
                               if (offset == 0) piece.replace(0, 2, "\xFF\xD8");
                               return sink.write(piece.data(), piece.size());
                             });
  });
}

}  // namespace qorvalin::testing
