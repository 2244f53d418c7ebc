#include "pinduoduo/upload/listing_body.h"

#include <limits>
#include <random>

#include "script/json_doc.h"
#include "web/text_helpers.h"

namespace qorvalin::pinduoduo {
namespace {

constexpr std::string_view kItemIdLeft = "itemList\":{\"";
constexpr std::string_view kSkuImgMarker = "\"skuImgUrls\":[";
constexpr std::string_view kWareImgMarker = "\"wareImgUrls\":[";
constexpr std::string_view kNotesMarker = "\"notes\":\"";
constexpr std::string_view kNotesEnd = "\",\"sourceAddress";

std::string ItemId(std::string_view json) { return web::TextBetween(json, kItemIdLeft, "\""); }

// 0-based position of needle at or after `from`, ASCII letters compared without case.
std::size_t FindFold(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const long long at = web::FindText(text, needle, from + 1, true);
  return at < 1 ? std::string_view::npos : static_cast<std::size_t>(at - 1);
}

// Every occurrence of `from` replaced by `to`, ASCII letters of `from` matched without
// case. UTF-8 continuation bytes never fold, so no character is ever split.
std::string ReplaceAllFold(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t start = 0;
  for (std::size_t hit; (hit = FindFold(text, from, start)) != std::string_view::npos; start = hit + from.size()) {
    out.append(text.substr(start, hit - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

// A JsonDoc keeps each backslash of a stored text as written, so a text meant as a
// value (a title holding "\") has its backslashes doubled to come out as JSON escapes.
std::string AsStoredText(std::string_view text) { return web::ReplaceAll(text, "\\", "\\\\"); }

void AppendUntil(std::vector<std::string>& list, const std::vector<std::string>& source, std::size_t target) {
  for (const auto& text : source) {
    if (list.size() >= target) return;
    list.push_back(text);
  }
}

// A member read as get_text reads it: strings as they are, numbers as "%.13g".
std::string ValueText(const nlohmann::ordered_json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return FormatNumber(it->get<double>());
  return {};
}

// Stocks come from the collected file and the increase from the settings; a
// sum past the int64 range would be undefined, so it stops at the range's ends.
std::int64_t AddStock(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::size_t Target(int value) { return value > 0 ? static_cast<std::size_t>(value) : 0; }

std::mt19937& SeedSource() {
  thread_local std::mt19937 source{std::random_device{}()};
  return source;
}

}  // namespace

std::vector<std::string> QuotedTexts(std::string_view text) {
  std::vector<std::string> texts;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = text.find('"', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) break;
    texts.emplace_back(text.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
  return texts;
}

std::vector<std::string> DetailPictureAddresses(std::string_view notes, int limit) {
  std::vector<std::string> addresses;
  std::size_t pos = 0;
  while (limit <= 0 || addresses.size() < static_cast<std::size_t>(limit)) {
    const std::size_t head = FindFold(notes, kDetailTagHead, pos);
    if (head == std::string_view::npos) break;
    const std::size_t start = head + kDetailTagHead.size();
    const std::size_t tail = FindFold(notes, kDetailTagTail, start);
    if (tail == std::string_view::npos) break;
    addresses.emplace_back(notes.substr(start, tail - start));
    pos = tail + kDetailTagTail.size();
  }
  return addresses;
}

void ShuffleTexts(std::vector<std::string>& list) {
  std::vector<std::string> copy = std::move(list);
  list.clear();
  list.reserve(copy.size());
  std::mt19937 generator(std::uniform_int_distribution<unsigned>(1, 10)(SeedSource()));
  while (!copy.empty()) {
    const std::size_t r = std::uniform_int_distribution<std::size_t>(0, copy.size() - 1)(generator);
    list.push_back(std::move(copy[r]));
    copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(r));
  }
}

CollectedProduct ReadCollectedProduct(std::string_view json) {
  CollectedProduct product;
  product.item_id = ItemId(json);
  script::JsonDoc doc;
  if (!doc.parse(json)) return product;
  const std::string in_list = "['itemList']['" + product.item_id + "']";
  const std::string dotted = "itemList['" + product.item_id + "']";
  product.title = doc.get_text(in_list + ".title");
  product.sale_price = doc.get_text(in_list + ".salePrice");
  product.source_name = doc.get_text(in_list + ".sourceName");
  product.shop_name = doc.get_text(dotted + ".shopName");
  product.brand = doc.get_text(dotted + ".sourceAttrs.品牌");
  product.main_pictures = QuotedTexts(web::TextBetween(json, kWareImgMarker, "]")).size();
  product.colour_pictures = QuotedTexts(web::TextBetween(json, kSkuImgMarker, "]")).size();
  product.detail_pictures = DetailPictureAddresses(web::TextBetween(json, kNotesMarker, kNotesEnd)).size();
  return product;
}

std::string BuildListingBody(std::string_view json, const ListingRules& rules, const std::optional<std::string>& title) {
  // 1. The product and its id.
  const std::string id = ItemId(json);
  script::JsonDoc doc;
  doc.parse(json);
  const std::string in_list = "['itemList']['" + id + "']";
  const std::string dotted = "itemList['" + id + "']";

  auto new_price = [&](std::string_view price_text) {
    return ApplyPriceRule(ReadNumber(price_text), rules.decimals_mode, rules.price_kind, rules.amount, rules.extra);
  };

  // 2. SKU prices and stocks. Walking the map once, rather than one path lookup per
  // key, keeps a product with thousands of SKUs linear; it also reaches keys that
  // hold a quote, which no path can name.
  const std::string sku_path = in_list + "['skuMap']";
  std::int64_t stock_total = 0;
  if (doc.get_type("itemList['" + id + "'].skuMap") == script::JsonKind::Object) {
    nlohmann::ordered_json skus = doc.get_object(sku_path).get_engine();
    for (auto& [key, sku] : skus.items()) {
      if (!sku.is_object()) continue;
      sku["price"] = new_price(ValueText(sku, "price"));
      if (rules.stock_increase != 0) {
        const std::int64_t stock = AddStock(ReadWholeNumber(ValueText(sku, "stock")), rules.stock_increase);
        sku["stock"] = std::to_string(stock);
        stock_total = AddStock(stock_total, stock);
      }
    }
    doc.set_text(sku_path, skus.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), true);
  }
  // 3. Sale price.
  doc.set_text(dotted + ".salePrice", new_price(doc.get_text(dotted + ".salePrice")));
  // 4. Total stock.
  if (rules.stock_increase != 0) {
    if (stock_total != 0) {
      doc.set_text(dotted + ".stockNum", std::to_string(stock_total));
    } else {
      const std::int64_t stock = AddStock(ReadWholeNumber(doc.get_text(dotted + ".stockNum")), rules.stock_increase);
      doc.set_text(dotted + ".stockNum", std::to_string(stock));
    }
  }
  // 5. Title: the given one replaces the product's, then prefix and suffix go around it.
  if (title || !rules.title_prefix.empty() || !rules.title_suffix.empty()) {
    const std::string path = in_list + ".title";
    const std::string base = title ? *title : doc.get_text(path);
    doc.set_text(path, AsStoredText(rules.title_prefix + base + rules.title_suffix));
  }

  // 6. to 9. Colour and detail lists, from the text as the document writes it, so the
  // addresses keep exactly the escapes they will be written back with.
  std::string text = doc.to_text();
  const std::vector<std::string> colours = QuotedTexts(web::TextBetween(text, kSkuImgMarker, "]"));
  std::vector<std::string> details =
      DetailPictureAddresses(web::TextBetween(text, kNotesMarker, kNotesEnd), rules.detail_limit);
  if (rules.detail_shuffle) ShuffleTexts(details);

  // 10. and 11. Main pictures: a deleted first picture never comes back; the chosen
  // picture goes to the front.
  const std::string old_main = web::TextBetween(text, kWareImgMarker, "]");
  const std::vector<std::string> files_main = QuotedTexts(old_main);
  std::vector<std::string> all_main;
  std::vector<std::string> main;
  for (std::size_t i = 1; i <= files_main.size(); ++i) {
    const std::string& picture = files_main[i - 1];
    if (i == 1 && rules.delete_first_main && files_main.size() != 1) continue;
    all_main.push_back(picture);
    if (rules.main_choice >= 1 && rules.main_choice <= 4 && i == static_cast<std::size_t>(rules.main_choice) + 1)
      main.insert(main.begin(), picture);
    else
      main.push_back(picture);
  }
  if (rules.main_choice == kMainChoiceRandom) ShuffleTexts(main);

  // 12. Main supplement.
  if (rules.supplement && main.size() < Target(rules.main_target)) {
    if (rules.main_supplement_rule == MainSupplementRule::ColourThenDetail) {
      AppendUntil(main, colours, Target(rules.main_target));
      AppendUntil(main, details, Target(rules.main_target));
    } else if (rules.main_supplement_rule == MainSupplementRule::DetailThenColour) {
      AppendUntil(main, details, Target(rules.main_target));
      AppendUntil(main, colours, Target(rules.main_target));
    }
  }

  // 13. Main block.
  std::string main_text;
  for (const auto& picture : main) {
    if (!main_text.empty()) main_text += ',';
    main_text += '"';
    main_text += picture;
    main_text += '"';
  }
  const std::string marker(kWareImgMarker);
  text = ReplaceAllFold(text, marker + old_main + "]", marker + main_text + "]");

  // 14. Detail supplement, from the main pictures of the file (not the supplemented list).
  if (rules.supplement && details.size() < Target(rules.detail_target)) {
    if (rules.detail_supplement_rule == DetailSupplementRule::MainThenColour) {
      AppendUntil(details, all_main, Target(rules.detail_target));
      AppendUntil(details, colours, Target(rules.detail_target));
    } else if (rules.detail_supplement_rule == DetailSupplementRule::ColourThenMain) {
      AppendUntil(details, colours, Target(rules.detail_target));
      AppendUntil(details, all_main, Target(rules.detail_target));
    }
  }

  // 15. and 16. Detail HTML in place of the notes text. Only the notes member itself is
  // replaced: a short notes text ("1") would otherwise be replaced wherever it occurs
  // in the document, prices and ids included.
  std::string html;
  for (const auto& address : details) {
    html += kDetailTagHead;
    html += address;
    html += kDetailTagTail;
  }
  const std::size_t notes_at = text.find(kNotesMarker);
  if (notes_at != std::string::npos) {
    const std::size_t start = notes_at + kNotesMarker.size();
    const std::size_t end = text.find(kNotesEnd, start);
    if (end != std::string::npos && end > start) text.replace(start, end - start, html);
  }

  // 17. Re-serialised through a fresh document.
  doc.clear();
  doc.parse(text);
  return doc.to_text();
}

}  // namespace qorvalin::pinduoduo
