#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "pinduoduo/upload/collected_file.h"
#include "pinduoduo/upload/data_file_cipher.h"
#include "platform/file_io.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"
#include "product_fixtures.h"

namespace qorvalin::pinduoduo {
namespace {

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

std::string LengthPrefix(std::int32_t n) {
  std::string p(4, '\0');
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((static_cast<std::uint32_t>(n) >> (8 * i)) & 0xFF);
  return p;
}

TEST(DataFileCipher, KeyFoldsOntoEightBytesAndIsBitReversed) {
  struct Case { std::string text, key_hex; };
  const Case cases[] = {
      {"pemdur", "0ea6b626ae4e0000"},
      // Ninth and tenth characters land on the first two bytes: a^i = b^j = 0x08 -> 0x10.
      {"abcdefghij", "1010c626a666e616"},
      {"", "0000000000000000"},
  };
  for (const auto& c : cases) {
    auto key = DataFileDesKey(c.text);
    EXPECT_EQ(Hex(std::string(key.begin(), key.end())), c.key_hex) << c.text;
  }
}

TEST(DataFileCipher, MatchesStandardDesWithTheBitReversedKey) {
  // Published DES vector (key 0123456789ABCDEF); the key text is that key bit-reversed.
  const std::string reversed_key = Unhex("80c4a2e691d5b3f7");
  EXPECT_EQ(Hex(DataFileCipher(reversed_key).EncryptBlocks("Now is the time for all ")),
            "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53");
  // The collector's key, checked against `openssl enc -des-ecb -nopad -K 0ea6b626ae4e0000`.
  const DataFileCipher cipher;
  EXPECT_EQ(Hex(cipher.EncryptBlocks("Now is the time for all ")), "7c061782355aadd3f7c7b9a8b5f45102ba659c98481aedf3");
  EXPECT_EQ(Hex(cipher.Encipher("{\"a\":1}")), "237a05a080d433774721757ebc112061");
  EXPECT_EQ(cipher.Decipher(Unhex("237a05a080d433774721757ebc112061")), "{\"a\":1}");
  EXPECT_EQ(cipher.DecryptBlocks(cipher.EncryptBlocks("12345678abcdefgh")), "12345678abcdefgh");
}

TEST(DataFileCipher, EnvelopeChecks) {
  const DataFileCipher cipher;
  auto envelope = [&](std::int32_t n, std::size_t total) {
    std::string plain = LengthPrefix(n);
    plain.resize(total, 'x');
    return cipher.EncryptBlocks(plain);
  };
  // A 16-byte cipher text holds n from 5 to 12.
  for (std::int32_t n = 1; n <= 16; ++n) {
    auto content = cipher.Decipher(envelope(n, 16));
    EXPECT_EQ(content.has_value(), n >= 5 && n <= 12) << n;
    if (content) EXPECT_EQ(content->size(), static_cast<std::size_t>(n));
  }
  struct Case { std::int32_t n; std::size_t total; bool ok; };
  const Case cases[] = {
      {4, 8, true}, {1, 8, true}, {0, 8, false}, {-1, 8, false}, {-1, 16, false},
      {2147483647, 16, false}, {-2147483647 - 1, 16, false}, {4, 16, false}, {13, 16, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cipher.Decipher(envelope(c.n, c.total)).has_value(), c.ok) << c.n << "/" << c.total;
  // Cipher texts that are no whole number of blocks.
  for (std::size_t size : {0u, 7u, 9u, 15u}) EXPECT_FALSE(cipher.Decipher(std::string(size, 'a')).has_value()) << size;
  // Another key gives another length word, which these checks refuse.
  EXPECT_FALSE(DataFileCipher("other").Decipher(cipher.Encipher("{\"itemList\":{}}")).has_value());
  // Empty content makes an envelope the reader refuses (n = 0).
  EXPECT_FALSE(cipher.Decipher(cipher.Encipher("")).has_value());
}

class CollectedFileTest : public ::testing::Test {
 protected:
  std::string Path(std::string_view name) const { return (dir_.path() / platform::ToPath(name)).string(); }
  fixtures::TempFolder dir_;
};

TEST_F(CollectedFileTest, ReadsWhatTheCollectorWrites) {
  const std::string json = fixtures::Json(fixtures::Product{});
  ASSERT_TRUE(WriteCollectedFile(Path("商品1.json"), json));
  EXPECT_EQ(ReadCollectedFile(Path("商品1.json")), json);
  // On disk the JSON is GBK inside the envelope.
  auto raw = platform::ReadWholeFile(Path("商品1.json"));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->size() % 8, 0u);
  EXPECT_EQ(DataFileCipher().Decipher(*raw), platform::Utf8ToGbk(json));
}

TEST_F(CollectedFileTest, LinesThatAreNoDataFileGiveEmptyText) {
  const std::string json = fixtures::Json(fixtures::Product{});
  ASSERT_TRUE(WriteCollectedFile(Path("a.json"), json));
  ASSERT_TRUE(WriteCollectedFile(Path("B.JSON"), json));
  ASSERT_TRUE(WriteCollectedFile(Path("c.json.bak"), json));
  ASSERT_TRUE(WriteCollectedFile(Path("d.txt"), json));
  ASSERT_TRUE(platform::WriteWholeFile(Path("other_key.json"), DataFileCipher("abc").Encipher(json)));
  ASSERT_TRUE(platform::WriteWholeFile(Path("plain.json"), json));
  for (std::size_t size : {0u, 7u, 8u, 9u})
    ASSERT_TRUE(platform::WriteWholeFile(Path("size" + std::to_string(size) + ".json"), std::string(size, '\x11')));
  // A 200 MB file, sparse so nothing big is written; it must be refused unread.
  {
    std::ofstream(Path("huge.json")).close();
    std::filesystem::resize_file(Path("huge.json"), 200u << 20);
  }
  std::filesystem::create_directory(Path("folder.json"));

  struct Case { std::string line; bool readable; };
  const Case cases[] = {
      {Path("a.json"), true},
      {Path("c.json.bak"), true},  // contains ".json": taken, and it is a data file
      {Path("B.JSON"), false},     // ".json" is matched with its letter case
      {Path("d.txt"), false},
      {Path("missing.json"), false},
      {Path("other_key.json"), false},
      {Path("plain.json"), false},
      {Path("size0.json"), false}, {Path("size7.json"), false}, {Path("size8.json"), false}, {Path("size9.json"), false},
      {Path("huge.json"), false},
      {Path("folder.json"), false},
      {"a.json", false},  // relative: never resolved against the working folder
      {"", false},
      {Path("a.json") + "$$自定义标题", false},  // taken whole: that file does not exist
  };
  for (const auto& c : cases) EXPECT_EQ(ReadCollectedFile(c.line), c.readable ? json : "") << c.line;
}

TEST_F(CollectedFileTest, ImportListsJsonFilesDirectlyInTheFolder) {
  const std::string json = fixtures::Json(fixtures::Product{});
  for (auto name : {"a.json", "第二个.json", "notes.txt", "x.jsonl"}) ASSERT_TRUE(WriteCollectedFile(Path(name), json));
  std::filesystem::create_directory(Path("sub"));
  std::filesystem::create_directory(Path("dir.json"));
  ASSERT_TRUE(WriteCollectedFile(Path("sub/c.json"), json));

  const std::string folder = dir_.path().string();
  for (const std::string& given : {folder, folder + "/"}) {
    const std::string text = ImportDataFolder(given);
    const auto lines = platform::SplitLines(text);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
              (std::set<std::string>{folder + "/a.json", folder + "/第二个.json"}));
    ASSERT_TRUE(text.ends_with(".json\r\n"));
    EXPECT_EQ(text.size(), lines[0].size() + lines[1].size() + 4);
    // Every imported line reads back.
    for (const auto& line : lines) EXPECT_EQ(ReadCollectedFile(line), json);
  }
  EXPECT_EQ(ImportDataFolder(Path("sub/empty_missing")), "");
  std::filesystem::create_directory(Path("empty"));
  EXPECT_EQ(ImportDataFolder(Path("empty")), "");
}

TEST_F(CollectedFileTest, ImportTakesTheFilesInNaturalNameOrder) {
  const std::string json = fixtures::Json(fixtures::Product{});
  for (auto name : {"demo-05.json", "demo-10.json", "demo-2.json", "第10批.json", "demo-1.json", "第2批.json"})
    ASSERT_TRUE(WriteCollectedFile(Path(name), json));
  EXPECT_EQ(DataFileNames(dir_.path()), (std::vector<std::string>{"demo-1.json", "demo-2.json", "demo-05.json",
                                                                  "demo-10.json", "第2批.json", "第10批.json"}));
  const auto lines = platform::SplitLines(ImportDataFolder(dir_.path()));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], Path("demo-2.json"));
  EXPECT_EQ(lines[3], Path("demo-10.json"));
}

TEST(PendingList, SplitsLinesAndCustomTitles) {
  struct Case { std::string text; std::vector<std::string> lines; };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\nb", {"a", "b"}},
      {"\r\n", {""}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SplitLines(c.text), c.lines) << c.text;

  auto on = SplitPendingLine("/d/1.json$$新标题$$二", true);
  EXPECT_EQ(on.path, "/d/1.json");
  EXPECT_EQ(on.custom_title, "新标题$$二");
  auto off = SplitPendingLine("/d/1.json$$新标题", false);
  EXPECT_EQ(off.path, "/d/1.json$$新标题");
  EXPECT_EQ(off.custom_title, "");
  EXPECT_EQ(SplitPendingLine("/d/1.json", true).custom_title, "");
}

}  // namespace
}  // namespace qorvalin::pinduoduo
