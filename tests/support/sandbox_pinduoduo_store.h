#pragma once

// The Pinduoduo store-management endpoints of the sandbox:
//   POST /vodka/v2/mms/query/display/mall/goodsList   the store's goods, paged, with the
//                                                     sale-state, price, sold-quantity and
//                                                     merchant-code filters of the body
//   POST /vodka/v2/mms/batchOnSale                    puts goods on sale; records the ids
//                                                     of every request; answers scripted
//   POST /vodka/v2/mms/batchOffSale                   takes goods off sale (the program's
//                                                     default off-sale path); ids recorded
//   POST /vodka/v2/mms/batchDelete                    deletes goods that are off sale and
//                                                     refuses those on sale with a reason
//   GET  /goods-pictures/<name>                       main pictures of the goods
//   GET  /goods-pictures-huge/<name>                  a 200 MB picture body, streamed
// Both back-office endpoints refuse a request without a "PASS_ID=" cookie or
// without an anti-content header, as the back-office does for a lost session.
// ResetPinduoduoStore (tests call it in their SetUp) brings back the defaults:
// no goods, every batch succeeds.

#include <QImage>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/sandbox.h"

namespace qorvalin::testing {

// A cookie the back-office endpoints take as a logged-in store (merchant 1).
inline constexpr std::string_view kStoreCookie = "PASS_ID=store-session-1; api_uid=abc";
// A session of merchant 2, whose goods and account are its own.
inline constexpr std::string_view kSecondStoreCookie = "PASS_ID=sbx2-store-session; api_uid=def";

inline constexpr std::string_view kOnSaleSuccess = R"({"success":true,"errorCode":1000000,"result":{"fail_list":[]}})";
inline constexpr std::string_view kOnSaleRefused =
    R"({"success":false,"errorCode":2000015,"errorMsg":"商品存在违规,不允许上架","result":null})";

// One goods item of the sandbox store.
struct SandboxGoods {
  std::int64_t id = 0;
  std::string name = {};
  std::optional<std::int64_t> group_price = 0;  // fen; nothing = no "sku_list"
  std::int64_t sold = 0;
  // The JSON value of "created_at" as it stands in the answer; "" leaves the member out.
  std::string created_at_json = "1609459200";
  std::string hd_url = {};
  bool on_sale = true;
  std::string out_goods_sn = {};
  // Not "" : the on-sale endpoint will not put this goods on sale and names it
  // in its answer's fail list with this reason (the batch itself succeeds).
  std::string on_sale_refusal = {};
};

void InstallPinduoduoStoreEndpoints(Sandbox& sandbox);
void ResetPinduoduoStore();

// The goods of a merchant's store (1 or 2, see sandbox_sessions.h), in the
// back-office's order.
void SetStoreGoods(std::vector<SandboxGoods> goods, int merchant = 1);
// Replaces the goods-list answer for every page ("" = the normal answer).
void SetGoodsListAnswer(std::string raw_answer);

// Answers of the on-sale endpoint, one per request in order; after the last,
// `then` is repeated. kOnSaleSuccess stands for the store's own answer: success,
// with the batch's goods that carry an on_sale_refusal in "result.fail_list"
// ({"goods_id":<id>,"fail_reason":"<reason>"}).
void ScriptOnSaleAnswers(std::vector<std::string> answers, std::string then = std::string(kOnSaleSuccess));
// The ids of every on-sale request, oldest first (as the JSON numbers were written).
std::vector<std::vector<std::string>> OnSaleBatches();
// Goods ids that are on sale now.
bool GoodsOnSale(std::int64_t id);

// The off-sale and delete endpoints. Their own answer is a success whose
// "result.fail_list" names the goods they would not act on: ids the store
// does not hold ("商品不存在") and, for delete, goods on sale
// (kDeleteRefusedOnSale); the others go off sale or out of the store.
enum class SandboxAction { OffSale, Delete };
inline constexpr std::string_view kDeleteRefusedOnSale = "商品在售中,请先下架后再删除";
// Answers, one per request in order ("" = the store's own answer, the only
// one that changes the store); after the last, the store's own answer.
void ScriptActionAnswers(SandboxAction action, std::vector<std::string> answers);
// The ids of every request of the action, oldest first (as the JSON numbers were written).
std::vector<std::vector<std::string>> ActionBatches(SandboxAction action);
// The goods of a merchant's store now, newest first.
std::vector<SandboxGoods> StoreGoodsNow(int merchant = 1);
// A product the upload service accepted for a merchant: listed first in that
// merchant's store (the goods list is newest first), created now, on sale.
void ListUploadedGoods(std::int64_t id, std::string title, std::int64_t group_price_fen, int merchant = 1);

// Serves the bytes at /goods-pictures/<name>; returns its address.
std::string HostGoodsPicture(const std::string& name, std::string bytes);
// The address of a picture that answers with a 200 MB body.
std::string HugeGoodsPictureUrl(const std::string& name);
// Makes hosted pictures carry this server's address (the sandbox program's own
// server) instead of the shared sandbox of the tests.
void SetGoodsPictureHost(Sandbox& sandbox);
// The address of a picture the sandbox does not have (404).
std::string MissingGoodsPictureUrl(const std::string& name);
// Picture requests received so far (every /goods-pictures* GET).
int GoodsPictureRequests();
// Each picture answer waits this long first (so that downloads overlap).
void SetGoodsPictureDelay(std::chrono::milliseconds delay);
// The most picture requests that were being answered at the same time.
int MaxConcurrentPictureRequests();

// A product-like photo: a coloured background and shapes, all placed from the seed.
QImage ProductPhoto(std::uint32_t seed, int width, int height);

// A store of `count` goods with hosted main pictures (side x side JPEG):
// goods 1..count, every fifth one a near-duplicate of the goods before it
// (pictures: re-encoded at another quality, or scaled to 95 %), every
// seventh one sharing the title of the goods before it (blanks around it).
// Titles are otherwise distinct. Goods with pictures that are shared are
// listed in `picture_twins`, those with titles shared in `title_twins`
// (pairs of ids, first < second).
struct DuplicateStore {
  std::vector<SandboxGoods> goods;
  std::vector<std::pair<std::int64_t, std::int64_t>> picture_twins;
  std::vector<std::pair<std::int64_t, std::int64_t>> title_twins;
};
DuplicateStore MakeDuplicateStore(int count, int side = 400);

}  // namespace qorvalin::testing
