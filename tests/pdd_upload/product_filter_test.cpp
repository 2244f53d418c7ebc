/*
 * Tests ProductFilter, which takes a collected product, the ticked ListingRules, the loaded
 * FilterLists and an optional UploadMemory, and returns whether to skip the product, the status
 * text and the working title. It also tests the lists loaded from GBK files, the upload memory
 * that keeps uploaded keys across runs by appending to a file, ListingTitle and
 * ReadCollectedProduct. The status "过滤过滤排查..." marks a product that no filter stopped.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "pinduoduo/upload/listing_body.h"
#include "pinduoduo/upload/product_filter.h"
#include "platform/file_io.h"
#include "platform/text_helpers.h"
#include "product_fixtures.h"

namespace qorvalin::pinduoduo {
namespace {

// The default title has 15 characters: four Latin letters, two spaces and nine Chinese characters,
// which the title-length cases rely on.
CollectedProduct Product(std::string title = "Nike 夏季运动鞋 男款透气") {
  return {.item_id = "100200",
          .title = std::move(title),
          .sale_price = "59.9",
          .source_name = "taobao",
          .shop_name = "运动之家",
          .brand = "耐克",
          .main_pictures = 3,
          .detail_pictures = 4,
          .colour_pictures = 2};
}

TEST(ProductFilter, FiltersInOrderWithTheirStatusTexts) {
  // The empty entries check that empty items are ignored. The brand and seller lists are kept as
  // raw CRLF text, while clean words and title keywords come as vectors.
  const FilterLists lists{.clean_words = {"", "男款"},
                          .brand_text = "阿迪达斯\r\n耐克品牌专营\r\n",
                          .seller_text = "某店\r\n运动之家\r\n",
                          .title_keywords = {"", "凉鞋", "NIKE", "运动"}};
  struct Case { ListingRules rules; bool skip; std::string status; std::string working_title; };
  // With several filters on, brands are checked before sellers and sellers before title keywords.
  // "运动" also matches the title, but "NIKE" comes first in the list. Clean words are removed from
  // the working title even when another filter skips the product.
  const Case cases[] = {
      {{}, false, "过滤过滤排查...", "Nike 夏季运动鞋 男款透气"},
      {{.filter_clean_words = true}, false, "过滤过滤排查...", "Nike 夏季运动鞋 透气"},
      // The brand is found inside a longer name of the list.
      {{.filter_brands = true}, true, "过滤品牌:耐克", "Nike 夏季运动鞋 男款透气"},
      {{.filter_sellers = true}, true, "过滤卖家名字:运动之家", "Nike 夏季运动鞋 男款透气"},
      // Letter case ignored; the first keyword in file order that matches is reported.
      {{.filter_title_keywords = true}, true, "标题过滤词:NIKE", "Nike 夏季运动鞋 男款透气"},
      {{.filter_clean_words = true, .filter_brands = true, .filter_sellers = true, .filter_title_keywords = true},
       true, "过滤品牌:耐克", "Nike 夏季运动鞋 透气"},
      {{.filter_sellers = true, .filter_title_keywords = true}, true, "过滤卖家名字:运动之家", "Nike 夏季运动鞋 男款透气"},
  };
  for (const auto& c : cases) {
    // Passing nullptr as the memory leaves the duplicate check out.
    const auto verdict = ProductFilter(Product(), c.rules, lists, nullptr);
    EXPECT_EQ(verdict.skip, c.skip) << c.status;
    EXPECT_EQ(verdict.status, c.status);
    EXPECT_EQ(verdict.working_title, c.working_title) << c.status;
  }
}

TEST(ProductFilter, CleanWordHidesTheSameTitleKeyword) {
  const FilterLists lists{.clean_words = {"运动"}, .title_keywords = {"运动"}};
  ListingRules rules{.filter_title_keywords = true};
  EXPECT_TRUE(ProductFilter(Product(), rules, lists, nullptr).skip);
  rules.filter_clean_words = true;
  // Clean words leave the working title before keywords are matched, so "运动" is no longer present
  // to hit.
  EXPECT_FALSE(ProductFilter(Product(), rules, lists, nullptr).skip);
}

TEST(ProductFilter, EmptyValuesAndListsNeverHit) {
  CollectedProduct product = Product();
  product.brand.clear();
  product.shop_name.clear();
  // Empty product fields cannot match a non-empty list, and an empty list entry matches nothing,
  // so the product passes even with all four filters on.
  const FilterLists lists{.clean_words = {""}, .brand_text = "耐克", .seller_text = "运动之家", .title_keywords = {""}};
  const ListingRules all{.filter_clean_words = true, .filter_brands = true, .filter_sellers = true,
                         .filter_title_keywords = true};
  EXPECT_FALSE(ProductFilter(product, all, lists, nullptr).skip);
  EXPECT_FALSE(ProductFilter(Product(), all, FilterLists{}, nullptr).skip);
}

TEST(ProductFilter, HugeKeywordListStillFindsItsLastLine) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "关键词" + std::to_string(i) + "\r\n";
  text += "透气\r\n";
  // SplitLines gives one entry for each CRLF-ended line and nothing after the final CRLF, which is
  // why there are 100001 entries.
  FilterLists lists{.clean_words = platform::SplitLines(text), .title_keywords = platform::SplitLines(text)};
  ASSERT_EQ(lists.title_keywords.size(), 100001u);
  ListingRules rules{.filter_title_keywords = true};
  EXPECT_EQ(ProductFilter(Product(), rules, lists, nullptr).status, "标题过滤词:透气");
  rules.filter_clean_words = true;  // now the clean word removes it first
  EXPECT_FALSE(ProductFilter(Product(), rules, lists, nullptr).skip);
}

TEST(ProductFilter, ListsComeFromGbkFilesAndMissingFilesAreEmpty) {
  fixtures::TempFolder root;
  // The lists come from fixed file names in the given folder. The seller file is never written
  // and, like the empty brand file, gives empty text. The bare line feed still gives a single
  // clean word.
  ASSERT_TRUE(platform::WriteGbkTextFile(root.path() / platform::ToPath("拼多多上传过滤标题关键词.txt"), "凉鞋\r\n透气\r\n"));
  ASSERT_TRUE(platform::WriteGbkTextFile(root.path() / platform::ToPath("拼多多上传过滤品牌词.txt"), ""));
  ASSERT_TRUE(platform::WriteGbkTextFile(root.path() / platform::ToPath("拼多多上传标题清除词.txt"), "男款\n"));
  const FilterLists lists = LoadFilterLists(root.path());
  EXPECT_EQ(lists.title_keywords, (std::vector<std::string>{"凉鞋", "透气"}));
  EXPECT_EQ(lists.clean_words, (std::vector<std::string>{"男款"}));
  EXPECT_EQ(lists.brand_text, "");
  EXPECT_EQ(lists.seller_text, "");
  // The brand filter is on but its list is empty, so only the keyword "透气" hits; "凉鞋" is not in
  // the title.
  EXPECT_EQ(ProductFilter(Product(), {.filter_brands = true, .filter_title_keywords = true}, lists, nullptr).status,
            "标题过滤词:透气");
}

TEST(ProductFilter, DuplicateMemoryOutlivesTheRunAndMatchesWholeKeys) {
  fixtures::TempFolder data;
  const ListingRules rules{.filter_duplicates = true};
  CollectedProduct uploaded = Product();
  CollectedProduct longer_id = Product();
  // This key extends the uploaded key, so only a whole-key match keeps the two apart.
  longer_id.item_id += "7";
  {
    // The block ends this memory before the second Load, so the next run sees only what reached
    // the file.
    UploadMemory memory = UploadMemory::Load(data.path());
    EXPECT_FALSE(ProductFilter(uploaded, rules, {}, &memory).skip);
    ASSERT_TRUE(memory.Remember(UploadKey(longer_id)));
    EXPECT_FALSE(ProductFilter(uploaded, rules, {}, &memory).skip);  // "1002007" is not "100200"
    ASSERT_TRUE(memory.Remember(UploadKey(uploaded)));
    // Remembering the same key twice writes it only once, as the file check at the end shows.
    ASSERT_TRUE(memory.Remember(UploadKey(uploaded)));
  }
  UploadMemory next_run = UploadMemory::Load(data.path());
  const auto verdict = ProductFilter(uploaded, rules, {}, &next_run);
  EXPECT_TRUE(verdict.skip);
  EXPECT_EQ(verdict.status, "过滤重复上传商品");
  EXPECT_FALSE(ProductFilter(uploaded, {}, {}, &next_run).skip);  // box not ticked
  CollectedProduct other_source = uploaded;
  // A different source gives a different key for the same item id.
  other_source.source_name = "1688";
  EXPECT_FALSE(ProductFilter(other_source, rules, {}, &next_run).skip);
  // A key is the source name followed by the item id, one CRLF line per key in the order they were
  // remembered.
  EXPECT_EQ(platform::ReadWholeFile(data.path() / platform::ToPath(UploadMemory::kFileName)),
            "taobao1002007\r\ntaobao100200\r\n");
}

TEST(ProductFilter, UploadMemoryOnlyAppends) {
  fixtures::TempFolder data;
  const auto file = data.path() / platform::ToPath(UploadMemory::kFileName);
  // An older record with bare line feeds, its last line cut short by a crash.
  ASSERT_TRUE(platform::WriteWholeFile(file, "taobao1\ntaobao2\ntaob"));
  UploadMemory memory = UploadMemory::Load(data.path());
  EXPECT_TRUE(memory.Contains("taobao2"));
  EXPECT_TRUE(memory.Contains("taob"));
  // What another window appended after this run read the file stays: nothing is rewritten.
  {
    std::ofstream other(file, std::ios::binary | std::ios::app);
    other << "\r\n1688x\r\n";
  }
  // The other writer's text ended in CRLF, so "taobao3" follows it directly, and nothing already
  // in the file is rewritten.
  ASSERT_TRUE(memory.Remember("taobao3"));
  ASSERT_TRUE(memory.Remember("taobao1"));  // known: no second line
  // Each line-break character in a key becomes a space, so "pdd\r\n4" is stored as "pdd  4" and
  // cannot split into two keys.
  ASSERT_TRUE(memory.Remember("pdd\r\n4"));
  EXPECT_EQ(platform::ReadWholeFile(file), "taobao1\ntaobao2\ntaob\r\n1688x\r\ntaobao3\r\npdd  4\r\n");

  // A folder that cannot hold the file: the write fails, the run still knows the key.
  UploadMemory nowhere = UploadMemory::Load(file / "not-a-folder");
  EXPECT_FALSE(nowhere.Remember("taobao9"));
  EXPECT_TRUE(nowhere.Contains("taobao9"));
}

TEST(ProductFilter, FilterPageLimits) {
  struct Case { ListingRules rules; std::string status; };
  const Case cases[] = {
      {{.price_range = true, .min_price = 10, .max_price = 100}, "过滤过滤排查..."},
      {{.price_range = true, .min_price = 60, .max_price = 0}, "过滤价格范围:59.90"},
      {{.price_range = true, .min_price = 0, .max_price = 50}, "过滤价格范围:59.90"},
      // The range applies to the price the rule makes.
      {{.price_kind = PriceKind::Multiply, .amount = 2, .price_range = true, .max_price = 100}, "过滤价格范围:119.80"},
      {{.min_title_length_on = true, .min_title_length = 16}, "过滤标题字数:15"},
      {{.min_title_length_on = true, .min_title_length = 15}, "过滤过滤排查..."},
      {{.min_detail_pictures_on = true, .min_detail_pictures = 3}, "过滤详情图数量:2"},  // limit 2 by default
      {{.min_detail_pictures_on = true, .min_detail_pictures = 3, .detail_limit = 0}, "过滤过滤排查..."},
      {{.min_main_pictures_on = true, .min_main_pictures = 3}, "过滤过滤排查..."},
      {{.min_main_pictures_on = true, .min_main_pictures = 3, .delete_first_main = true}, "过滤主图数量:2"},
      {{.skip_without_colour_pictures = true}, "过滤过滤排查..."},
      {{.skip_3c = true}, "过滤过滤排查..."},
  };
  for (const auto& c : cases) EXPECT_EQ(ProductFilter(Product(), c.rules, {}, nullptr).status, c.status);
  CollectedProduct no_colour = Product();
  no_colour.colour_pictures = 0;
  EXPECT_EQ(ProductFilter(no_colour, {.skip_without_colour_pictures = true}, {}, nullptr).status, "过滤无颜色图商品");
}

TEST(ListingTitle, CustomCleanedAndBrandlessTitles) {
  const FilterLists lists{.clean_words = {"男款"}};
  CollectedProduct product = Product("耐克 夏季运动鞋 男款透气");
  struct Case { ListingRules rules; std::string custom; std::optional<std::string> title; };
  // nullopt means the product keeps its own title. Clean words change the title only when
  // clean_words_in_title is also ticked, removing the brand also drops the space after it, and a
  // custom title replaces everything.
  const Case cases[] = {
      {{}, "", std::nullopt},
      {{.filter_clean_words = true}, "", std::nullopt},  // clean words only steer the filters
      {{.filter_clean_words = true, .clean_words_in_title = true}, "", "耐克 夏季运动鞋 透气"},
      {{.remove_brand_from_title = true}, "", "夏季运动鞋 男款透气"},
      {{.filter_clean_words = true, .clean_words_in_title = true, .remove_brand_from_title = true}, "", "夏季运动鞋 透气"},
      {{.filter_clean_words = true, .clean_words_in_title = true}, "我的标题", "我的标题"},
  };
  for (const auto& c : cases) {
    const auto verdict = ProductFilter(product, c.rules, lists, nullptr);
    EXPECT_EQ(ListingTitle(product, verdict, c.rules, c.custom), c.title);
  }
  // A title that would vanish keeps the product's own.
  CollectedProduct brand_only = Product("耐克");
  // Removing the brand from "耐克" leaves nothing, so the product's own title is kept.
  EXPECT_EQ(ListingTitle(brand_only, ProductFilter(brand_only, {}, {}, nullptr), {.remove_brand_from_title = true}, ""),
            std::nullopt);
}

TEST(ReadCollectedProduct, ReadsTheMembersTheFiltersUse) {
  fixtures::Product p;
  // The fixture writes 3 main addresses, 3 detail tags inside notes, 2 colour addresses and a 品牌
  // entry in sourceAttrs, and these are the values expected below.
  const CollectedProduct product = ReadCollectedProduct(fixtures::Json(p));
  EXPECT_EQ(product.item_id, p.id);
  EXPECT_EQ(product.title, p.title);
  EXPECT_EQ(product.sale_price, "59.9");
  EXPECT_EQ(product.source_name, "taobao");
  EXPECT_EQ(product.shop_name, p.shop_name);
  EXPECT_EQ(product.brand, "小雅");
  EXPECT_EQ(product.main_pictures, 3u);
  EXPECT_EQ(product.detail_pictures, 3u);
  EXPECT_EQ(product.colour_pictures, 2u);

  // Bad input: every field empty (the run then reports the product as unusable).
  for (std::string bad : {"", "not json", "{\"list\":{\"1\":{\"title\":\"x\"}}}", "[1,2]",
                          "{\"itemList\":{\"a\\\"b\":{\"title\":\"x\"}}}"}) {
    const CollectedProduct empty = ReadCollectedProduct(bad);
    EXPECT_EQ(empty.title, "") << bad;
  }
}

}  // namespace
}  // namespace qorvalin::pinduoduo
