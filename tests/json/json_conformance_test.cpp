// The public JSON parsing test suite, read from the shared test data at test time.
#include "json/json_doc.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qorvalin::json {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(JsonConformanceTest, ParsingSuite) {
  const fs::path dir = fs::path(QV_TESTDATA_DIR) / "json-test-suite" / "test_parsing";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "JSON test suite not found at " << dir;
  int accepted = 0, refused = 0, other = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json") continue;
    const std::string text = ReadFile(entry.path());
    JsonDoc doc;
    const bool ok = doc.parse(text);
    const std::string out = doc.to_text();
    if (name.starts_with("y_")) {
      ++accepted;
      if (nlohmann::json::parse(text, nullptr, false).is_null()) {
        // The one whose whole value is null: parse reports no document.
        EXPECT_FALSE(ok) << name;
        EXPECT_EQ(out, "null") << name;
      } else {
        EXPECT_TRUE(ok) << name;
        JsonDoc again;
        EXPECT_TRUE(again.parse(out)) << name << ": " << out;
        EXPECT_EQ(again.to_text(), out) << name;
      }
    } else if (name.starts_with("n_")) {
      ++refused;
      EXPECT_FALSE(ok) << name;
      EXPECT_EQ(out, "null") << name;
    } else {
      ++other;  // i_: either answer, but no crash and valid output
      if (ok) {
        JsonDoc again;
        EXPECT_TRUE(again.parse(out) || out == "null") << name << ": " << out;
      }
    }
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace qorvalin::json
