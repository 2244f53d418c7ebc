// What the reader takes that a strict reader would refuse, repeated keys, wide
// objects and their index, and texts the writer gives back to the reader.
#include "json/json_doc.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qorvalin::json {
namespace {

JsonDoc Parsed(std::string_view text) {
  JsonDoc doc;
  EXPECT_TRUE(doc.parse(text)) << text;
  return doc;
}

TEST(JsonReaderTest, LoneSurrogatesReadAsReplacementCharacter) {
  struct Case {
    std::string_view json;
    std::string_view text;  // to_text of the document
  };
  const Case cases[] = {
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["a\udfffb"])", R"(["a\ufffdb"])"},
      {R"(["\ud800\u0041"])", R"(["\ufffdA"])"},          // the partner that follows is no low half
      {R"(["\ud800\ud800\udc00"])", R"(["\ufffd?"])"},    // then a real pair (outside GBK: "?")
      {R"(["\udc00\ud800"])", R"(["\ufffd\ufffd"])"},
      {R"(["\uD83D\uDE00x"])", R"(["?x"])"},
      {R"({"\ud800":1})", R"({"\ufffd":1})"},              // keys too
  };
  for (const Case& c : cases) {
    JsonDoc doc = Parsed(c.json);
    EXPECT_EQ(doc.to_text(), c.text) << c.json;
    EXPECT_TRUE(Parsed(doc.to_text()).to_text() == doc.to_text()) << c.json;
  }
  // Escapes that are broken in themselves still make the text invalid.
  JsonDoc doc;
  for (std::string_view bad : {R"(["\ud800\u12"])", R"(["\ud800\"])", R"(["\ud8"])", "[\"\xED\xA0\x80\"]"})
    EXPECT_FALSE(doc.parse(bad)) << bad;
}

// Runs of Chinese characters are checked several characters at a time; a
// character that is no well-formed UTF-8 (overlong, an encoded surrogate, a
// missing continuation) is refused wherever it falls in such a run, and
// every well-formed neighbour of those is taken.
TEST(JsonReaderTest, CharactersInsideChineseRuns) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"\xE0\xA0\x80", true},  {"\xE0\x9F\xBF", false}, {"\xED\x9F\xBF", true},  {"\xED\xA0\x80", false},
      {"\xEF\xBF\xBF", true},  {"\xE4\xB8\x41", false}, {"\xE4\xC0\x80", false}, {"\xE4\xB8", false},
      {"\xC2\x80", true},      {"\xF0\x9F\x98\x80", true}, {"\xF0\x8F\xBF\xBF", false}, {"\x80", false},
      {"\xEC\xBF\xBF", true},  {"\xEE\x80\x80", true},
  };
  const std::string run = "中文中文中文中文中文";
  for (const Case& c : cases)
    for (std::size_t at = 0; at <= run.size(); at += 3) {
      const std::string text = run.substr(0, at) + c.bytes + run.substr(at);
      const auto value = ReadJson("[\"" + text + "\"]");
      ASSERT_EQ(value.has_value(), c.valid) << "at " << at << " of " << nlohmann::json(text.size());
      if (value) EXPECT_EQ((*value)[0].get<std::string>(), text);
    }
}

TEST(JsonReaderTest, NumbersBeyondADouble) {
  const std::string digits400 = "1" + std::string(399, '7');
  const double max = std::numeric_limits<double>::max();
  struct Case {
    std::string json;
    double value;
  };
  const Case cases[] = {
      {digits400, max},
      {"-" + digits400, -max},
      {"1e400", max},
      {"-1E+99999999999999999999", -max},
      {"1e-400", 0.0},
      {"0." + std::string(399, '0') + "1", 0.0},
      {"1" + std::string(399, '0') + "e-390", 1e9},       // long, yet within range
      {"0." + std::string(300, '0') + "25", 2.5e-301},
      {"12345678901234567890123", 12345678901234567890123.0},
  };
  for (const Case& c : cases) {
    JsonDoc doc = Parsed("{\"v\":" + c.json + "}");
    EXPECT_EQ(doc.get_number("v"), c.value) << c.json;
    EXPECT_EQ(doc.get_type("v"), JsonKind::Number);
    // What is written reads back as the same number.
    EXPECT_EQ(Parsed(doc.to_text()).to_text(), doc.to_text()) << c.json;
  }
  EXPECT_EQ(Parsed("[" + digits400 + "]").to_text(), "[1.7976931348623157e+308]");
  // Still no number: leading zeros, bare points and exponents.
  JsonDoc doc;
  for (std::string_view bad : {"[01]", "[1.]", "[.5]", "[1e]", "[1e+]", "[-]", "[+1]", "[0x1]", "[Infinity]", "[NaN]"})
    EXPECT_FALSE(doc.parse(bad)) << bad;
}

TEST(JsonReaderTest, RepeatedKeysKeepFirstPlaceAndLastValue) {
  struct Case {
    std::string json;
    std::string text;
  };
  std::string wide = "{";
  std::string wide_out = "{";
  for (int i = 0; i < 40; ++i) {
    wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    wide_out += "\"k" + std::to_string(i) + "\":" + std::to_string(i == 3 ? 99 : i) + (i < 39 ? "," : "");
  }
  wide += "\"k3\":99}";  // repeated after the object got its index
  wide_out += "}";
  // Repeats of members before and after the size at which an object is indexed,
  // one of them twice, and a repeat as the very member that reaches that size.
  std::string late = "{", late_out = "{", edge = "{", edge_out = "{";
  for (int i = 0; i < 40; ++i) {
    const int now = i == 15 ? -1 : i == 16 ? -4 : i == 30 ? -3 : i;
    late += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    late_out += "\"k" + std::to_string(i) + "\":" + std::to_string(now) + (i < 39 ? "," : "}");
  }
  late += R"("k15":-1,"k16":-2,"k30":-3,"k16":-4})";
  for (int i = 0; i < 16; ++i) {
    edge += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    edge_out += "\"k" + std::to_string(i) + "\":" + (i == 0 ? std::string("\"x\"") : std::to_string(i)) + (i < 15 ? "," : "}");
  }
  edge += R"("k0":"x"})";
  const Case cases[] = {
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"a":{"x":1},"b":2,"a":[2]})", R"({"a":[2],"b":2})"},
      {R"({"o":{"a":1,"a":{"a":1,"a":2}}})", R"({"o":{"a":{"a":2}}})"},
      {wide, wide_out},
      {late, late_out},
      {edge, edge_out},
  };
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.json).to_text(), c.text) << c.json;
}

TEST(JsonReaderTest, HundredThousandKeys) {
  std::string text = "{";
  for (int i = 0; i < 100000; ++i) {
    if (i > 0) text += ',';
    text += "\"key" + std::to_string(i) + "\":{\"v\":" + std::to_string(i) + "}";
  }
  text += '}';
  JsonDoc doc = Parsed(text);
  EXPECT_EQ(doc.get_count(), 100000);
  EXPECT_EQ(doc.get_text("key50000.v"), "50000");
  EXPECT_EQ(doc.get_text("['key99999']['v']"), "99999");
  EXPECT_EQ(doc.to_text(), text);
  // Changes keep every member findable, in order.
  doc.remove_property("key50000");
  EXPECT_EQ(doc.get_type("key50000"), JsonKind::Null);
  EXPECT_EQ(doc.get_text("key50001.v"), "50001");
  doc.set_text("key50000", "back");
  EXPECT_EQ(doc.get_text("key50000"), "back");
  std::vector<std::string> keys;
  ASSERT_EQ(doc.get_keys(keys), 100000);
  EXPECT_EQ(keys[50000], "key50001");
  EXPECT_EQ(keys.back(), "key50000");
}

// Documents are read on one thread and freed on another, in any order, also
// after the thread that read them has ended; every block of memory they took
// is given back once the last of them is gone.
TEST(JsonReaderTest, DocumentsOutliveTheThreadThatReadThem) {
  auto text_of = [](int n) {
    std::string text = "{\"id\":" + std::to_string(n) + ",\"skus\":{";
    for (int i = 0; i < 300; ++i)
      text += (i ? ",\"" : "\"") + std::to_string(i) + "\":{\"price\":\"" + std::to_string(n + i) +
              ".90\",\"title\":\"一件商品的很长的标题 " + std::to_string(i) + "\"}";
    return text + "},\"tags\":[\"a\",\"b\",[1,2,{}]]}";
  };
  const std::int64_t before = detail::NodeChunksInUse();
  std::mutex lock;
  std::vector<std::pair<int, JsonValue>> read;
  {
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
      readers.emplace_back([&, t] {
        for (int n = t * 40; n < t * 40 + 40; ++n) {
          auto value = ReadJson(text_of(n));
          ASSERT_TRUE(value);
          const std::lock_guard hold(lock);
          read.emplace_back(n, std::move(*value));
        }
      });
    for (auto& r : readers) r.join();
  }
  ASSERT_EQ(read.size(), 120u);
  EXPECT_GT(detail::NodeChunksInUse(), before);
  // Half of them freed on other threads, interleaved; the rest here.
  std::shuffle(read.begin(), read.end(), std::mt19937(7));
  std::vector<std::pair<int, JsonValue>> elsewhere(std::make_move_iterator(read.begin() + 60),
                                                   std::make_move_iterator(read.end()));
  read.resize(60);
  std::thread freer([&] {
    for (auto& [n, value] : elsewhere) {
      EXPECT_EQ(WriteJson(value), text_of(n));
      ReleaseJson(value);
    }
  });
  for (auto& [n, value] : read) {
    EXPECT_EQ(WriteJson(value), text_of(n));
    value["tags"][2][2]["added"] = "after reading";  // made outside a batch, freed with the rest
    ReleaseJson(value);
  }
  freer.join();
  read.clear();
  elsewhere.clear();
  // What may remain is the chunk this thread cuts its next document from.
  EXPECT_LE(detail::NodeChunksInUse(), before + 1);
}

// Random changes through the document against a plain list of members: the
// index of a wide object never names the wrong member.
TEST(JsonReaderTest, IndexFollowsEveryChange) {
  std::mt19937 random(7);
  JsonDoc doc;
  std::vector<std::pair<std::string, std::string>> model;
  for (int step = 0; step < 4000; ++step) {
    const std::string key = "m" + std::to_string(random() % 60);
    auto it = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == key; });
    switch (random() % 4) {
      case 0:
      case 1: {
        const std::string value = std::to_string(step);
        doc.set_text("['" + key + "']", value);
        if (it == model.end()) model.emplace_back(key, value);
        else it->second = value;
        break;
      }
      case 2:
        doc.remove_property(key);
        if (it != model.end()) model.erase(it);
        break;
      default: {
        JsonDoc copy = doc.get_object("");  // an independent copy builds its own index
        ASSERT_EQ(copy.get_count(), static_cast<int>(model.size()));
        for (const auto& [k, v] : model) ASSERT_EQ(copy.get_text(k), v) << k;
        break;
      }
    }
    auto now = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == key; });
    ASSERT_EQ(doc.get_text(key), now == model.end() ? "" : now->second) << step;
  }
  std::vector<std::string> keys;
  doc.get_keys(keys);
  ASSERT_EQ(keys.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(keys[i], model[i].first);
    EXPECT_EQ(doc.get_text(model[i].first), model[i].second);
  }
}

// Repeats in objects wide enough that the reader finds them by hashing, at
// random places and many times over, against a plain list of members: each
// key keeps its first place and its last value.
TEST(JsonReaderTest, RepeatedKeysInWideObjectsAgainstAPlainList) {
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    const int distinct = 17 + static_cast<int>(random() % 300);
    const int members = distinct + static_cast<int>(random() % 200);
    std::vector<std::pair<std::string, int>> model;
    std::string text = "{";
    for (int i = 0; i < members; ++i) {
      const std::string key = "sku:" + std::to_string(random() % static_cast<unsigned>(distinct));
      text += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
      auto it = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == key; });
      if (it == model.end()) model.emplace_back(key, i);
      else it->second = i;
    }
    text += '}';
    std::string expected = "{";
    for (const auto& [key, value] : model)
      expected += (expected.size() > 1 ? ",\"" : "\"") + key + "\":" + std::to_string(value);
    expected += '}';
    JsonDoc doc = Parsed(text);
    ASSERT_EQ(doc.to_text(), expected) << text;
    for (const auto& [key, value] : model) ASSERT_EQ(doc.get_text("['" + key + "']"), std::to_string(value)) << key;
  }
}

// A wide object gets its index only once lookups make it pay: the first few
// lookups scan, the next one builds the index; whichever way, every lookup
// and every change finds the right member. A copy starts without an index.
TEST(JsonReaderTest, WideObjectIsIndexedOnlyWhenLookedUpOften) {
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += '}';
  auto value = ReadJson(text);
  ASSERT_TRUE(value);
  const auto& object = value->get_ref<const JsonValue::object_t&>();
  EXPECT_FALSE(object.indexed());
  for (std::uint32_t i = 0; i < JsonValue::object_t::kScansBeforeIndex; ++i) {
    const auto it = object.find("k" + std::to_string(39 - i));
    ASSERT_NE(it, object.end());
    EXPECT_EQ(it->second, 39 - static_cast<int>(i));
  }
  EXPECT_EQ(object.find("missing"), object.end());  // the lookup that builds it
  EXPECT_TRUE(object.indexed());
  for (int i = 0; i < 40; ++i) EXPECT_EQ(object.find("k" + std::to_string(i))->second, i);
  JsonValue copy = *value;
  EXPECT_FALSE(copy.get_ref<const JsonValue::object_t&>().indexed());
  copy["k40"] = 40;  // appends scan too until the copy is looked up often
  for (int i = 0; i <= 40; ++i) EXPECT_EQ(copy.get_ref<const JsonValue::object_t&>().find("k" + std::to_string(i))->second, i);
  EXPECT_TRUE(copy.get_ref<const JsonValue::object_t&>().indexed());
}

// While a NodePool is open, the memory of a freed document is kept and the
// next document is made from it: the pool stops growing once it holds one
// document's worth, never holds more than kNodePoolBytes, and gives it all
// back when it closes. A document that outlives the pool, freed on another
// thread, gives its memory back as before.
TEST(JsonReaderTest, NodePoolKeepsMemoryFromDocumentToDocument) {
  auto product = [](int n) {
    std::string text = "{\"notes\":\"" + std::string(100000, 'a' + n % 26) + "\",\"skus\":{";
    for (int i = 0; i < 2000; ++i)
      text += (i ? ",\"" : "\"") + std::to_string(i) + ";1627207:28320\":{\"price\":\"" + std::to_string(n + i) +
              ".9\",\"title\":\"一件商品的很长的标题\"}";
    return text + "}}";
  };
  const std::int64_t before = detail::NodeChunksInUse();
  JsonValue outlives;
  {
    const NodePool pool;
    std::size_t kept = 0;
    for (int n = 0; n < 8; ++n) {
      auto value = ReadJson(product(n));
      ASSERT_TRUE(value);
      EXPECT_EQ(WriteJson(*value), product(n));
      ReleaseJson(*value);
      // Once the chunk being cut from has moved on a round, the same memory serves every document.
      if (n == 2) kept = detail::NodePoolBytes();
      if (n > 2) EXPECT_EQ(detail::NodePoolBytes(), kept) << n;
    }
    EXPECT_GT(kept, kNodeChunkBytes);
    // One document larger than the pool may keep: what it leaves beyond that goes back.
    std::string huge = "[";
    for (int i = 0; i < 40; ++i) huge += (i ? ",\"" : "\"") + std::string(1 << 20, 'x') + "\"";
    huge += ']';
    auto big = ReadJson(huge);
    ASSERT_TRUE(big);
    ReleaseJson(*big);
    EXPECT_LE(detail::NodePoolBytes(), kNodePoolBytes);
    outlives = *ReadJson(product(7));
  }
  EXPECT_EQ(detail::NodePoolBytes(), 0u);
  std::thread elsewhere([&] {
    EXPECT_EQ(WriteJson(outlives), product(7));
    ReleaseJson(outlives);
  });
  elsewhere.join();
  EXPECT_LE(detail::NodeChunksInUse(), before + 1);
}

TEST(JsonReaderTest, PathKeysThatAreNoTextStillWriteJson) {
  JsonDoc doc;
  doc.set_text("['a\xFF" "b']", "v");
  doc.set_text("c\xC3", "w");
  doc.set_text("['n']", "\xE4\xB8");
  const std::string text = doc.to_text();
  EXPECT_TRUE(nlohmann::json::accept(text)) << text;
  EXPECT_EQ(text, R"({"a?b":"v","c?":"w","n":"?"})");
  EXPECT_EQ(doc.get_text("['a\xFF" "b']"), "v");  // the same path names the same member
  EXPECT_EQ(Parsed(text).to_text(), text);
}

// Short texts are looked at 16 bytes at a time: a character to escape or
// a non-ASCII one at any place of a text of up to 17 bytes is still written
// as such, and what lies in memory after a short text never is.
TEST(JsonReaderTest, ShortTextsWriteEveryCharacter) {
  struct Special {
    std::string stored, written;
  };
  const Special specials[] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\x01", "\\u0001"},
                              {"\x7F", "\\u007f"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xE2\x80\xA8", "\\u2028"}};
  for (std::size_t length = 1; length <= 17; ++length)
    for (const Special& special : specials)
      for (std::size_t at = 0; at < length; ++at) {
        JsonValue value = JsonValue::array();
        const std::string plain(length, 'a');
        value.push_back(JsonString(plain.substr(0, at) + special.stored + plain.substr(at + 1)));
        value.push_back(JsonString(plain.substr(0, length - 1)));
        EXPECT_EQ(WriteJson(value), "[\"" + plain.substr(0, at) + special.written + plain.substr(at + 1) + "\",\"" +
                                        plain.substr(0, length - 1) + "\"]");
      }
}

// Stored backslashes in every position the writer must keep valid: whatever
// follows them, the document text reads back.
TEST(JsonReaderTest, WriterTextAlwaysReadsBack) {
  const std::string tails[] = {"",   "\"",   "\\",      "u",    "u12",    "u12345", "\n", "\x01", "\xC2\x85",
                               "/",  "\xE2\x80\xA8", "q",  "ud800", "\xE2\x90\x80", "\\u", "\xF0\x9F\x98\x80"};
  for (const std::string& a : tails) {
    for (const std::string& b : tails) {
      JsonDoc doc;
      doc.set_text("v", "x\\" + a + "\\" + b);
      doc.set_text("['k\\" + a + "']", b);
      const std::string text = doc.to_text();
      JsonDoc again;
      ASSERT_TRUE(again.parse(text)) << text;
      EXPECT_EQ(Parsed(again.to_text()).to_text(), again.to_text()) << text;
    }
  }
}

// A document can be built deeper than any text the reader takes; its text cuts
// what lies deeper to null rather than becoming unreadable.
TEST(JsonReaderTest, DocumentBuiltTooDeepStillReadsBack) {
  const int levels = kMaxJsonDepth - 1;
  JsonDoc doc = Parsed(std::string(levels, '[') + std::string(levels, ']'));
  std::string innermost;
  for (int i = 0; i < levels - 1; ++i) innermost += "[0]";
  doc.set_text(innermost + "[0]", "[[1]]", true);
  const std::string text = doc.to_text();
  EXPECT_EQ(text, std::string(kMaxJsonDepth, '[') + "null" + std::string(kMaxJsonDepth, ']'));
  EXPECT_TRUE(JsonDoc().parse(text));
}

}  // namespace
}  // namespace qorvalin::json
