#include "pinduoduo/store/goods_query.h"

#include "support/sandbox.h"
#include "support/sandbox_pinduoduo_store.h"
#include "web/endpoints.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <thread>

namespace qorvalin::pinduoduo {
namespace {

using testing::Sandbox;
using testing::SandboxGoods;

constexpr std::string_view kListPath = "/vodka/v2/mms/query/display/mall/goodsList";

class RecordingObserver : public GoodsQueryObserver {
 public:
  void ClearRows() override {
    std::lock_guard lock(mutex);
    ++clears;
    rows.clear();
  }
  void AddRows(std::vector<GoodsRow> page) override {
    std::lock_guard lock(mutex);
    ++batches;
    for (auto& r : page) rows.push_back(std::move(r));
  }
  void Finished() override { ++finished; }

  std::mutex mutex;
  std::vector<GoodsRow> rows;
  int clears = 0;
  std::atomic<int> batches{0};  // read by the test while the run goes on
  std::atomic<int> finished{0};
};

std::vector<SandboxGoods> Store(int count) {
  std::vector<SandboxGoods> goods;
  for (int i = 1; i <= count; ++i) {
    goods.push_back({.id = 5000 + i,
                     .name = "商品 No." + std::to_string(i),
                     .group_price = 100 * i,
                     .sold = i,
                     .created_at_json = std::to_string(1609459200 + i * 86400),
                     .on_sale = i % 2 == 1,
                     .out_goods_sn = "SN" + std::to_string(i)});
  }
  return goods;
}

class GoodsQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = &Sandbox::Shared();
    testing::ResetPinduoduoStore();
  }

  // Runs the query to its end with the given filter and returns the rows.
  std::vector<GoodsRow> Run(std::string pages, GoodsQueryFilter filter = {}) {
    GoodsQueryOptions options{.cookie = std::string(testing::kStoreCookie),
                              .page_count = std::move(pages),
                              .filter = [filter] { return filter; },
                              .observer = &observer_,
                              .page_pause = std::chrono::milliseconds(0)};
    GoodsQueryRun(options);
    EXPECT_EQ(observer_.finished, 1);
    EXPECT_EQ(observer_.clears, 1);
    return observer_.rows;
  }

  std::vector<std::string> ListBodies() const {
    std::vector<std::string> bodies;
    for (const auto& r : sandbox_->Requests())
      if (r.path == kListPath) bodies.push_back(r.body);
    return bodies;
  }

  Sandbox* sandbox_ = nullptr;
  RecordingObserver observer_;
};

TEST(GoodsPageBodyTest, BodyByteForByte) {
  struct Case {
    GoodsPageQuery query;
    const char* body;
  };
  const Case cases[] = {
      // The settings a new window starts with, on sale, first page.
      {{.sale_state = 1, .page = 1},
       R"({"page":1,"size":100,"is_onsale":1,"sku_price_range":[0,9999900],"sold_quantity":["0",1000000000]})"},
      {{.sale_state = 0, .page = 2},
       R"({"page":2,"size":100,"sku_price_range":[0,9999900],"sold_quantity":["0",1000000000]})"},
      {{.sale_state = 2, .page = 3, .min_price = "12.9", .max_price = "30", .min_sold = "7.8"},
       R"({"page":3,"size":100,"is_onsale":0,"sku_price_range":[1200,3000],"sold_quantity":["7",1000000000]})"},
      {{.sale_state = 1, .page = 1, .merchant_code = "A-100"},
       R"({"page":1,"size":100,"is_onsale":1,"sku_price_range":[0,9999900],"sold_quantity":["0",1000000000],"out_goods_sn_list":["A-100"]})"},
      // Letters in the price edits read as 0, or as the number they begin with.
      {{.sale_state = 0, .page = 1, .min_price = "abc", .max_price = "5元", .min_sold = ""},
       R"({"page":1,"size":100,"sku_price_range":[0,500],"sold_quantity":["0",1000000000]})"},
      // A quote in the merchant code stays inside the string.
      {{.sale_state = 0, .page = 1, .merchant_code = R"(x"],"page":9,"y":[")"},
       R"({"page":1,"size":100,"sku_price_range":[0,9999900],"sold_quantity":["0",1000000000],"out_goods_sn_list":["x\"],\"page\":9,\"y\":[\""]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(GoodsPageBody(c.query), c.body);
}

TEST(GoodsTextTest, PriceAndTimestampTexts) {
  EXPECT_EQ(PriceText("1290"), "12.9");
  EXPECT_EQ(PriceText("1200"), "12");
  EXPECT_EQ(PriceText("1205"), "12.05");
  EXPECT_EQ(PriceText("1"), "0.01");
  EXPECT_EQ(PriceText("0"), "0");

  struct Case {
    const char* value;
    bool twenty_four;
    const char* text;
  };
  const Case cases[] = {
      {"1609459200", true, "2021-01-01 08:00:00"},
      {"1609502400", true, "2021-01-01 20:00:00"},
      {"1609502400", false, "2021-01-01 08:00:00"},  // 12-hour clock, no marker
      {"1609473600", false, "2021-01-01 12:00:00"},  // noon
      {"1609430400", false, "2021-01-01 12:00:00"},  // midnight
      {"1609459200000", true, "2021-1-1 08:00:00"},
      {"1612345678901", true, "2021-2-3 17:47:58"},
      {"1612345678901", false, "2021-2-3 17:47:58"},  // the long form is always 24-hour
      {"", true, ""},
      {"abc", true, ""},
      {"abcdefghij", true, ""},
      {"12345678901234567890", true, ""},  // beyond every representable date
      {"1.2345678e+12", true, "2009-2-14 07:30:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimestampText(c.value, c.twenty_four), c.text) << c.value;
}

TEST_F(GoodsQueryTest, EmptySecondPageEndsTheRunAfterTwoRequests) {
  testing::SetStoreGoods(Store(100));
  auto rows = Run("3");
  EXPECT_EQ(ListBodies().size(), 2u);
  ASSERT_EQ(rows.size(), 100u);
  const GoodsRow& first = rows.front();
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.goods.id, "5001");
  EXPECT_EQ(first.goods.title, "商品 No.1");
  EXPECT_EQ(first.goods.price, "1");
  EXPECT_EQ(first.goods.sold_quantity, "1");
  EXPECT_EQ(first.goods.address,
            "https://" + web::GetEndpoints().pinduoduo_mobile_host + "/goods.html?goods_id=5001");
  // Every request carries the store session and a token of its own.
  auto requests = sandbox_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Compared without printing: a failure must not show a cookie or a token.
  EXPECT_TRUE(requests[0].Header("anti-content") != requests[1].Header("anti-content"));
  EXPECT_TRUE(requests[0].Header("cookie") == testing::kStoreCookie);
}

TEST_F(GoodsQueryTest, RowsAreNumberedAcrossPagesSkippingFilteredItems) {
  testing::SetStoreGoods(Store(250));
  GoodsQueryFilter filter;
  filter.filter_created = true;
  // Goods 51..230: created 51..230 days after 2021-01-01 08:00 China time.
  filter.created_from = 1609459200 + 51 * 86400;
  filter.created_to = 1609459200 + 230 * 86400;
  auto rows = Run("10", filter);
  EXPECT_EQ(ListBodies().size(), 4u);  // pages 1..3 and the empty page 4
  ASSERT_EQ(rows.size(), 180u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].number, static_cast<int>(i + 1));
    EXPECT_EQ(rows[i].goods.id, std::to_string(5051 + i));
  }
  EXPECT_EQ(observer_.batches, 3);
}

TEST_F(GoodsQueryTest, FiltersReachTheStoreAndTheKeywordFiltersTitles) {
  auto goods = Store(30);
  goods[3].name = "Summer DRESS 连衣裙";
  goods[4].name = "dress 套装";
  goods[5].name = "裙子";
  testing::SetStoreGoods(goods);
  GoodsQueryFilter filter{.sale_state = 2, .keyword = "Dress"};
  auto rows = Run("2", filter);
  ASSERT_EQ(rows.size(), 1u);  // goods 4 is in the warehouse; goods 5 is on sale
  EXPECT_EQ(rows[0].goods.title, "Summer DRESS 连衣裙");

  observer_.rows.clear();
  observer_.clears = 0;
  observer_.finished = 0;
  GoodsQueryFilter by_code{.merchant_code = "SN7"};
  rows = Run("1", by_code);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].goods.id, "5007");
}

TEST_F(GoodsQueryTest, FiltersAreReadAfreshForEveryPage) {
  testing::SetStoreGoods(Store(300));
  std::atomic<int> reads{0};
  GoodsQueryOptions options{.cookie = std::string(testing::kStoreCookie),
                            .page_count = "3",
                            .filter =
                                [&reads] {
                                  GoodsQueryFilter f;
                                  f.sale_state = reads++ == 0 ? 0 : 1;
                                  return f;
                                },
                            .observer = &observer_,
                            .page_pause = std::chrono::milliseconds(0)};
  GoodsQueryRun(options);
  auto bodies = ListBodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0].find("is_onsale"), std::string::npos);
  EXPECT_NE(bodies[1].find(R"("page":2,"size":100,"is_onsale":1)"), std::string::npos);
}

TEST_F(GoodsQueryTest, BadPageCountsAndBadAnswers) {
  testing::SetStoreGoods(Store(5));
  EXPECT_TRUE(Run("abc").empty());  // not a number: cleared, nothing asked
  EXPECT_TRUE(ListBodies().empty());

  for (const char* answer : {"<html>login</html>", R"({"success":true,"result":{}})",
                             R"({"success":false,"errorCode":43001,"errorMsg":"会话已过期"})"}) {
    testing::SetGoodsListAnswer(answer);
    std::vector<StoreGoods> goods;
    EXPECT_FALSE(QueryGoodsPage(testing::kStoreCookie, {}, goods)) << answer;
    EXPECT_TRUE(goods.empty());
  }

  // Goods without sku_list or created_at, and created_at of 0 characters or 20 digits.
  testing::SetGoodsListAnswer(
      R"({"success":true,"result":{"goods_list":[{"id":1,"goods_name":"a"},)"
      R"({"id":2,"goods_name":"b","created_at":"","sku_list":[]},)"
      R"({"id":3,"goods_name":"c","created_at":12345678901234567890,"sku_list":[{"groupPrice":990}]}]}})");
  std::vector<StoreGoods> goods;
  ASSERT_TRUE(QueryGoodsPage(testing::kStoreCookie, {}, goods));
  ASSERT_EQ(goods.size(), 3u);
  EXPECT_EQ(goods[0].price, "0");
  EXPECT_EQ(goods[1].price, "0");
  EXPECT_EQ(goods[2].price, "9.9");
  for (const auto& g : goods) {
    EXPECT_EQ(g.created_at, "");
    EXPECT_FALSE(g.created_seconds);
  }
  // An item without a creation time is not kept by the creation-time filter.
  EXPECT_FALSE(CreatedWithin(goods[0], {.filter_created = true, .created_from = 0, .created_to = 1LL << 40}));
  EXPECT_TRUE(CreatedWithin(goods[0], {}));
}

TEST_F(GoodsQueryTest, AStopDuringThePauseEndsTheRunAtOnce) {
  testing::SetStoreGoods(Store(300));
  std::stop_source stop;
  GoodsQueryOptions options{.cookie = std::string(testing::kStoreCookie),
                            .page_count = "3",
                            .filter = [] { return GoodsQueryFilter{}; },
                            .observer = &observer_,
                            .page_pause = std::chrono::seconds(30),
                            .stop = stop.get_token()};
  std::jthread run([&] { GoodsQueryRun(options); });
  for (int i = 0; i < 500 && observer_.batches == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto asked = std::chrono::steady_clock::now();
  stop.request_stop();
  run.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  EXPECT_EQ(observer_.finished, 1);
  EXPECT_EQ(observer_.rows.size(), 100u);
  EXPECT_EQ(ListBodies().size(), 1u);
}

}  // namespace
}  // namespace qorvalin::pinduoduo
