#include "json/json_doc.h"

#include "platform/text_codec.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qorvalin::json {
namespace {

JsonDoc Parsed(std::string_view text) {
  JsonDoc doc;
  EXPECT_TRUE(doc.parse(text)) << text;
  return doc;
}

TEST(JsonDocTest, NewDocumentAndParseBasics) {
  JsonDoc doc;
  EXPECT_EQ(doc.to_text(), "{}");
  ASSERT_TRUE(doc.parse("[1,2]"));
  EXPECT_EQ(doc.to_text(), "[1,2]");
  EXPECT_EQ(doc.get_count(), 2);
  EXPECT_EQ(doc.get_type(), JsonKind::Array);
}

TEST(JsonDocTest, FailedParseLeavesNullDocument) {
  for (std::string_view bad : {"", "null", "{", "{'a':1}", "[1,]", "{\"a\":1} x", "undefined"}) {
    JsonDoc doc = Parsed(R"({"keep":1})");
    EXPECT_FALSE(doc.parse(bad)) << bad;
    EXPECT_EQ(doc.to_text(), "null") << bad;
    EXPECT_EQ(doc.get_text("keep"), "");
    EXPECT_EQ(doc.get_type("keep"), JsonKind::Invalid);  // member of null fails
  }
}

TEST(JsonDocTest, GetTextAndTypeByPath) {
  JsonDoc doc = Parsed(
      R"({"a":1,"s":"x'y","n":null,"t":true,"o":{"k":[10,{"id":12.5}]},"品牌":"华为",)"
      R"("itemList":{"7":{"title":"T","skuMap":{";1:2;":{"price":"9.90"}}}},"big":123456789012345,"f":0.1})");
  struct Case {
    std::string_view path;
    std::string_view text;
    JsonKind kind;  // get_type of the same text as a dotted path
  };
  const Case cases[] = {
      {"a", "1", JsonKind::Number},
      {"b", "", JsonKind::Null},
      {"x.y", "", JsonKind::Invalid},  // parent missing
      {"a.b", "", JsonKind::Null},     // member of a number is undefined
      {"n", "", JsonKind::Null},
      {"n.x", "", JsonKind::Invalid},
      {"s", "x'y", JsonKind::String},
      {"t", "true", JsonKind::Boolean},
      {"o", R"({"k":[10,{"id":12.5}]})", JsonKind::Object},
      {"o.k", R"([10,{"id":12.5}])", JsonKind::Array},
      {"o.k[0]", "10", JsonKind::Number},
      {"o.k[1].id", "12.5", JsonKind::Number},
      {"o['k'][1]['id']", "12.5", JsonKind::Number},
      {"o.k[2]", "", JsonKind::Null},
      {"o.k['1'].id", "12.5", JsonKind::Number},
      {"品牌", "华为", JsonKind::String},
      {"itemList['7'].title", "T", JsonKind::String},
      {"itemList[7].title", "T", JsonKind::String},
      {"itemList['7']['skuMap'][';1:2;'].price", "9.90", JsonKind::String},
      {"big", "123456789012345", JsonKind::Number},
      {"f", "0.1", JsonKind::Number},
      // paths that are no member access
      {"o.k[", "", JsonKind::Invalid},
      {"o.k[1", "", JsonKind::Invalid},
      {"itemList['7].title", "", JsonKind::Invalid},
      {"o..k", "", JsonKind::Invalid},
      {"o.k]", "", JsonKind::Invalid},
      {"a-1", "", JsonKind::Invalid},
      {"a()", "", JsonKind::Invalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doc.get_text(c.path), c.text) << c.path;
    EXPECT_EQ(doc.get_type(c.path), c.kind) << c.path;
  }
  // A path that begins with a bracket is appended to the root directly; the
  // dotted form of get_type cannot take it.
  EXPECT_EQ(doc.get_text("['itemList']['7'].title"), "T");
  EXPECT_EQ(doc.get_text("['o']['k'][1].id"), "12.5");
  EXPECT_EQ(doc.get_type("['a']"), JsonKind::Invalid);
  EXPECT_EQ(doc.get_text("o.k", true), R"([10,{"id":12.5}])");
  EXPECT_EQ(doc.get_text("missing", true), "");
}

TEST(JsonDocTest, NumberTexts) {
  struct Case {
    std::string_view json;
    std::string_view get_text;  // program number text
    std::string_view to_text;   // script number text inside the document text
  };
  const Case cases[] = {
      {"12.5", "12.5", "12.5"},
      {"1234567", "1234567", "1234567"},
      {"-0", "0", "0"},
      {"1e21", "1e+21", "1e+21"},
      {"1e-7", "1e-07", "1e-7"},
      {"123e-20", "1.23e-18", "1.23e-18"},
      {"0.000001", "1e-06", "0.000001"},
      {"100000000000000000000", "1e+20", "100000000000000000000"},
      {"0.1", "0.1", "0.1"},
      {"0.30000000000000004", "0.3", "0.30000000000000004"},
      {"1.5e300", "1.5e+300", "1.5e+300"},
      {"9007199254740993", "9007199254740992", "9007199254740992"},
  };
  for (const Case& c : cases) {
    JsonDoc doc = Parsed(std::string(R"({"v":)") + std::string(c.json) + "}");
    EXPECT_EQ(doc.get_text("v"), c.get_text) << c.json;
    EXPECT_EQ(doc.to_text(), std::string(R"({"v":)") + std::string(c.to_text) + "}") << c.json;
  }
  JsonDoc doc;
  // Too large for a double: the largest double of its sign, not a lost document.
  EXPECT_TRUE(doc.parse("{\"v\":-1e400}"));
  EXPECT_EQ(doc.to_text(), "{\"v\":-1.7976931348623157e+308}");
  ASSERT_TRUE(doc.parse("{}"));
  doc.set_number("n", 3.25);
  EXPECT_EQ(doc.get_number("n"), 3.25);
  EXPECT_EQ(doc.get_number("missing"), 0);
  EXPECT_EQ(doc.to_text(), R"({"n":3.25})");
}

TEST(JsonDocTest, WriterEscapesAndOrder) {
  JsonDoc doc = Parsed(
      R"({"b":1,"a":2,"s":"q\"b\\/\b\f\n\r\t\u0001\u007f\u0085\u00ad\u2028\u200d\ufeff\uffff中é","b":3})");
  // A repeated key keeps its first place and its last value; "/" is not escaped.
  EXPECT_EQ(doc.to_text(),
            R"({"b":3,"a":2,"s":"q\"b\\/\b\f\n\r\t\u0001\u007f\u0085\u00ad\u2028\u200d\ufeff\uffff中é"})");
  std::vector<std::string> keys;
  EXPECT_EQ(doc.get_keys(keys), 3);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "s"}));
  EXPECT_EQ(Parsed(R"([[],{},"",[{"x":[]}]])").to_text(), R"([[],{},"",[{"x":[]}]])");
  // Characters the ANSI code page cannot hold leave the document as "?".
  JsonDoc emoji = Parsed(R"({"e":"a😀b","k":"\u0e01"})");
  EXPECT_EQ(emoji.to_text(), R"({"e":"a?b","k":"?"})");
  EXPECT_EQ(emoji.get_text("e"), "a?b");
}

// The document skips the code-page round trip for characters GBK surely holds;
// check that claim against the code page itself, character by character.
TEST(JsonDocTest, CharactersPassedWithoutConversionAreInGbk) {
  using testing::Utf8Of;
  std::string all;
  const std::pair<char32_t, char32_t> ranges[] = {
      {0x4E00, 0x9FA5}, {0x3000, 0x3003}, {0x3008, 0x3011}, {0xFF01, 0xFF5E}, {0x2018, 0x2019},
      {0x201C, 0x201D}, {0x2026, 0x2026}, {0xB7, 0xB7},     {0xD7, 0xD7},     {0xF7, 0xF7}};
  for (auto [from, to] : ranges)
    for (char32_t cp = from; cp <= to; ++cp) all += Utf8Of(cp);
  ASSERT_EQ(platform::ToAnsiCodePage(all), all);
  JsonDoc doc;
  doc.set_text("t", all);
  EXPECT_EQ(doc.get_text("t"), all);
  EXPECT_EQ(doc.to_text(), R"({"t":")" + all + "\"}");
  doc.set_text("t", all + "\u0e01");  // one character outside GBK
  EXPECT_EQ(doc.get_text("t"), all + "?");
}

TEST(JsonDocTest, SetTextStoresTextsAndJson) {
  JsonDoc doc = Parsed(R"({"itemList":{"7":{"title":"old"}},"list":[1,2]})");
  doc.set_text("['itemList']['7'].title", "A'B\"C\r\n");
  EXPECT_EQ(doc.get_text("['itemList']['7'].title"), "A'B\"C\r\n");
  doc.set_text("itemList['7'].sku", R"({"p":[1,"x"]})", true);
  EXPECT_EQ(doc.get_type("itemList.7"), JsonKind::Invalid);  // "7" is no property name
  EXPECT_EQ(doc.get_text("itemList['7'].sku.p[1]"), "x");
  doc.set_text("e", "", true);  // empty JSON text stands for {}
  EXPECT_EQ(doc.get_text("e", true), "{}");
  doc.set_text("bad", "{x", true);  // invalid JSON changes nothing
  EXPECT_EQ(doc.get_type("bad"), JsonKind::Null);
  doc.set_text("no.parent", "v");  // a missing parent is not created
  EXPECT_EQ(doc.get_type("no"), JsonKind::Null);
  doc.set_text("list[2]", "three");
  doc.set_text("list[4]", "five");  // gap reads as null, as a sparse array serialises
  EXPECT_EQ(doc.get_text("list", true), R"([1,2,"three",null,"five"])");
  doc.set_text("list[100000000]", "far");  // refused rather than filling memory
  EXPECT_EQ(doc.get_count("list"), 5);
  doc.set_text("a.b", "x");  // no parent "a"
  doc.set_text("", "x");     // the root is not a path
  std::vector<std::string> keys;
  EXPECT_EQ(doc.get_keys(keys), 3);  // itemList, list, e
}

TEST(JsonDocTest, BackslashPlaceholder) {
  JsonDoc doc;
  doc.set_text("a", "\\u4e2d");
  std::string text = doc.to_text();
  EXPECT_EQ(text, R"({"a":"\u4e2d"})");
  EXPECT_EQ(nlohmann::json::parse(text)["a"], "中");
  // get_text shows the stored placeholder as "?"; only to_text restores it.
  EXPECT_EQ(doc.get_text("a"), "?u4e2d");
  // A backslash that came in through parse is a real one and is doubled.
  JsonDoc parsed = Parsed(R"({"p":"c:\\dir"})");
  EXPECT_EQ(parsed.to_text(), R"({"p":"c:\\dir"})");
  EXPECT_EQ(parsed.get_text("p"), "c:\\dir");

  // Ready-made escapes pass unchanged; a backslash that starts no valid escape
  // is written escaped so that the document text stays JSON.
  struct Case {
    std::string_view value;
    std::string_view json;
  };
  const Case cases[] = {
      {"x\\/y", R"("x\/y")"},
      {"\\n", R"("\n")"},
      {"\\\\", R"("\\")"},
      {"end\\", R"("end\\")"},
      {"\\q", R"("\\q")"},
      {"\\\"", R"("\\\"")"},
      {"\\u12", R"("\\u12")"},
      {"a\\\nb", R"("a\\nb")"},
  };
  for (const Case& c : cases) {
    JsonDoc d;
    d.set_text("v", c.value);
    std::string out = d.to_text();
    EXPECT_EQ(out, R"({"v":)" + std::string(c.json) + "}") << c.value;
    EXPECT_TRUE(nlohmann::json::accept(out)) << out;
  }
}

TEST(JsonDocTest, CountsKeysAndObjects) {
  JsonDoc doc = Parsed(R"({"result":{"goods_list":[{"id":1},{"id":2},{"id":3}],"o":{"b":1,"a":2}}})");
  EXPECT_EQ(doc.get_count("result['goods_list']"), 3);
  EXPECT_EQ(doc.get_count("['result']['goods_list']"), 3);
  EXPECT_EQ(doc.get_count("result.o"), 2);
  EXPECT_LT(doc.get_count("result.none"), 1);
  EXPECT_EQ(doc.get_text("result['goods_list'][2].id"), "3");
  std::vector<std::string> keys{"stale"};
  EXPECT_EQ(doc.get_keys(keys, "result.o"), 2);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(doc.get_keys(keys, "result.goods_list"), 3);
  EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(doc.get_keys(keys, "nothing"), 0);
  EXPECT_TRUE(keys.empty());

  JsonDoc item = doc.get_object("result.goods_list[1]");
  EXPECT_EQ(item.to_text(), R"({"id":2})");
  item.set_text("id", "changed");  // an independent copy
  EXPECT_EQ(doc.get_text("result.goods_list[1].id"), "2");
  EXPECT_EQ(doc.get_member_object(2, "result.goods_list").to_text(), R"({"id":3})");
  EXPECT_EQ(doc.get_member_text(0, "result.goods_list", true), R"({"id":1})");
  EXPECT_EQ(doc.get_member_object(9, "result.goods_list").to_text(), "null");
  EXPECT_EQ(doc.get_object("nothing").to_text(), "null");

  // Copies are handles on one document.
  JsonDoc handle = doc;
  handle.clear();
  EXPECT_EQ(doc.to_text(), "{}");
}

TEST(JsonDocTest, ArrayAndRootWriters) {
  JsonDoc doc;
  doc.push("a");
  doc.push(R"({"x":1})", "", true);
  EXPECT_EQ(doc.to_text(), R"(["a",{"x":1}])");
  doc.set_member(0, "b");
  doc.set_member(2, "[true]", true);
  EXPECT_EQ(doc.to_text(), R"(["b",{"x":1},[true]])");
  doc.remove_member(1);
  EXPECT_EQ(doc.to_text(), R"(["b",[true]])");
  doc.remove_member(5);
  EXPECT_EQ(doc.get_count(), 2);
  doc.set_member(-1, "x");
  EXPECT_EQ(doc.get_count(), 2);

  doc.set_type(JsonKind::Object);
  EXPECT_EQ(doc.to_text(), "{}");
  doc.push("1", "list", true);  // a missing member becomes an array
  doc.push("2", "list", true);
  doc.set_text("s", "text");
  doc.push("x", "s");  // a non-array becomes an empty array first
  EXPECT_EQ(doc.to_text(), R"({"list":[1,2],"s":["x"]})");

  ASSERT_TRUE(doc.parse(R"({"r":{"list":[[0,1],[2,3],[4]]},"k":1,"z":2})"));
  doc.remove_member_at("r.list[1]");
  EXPECT_EQ(doc.get_text("r.list", true), "[[0,1],[4]]");
  doc.remove_member_at("['r']['list'][0][0]");
  EXPECT_EQ(doc.get_text("r.list", true), "[[1],[4]]");
  doc.remove_member_at("r.list[7]");
  doc.remove_member_at("r.list");
  EXPECT_EQ(doc.get_text("r.list", true), "[[1],[4]]");
  doc.remove_property("k");
  doc.remove_property("r.list[0]");  // leaves a hole
  EXPECT_EQ(doc.to_text(), R"({"r":{"list":[null,[4]]},"z":2})");
  EXPECT_TRUE(doc.has_property("z"));
  EXPECT_FALSE(doc.has_property("k"));
  EXPECT_FALSE(doc.has_property("r.list[0]"));

  doc.set_json("r.obj", R"({"a":[1]})");
  EXPECT_EQ(doc.get_json("r.obj"), R"({"a":[1]})");
  EXPECT_EQ(doc.get_json("r.none"), "");
  doc.set_root("plain");
  EXPECT_EQ(doc.to_text(), R"("plain")");
  EXPECT_EQ(doc.get_type(), JsonKind::String);
  doc.set_root("[1]", true);
  EXPECT_EQ(doc.to_text(), "[1]");
  doc.set_type(JsonKind::Array);
  EXPECT_EQ(doc.to_text(), "[]");
  doc.set_type(JsonKind::String);  // other kinds change nothing
  EXPECT_EQ(doc.to_text(), "[]");
}

TEST(JsonDocTest, BadInputIsBounded) {
  JsonDoc doc;
  // Deep nesting is refused, not walked into the stack.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_FALSE(doc.parse(deep));
  EXPECT_EQ(doc.to_text(), "null");
  std::string deep_ok = std::string(900, '[') + std::string(900, ']');
  EXPECT_TRUE(doc.parse(deep_ok));
  EXPECT_EQ(doc.to_text(), deep_ok);
  std::string deep_objects;
  for (int i = 0; i < 5000; ++i) deep_objects += R"({"a":)";
  EXPECT_FALSE(doc.parse(deep_objects + "1" + std::string(5000, '}')));

  // Invalid UTF-8 inside a string is no JSON text.
  EXPECT_FALSE(doc.parse("{\"a\":\"\xC3\x28\"}"));
  EXPECT_FALSE(doc.parse("[\"\xFF\"]"));
  EXPECT_FALSE(doc.parse(std::string_view("[1]\0", 4)));
  // Invalid UTF-8 handed to set_text becomes "?".
  doc.clear();
  doc.set_text("a", "x\xFFy");
  EXPECT_EQ(doc.to_text(), R"({"a":"x?y"})");

  // A 50 MB string goes in and comes out whole.
  std::string big = "[\"" + std::string(50u << 20, 'x') + "\"]";
  ASSERT_TRUE(doc.parse(big));
  EXPECT_EQ(doc.get_text("[0]").size(), 50u << 20);
  EXPECT_EQ(doc.to_text().size(), big.size());
}

}  // namespace
}  // namespace qorvalin::json
