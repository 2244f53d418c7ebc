#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "pinduoduo/upload/listing_body.h"
#include "product_fixtures.h"

namespace qorvalin::pinduoduo {
namespace {

using Json = nlohmann::ordered_json;

// A web address as the collector writes it (escaped slashes) and as it decodes.
std::string Web(std::string_view name) { return "https:\\/\\/img.example.com\\/" + std::string(name) + ".jpg"; }
std::string Decoded(std::string_view name) { return "https://img.example.com/" + std::string(name) + ".jpg"; }

std::vector<std::string> WebList(std::initializer_list<std::string_view> names) {
  std::vector<std::string> out;
  for (auto n : names) out.push_back(Web(n));
  return out;
}

std::vector<std::string> Named(std::string_view prefix, int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(Web(std::string(prefix) + std::to_string(i)));
  return out;
}

fixtures::Product Pictures(int mains, int colours, int details) {
  fixtures::Product p;
  p.main = Named("m", mains);
  p.colours = Named("c", colours);
  p.details = Named("d", details);
  return p;
}

struct Listing {
  Json item;
  std::vector<std::string> main;     // picture names (m1, c2, ...) of wareImgUrls
  std::vector<std::string> details;  // picture names of the detail tags in notes
};

// The fixture name of a web picture; other addresses stay whole.
std::string NameOf(const std::string& address) {
  const std::string prefix = "https://img.example.com/";
  if (!address.starts_with(prefix) || !address.ends_with(".jpg")) return address;
  return address.substr(prefix.size(), address.size() - prefix.size() - 4);
}

Listing Build(const fixtures::Product& p, const ListingRules& rules,
              const std::optional<std::string>& title = std::nullopt) {
  const std::string out = BuildListingBody(fixtures::Json(p), rules, title);
  Listing listing;
  const Json doc = Json::parse(out);  // must be strict JSON
  listing.item = doc["itemList"][p.id];
  if (listing.item.contains("wareImgUrls"))
    for (const auto& a : listing.item.at("wareImgUrls")) listing.main.push_back(NameOf(a.get<std::string>()));
  const std::string notes = listing.item.value("notes", "");
  const std::string head = "<img align=\"absmiddle\" src=\"";
  const std::string tail = "\" style=\"max-width: 750.0px;\">";
  for (std::size_t pos = 0; (pos = notes.find(head, pos)) != std::string::npos;) {
    const std::size_t start = pos + head.size();
    pos = notes.find(tail, start);
    listing.details.push_back(NameOf(notes.substr(start, pos - start)));
  }
  return listing;
}

using Names = std::vector<std::string>;

TEST(BuildListingBody, MainPictureOrder) {
  struct Case { int choice; bool delete_first; int mains; Names expected; };
  const Case cases[] = {
      {0, false, 3, {"m1", "m2", "m3"}},
      {1, false, 3, {"m2", "m1", "m3"}},  // 第二张做主图
      {1, true, 3, {"m2", "m3"}},
      {2, false, 3, {"m3", "m1", "m2"}},
      {4, false, 3, {"m1", "m2", "m3"}},  // 第五张 of three: order kept
      {4, false, 5, {"m5", "m1", "m2", "m3", "m4"}},
      {0, true, 3, {"m2", "m3"}},
      {0, true, 1, {"m1"}},  // the only picture is kept
      {3, true, 2, {"m2"}},
      {0, false, 0, {}},
  };
  for (const auto& c : cases) {
    const auto listing = Build(Pictures(c.mains, 2, 3), {.main_choice = c.choice, .delete_first_main = c.delete_first});
    EXPECT_EQ(listing.main, c.expected) << c.choice << " " << c.delete_first << " " << c.mains;
  }
}

TEST(BuildListingBody, DetailLimitAndShape) {
  struct Case { int limit; Names expected; };
  const Case cases[] = {
      {2, {"d1", "d2"}}, {0, {"d1", "d2", "d3", "d4", "d5"}}, {9, {"d1", "d2", "d3", "d4", "d5"}}, {1, {"d1"}}};
  for (const auto& c : cases) EXPECT_EQ(Build(Pictures(3, 2, 5), {.detail_limit = c.limit}).details, c.expected);

  // The detail HTML replaces the whole notes text, text around the tags included.
  auto listing = Build(Pictures(3, 2, 2), {});
  EXPECT_EQ(listing.item["notes"],
            "<img align=\"absmiddle\" src=\"" + Decoded("d1") + "\" style=\"max-width: 750.0px;\">" +
                "<img align=\"absmiddle\" src=\"" + Decoded("d2") + "\" style=\"max-width: 750.0px;\">");

  // Tags are found without regard to letter case; tags of another shape are no pictures.
  const std::string notes = "x<IMG ALIGN=\\\"absmiddle\\\" SRC=\\\"" + Web("a") + "\\\" STYLE=\\\"max-width: 750.0px;\\\">" +
                            "<img src=\\\"" + Web("b") + "\\\">" + fixtures::DetailTag(Web("c")) + "中文";
  EXPECT_EQ(DetailPictureAddresses(notes), (Names{Web("a"), Web("c")}));
  EXPECT_EQ(DetailPictureAddresses(notes, 1), (Names{Web("a")}));
  EXPECT_EQ(DetailPictureAddresses(fixtures::DetailTag(Web("z")).substr(0, 40)), Names{});
}

TEST(BuildListingBody, Supplements) {
  struct Case { ListingRules rules; int mains, colours, details; Names main, detail; };
  const Case cases[] = {
      // Main target 5, colours then details.
      {{.detail_limit = 0, .supplement = true}, 2, 2, 3, {"m1", "m2", "c1", "c2", "d1"}, {"d1", "d2", "d3", "m1", "m2"}},
      {{.detail_limit = 0, .supplement = true, .main_supplement_rule = MainSupplementRule::DetailThenColour},
       2, 2, 3, {"m1", "m2", "d1", "d2", "d3"}, {"d1", "d2", "d3", "m1", "m2"}},
      {{.detail_limit = 0, .supplement = true, .main_supplement_rule = MainSupplementRule::None,
        .detail_supplement_rule = DetailSupplementRule::None},
       2, 2, 3, {"m1", "m2"}, {"d1", "d2", "d3"}},
      // One detail picture after the limit: the file's main pictures come before colours,
      // never the supplemented main list.
      {{.detail_limit = 1, .supplement = true}, 2, 2, 3, {"m1", "m2", "c1", "c2", "d1"}, {"d1", "m1", "m2", "c1", "c2"}},
      {{.detail_limit = 1, .supplement = true, .detail_supplement_rule = DetailSupplementRule::ColourThenMain},
       2, 2, 3, {"m1", "m2", "c1", "c2", "d1"}, {"d1", "c1", "c2", "m1", "m2"}},
      // A deleted first picture is not brought back by the detail supplement.
      {{.delete_first_main = true, .detail_limit = 1, .supplement = true}, 2, 2, 3, {"m2", "c1", "c2", "d1"},
       {"d1", "m2", "c1", "c2"}},
      // Sources run dry: nothing repeats.
      {{.detail_limit = 0, .supplement = true, .main_target = 20, .detail_target = 20}, 1, 1, 1, {"m1", "c1", "d1"},
       {"d1", "m1", "c1"}},
      // Target 0, or reached already: nothing added.
      {{.detail_limit = 0, .supplement = true, .main_target = 0, .detail_target = 0}, 1, 2, 1, {"m1"}, {"d1"}},
      {{.detail_limit = 0, .supplement = true, .main_target = 2, .detail_target = 2}, 3, 2, 3, {"m1", "m2", "m3"},
       {"d1", "d2", "d3"}},
      // Supplement off: targets ignored.
      {{.detail_limit = 0}, 2, 2, 1, {"m1", "m2"}, {"d1"}},
  };
  for (const auto& c : cases) {
    const auto listing = Build(Pictures(c.mains, c.colours, c.details), c.rules);
    EXPECT_EQ(listing.main, c.main) << c.mains << c.colours << c.details;
    EXPECT_EQ(listing.details, c.detail) << c.mains << c.colours << c.details;
  }
}

TEST(BuildListingBody, MissingPictureMembers) {
  fixtures::Product p = Pictures(2, 2, 2);
  p.with_sku_imgs = false;
  p.with_ware = false;
  p.with_notes = false;
  const auto listing = Build(p, {.supplement = true});
  EXPECT_FALSE(listing.item.contains("wareImgUrls"));
  EXPECT_FALSE(listing.item.contains("notes"));

  // Notes without any tag of the exact shape: empty detail list; the empty HTML
  // replaces the old notes text.
  fixtures::Product no_tags = Pictures(2, 2, 0);
  no_tags.notes_head = "<p>只有文字<\\/p><img src=\\\"" + Web("x") + "\\\">";
  no_tags.notes_tail = "";
  EXPECT_EQ(Build(no_tags, {}).item["notes"], "");
  // With supplementing on it gets the main and colour pictures instead.
  EXPECT_EQ(Build(no_tags, {.supplement = true}).details, (Names{"m1", "m2", "c1", "c2"}));
}

TEST(BuildListingBody, ShortNotesTextReplacesOnlyTheNotes) {
  // The notes text "1" also occurs in ids and prices; only the notes member changes.
  fixtures::Product p = Pictures(2, 0, 0);
  p.notes_head = "1";
  p.notes_tail = "";
  p.sale_price = "1";
  const auto listing = Build(p, {});
  EXPECT_EQ(listing.item["notes"], "");
  EXPECT_EQ(listing.item["salePrice"], "1.00");
  EXPECT_EQ(listing.item["itemId"], p.id);
  EXPECT_EQ(listing.main, (Names{"m1", "m2"}));
}

TEST(BuildListingBody, AddressesKeepTheirEscapes) {
  fixtures::Product p;  // local paths with doubled backslashes, web addresses with \/
  const Json in = Json::parse(fixtures::Json(p))["itemList"][p.id];
  const Json out = Json::parse(BuildListingBody(fixtures::Json(p), {.detail_limit = 0}))["itemList"][p.id];
  EXPECT_EQ(out["wareImgUrls"], in["wareImgUrls"]);
  EXPECT_EQ(out["skuImgUrls"], in["skuImgUrls"]);
  std::string html;
  for (const auto& d : p.details) html += fixtures::DetailTag(d);
  const Json expected_notes = Json::parse("\"" + html + "\"");
  EXPECT_EQ(out["notes"], expected_notes);
  EXPECT_NE(out["notes"].get<std::string>().find("D:\\采集图片\\623456789012\\d3.jpg"), std::string::npos);
}

TEST(BuildListingBody, PricesStocksAndTitle) {
  fixtures::Product p;
  p.skus = {{"a", "59.9", "10"}, {"b", "abc", "20"}, {"c", "1e400", "x"}, {"d", "-5", "0"}};
  {
    const auto item = Build(p, {}).item;
    EXPECT_EQ(item["skuMap"]["a"]["price"], "59.90");
    EXPECT_EQ(item["skuMap"]["b"]["price"], "0.00");
    EXPECT_EQ(item["skuMap"]["c"]["price"], "0.00");
    EXPECT_EQ(item["skuMap"]["d"]["price"], "-5.00");
    EXPECT_EQ(item["salePrice"], "59.90");
    EXPECT_EQ(item["skuMap"]["a"]["stock"], "10");  // increase 0 leaves stocks alone
    EXPECT_EQ(item["skuMap"]["c"]["stock"], "x");
    EXPECT_EQ(item["stockNum"], "300");
    EXPECT_EQ(item["title"], p.title);
  }
  {
    const auto item = Build(p, {.price_kind = PriceKind::Multiply, .amount = 1.08, .stock_increase = 5}).item;
    EXPECT_EQ(item["skuMap"]["a"]["price"], "64.69");
    EXPECT_EQ(item["salePrice"], "64.69");
    EXPECT_EQ(item["skuMap"]["a"]["stock"], "15");
    EXPECT_EQ(item["skuMap"]["b"]["stock"], "25");
    EXPECT_EQ(item["skuMap"]["c"]["stock"], "5");
    EXPECT_EQ(item["skuMap"]["d"]["stock"], "5");
    EXPECT_EQ(item["stockNum"], "50");
  }
  // Stocks that sum to 0, and no SKUs at all: stockNum itself is raised.
  p.skus = {{"a", "1", "-5"}, {"b", "1", "-5"}};
  EXPECT_EQ(Build(p, {.stock_increase = 5}).item["stockNum"], "305");
  p.skus.clear();
  EXPECT_EQ(Build(p, {.stock_increase = 5}).item["stockNum"], "305");

  // Prefix and suffix go around the (possibly custom) title; backslashes and quotes survive.
  const std::string odd = "a\\b\"c'd 中文";
  EXPECT_EQ(Build(p, {.title_prefix = "【包邮】", .title_suffix = "\\热卖"}).item["title"],
            "【包邮】" + p.title + "\\热卖");
  EXPECT_EQ(Build(p, {}, odd).item["title"], odd);
  EXPECT_EQ(Build(p, {.title_prefix = "新"}, odd).item["title"], "新" + odd);
}

TEST(BuildListingBody, SkuMapOfTenThousandEntries) {
  fixtures::Product p;
  p.skus.clear();
  for (int i = 0; i < 10000; ++i) p.skus.push_back({"k" + std::to_string(i), "10.5", "1"});
  const auto item = Build(p, {.stock_increase = 1}).item;
  ASSERT_EQ(item["skuMap"].size(), 10000u);
  EXPECT_EQ(item["skuMap"]["k0"]["price"], "10.50");
  EXPECT_EQ(item["skuMap"]["k9999"]["stock"], "2");
  EXPECT_EQ(item["stockNum"], "20000");
}

TEST(BuildListingBody, HugeStocksStopAtTheRangeEnd) {
  fixtures::Product p;
  p.skus = {{"a", "1", "9e18"}, {"b", "1", "9e18"}};
  const auto item = Build(p, {.stock_increase = 1}).item;
  EXPECT_EQ(item["skuMap"]["a"]["stock"], "9000000000000000001");
  EXPECT_EQ(item["stockNum"], "9223372036854775807");
}

TEST(BuildListingBody, BadInputGivesNoListingAndNoCrash) {
  EXPECT_EQ(BuildListingBody("", {}), "null");
  EXPECT_EQ(BuildListingBody("not json {", {}), "null");
  // JSON that is no product comes back re-serialised, untouched.
  EXPECT_EQ(BuildListingBody("{\"a\" : [1, 2]}", {}), "{\"a\":[1,2]}");
  // An item id holding a quote: its paths name nothing, so nothing is rewritten.
  const std::string quoted = "{\"itemList\":{\"a\\\"b\":{\"title\":\"x\",\"salePrice\":\"3\"}}}";
  EXPECT_EQ(Json::parse(BuildListingBody(quoted, {}))["itemList"]["a\"b"]["salePrice"], "3");
}

TEST(ShuffleTexts, PermutesIntoAtMostTenOrders) {
  const std::vector<std::string> original = {"a", "b", "c", "d", "e", "f", "g", "h"};
  std::set<std::vector<std::string>> orders;
  for (int i = 0; i < 300; ++i) {
    auto list = original;
    ShuffleTexts(list);
    auto sorted = list;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, original);
    orders.insert(list);
  }
  EXPECT_LE(orders.size(), 10u);
  EXPECT_GE(orders.size(), 2u);
  std::vector<std::string> empty;
  ShuffleTexts(empty);
  EXPECT_TRUE(empty.empty());

  // Random main order and shuffled details keep exactly the same pictures.
  const auto listing = Build(Pictures(5, 0, 4), {.main_choice = kMainChoiceRandom, .detail_limit = 3, .detail_shuffle = true});
  EXPECT_EQ(std::multiset<std::string>(listing.main.begin(), listing.main.end()),
            (std::multiset<std::string>{"m1", "m2", "m3", "m4", "m5"}));
  EXPECT_EQ(std::multiset<std::string>(listing.details.begin(), listing.details.end()),
            (std::multiset<std::string>{"d1", "d2", "d3"}));
}

}  // namespace
}  // namespace qorvalin::pinduoduo
