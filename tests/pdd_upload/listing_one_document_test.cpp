// The listing built on one document (read once, changed in place, written once)
// against the same listing built through its text, for ordinary products and
// for every kind of product the text steps treat in their own way.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "json/json_doc.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "pinduoduo/upload/listing_body.h"
#include "platform/text_codec.h"
#include "product_fixtures.h"
#include "support/utf8_text.h"

namespace qorvalin::pinduoduo {
namespace {

using detail::BuildListing;
using detail::ListingRoute;

// Rules without any random order, so that both routes must agree byte for byte.
std::vector<ListingRules> RuleSets() {
  return {
      {},
      {.price_kind = PriceKind::Multiply, .amount = 1.08, .stock_increase = 5, .title_prefix = "【包邮】",
       .title_suffix = "\\热卖\""},
      {.main_choice = 2, .delete_first_main = true, .detail_limit = 1, .supplement = true},
      {.main_choice = 4, .detail_limit = 0, .supplement = true, .main_target = 9,
       .main_supplement_rule = MainSupplementRule::DetailThenColour, .detail_target = 9,
       .detail_supplement_rule = DetailSupplementRule::ColourThenMain},
  };
}

// Both routes for every rule set; returns whether the in-place route was taken
// for all of them.
bool SameBothWays(std::string_view json, const std::optional<std::string>& title = std::nullopt) {
  bool in_place = true;
  for (const ListingRules& rules : RuleSets()) {
    const auto fast = BuildListing(json, rules, title, ListingRoute::Auto);
    const auto text = BuildListing(json, rules, title, ListingRoute::ThroughText);
    EXPECT_EQ(fast.text, text.text) << json.substr(0, 300);
    in_place = in_place && fast.in_place;
  }
  return in_place;
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ListingOneDocument, OrdinaryProductsAreBuiltInPlace) {
  fixtures::Product with_title_escapes;
  with_title_escapes.title = "a\\\\b\\\"c'd \\u4e2d文 \\/ 😀";
  fixtures::Product no_pictures;
  no_pictures.with_notes = no_pictures.with_sku_imgs = no_pictures.with_ware = false;
  fixtures::Product empty_notes;
  empty_notes.details.clear();
  empty_notes.notes_head = empty_notes.notes_tail = "";
  for (const fixtures::Product& p : {fixtures::Product{}, fixtures::BigProduct(300, 20, 60000), with_title_escapes,
                                     no_pictures, empty_notes})
    EXPECT_TRUE(SameBothWays(fixtures::Json(p))) << fixtures::Json(p).substr(0, 200);
  // A custom title with a backslash and a quote.
  EXPECT_TRUE(SameBothWays(fixtures::Json(fixtures::Product{}), "自定义\\标题\"x"));
}

TEST(ListingOneDocument, ProductsTheTextStepsTreatTheirOwnWay) {
  const fixtures::Product p;
  const std::string json = fixtures::Json(p);
  const std::string main = fixtures::QuotedList(p.main);
  struct Case {
    const char* what;
    std::string json;
    std::optional<std::string> title;
  };
  const std::vector<Case> cases = {
      {"notes not followed by sourceAddress", Replace(json, "\",\"sourceAddress", "\",\"x\":\"1\",\"sourceAddress")},
      {"notes last", Replace(json, ",\"sourceAddress", "}],\"sourceAddress")},
      {"a second main block in another letter case, same pictures",
       Replace(json, "{\"itemList\"", "{\"WAREIMGURLS\":[" + main + "],\"itemList\"")},
      {"a second main block, other pictures", Replace(json, "{\"itemList\"", "{\"wareimgurls\":[\"x\"],\"itemList\"")},
      {"a main block that only begins like the first",
       Replace(json, "{\"itemList\"", "{\"WareImgUrls\":[" + main + ",\"more\"],\"itemList\"")},
      {"only a main block in another letter case", Replace(json, "\"wareImgUrls\"", "\"WareImgUrls\"")},
      {"an empty main block elsewhere", Replace(json, "{\"itemList\"", "{\"wareImgUrls\":[],\"itemList\"")},
      {"a picture holding ]", Replace(json, "m1.jpg", "m]1.jpg")},
      {"a picture holding a quote", Replace(json, "c1.jpg", "c\\\"1.jpg")},
      {"main pictures that are no texts", Replace(json, "\"wareImgUrls\":[", "\"wareImgUrls\":[1,{\"a\":\"b\"},")},
      {"notes inside the main block",
       Replace(json, "{\"itemList\"", "{\"wareImgUrls\":[{\"notes\":\"n\"}],\"itemList\"")},
      {"a stored backslash stand-in in the product", Replace(json, "碎花", "\xE2\x90\x80u4e2d\\u2400/")},
      {"keys the code page makes equal",
       Replace(json, "\"材质\":\"棉\"", "\"材质😀\":\"棉\",\"材质😁\":\"麻\"")},
      {"keys the code page changes, still distinct", Replace(json, "\"材质\":\"棉\"", "\"材质😀\":\"棉\"")},
      {"lone surrogates", Replace(json, "碎花", "\\ud83d碎\\ude00花")},
      {"a product that is no object", "[" + json + "]"},
      {"no product", "{\"a\":1}"},
      {"not JSON", json.substr(0, 100)},
      {"a title holding the stand-in", json, std::string("x\xE2\x90\x80n\\y")},
      {"a title that is no text", json, std::string("x\xFFy")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SameBothWays(c.json, c.title);
  }
}

// The run reads a product once and builds the listing on that document; the
// listing is the one built from the document's written text, as before.
TEST(ListingOneDocument, TheProductsDocumentGivesTheListingOfItsText) {
  const fixtures::Product p;
  const std::string json = fixtures::Json(p);
  const std::vector<std::string> products = {
      json,
      fixtures::Json(fixtures::BigProduct(300, 20, 60000)),
      Replace(json, "碎花", "😀碎花"),                                     // a character the code page changes
      Replace(json, "碎花", "\\ud83d碎花"),                              // a lone surrogate
      Replace(json, "\"材质\":\"棉\"", "\"材质😀\":\"棉\",\"材质😁\":\"麻\""),  // keys the code page makes equal
      Replace(json, "碎花", "\xE2\x90\x80u4e2d"),                       // the backslash stand-in as a character
      Replace(json, "\"stockNum\":\"300\"", "\"stockNum\":-0"),      // a negative zero
      "  {\"itemList\" : {\"9\" : {\"title\" : \"a\\/b\", \"wareImgUrls\" : [\"x\"]}}}  ",
  };
  for (const ListingRules& rules : RuleSets()) {
    for (const std::string& product : products) {
      SCOPED_TRACE(product.substr(0, 120));
      json::JsonDoc read;
      read.parse(product);
      const std::string expected = BuildListingBody(read.to_text(), rules, std::string("自定义标题"));
      json::JsonDoc doc;
      doc.parse(product);
      BuildListingDocument(doc, rules, std::string("自定义标题"));
      EXPECT_EQ(doc.to_text(), expected);
    }
  }
}

TEST(ListingOneDocument, TestSuiteFilesBuildTheSameBothWays) {
  const std::filesystem::path dir = std::filesystem::path(QV_TESTDATA_DIR) / "json-test-suite" / "test_parsing";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "JSON test suite not found at " << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    SCOPED_TRACE(entry.path().filename().string());
    SameBothWays(text.str());
    ++files;
  }
  EXPECT_GT(files, 100);
}

TEST(ListingOneDocument, ProductWithLoneSurrogateListsAndReadsBack) {
  fixtures::Product p;
  p.title = "连衣裙\\ud83d 夏";  // an emoji cut in half by the collector
  const std::string json = fixtures::Json(p);
  // U+FFFD has no place in the code page: texts read out show "?".
  const CollectedProduct read = ReadCollectedProduct(json);
  EXPECT_EQ(read.title, "连衣裙? 夏");
  EXPECT_EQ(read.main_pictures, p.main.size());
  const std::string listing = BuildListingBody(json, {});
  const auto doc = nlohmann::json::parse(listing);
  EXPECT_EQ(doc["itemList"][p.id]["title"], "连衣裙\xEF\xBF\xBD 夏");
  EXPECT_EQ(doc["itemList"][p.id]["wareImgUrls"].size(), p.main.size());
}

// The in-place route writes a character the code page changes as the reduced
// character, where the text route writes the reduced character again: the two
// agree only because the reduction never makes a character that the writer
// escapes.
TEST(ListingOneDocument, CodePageNeverMakesACharacterTheWriterEscapes) {
  using testing::Utf8Of;
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || platform::GbkHoldsUnchanged(cp)) continue;
    const std::string reduced = platform::ToAnsiCodePage(Utf8Of(cp));
    ASSERT_EQ(json::WriteJson(json::JsonValue(reduced)), "\"" + reduced + "\"") << std::hex << static_cast<unsigned>(cp);
  }
}

}  // namespace
}  // namespace qorvalin::pinduoduo
