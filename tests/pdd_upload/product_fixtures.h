/*
 * Builds collected-product JSON text for the upload tests and provides a temporary folder that
 * deletes itself. Product holds each field in JSON-text form, and Json joins the fields into one
 * compact object under itemList, keyed by the item id, without escaping anything. BigProduct fills
 * a Product with many SKUs and pictures and pads its notes up to a size. The flags in Product
 * leave out the notes, wareImgUrls and skuImgUrls members.
 */
#pragma once

// Collected products as the collector tool writes them: compact JSON, web addresses
// with JSON-escaped slashes, local paths with doubled backslashes, and detail tags of
// the exact shape inside notes, which sourceAddress directly follows.
//
// Every text below is given in its JSON-text form (escapes included).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace qorvalin::pinduoduo::fixtures {

struct Sku {
  std::string key;
  std::string price;
  std::string stock;
};

struct Product {
  std::string id = "623456789012";
  std::string title = "2024夏季新款碎花连衣裙 女 法式收腰";
  std::string sale_price = "59.9";
  std::string source_name = "taobao";
  std::string shop_name = "小雅服饰旗舰店";
  std::string brand = "小雅";
  std::string stock_num = "300";
  std::vector<Sku> skus = {{"1627207:28320;20509:28314", "59.9", "100"},
                           {"1627207:28341;20509:28315", "62.5", "200"}};
  // One main address is a local path with doubled backslashes and the others are web addresses
  // with escaped slashes, so readers must undo both forms.
  std::vector<std::string> main = {"https:\\/\\/img.example.com\\/m1.jpg", "https:\\/\\/img.example.com\\/m2.jpg",
                                   "D:\\\\采集图片\\\\623456789012\\\\m3.jpg"};
  std::vector<std::string> colours = {"https:\\/\\/img.example.com\\/c1.jpg", "https:\\/\\/img.example.com\\/c2.jpg"};
  std::vector<std::string> details = {"https:\\/\\/img.example.com\\/d1.jpg", "https:\\/\\/img.example.com\\/d2.jpg",
                                      "D:\\\\采集图片\\\\623456789012\\\\d3.jpg"};
  std::string notes_head = "<p>面料:棉<\\/p>";
  std::string notes_tail = "<p>尺码表见图<\\/p>";
  bool with_notes = true;
  bool with_ware = true;
  bool with_sku_imgs = true;
};

inline std::string DetailTag(std::string_view address) {
  // The quotes are written as backslash-quote because the tag ends up inside the notes JSON
  // string.
  return "<img align=\\\"absmiddle\\\" src=\\\"" + std::string(address) + "\\\" style=\\\"max-width: 750.0px;\\\">";
}

inline std::string QuotedList(const std::vector<std::string>& texts) {
  std::string out;
  // The texts are quoted and joined by commas without brackets, so {"a","b"} gives "a","b" and the
  // caller adds the brackets.
  for (const auto& t : texts) out += (out.empty() ? "\"" : ",\"") + t + "\"";
  return out;
}

inline std::string Json(const Product& p) {
  std::string sku_map;
  for (const auto& s : p.skus) {
    if (!sku_map.empty()) sku_map += ",";
    // skuId is the length of the SKU map text built so far: "0" for the first SKU and a larger
    // value for each later one, so ids differ without a counter.
    sku_map += "\"" + s.key + "\":{\"price\":\"" + s.price + "\",\"stock\":\"" + s.stock + "\",\"skuId\":\"" +
               std::to_string(sku_map.size()) + "\"}";
  }
  std::string notes = p.notes_head;
  for (const auto& d : p.details) notes += DetailTag(d);
  notes += p.notes_tail;
  // Nothing is escaped here, so every text must already be in JSON-text form.
  std::string j = "{\"itemList\":{\"" + p.id + "\":{";
  j += "\"title\":\"" + p.title + "\",";
  j += "\"salePrice\":\"" + p.sale_price + "\",";
  j += "\"sourceName\":\"" + p.source_name + "\",";
  j += "\"shopName\":\"" + p.shop_name + "\",";
  j += "\"sourceAttrs\":{\"品牌\":\"" + p.brand + "\",\"材质\":\"棉\"},";
  j += "\"stockNum\":\"" + p.stock_num + "\",";
  j += "\"skuMap\":{" + sku_map + "},";
  if (p.with_sku_imgs) j += "\"skuImgUrls\":[" + QuotedList(p.colours) + "],";
  if (p.with_ware) j += "\"wareImgUrls\":[" + QuotedList(p.main) + "],";
  j += "\"itemImg\":\"" + (p.main.empty() ? std::string() : p.main.front()) + "\",";
  if (p.with_notes) j += "\"notes\":\"" + notes + "\",";
  // sourceAddress comes directly after notes, the order the header comment describes.
  j += "\"sourceAddress\":\"https:\\/\\/item.example.com\\/item.htm?id=" + p.id + "\",";
  j += "\"itemId\":\"" + p.id + "\"}}}";
  return j;
}

// A big realistic product: `skus` SKUs, `details` detail pictures and a long
// description, padded to about `bytes` bytes of JSON.
inline Product BigProduct(int skus, int details, std::size_t bytes) {
  Product p;
  p.skus.clear();
  // SKU i gets price (40 + i%7).9 and stock 10·(i+1), and its second pair cycles through six
  // values; for example, i = 8 gives price 41.9 and stock 90.
  for (int i = 0; i < skus; ++i)
    p.skus.push_back({"1627207:" + std::to_string(28000 + i) + ";20509:" + std::to_string(28300 + i % 6),
                      std::to_string(40 + i % 7) + ".9", std::to_string(10 * (i + 1))});
  p.main.clear();
  for (int i = 1; i <= 5; ++i) p.main.push_back("https:\\/\\/img.example.com\\/imgextra\\/main" + std::to_string(i) + ".jpg");
  p.colours.clear();
  for (int i = 1; i <= 6; ++i) p.colours.push_back("https:\\/\\/img.example.com\\/sku\\/colour" + std::to_string(i) + ".jpg");
  p.details.clear();
  for (int i = 1; i <= details; ++i) p.details.push_back("https:\\/\\/img.example.com\\/desc\\/detail" + std::to_string(i) + ".jpg");
  std::string pad;
  while (Json(p).size() + pad.size() < bytes) pad += "<p>春夏新款,舒适透气,做工精细,洗涤请参照吊牌说明。<\\/p>";
  p.notes_tail += pad;
  return p;
}

// A temporary folder removed with its content when the test ends.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv_pdd_XXXXXX").string();
    // mkdtemp replaces the six X's in place with a unique name and creates the folder.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The error_code form keeps the destructor from throwing if the removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted so that only one object removes the folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qorvalin::pinduoduo::fixtures
