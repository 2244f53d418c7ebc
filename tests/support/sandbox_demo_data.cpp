/*
 * Writes a folder of collected product files with generated pictures. WriteDemoData cycles through
 * the six sample goods, builds a fixture Product for each number and places every picture, either
 * through options.place_picture or as a file under "pictures". It then writes the product's JSON
 * with WriteCollectedFile. WriteBenchmarkProducts fixes the counts and hosts pictures on the
 * sandbox through PlaceOnSandbox, which, like PlaceOnPictureHost, escapes the slashes of the
 * address HostPicture gives.
 */
#include "support/sandbox_demo_data.h"

#include <cstdio>
#include <system_error>

#include "pdd_upload/product_fixtures.h"
#include "pinduoduo/upload/collected_file.h"
#include "platform/file_io.h"
#include "support/sandbox_pinduoduo_upload.h"
#include "support/test_pictures.h"

namespace qorvalin::testing {
namespace {

struct DemoItem {
  const char* title;
  const char* brand;
  const char* shop;
  double price;
  // Indexed by SKU number modulo 3, so a fourth variant reuses the first colour.
  const char* colours[3];
};

// Ordinary goods of the kind sellers list, so the progress list reads like a real run.
constexpr DemoItem kItems[] = {
    {"2024夏季新款碎花连衣裙 女 法式收腰显瘦", "小雅", "小雅服饰旗舰店", 59.9, {"蓝色", "白色", "粉色"}},
    {"纯棉短袖T恤男 宽松百搭圆领打底衫", "棉之源", "棉之源男装店", 29.9, {"黑色", "白色", "灰色"}},
    {"家用不锈钢保温杯 大容量 学生便携水杯", "暖途", "暖途生活馆", 39.0, {"银色", "红色", "蓝色"}},
    {"儿童卡通双肩书包 轻便减负 小学生", "童趣园", "童趣园母婴店", 69.5, {"蓝色", "粉色", "绿色"}},
    {"北欧简约陶瓷餐具套装 碗盘组合 家用", "瓷语", "瓷语家居", 88.0, {"白色", "灰色", "米色"}},
    {"加厚珊瑚绒毛毯 冬季午睡毯 办公室", "绒暖", "绒暖家纺店", 45.8, {"咖色", "灰色", "粉色"}},
};

std::string JsonEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
      out += code;
      continue;
    }
    out += c;
  }
  return out;
}

// Always two decimals: 59.9 becomes "59.90".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

std::vector<std::filesystem::path> WriteDemoData(const std::filesystem::path& folder,
                                                 const DemoDataOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path picture_folder = folder / "pictures";
  // An empty return marks a failed placement; the default returns the escaped absolute path only
  // when the file was written.
  auto place = [&](const std::string& name, const std::string& bytes) -> std::string {
    if (options.place_picture) return options.place_picture(name, bytes);
    std::filesystem::create_directories(picture_folder, ec);
    const std::filesystem::path file = std::filesystem::absolute(picture_folder / name, ec);
    if (!platform::WriteWholeFile(file, bytes)) return {};
    return JsonEscaped(file.string());
  };

  std::vector<std::filesystem::path> files;
  for (int n = 1; n <= options.products; ++n) {
    // Product 7 wraps round to the first item.
    const DemoItem& item = kItems[(n - 1) % std::size(kItems)];
    char tag[16];
    std::snprintf(tag, sizeof tag, "%02d", n);
    // Sizes differ a little per product, so every picture is a picture of its own.
    const int vary = n % 17;
    // Checked only after every picture of the product is made, so the remaining pictures are still
    // placed after a failure.
    bool placed = true;
    auto picture = [&](const std::string& kind, int i, int w, int h) {
      std::string address = place(std::string("demo-") + tag + "-" + kind + "-" + std::to_string(i) + ".jpg",
                                  MakePicture({.width = w + vary + i, .height = h + vary + i, .quality = 85}));
      if (address.empty()) placed = false;
      return address;
    };

    pinduoduo::fixtures::Product p;
    p.id = std::to_string(680000000000LL + n);
    // A tag is added only when items repeat, so titles stay distinct; with 7 products every title
    // ends in its number, " 01" to " 07".
    p.title = JsonEscaped(options.products > static_cast<int>(std::size(kItems))
                              ? std::string(item.title) + " " + tag
                              : std::string(item.title));
    p.sale_price = Number(item.price);
    p.source_name = "taobao";
    p.shop_name = item.shop;
    p.brand = item.brand;
    p.stock_num = "0";
    p.main.clear();
    p.colours.clear();
    p.details.clear();
    p.skus.clear();
    for (int i = 1; i <= options.main_pictures; ++i) p.main.push_back(picture("main", i, 800, 800));
    for (int i = 1; i <= options.colour_pictures; ++i) p.colours.push_back(picture("colour", i, 600, 600));
    for (int i = 1; i <= options.detail_pictures; ++i) p.details.push_back(picture("detail", i, 750, 1000));
    // At least one SKU even without colour pictures.
    const int variants = options.colour_pictures > 0 ? options.colour_pictures : 1;
    int stock = 0;
    // SKU i holds 50*(i+1) units at 5 more per step, so two variants give a stock of 150.
    for (int i = 0; i < variants; ++i) {
      const int units = 50 * (i + 1);
      stock += units;
      p.skus.push_back({"1627207:" + std::to_string(28320 + i) + ";" + item.colours[i % 3],
                        Number(item.price + 5 * i), std::to_string(units)});
    }
    p.stock_num = std::to_string(stock);
    // Returns empty, dropping the list; files already written stay on disk.
    if (!placed) return {};

    const std::filesystem::path file = folder / (std::string("demo-") + tag + ".json");
    if (!pinduoduo::WriteCollectedFile(file, pinduoduo::fixtures::Json(p))) return {};
    files.push_back(file);
  }
  return files;
}

std::vector<std::filesystem::path> WriteBenchmarkProducts(const std::filesystem::path& folder) {
  auto files = WriteDemoData(folder, {.products = kBenchmarkProducts,
                                      .main_pictures = 3,
                                      .colour_pictures = 1,
                                      .detail_pictures = 3,
                                      .place_picture = PlaceOnSandbox});
  // Fewer files than the benchmark count is reported as failure by an empty list.
  if (files.size() != static_cast<std::size_t>(kBenchmarkProducts)) files.clear();
  return files;
}

namespace {

// Each "/" becomes "\/".
std::string JsonEscapedSlashes(std::string_view address) {
  std::string out;
  for (char ch : address) out += ch == '/' ? std::string("\\/") : std::string(1, ch);
  return out;
}

}  // namespace

std::string PlaceOnSandbox(const std::string& name, const std::string& bytes) {
  return JsonEscapedSlashes(HostPicture(name, bytes));
}

std::string PlaceOnPictureHost(const std::string& name, const std::string& bytes) {
  return JsonEscapedSlashes(OnPictureHost(HostPicture(name, bytes)));
}

}  // namespace qorvalin::testing
