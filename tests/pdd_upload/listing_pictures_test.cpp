// The submission's steps on the listing's document (read once, written once)
// against the same steps on its text, which are the reference: same picture
// jobs, same bytes.
#include "pinduoduo/upload/listing_pictures.h"

#include <gtest/gtest.h>

#include "json/json_reader.h"
#include "pinduoduo/upload/listing_body.h"
#include "pinduoduo/upload/listing_document.h"
#include "pinduoduo/upload/shop_fields.h"
#include "platform/text_helpers.h"
#include "product_fixtures.h"

namespace qorvalin::pinduoduo {
namespace {

// Built once and handed to both placement routes, so any difference between their listings comes
// from the route and not from the shop data.
const std::string kFields = ProductShopFields(ShopFields(0, R"({"username":"小店主","mall_id":445566,"x":1})"), "8110");

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  // A pattern that no longer matches the fixture fails the test and leaves the text as it was.
  // Otherwise a case would quietly test the plain listing.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Addresses the store gave, one per job: `fail_every` makes every such job a
// failed picture (0: none fails).
std::vector<std::string> StoredFor(const ListingPictures& p, std::size_t fail_every, std::string_view form) {
  std::vector<std::string> stored;
  for (std::size_t i = 0; i < p.jobs.size(); ++i)
    stored.push_back(fail_every != 0 && i % fail_every == 1 ? "" : std::string(form) + std::to_string(i) + ".jpeg");
  return stored;
}

struct Placed {
  std::string text;
  bool on_document = false;
};

// Both routes for one listing text; the document route's result when it took
// it, the reference otherwise.
Placed BothWays(const std::string& listing, std::size_t fail_every, std::string_view form = "https://img.pdd.test/s/") {
  json::JsonDoc text_doc;
  text_doc.parse(listing);
  const ListingPictures by_text = ReadListingPictures(listing, text_doc);
  // The addresses are derived from the text route's jobs and reused for the document route, so
  // each job index gets the same address on both routes. That only holds if both routes list their
  // jobs in the same order, which the loop below checks.
  const std::vector<std::string> stored = StoredFor(by_text, fail_every, form);
  const std::string reference = PlaceInText(listing, by_text, stored, kFields);

  json::JsonDoc doc;
  doc.parse(listing);
  EXPECT_FALSE(MakeReadBack(doc)) << "a listing the writer wrote reads as it is";
  const std::optional<ListingPictures> by_doc = ReadListingPictures(doc);
  // No document reading means the document route declined, so the reference stands and on_document
  // stays false.
  if (!by_doc) return {reference, false};
  EXPECT_EQ(by_doc->item_id, by_text.item_id);
  EXPECT_EQ(by_doc->title, by_text.title);
  EXPECT_EQ(by_doc->colours, by_text.colours);
  EXPECT_EQ(by_doc->item_picture, by_text.item_picture);
  EXPECT_EQ(by_doc->jobs.size(), by_text.jobs.size());
  // The loop stops at the shorter list, so a count mismatch is reported above without indexing
  // past either list.
  for (std::size_t i = 0; i < by_doc->jobs.size() && i < by_text.jobs.size(); ++i) {
    EXPECT_EQ(by_doc->jobs[i].address, by_text.jobs[i].address) << i;
    EXPECT_EQ(by_doc->jobs[i].kind, by_text.jobs[i].kind) << i;
  }
  const std::optional<std::string> placed = PlaceOnDocument(doc, *by_doc, stored, kFields);
  if (!placed) {
    EXPECT_EQ(doc.to_text(), listing) << "a route not taken leaves the document as it was";
    return {reference, false};
  }
  EXPECT_EQ(*placed, reference) << listing.substr(0, 400);
  return {*placed, true};
}

// Clears the fixture's default pictures and writes addresses with "\/" escapes as they stand in
// JSON text; for example, Several(2, 3, 2) gives c1, c2, m1 to m3, d1 and d2.
fixtures::Product Several(int colours, int mains, int details) {
  fixtures::Product p;
  p.colours.clear();
  p.main.clear();
  p.details.clear();
  for (int i = 1; i <= colours; ++i) p.colours.push_back("https:\\/\\/img.example.com\\/c" + std::to_string(i) + ".jpg");
  for (int i = 1; i <= mains; ++i) p.main.push_back("https:\\/\\/img.example.com\\/m" + std::to_string(i) + ".jpg");
  for (int i = 1; i <= details; ++i) p.details.push_back("https:\\/\\/img.example.com\\/d" + std::to_string(i) + ".jpg");
  return p;
}

// Rules that choose and order the pictures without chance, some copying
// colour pictures into the main and detail lists (an address then stands in
// the listing more than once).
std::vector<ListingRules> RuleSets() {
  return {
      {.detail_limit = 0},
      {.main_choice = 2, .delete_first_main = true, .detail_limit = 2, .supplement = true, .main_target = 6,
       .main_supplement_rule = MainSupplementRule::ColourThenDetail, .detail_target = 6,
       .detail_supplement_rule = DetailSupplementRule::ColourThenMain},
  };
}

// Ten products, two rule sets and two failure patterns make 40 runs, and each one must be placed
// on the document. Every listing comes from BuildListingBody, so the input is a listing the run
// itself would submit.
TEST(ListingPictures, DocumentAndTextGiveTheSameListing) {
  fixtures::Product plain;
  fixtures::Product long_title;
  long_title.title = "2024夏季新款碎花连衣裙女法式收腰显瘦气质中长款裙子长袖春秋款复古";
  fixtures::Product repeated = Several(2, 3, 2);
  repeated.main[2] = repeated.colours[0];     // a colour picture that is a main picture too
  repeated.details[1] = repeated.main[1];     // a detail picture that is a main picture too
  fixtures::Product no_colour = Several(0, 3, 3);
  no_colour.with_sku_imgs = false;
  fixtures::Product empty_colours = Several(0, 2, 1);
  fixtures::Product no_pictures;
  no_pictures.with_notes = no_pictures.with_sku_imgs = no_pictures.with_ware = false;
  struct Case {
    const char* what;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"plain product", fixtures::Json(plain)},
      {"several colour pictures", fixtures::Json(Several(6, 3, 3))},
      {"no item picture", Replace(fixtures::Json(Several(1, 3, 3)), "\"itemImg\":\"https:\\/\\/img.example.com\\/m1.jpg\"", "\"itemImg\":\"\"")},
      {"an address that appears twice", fixtures::Json(repeated)},
      {"no colour picture", fixtures::Json(no_colour)},
      {"an empty colour list", fixtures::Json(empty_colours)},
      {"ten detail pictures", fixtures::Json(Several(1, 3, 10))},
      {"a title over 60 bytes", fixtures::Json(long_title)},
      {"no picture members", fixtures::Json(no_pictures)},
      {"a big product", fixtures::Json(fixtures::BigProduct(300, 20, 60000))},
  };
  for (const Case& c : cases) {
    for (const ListingRules& rules : RuleSets()) {
      const std::string listing = BuildListingBody(c.json, rules);
      for (std::size_t fail_every : {0u, 3u}) {
        SCOPED_TRACE(std::string(c.what) + (fail_every ? ", some pictures failed" : ""));
        EXPECT_TRUE(BothWays(listing, fail_every).on_document);
      }
    }
  }
}

// The document route may decline these listings, so BothWays's result is not checked. Only the
// checks inside it apply: matching bytes when the route is taken, and an untouched document when
// it is not.
TEST(ListingPictures, ListingsTheTextStepsTreatTheirOwnWay) {
  const std::string listing = BuildListingBody(fixtures::Json(fixtures::Product{}), {.detail_limit = 0});
  struct Case {
    const char* what;
    std::string listing;
    std::string_view stored_form = "https://img.pdd.test/s/";
  };
  const std::vector<Case> cases = {
      {"notes not followed by sourceAddress", Replace(listing, "\",\"sourceAddress", "\",\"x\":\"1\",\"sourceAddress")},
      {"the title standing earlier in another text",
       Replace(listing, "\"shopName\":\"", "\"shopName\":\"2024夏季新款碎花连衣裙 女 法式收腰 ")},
      {"a colour address inside a key", Replace(listing, "\"材质\"", "\"https://img.example.com/c1.jpg\"")},
      {"the main block's text standing earlier",
       Replace(listing, "{\"itemList\"", "{\"x\":[\"https://img.example.com/m1.jpg\",\"https://img.example.com/m2.jpg\","
                                         "\"D:\\\\采集图片\\\\623456789012\\\\m3.jpg\"],\"itemList\"")},
      {"itemId first as a text", Replace(listing, "{\"itemList\"", "{\"x\":\"ITEMID\",\"itemList\"")},
      {"itemId ending another text", Replace(listing, "{\"itemList\"", "{\"x\":\"a\\\"itemId\",\"itemList\"")},
      {"a shop member already there", Replace(listing, "\"itemId\"", "\"catid\":1,\"itemId\"")},
      {"skuImgUrls first as a text", Replace(listing, "{\"itemList\"", "{\"x\":\"skuImgUrls\",\"itemList\"")},
      {"colour pictures that are no texts", Replace(listing, "\"skuImgUrls\":[", "\"skuImgUrls\":[1,")},
      {"stored addresses with quotes and escapes", listing, "https://img.pdd.test/\"s\\u4e2d/"},
      {"stored addresses the code page changes", listing, "https://img.pdd.test/😀/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BothWays(c.listing, 3, c.stored_form);
  }
}

// The item id read from the engine must equal the first text between `itemList":{"` and the next
// quote in the written text. For example, in the second case the first itemList is followed by
// `{}`, so the first match is inside "myitemList" and the result is "7".
TEST(ListingPictures, ItemIdAsTheTextStepsCutIt) {
  const std::vector<std::string> texts = {
      fixtures::Json(fixtures::Product{}),
      R"({"a":{"itemList":{}},"myitemList":{"7":1},"itemList":{"8":2}})",
      R"([{"x":[{"itemList":{"a\"b":1}}]}])",
      R"({"itemList":{"\u4e2d文":1}})",
      R"({"itemList":[{"itemList":{"9":{}}}]})",
      R"({"no":"itemList\":{\"1"})",
      "{}",
  };
  for (const auto& text : texts) {
    json::JsonDoc doc;
    ASSERT_TRUE(doc.parse(text)) << text;
    const std::string written = doc.to_text();
    EXPECT_EQ(ItemIdOf(doc.get_engine()), platform::TextBetween(written, "itemList\":{\"", "\"")) << text;
  }
}

}  // namespace
}  // namespace qorvalin::pinduoduo
