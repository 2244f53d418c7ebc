#include "pinduoduo/upload/listing_body.h"

#include <limits>
#include <random>

#include "json/json_doc.h"
#include "json/json_path.h"
#include "json/json_writer.h"
#include "pinduoduo/upload/listing_document.h"
#include "platform/ascii_text.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"

#include <unordered_set>

namespace qorvalin::pinduoduo {
namespace {

constexpr std::string_view kItemIdLeft = "itemList\":{\"";
constexpr std::string_view kSkuImgMarker = "\"skuImgUrls\":[";
constexpr std::string_view kWareImgMarker = "\"wareImgUrls\":[";
constexpr std::string_view kNotesMarker = "\"notes\":\"";
constexpr std::string_view kNotesEnd = "\",\"sourceAddress";

std::string ItemId(std::string_view json) { return platform::TextBetween(json, kItemIdLeft, "\""); }

// 0-based position of needle at or after `from`, ASCII letters compared without case.
std::size_t FindFold(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const long long at = platform::FindText(text, needle, from + 1, true);
  return at < 1 ? std::string_view::npos : static_cast<std::size_t>(at - 1);
}

// A JsonDoc keeps each backslash of a stored text as written, so a text meant as a
// value (a title holding "\") has its backslashes doubled to come out as JSON escapes.
std::string AsStoredText(std::string_view text) { return platform::ReplaceAll(text, "\\", "\\\\"); }

void AppendUntil(std::vector<std::string>& list, const std::vector<std::string>& source, std::size_t target) {
  for (const auto& text : source) {
    if (list.size() >= target) return;
    list.push_back(text);
  }
}

using json::JsonValue;

// A member read as get_text reads it: strings as they are, numbers as "%.13g".
std::string ValueText(const JsonValue& object, const char* name) {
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
  json::JsonDoc doc;
  doc.parse(json);
  return ReadCollectedProduct(json, doc);
}

namespace {

// True when the text has blanks between its tokens (a file written by another
// tool or an editor), where the collector writes none and the markers expect
// none. Blanks inside texts may also count: the cost is one more writing.
bool HasLayoutBlanks(std::string_view json) {
  for (std::size_t i = 1; i < json.size(); ++i) {
    const char c = json[i];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') continue;
    const char before = json[i - 1];
    if (before == ':' || before == ',' || before == '{' || before == '[' || before == '\n') return true;
    if (i + 1 < json.size() && (json[i + 1] == ':' || json[i + 1] == '}' || json[i + 1] == ']')) return true;
  }
  return false;
}

}  // namespace

CollectedProduct ReadCollectedProduct(std::string_view given, const json::JsonDoc& doc) {
  CollectedProduct product;
  product.item_id = ItemId(given);
  if (doc.get_engine().is_null()) return product;
  // The markers below read the compact text the collector writes; any other
  // layout of the same document is read as the document writes it.
  std::string written;
  std::string_view json = given;
  if (product.item_id.empty() || HasLayoutBlanks(given)) {
    written = doc.to_text();
    json = written;
    product.item_id = ItemIdOf(doc.get_engine());
  }
  const std::string in_list = "['itemList']['" + product.item_id + "']";
  const std::string dotted = "itemList['" + product.item_id + "']";
  product.title = doc.get_text(in_list + ".title");
  product.sale_price = doc.get_text(in_list + ".salePrice");
  product.source_name = doc.get_text(in_list + ".sourceName");
  product.shop_name = doc.get_text(dotted + ".shopName");
  product.brand = doc.get_text(dotted + ".sourceAttrs.品牌");
  product.main_pictures = QuotedTexts(platform::TextBetween(json, kWareImgMarker, "]")).size();
  product.colour_pictures = QuotedTexts(platform::TextBetween(json, kSkuImgMarker, "]")).size();
  product.detail_pictures = DetailPictureAddresses(platform::TextBetween(json, kNotesMarker, kNotesEnd)).size();
  return product;
}


namespace {

// The texts the picture choice starts from, each as it stands in the document's
// JSON text (escapes included).
struct PictureSources {
  std::string colour_block;  // between "skuImgUrls":[ and the next ]
  std::string notes;         // between "notes":" and ","sourceAddress
  std::string main_block;    // between "wareImgUrls":[ and the next ]
};

struct PictureChoice {
  std::vector<std::string> main;     // the listing's main pictures, in order
  std::vector<std::string> details;  // the detail pictures the detail HTML shows
};

// Steps 7 to 12 and 14: which pictures the listing shows, and in which order.
PictureChoice ChoosePictures(const PictureSources& sources, const ListingRules& rules) {
  const std::vector<std::string> colours = QuotedTexts(sources.colour_block);
  std::vector<std::string> details = DetailPictureAddresses(sources.notes, rules.detail_limit);
  if (rules.detail_shuffle) ShuffleTexts(details);

  // Main pictures: a deleted first picture never comes back; the chosen picture
  // goes to the front.
  const std::vector<std::string> files_main = QuotedTexts(sources.main_block);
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

  if (rules.supplement && main.size() < Target(rules.main_target)) {
    if (rules.main_supplement_rule == MainSupplementRule::ColourThenDetail) {
      AppendUntil(main, colours, Target(rules.main_target));
      AppendUntil(main, details, Target(rules.main_target));
    } else if (rules.main_supplement_rule == MainSupplementRule::DetailThenColour) {
      AppendUntil(main, details, Target(rules.main_target));
      AppendUntil(main, colours, Target(rules.main_target));
    }
  }

  // Detail supplement, from the main pictures of the file (not the supplemented list).
  if (rules.supplement && details.size() < Target(rules.detail_target)) {
    if (rules.detail_supplement_rule == DetailSupplementRule::MainThenColour) {
      AppendUntil(details, all_main, Target(rules.detail_target));
      AppendUntil(details, colours, Target(rules.detail_target));
    } else if (rules.detail_supplement_rule == DetailSupplementRule::ColourThenMain) {
      AppendUntil(details, colours, Target(rules.detail_target));
      AppendUntil(details, all_main, Target(rules.detail_target));
    }
  }
  return {std::move(main), std::move(details)};
}

std::string MainText(const std::vector<std::string>& main) {
  std::string text;
  for (const auto& picture : main) {
    if (!text.empty()) text += ',';
    text += '"';
    text += picture;
    text += '"';
  }
  return text;
}

std::string DetailHtml(const std::vector<std::string>& details) {
  std::string html;
  for (const auto& address : details) {
    html += kDetailTagHead;
    html += address;
    html += kDetailTagTail;
  }
  return html;
}

// The text between an array's opening bracket and its first closing one.
std::string BlockOf(std::string_view array_text) {
  return std::string(array_text.substr(1, array_text.find(']') - 1));
}

// Steps 6 to 17 on the document's text: the pictures are chosen from the text and
// written back into it, and the text is read once more into the document.
// `chosen` carries a choice already made from the same text.
void FinishThroughText(json::JsonDoc& doc, const ListingRules& rules,
                       std::optional<PictureChoice> chosen = std::nullopt) {
  std::string text = doc.to_text();
  const PictureSources sources{platform::TextBetween(text, kSkuImgMarker, "]"),
                               platform::TextBetween(text, kNotesMarker, kNotesEnd),
                               platform::TextBetween(text, kWareImgMarker, "]")};
  const PictureChoice choice = chosen ? std::move(*chosen) : ChoosePictures(sources, rules);

  const std::string marker(kWareImgMarker);
  text = platform::ReplaceAll(text, marker + sources.main_block + "]", marker + MainText(choice.main) + "]", true);

  // Detail HTML in place of the notes text. Only the notes member itself is
  // replaced: a short notes text ("1") would otherwise be replaced wherever it
  // occurs in the document, prices and ids included.
  const std::size_t notes_at = text.find(kNotesMarker);
  if (notes_at != std::string::npos) {
    const std::size_t start = notes_at + kNotesMarker.size();
    const std::size_t end = text.find(kNotesEnd, start);
    if (end != std::string::npos && end > start) text.replace(start, end - start, DetailHtml(choice.details));
  }
  doc.clear();
  doc.parse(text);
}

// One walk over the document in the order its text is written, finding the
// members that the text steps would find by their markers: the first
// "skuImgUrls" array, the first "wareImgUrls" array, every array whose key is
// "wareImgUrls" in any letter case, and the first "notes" text.
class PictureMembers {
 public:
  struct Member {
    std::string path;  // JsonDoc path that names it
    const JsonValue* value = nullptr;
  };

  // False when the document holds something whose text only the text steps
  // reproduce exactly: a stored backslash (U+2400), which a second reading
  // would turn into an escape, or keys of one object that the ANSI reduction
  // would make equal, which a second reading would merge.
  bool Walk(const JsonValue& root) { return Visit(root); }

  const JsonValue* colours = nullptr;
  const JsonValue* main = nullptr;
  std::vector<Member> main_like;
  std::optional<Member> notes;
  bool notes_before_source = false;  // "sourceAddress..." is the member right after notes

 private:
  struct Step {
    const json::JsonString* key = nullptr;  // nothing for an array element
    std::size_t index = 0;
  };

  static bool HoldsPlaceholder(std::string_view text) {
    return text.find(json::kBackslashPlaceholder) != std::string_view::npos;
  }

  static bool IsAscii(std::string_view text) {
    for (char c : text)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  }

  std::string Path() const {
    std::string path;
    for (const Step& step : steps_) {
      if (step.key) path += json::QuotePathKey(*step.key);
      else path += "[" + std::to_string(step.index) + "]";
    }
    return path;
  }

  bool Visit(const JsonValue& value) {
    if (value.is_string()) return !HoldsPlaceholder(value.get_ref<const json::JsonString&>());
    if (value.is_array()) {
      std::size_t index = 0;
      for (const JsonValue& element : value.get_ref<const JsonValue::array_t&>()) {
        steps_.push_back({nullptr, index++});
        if (!Visit(element)) return false;
        steps_.pop_back();
      }
      return true;
    }
    if (!value.is_object()) return true;
    const auto& members = value.get_ref<const JsonValue::object_t&>();
    bool reduced = false;
    for (auto it = members.begin(); it != members.end(); ++it) {
      const json::JsonString& key = it->first;
      if (!IsAscii(key)) {
        if (HoldsPlaceholder(key)) return false;
        reduced = reduced || platform::ToAnsiCodePage(key) != std::string_view(key);
      }
      const JsonValue& member = it->second;
      steps_.push_back({&key, 0});
      if (member.is_array()) {
        if (!colours && key == "skuImgUrls") colours = &member;
        if (!main && key == "wareImgUrls") main = &member;
        if (platform::EqualsIgnoreAsciiCase(key, "wareImgUrls")) main_like.push_back({Path(), &member});
      } else if (!notes && member.is_string() && key == "notes") {
        notes = Member{Path(), &member};
        const auto next = std::next(it);
        notes_before_source = next != members.end() && next->first.starts_with("sourceAddress");
      }
      if (!Visit(member)) return false;
      steps_.pop_back();
    }
    if (reduced) {
      std::unordered_set<std::string> seen;
      for (const auto& [key, member] : members)
        if (!seen.insert(platform::ToAnsiCodePage(key)).second) return false;
    }
    return true;
  }

  std::vector<Step> steps_;
};

bool IsJson(std::string_view text) {
  json::JsonDoc probe;
  return probe.parse(text);
}

// True when `inner` names a value inside the value `outer` names.
bool IsInside(std::string_view inner, std::string_view outer) {
  return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '[';
}

// Steps 6 to 17 on the document itself: the members the text steps would find
// are found by one walk, read in their written form, and changed in place.
// False when the document holds anything the text steps would treat in a way
// only they reproduce; `chosen` then carries the choice already made, if any.
bool FinishInPlace(json::JsonDoc& doc, const ListingRules& rules, std::optional<PictureChoice>& chosen) {
  PictureMembers found;
  if (!found.Walk(doc.get_engine())) return false;
  // The notes text ends at the next ","sourceAddress, wherever that is.
  if (found.notes && !found.notes_before_source) return false;

  PictureSources sources;
  if (found.colours) sources.colour_block = BlockOf(json::WriteJsonAnsi(*found.colours));
  if (found.main) sources.main_block = BlockOf(json::WriteJsonAnsi(*found.main));
  if (found.notes) {
    const std::string written = json::WriteJsonAnsi(*found.notes->value);
    sources.notes = written.substr(1, written.size() - 2);
  }

  // Step 13 replaces every "wareImgUrls":[...] whose text is the first one's up to
  // its first "]", letter case aside; an array that only begins so would be cut apart.
  const std::string old_array = "[" + sources.main_block + "]";
  std::vector<const std::string*> replaced;
  for (const auto& member : found.main_like) {
    const std::string written = json::WriteJsonAnsi(*member.value);
    if (written.size() < old_array.size() ||
        !platform::EqualsIgnoreAsciiCase(std::string_view(written).substr(0, old_array.size()), old_array))
      continue;
    if (written.size() != old_array.size()) return false;
    // The replacement writes the marker's own letter case: the key itself changes.
    if (member.path.substr(member.path.size() - 15) != "['wareImgUrls']") return false;
    replaced.push_back(&member.path);
  }
  if (found.notes)
    for (const std::string* path : replaced)
      if (IsInside(found.notes->path, *path)) return false;

  chosen = ChoosePictures(sources, rules);
  const std::string new_array = "[" + MainText(chosen->main) + "]";
  const bool replace_notes = found.notes && !sources.notes.empty();
  const std::string new_notes = "\"" + DetailHtml(chosen->details) + "\"";
  if ((!replaced.empty() && !IsJson(new_array)) || (replace_notes && !IsJson(new_notes))) return false;

  for (const std::string* path : replaced) doc.set_text(*path, new_array, true);
  if (replace_notes) doc.set_text(found.notes->path, new_notes, true);
  return true;
}

}  // namespace

namespace detail {

// Steps 1 to 17 on a product's document, which becomes the listing's
// document; true when the pictures were placed on it in place.
bool BuildOn(json::JsonDoc& doc, const std::string& id, const ListingRules& rules,
             const std::optional<std::string>& title, ListingRoute route) {
  // 1. The product and its id, read once: every later step changes this document.
  const std::string in_list = "['itemList']['" + id + "']";
  const std::string dotted = "itemList['" + id + "']";
  bool through_text = route == ListingRoute::ThroughText;

  auto new_price = [&](std::string_view price_text) {
    return ApplyPriceRule(ReadNumber(price_text), rules.decimals_mode, rules.price_kind, rules.amount, rules.extra);
  };

  // 2. SKU prices and stocks. Walking the map once, rather than asking for each
  // key's members by path, keeps a product with thousands of SKUs linear; the
  // quoted path of a key reaches keys that hold a quote too.
  const std::string sku_path = in_list + "['skuMap']";
  std::int64_t stock_total = 0;
  if (doc.get_type("itemList['" + id + "'].skuMap") == json::JsonKind::Object) {
    struct SkuChange {
      std::string path;
      std::string price;
      std::optional<std::string> stock;
    };
    std::vector<SkuChange> changes;
    if (const JsonValue* skus = doc.find_value(sku_path); skus && skus->is_object()) {
      const auto& members = skus->get_ref<const JsonValue::object_t&>();
      changes.reserve(members.size());
      for (const auto& [key, sku] : members) {
        if (!sku.is_object()) continue;
        SkuChange change{sku_path + json::QuotePathKey(key), new_price(ValueText(sku, "price")), std::nullopt};
        if (rules.stock_increase != 0) {
          const std::int64_t stock = AddStock(ReadWholeNumber(ValueText(sku, "stock")), rules.stock_increase);
          change.stock = std::to_string(stock);
          stock_total = AddStock(stock_total, stock);
        }
        changes.push_back(std::move(change));
      }
    }
    for (const SkuChange& change : changes) {
      doc.set_text(change.path + "['price']", change.price);
      if (change.stock) doc.set_text(change.path + "['stock']", *change.stock);
    }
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
    const std::string full = rules.title_prefix + base + rules.title_suffix;
    if (!through_text && platform::IsValidUtf8(full) && full.find(json::kBackslashPlaceholder) == std::string::npos) {
      // Stored as the value it is, so the document holds no backslash stand-ins.
      doc.set_text(path, json::WriteJson(JsonValue(full)), true);
    } else {
      doc.set_text(path, AsStoredText(full));
      through_text = true;
    }
  }

  // 6. to 17. Pictures, on the document itself where that gives exactly the text
  // the text steps give.
  std::optional<PictureChoice> chosen;
  if (!through_text && FinishInPlace(doc, rules, chosen)) return true;
  FinishThroughText(doc, rules, std::move(chosen));
  return false;
}

BuiltListing BuildListing(std::string_view json, const ListingRules& rules, const std::optional<std::string>& title,
                          ListingRoute route) {
  json::JsonDoc doc;
  doc.parse(json);
  const bool in_place = BuildOn(doc, ItemId(json), rules, title, route);
  return {doc.to_text(), in_place};
}

}  // namespace detail

void BuildListingDocument(json::JsonDoc& doc, const ListingRules& rules, const std::optional<std::string>& title) {
  // What the text steps would read from the document's text, without reading
  // it where the document already is that.
  MakeReadBack(doc);
  detail::BuildOn(doc, ItemIdOf(doc.get_engine()), rules, title, detail::ListingRoute::Auto);
}

SentFields ListingSentFields(const json::JsonDoc& listing) {
  if (listing.get_engine().is_null()) return {};
  const std::string in_list = "['itemList']['" + ItemIdOf(listing.get_engine()) + "']";
  return {listing.get_text(in_list + ".title"), listing.get_text(in_list + ".salePrice")};
}

std::string BuildListingBody(std::string_view json, const ListingRules& rules, const std::optional<std::string>& title) {
  return detail::BuildListing(json, rules, title, detail::ListingRoute::Auto).text;
}

}  // namespace qorvalin::pinduoduo
