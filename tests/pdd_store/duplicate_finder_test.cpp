#include "pinduoduo/store/duplicate_finder.h"

#include "support/allocation_probe.h"
#include "support/sandbox.h"
#include "support/sandbox_pinduoduo_store.h"
#include "support/test_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace qorvalin::pinduoduo {
namespace {

using testing::Sandbox;

class RecordingObserver : public DuplicateFinderObserver {
 public:
  void Progress(std::string_view text) override {
    std::lock_guard lock(mutex);
    progress.emplace_back(text);
  }
  void ShowTwins(std::vector<TwinRow> result) override {
    std::lock_guard lock(mutex);
    ++shown;
    rows = std::move(result);
  }
  void Finished() override { ++finished; }

  std::mutex mutex;
  std::vector<std::string> progress;
  std::vector<TwinRow> rows;
  int shown = 0;
  int finished = 0;
};

// The pairs (smaller id, larger id) inside the groups of a result.
std::set<std::pair<std::int64_t, std::int64_t>> Pairs(const std::vector<TwinRow>& rows) {
  std::map<int, std::vector<std::int64_t>> groups;
  for (const auto& r : rows) groups[r.group].push_back(std::stoll(r.goods.id));
  std::set<std::pair<std::int64_t, std::int64_t>> pairs;
  for (auto& [g, ids] : groups)
    for (std::size_t i = 0; i < ids.size(); ++i)
      for (std::size_t j = i + 1; j < ids.size(); ++j) pairs.insert({std::min(ids[i], ids[j]), std::max(ids[i], ids[j])});
  return pairs;
}

class DuplicateFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = &Sandbox::Shared();
    testing::ResetPinduoduoStore();
  }

  void Find(TwinRules rules, std::string keyword = {}, std::string cookie = std::string(testing::kStoreCookie)) {
    DuplicateFinderOptions options{.cookie = std::move(cookie),
                                   .keyword = std::move(keyword),
                                   .sale_state = 1,
                                   .rules = rules,
                                   .observer = &observer_,
                                   .page_pause = std::chrono::milliseconds(0)};
    DuplicateFinderRun(options);
    EXPECT_EQ(observer_.finished, 1);
  }

  Sandbox* sandbox_ = nullptr;
  RecordingObserver observer_;
};

TEST(DifferenceHashTest, CopiesStayCloseDistinctPhotosStayApart) {
  std::vector<std::uint64_t> distinct;
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    QImage photo = testing::ProductPhoto(seed, 800, 800);
    auto original = DifferenceHash(testing::EncodeImage(photo, "jpeg"));
    ASSERT_TRUE(original);
    const std::string copies[] = {
        testing::EncodeImage(photo, "jpeg", 40),
        testing::EncodeImage(photo.scaled(760, 760, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "jpeg", 90),
        testing::EncodeImage(photo.scaled(500, 500, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "jpeg"),
        testing::EncodeImage(photo, "png"),
    };
    for (const std::string& copy : copies) {
      auto hash = DifferenceHash(copy);
      ASSERT_TRUE(hash);
      EXPECT_LE(HammingDistance(*original, *hash), kAlikeDistance) << "seed " << seed;
    }
    distinct.push_back(*original);
  }
  for (std::size_t i = 0; i < distinct.size(); ++i)
    for (std::size_t j = i + 1; j < distinct.size(); ++j)
      EXPECT_GT(HammingDistance(distinct[i], distinct[j]), kAlikeDistance) << i << " " << j;

  EXPECT_FALSE(DifferenceHash(""));
  EXPECT_FALSE(DifferenceHash("not a picture at all"));
  EXPECT_FALSE(DifferenceHash(testing::HugeBlankPng(9000)));  // 81 megapixels
  // 132 bytes that would have the decoder allocate 1.8 GB for one text chunk,
  // alone and inside icon files.
  const std::string bomb = testing::PngDeclaringChunk("tEXt", 1'800'000'000);
  for (const std::string& hostile :
       {bomb, testing::IconFileHolding(bomb), testing::AppleIconFileHolding(bomb)}) {
    const std::size_t largest = testing::LargestAllocationDuring([&] { EXPECT_FALSE(DifferenceHash(hostile)); });
    if (testing::AllocationProbeAvailable()) EXPECT_LT(largest, 64u << 20);
  }
  EXPECT_TRUE(DifferenceHash(testing::MakePicture({.width = 5, .height = 4, .format = "png"})));
}

TEST(TwinGroupsTest, EitherRuleJoinsAndTwinsOfTwinsShareAGroup) {
  std::vector<StoreGoods> goods(6);
  const char* titles[] = {"连衣裙", " 外套", "连衣裙\u3000", "外套 ", "", ""};
  for (std::size_t i = 0; i < goods.size(); ++i) goods[i].title = titles[i];
  std::vector<std::optional<std::uint64_t>> hashes = {0xF0F0, 0x1, std::nullopt, 0xFFFF000000000000ull,
                                                       0x3,    std::nullopt};
  using Groups = std::vector<std::vector<std::size_t>>;
  EXPECT_EQ(FindTwinGroups(goods, hashes, {.same_title = true}), (Groups{{0, 2}, {1, 3}}));
  EXPECT_EQ(FindTwinGroups(goods, hashes, {.same_picture = true}), (Groups{{1, 4}}));
  // 1~3 by title, 1~4 by picture: one group of three.
  EXPECT_EQ(FindTwinGroups(goods, hashes, {.same_title = true, .same_picture = true}), (Groups{{0, 2}, {1, 3, 4}}));
  EXPECT_TRUE(FindTwinGroups(goods, hashes, {}).empty());
  // A stop ends the pairing of pictures with no result.
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_TRUE(FindTwinGroups(goods, hashes, {.same_picture = true}, stopped.get_token()).empty());
}

// "勾选重复项": each group keeps its earliest created member; the rest are ticked.
TEST(TwinExtrasTest, EveryGroupKeepsItsEarliestCreated) {
  struct Case {
    const char* name;
    std::vector<TwinMember> rows;
    std::vector<bool> extra;
  };
  const std::optional<std::int64_t> none;
  const Case cases[] = {
      {"the earliest is not listed first", {{1, 300}, {1, 100}, {1, 200}}, {true, false, true}},
      {"two groups and a row of no group", {{1, 5}, {1, 9}, {0, 1}, {2, 7}, {2, 7}}, {false, true, false, false, true}},
      {"no readable time counts as the latest", {{1, none}, {1, 50}, {1, none}}, {true, false, true}},
      {"nobody's time: the first listed keeps", {{3, none}, {3, none}}, {false, true}},
      {"nothing listed", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(TwinExtras(c.rows), c.extra) << c.name;
}

TEST_F(DuplicateFinderTest, FindsTheStoresNearDuplicatePicturesAndEqualTitles) {
  auto store = testing::MakeDuplicateStore(30);
  testing::SetStoreGoods(store.goods);
  Find({.same_picture = true});
  std::set<std::pair<std::int64_t, std::int64_t>> expected(store.picture_twins.begin(), store.picture_twins.end());
  EXPECT_EQ(Pairs(observer_.rows), expected);
  // Twins sit in adjacent rows, numbered through.
  for (std::size_t i = 0; i < observer_.rows.size(); ++i) {
    EXPECT_EQ(observer_.rows[i].number, static_cast<int>(i + 1));
    EXPECT_EQ(observer_.rows[i].group, static_cast<int>(i / 2 + 1));
  }
  EXPECT_NE(observer_.progress.back().find("获取进度."), std::string::npos);

  observer_.finished = 0;
  Find({.same_title = true});
  expected = {store.title_twins.begin(), store.title_twins.end()};
  EXPECT_EQ(Pairs(observer_.rows), expected);
}

// A goods list that cannot be read is no checked store: the finder says the
// page failed and shows no result; an empty store is checked and has no twins.
TEST_F(DuplicateFinderTest, AStoreThatCannotBeReadIsNotReportedAsChecked) {
  testing::SetStoreGoods(testing::MakeDuplicateStore(30).goods);
  Find({.same_title = true}, {}, "session=gone");  // the back office answers "会话已过期"
  EXPECT_EQ(observer_.shown, 0);
  ASSERT_FALSE(observer_.progress.empty());
  EXPECT_EQ(observer_.progress.back(), "获取进度.获取第1页商品失败,未完成排查,请确认店铺已登录后重试");

  observer_.finished = 0;
  testing::SetStoreGoods({});
  Find({.same_title = true});
  EXPECT_EQ(observer_.shown, 1);
  EXPECT_EQ(observer_.progress.back(), "获取进度.排查完毕,共0个商品,发现0组重复商品(0个)");
}

TEST_F(DuplicateFinderTest, DistinctPicturesAndUnreadablePicturesAreNoTwins) {
  std::vector<testing::SandboxGoods> goods;
  for (int i = 1; i <= 8; ++i) {
    goods.push_back({.id = 700 + i,
                     .name = "商品" + std::to_string(i),
                     .hd_url = testing::HostGoodsPicture(
                         "d" + std::to_string(i) + ".jpg", testing::EncodeImage(testing::ProductPhoto(1000 + i, 400, 400), "jpeg"))});
  }
  // Two broken hosts: a 404 and a 200 MB body; both goods name the same picture
  // address as another, so each address must count once.
  goods.push_back({.id = 801, .name = "缺图", .hd_url = testing::MissingGoodsPictureUrl("x.jpg")});
  goods.push_back({.id = 802, .name = "缺图2", .hd_url = testing::MissingGoodsPictureUrl("x.jpg")});
  goods.push_back({.id = 803, .name = "巨图", .hd_url = testing::HugeGoodsPictureUrl("h.jpg")});
  goods.push_back({.id = 804, .name = "巨图2", .hd_url = testing::HugeGoodsPictureUrl("h.jpg")});
  testing::SetStoreGoods(goods);
  testing::SetGoodsPictureDelay(std::chrono::milliseconds(100));
  auto started = std::chrono::steady_clock::now();
  Find({.same_picture = true});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_TRUE(observer_.rows.empty());
  EXPECT_EQ(testing::GoodsPictureRequests(), 10);
  EXPECT_LE(testing::MaxConcurrentPictureRequests(), kPictureDownloads);
  EXPECT_GE(testing::MaxConcurrentPictureRequests(), 2);
  EXPECT_NE(observer_.progress.back().find("4个商品的主图无法读取"), std::string::npos) << observer_.progress.back();

  EXPECT_FALSE(FetchCapped(testing::HugeGoodsPictureUrl("h.jpg"), kMaxMainPictureBytes));
  EXPECT_FALSE(FetchCapped(testing::MissingGoodsPictureUrl("y.jpg"), kMaxMainPictureBytes));
  EXPECT_FALSE(FetchCapped("file:///etc/passwd", kMaxMainPictureBytes));
}

TEST_F(DuplicateFinderTest, AStopEndsTheFinderWithoutAResult) {
  auto store = testing::MakeDuplicateStore(12);
  testing::SetStoreGoods(store.goods);
  testing::SetGoodsPictureDelay(std::chrono::seconds(5));
  std::stop_source stop;
  DuplicateFinderOptions options{.cookie = std::string(testing::kStoreCookie),
                                 .rules = {.same_picture = true},
                                 .observer = &observer_,
                                 .page_pause = std::chrono::milliseconds(0),
                                 .stop = stop.get_token()};
  std::jthread run([&] { DuplicateFinderRun(options); });
  for (int i = 0; i < 500 && testing::GoodsPictureRequests() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(testing::GoodsPictureRequests(), 0) << "no picture was asked for";
  auto asked = std::chrono::steady_clock::now();
  stop.request_stop();
  run.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  EXPECT_EQ(observer_.finished, 1);
  EXPECT_EQ(observer_.shown, 0);
}

}  // namespace
}  // namespace qorvalin::pinduoduo
