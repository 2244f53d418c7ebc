#include "pinduoduo/upload/listing_pictures.h"

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "pinduoduo/upload/listing_body.h"
#include "pinduoduo/upload/listing_document.h"
#include "pinduoduo/upload/submit_listing.h"
#include "platform/ascii_text.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"
#include "script/regex_matcher.h"

namespace qorvalin::pinduoduo {
namespace {

using Marker = DocumentText::Marker;
constexpr std::size_t kNone = std::string_view::npos;

constexpr std::string_view kNotesLeft = "\"notes\":\"";
constexpr std::string_view kNotesRight = "\",\"sourceAddress";

std::string ItemPath(std::string_view id) { return "['itemList']['" + std::string(id) + "']"; }

std::string RemoveChar(std::string_view text, char c) {
  std::string out;
  for (char ch : text)
    if (ch != c) out.push_back(ch);
  return out;
}

// Group 1 of every match, in order, with the text steps' pattern options.
std::vector<std::string> Captures(std::string_view pattern, std::string_view subject) {
  return script::FirstGroups(pattern, subject, {.case_sensitive = false, .quote_marker = true});
}

// The picture jobs, in upload order, and what the paths of the document give:
// the title, the main pictures, the detail pictures out of the notes.
void ReadByPaths(ListingPictures& p, const json::JsonDoc& doc) {
  const std::string item = ItemPath(p.item_id);
  p.title = doc.get_text(item + ".title");
  for (const auto& c : p.colours) p.jobs.push_back({RemoveChar(c, '\\'), PictureKind::Colour});
  const int mains = doc.get_count(item + "['wareImgUrls']");
  for (int i = 0; i < mains; ++i)
    p.jobs.push_back({doc.get_text(item + "['wareImgUrls'][" + std::to_string(i) + "]"), PictureKind::Main});
  p.mains = static_cast<std::size_t>(std::max(mains, 0));
  const std::vector<std::string> details = Captures("src=#引号(.*?)#引号 style", doc.get_text(item + ".notes"));
  for (const auto& a : details) p.jobs.push_back({a, PictureKind::Detail});
  p.details = details.size();
  // A listing without an item picture has nothing to replace: no requests.
  if (!p.item_picture.empty())
    p.jobs.push_back({p.item_picture.starts_with("http") ? RemoveChar(p.item_picture, '\\') : p.item_picture,
                      PictureKind::Main});
}

// The stored addresses of a kind that did not fail, in order.
std::vector<std::string> Kept(const std::vector<std::string>& stored, std::size_t from, std::size_t count) {
  std::vector<std::string> kept;
  for (std::size_t i = from; i < from + count; ++i)
    if (!stored[i].empty()) kept.push_back(stored[i]);
  return kept;
}

// A stored address as the listing's text writes it: slashes escaped.
std::string EscapedSlashes(std::string_view address) { return platform::ReplaceAll(address, "/", "\\/"); }

std::string DetailHtml(const std::vector<std::string>& details) {
  std::string html;
  for (const auto& a : details) html += std::string(kDetailTagHead) + EscapedSlashes(a) + std::string(kDetailTagTail);
  return html;
}

std::string MainText(const std::vector<std::string>& mains) {
  std::string text;
  for (const auto& m : mains) text += (text.empty() ? "\"" : ",\"") + EscapedSlashes(m) + "\"";
  return text;
}

bool EndsWithFolded(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && platform::EqualsIgnoreAsciiCase(text.substr(text.size() - tail.size()), tail);
}

// Where the text steps find `"name"` (letters without case): a key or text
// that is `name`, or ends in an escaped quote and `name`.
std::size_t FindQuoted(const DocumentText& view, std::string_view name, std::size_t from = 0) {
  const std::string tail = "\\\"" + std::string(name);
  const auto& tokens = view.tokens();
  for (std::size_t i = from; i < tokens.size(); ++i)
    if (platform::EqualsIgnoreAsciiCase(tokens[i].content, name) || EndsWithFolded(tokens[i].content, tail)) return i;
  return kNone;
}

// Where the notes text of the text steps is: the text after the first
// "notes" key of a text, when the member after it is sourceAddress. kNone
// when the text steps find no notes text; `spans` when theirs would run on
// across members.
std::size_t NotesText(const DocumentText& view, bool& spans) {
  spans = false;
  const std::size_t key = view.Find("notes", Marker::KeyOfText);
  if (key == kNone) return kNone;
  const auto& tokens = view.tokens();
  for (std::size_t i = key + 2; i < tokens.size(); ++i) {
    if (!tokens[i].comma_after_text || !tokens[i].content.starts_with("sourceAddress")) continue;
    spans = i != key + 2;
    return spans ? kNone : key + 1;
  }
  return kNone;
}

// Step 6 on the document: the main block of the text steps is every element
// of the first "wareImgUrls" array, and the first place its text matches must
// be that array itself. False where only the text steps give the bytes.
bool PlaceMains(DocumentText& view, const std::vector<std::string>& mains) {
  const std::size_t key = view.Find("wareImgUrls", Marker::KeyOfArray);
  if (key == kNone) return true;
  const auto& tokens = view.tokens();
  const json::JsonValue& array = *tokens[key].value;
  if (array.empty()) return true;  // an empty block: nothing is replaced
  std::vector<std::string_view> block;
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (key + 1 + i >= tokens.size() || tokens[key + 1 + i].text != &array[i]) return false;
    // The block ends at the first "]"; a block that begins with one of ",:]}"
    // could also begin at the closing quote of a text.
    const std::string_view e = tokens[key + 1 + i].content;
    if (e.find(']') != std::string_view::npos) return false;
    if (!e.empty() && std::string_view(",:]}").find(e.front()) != std::string_view::npos) return false;
    block.push_back(e);
  }
  // The block's text ("e1","e2",...) matches where texts joined by "," are
  // its elements (each a written text whose escapes are whole, so every quote
  // after one of them closes a text); its first quote may also be an escaped
  // one at the end of a longer text.
  for (std::size_t i = 0; i + block.size() <= tokens.size(); ++i) {
    const std::string_view first = tokens[i].content;
    if (!platform::EqualsIgnoreAsciiCase(first, block[0]) && !EndsWithFolded(first, "\\\"" + std::string(block[0])))
      continue;
    bool run = true;
    for (std::size_t j = 1; j < block.size() && run; ++j)
      run = tokens[i + j].comma_after_text && platform::EqualsIgnoreAsciiCase(tokens[i + j].content, block[j]);
    if (!run) continue;
    if (i != key + 1) return false;
    break;
  }
  std::vector<std::string> contents;
  for (const auto& m : mains) contents.push_back(EscapedSlashes(m));
  return view.ReplaceElements(key, std::move(contents));
}

// Step 9 on the document: the shop members go in front of the first itemId
// key, when that is where the text steps put them. False otherwise.
bool PlaceFields(DocumentText& view, std::string_view fields, json::JsonValue*& object, json::JsonValue*& before,
                 json::JsonValue& members) {
  const std::size_t at = FindQuoted(view, "itemId");
  if (at == kNone) return true;
  const auto& token = view.tokens()[at];
  if (!token.key() || !platform::EqualsIgnoreAsciiCase(token.content, "itemId")) return false;
  if (!fields.ends_with(',')) return false;
  const std::string object_text = "{" + std::string(fields.substr(0, fields.size() - 1)) + "}";
  auto read = json::ReadJson(object_text);
  if (!read || !read->is_object() || json::WriteJsonAnsi(*read) != object_text) return false;
  for (const auto& [key, value] : read->get_ref<const json::JsonValue::object_t&>())
    if (token.object->contains(key)) return false;
  object = token.object;
  before = token.value;
  members = std::move(*read);
  return true;
}

}  // namespace

ListingPictures ReadListingPictures(std::string_view text, const json::JsonDoc& doc) {
  ListingPictures p;
  p.item_id = platform::TextBetween(text, "itemList\":{\"", "\"");
  p.colours = Captures("#引号(.*?)#引号", platform::TextBetween(text, "\"skuImgUrls\"", "]"));
  p.item_picture = platform::TextBetween(text, "\"itemImg\":\"", "\"");
  ReadByPaths(p, doc);
  return p;
}

std::optional<ListingPictures> ReadListingPictures(json::JsonDoc& doc) {
  ListingPictures p;
  p.item_id = ItemIdOf(doc.get_engine());
  const DocumentText view(doc.engine());
  const auto& tokens = view.tokens();
  // The colour pictures are the texts of the array after the first
  // "skuImgUrls", up to its first "]".
  if (const std::size_t at = view.Find("skuImgUrls", Marker::AnyToken); at != kNone) {
    if (!tokens[at].key() || !tokens[at].value->is_array()) return std::nullopt;
    const json::JsonValue& array = *tokens[at].value;
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (at + 1 + i >= tokens.size() || tokens[at + 1 + i].text != &array[i]) return std::nullopt;
      const std::string_view c = tokens[at + 1 + i].content;
      if (c.find_first_of("]\"") != std::string_view::npos) return std::nullopt;
      p.colours.emplace_back(c);
    }
  }
  if (const std::size_t at = view.Find("itemImg", Marker::KeyOfText); at != kNone) {
    const std::string_view written = tokens[at + 1].content;
    p.item_picture = std::string(written.substr(0, written.find('"')));
  }
  ReadByPaths(p, doc);
  return p;
}

ListingPictures PicturesOfListing(json::JsonDoc& listing, std::string& text) {
  MakeReadBack(listing);
  text.clear();
  if (std::optional<ListingPictures> pictures = ReadListingPictures(listing)) return std::move(*pictures);
  text = listing.to_text();
  return ReadListingPictures(text, listing);
}

std::string PlaceInText(std::string_view text, const ListingPictures& p, const std::vector<std::string>& stored,
                        std::string_view fields) {
  std::string w(text);
  // 1. Title within 60 GBK bytes (the first place its text stands).
  if (platform::GbkLength(p.title) > kTitleByteLimit)
    w = platform::ReplaceFirst(w, p.title, TruncateToBytes(p.title, kTitleByteLimit), true);
  // 2. Colour pictures: every occurrence, even by an empty address.
  std::size_t next = 0;
  for (const auto& c : p.colours) w = platform::ReplaceAll(w, c, stored[next++], true);
  // 3. and 4. Main and detail pictures; a failed one is left out.
  const std::vector<std::string> mains = Kept(stored, next, p.mains);
  const std::vector<std::string> details = Kept(stored, next + p.mains, p.details);
  next += p.mains + p.details;
  // 5. Detail HTML in place of the notes text, wherever that text stands.
  if (!platform::TextBetween(text, kNotesLeft, kNotesRight).empty())
    w = platform::ReplaceAll(w, platform::TextBetween(w, kNotesLeft, kNotesRight), DetailHtml(details), true);
  // 6. Main block.
  w = platform::ReplaceFirst(w, platform::TextBetween(w, "\"wareImgUrls\":[", "]"), MainText(mains), true);
  // 7. Item picture.
  if (!p.item_picture.empty()) w = platform::ReplaceAll(w, p.item_picture, stored[next], true);
  // 8. and 9. The product's shop members in front of itemId.
  return platform::ReplaceFirst(w, "\"itemId\"", std::string(fields) + "\"itemId\"", true);
}

std::optional<std::string> PlaceOnDocument(json::JsonDoc& doc, const ListingPictures& p,
                                           const std::vector<std::string>& stored, std::string_view fields) {
  DocumentText view(doc.engine());
  bool notes_span = false;
  const std::size_t notes = NotesText(view, notes_span);
  if (notes_span) return std::nullopt;
  const bool replace_notes = notes != kNone && !view.tokens()[notes].content.empty();

  if (platform::GbkLength(p.title) > kTitleByteLimit &&
      !view.ReplaceFirst(p.title, TruncateToBytes(p.title, kTitleByteLimit)))
    return std::nullopt;
  std::size_t next = 0;
  for (const auto& c : p.colours)
    if (!view.ReplaceAll(c, stored[next++])) return std::nullopt;
  const std::vector<std::string> mains = Kept(stored, next, p.mains);
  const std::vector<std::string> details = Kept(stored, next + p.mains, p.details);
  next += p.mains + p.details;
  if (replace_notes && !view.ReplaceAll(std::string(view.tokens()[notes].content), DetailHtml(details)))
    return std::nullopt;
  if (!PlaceMains(view, mains)) return std::nullopt;
  if (!p.item_picture.empty() && !view.ReplaceAll(p.item_picture, stored[next])) return std::nullopt;
  json::JsonValue* object = nullptr;
  json::JsonValue* before = nullptr;
  json::JsonValue members;
  if (!PlaceFields(view, fields, object, before, members)) return std::nullopt;
  if (!view.Apply()) return std::nullopt;
  if (object != nullptr) {
    auto& entries = object->get_ref<json::JsonValue::object_t&>();
    auto at = entries.begin();
    while (&at->second != before) ++at;
    for (auto& [key, value] : members.get_ref<json::JsonValue::object_t&>())
      at = std::next(entries.insert_before(at, key, std::move(value)));
  }
  return doc.to_text();
}

}  // namespace qorvalin::pinduoduo
