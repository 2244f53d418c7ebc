#include "pinduoduo/upload/listing_document.h"

#include "json/json_writer.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"

#include <cmath>

namespace qorvalin::pinduoduo {
namespace {

using json::JsonValue;

// Written exactly as stored: printable ASCII other than quote and backslash
// (the writer escapes those, control characters and DEL, and reduces what the
// code page does not hold).
bool WrittenAsStored(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  return true;
}

bool HoldsPlaceholder(std::string_view text) { return text.find(json::kBackslashPlaceholder) != std::string_view::npos; }

// A character no JSON text outside its strings holds: brackets, braces,
// colon, comma, the characters of numbers and of true, false and null, in
// either letter case (the replacements fold ASCII letters).
bool OnlyInsideTexts(unsigned char c) {
  static constexpr std::string_view kOutside = "{}[]:,.+-0123456789eEtTrRuUfFaAlLsSnN";
  return kOutside.find(static_cast<char>(c)) == std::string_view::npos;
}

// True when every place `needle` can match the written text of a document
// lies inside one key or text. Where a match begins inside a text and runs
// past its closing quote, the needle holds a quote there that a backslash run
// of odd length escapes inside the needle itself, while the written closing
// quote follows a run of even length; where a match begins before a text's
// opening quote, the needle has an escaping backslash where the text has the
// character before its quote. Neither can happen for a needle that is a
// written text of its own (every quote escaped, no cut escape at its end) and
// does not begin with a backslash. A character that never stands outside
// texts keeps it from matching only numbers and punctuation.
bool MatchesOnlyInsideTexts(std::string_view needle) {
  if (needle.empty() || needle.front() == '\\') return false;
  bool inside_only = false;
  std::size_t backslashes = 0;
  for (unsigned char c : needle) {
    if (c == '"' && backslashes % 2 == 0) return false;
    backslashes = c == '\\' ? backslashes + 1 : 0;
    inside_only = inside_only || OnlyInsideTexts(c);
  }
  return inside_only && backslashes % 2 == 0;
}

// The item id walk: members in the order they are written.
const json::JsonString* FindItemList(const JsonValue& value) {
  if (value.is_array()) {
    for (const JsonValue& element : value.get_ref<const JsonValue::array_t&>())
      if (const json::JsonString* found = FindItemList(element)) return found;
    return nullptr;
  }
  if (!value.is_object()) return nullptr;
  for (const auto& [key, member] : value.get_ref<const JsonValue::object_t&>()) {
    // The marker's first quote closes a key that ends in "itemList" (no escape
    // ends in those letters) and its last opens the first key of an object.
    if (key.ends_with("itemList") && member.is_object() && !member.empty())
      return &member.get_ref<const JsonValue::object_t&>().begin()->first;
    if (const json::JsonString* found = FindItemList(member)) return found;
  }
  return nullptr;
}

// False when reading the written text back would give anything but a
// reduction of texts to the code page: a stored backslash (written as an
// escape, read back as what it escapes), a key the code page changes (two
// could become one), a negative zero (written as 0).
bool ReduceInPlace(JsonValue& value) {
  if (value.is_string()) {
    auto& text = value.get_ref<json::JsonString&>();
    if (HoldsPlaceholder(text)) return false;
    if (!platform::TextGbkHoldsUnchanged(text)) text.assign(platform::ToAnsiCodePage(text));
    return true;
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    return !(d == 0 && std::signbit(d));
  }
  if (value.is_array()) {
    for (JsonValue& element : value.get_ref<JsonValue::array_t&>())
      if (!ReduceInPlace(element)) return false;
    return true;
  }
  if (!value.is_object()) return true;
  for (auto& [key, member] : value.get_ref<JsonValue::object_t&>()) {
    if (!platform::TextGbkHoldsUnchanged(key) || HoldsPlaceholder(key)) return false;
    if (!ReduceInPlace(member)) return false;
  }
  return true;
}

}  // namespace

std::string ItemIdOf(const JsonValue& root) {
  const json::JsonString* key = FindItemList(root);
  if (key == nullptr) return {};
  const std::string written = WrittenContent(*key);
  return written.substr(0, written.find('"'));
}

bool MakeReadBack(json::JsonDoc& doc) {
  if (ReduceInPlace(doc.engine())) return false;
  const std::string text = doc.to_text();
  doc.parse(text);
  return true;
}

std::string WrittenContent(std::string_view text) {
  if (WrittenAsStored(text)) return std::string(text);
  std::string written = json::WriteJsonAnsi(JsonValue(std::string(text)), {.expand_placeholder = true});
  return written.substr(1, written.size() - 2);
}

std::optional<std::string> StoredTextFor(std::string_view written) {
  if (WrittenAsStored(written)) return std::string(written);
  std::string stored;
  stored.reserve(written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      stored += c;
    } else if (i + 1 < written.size() && (written[i + 1] == '"' || written[i + 1] == '\\')) {
      stored += written[++i];
    } else {
      // Any other escape stays as written: the writer writes a stored
      // backslash before the characters of a valid escape as one backslash.
      stored += json::kBackslashPlaceholder;
    }
  }
  const std::string check = json::WriteJsonAnsi(JsonValue(stored), {.expand_placeholder = true});
  if (std::string_view(check).substr(1, check.size() - 2) != written) return std::nullopt;
  return stored;
}

DocumentText::DocumentText(JsonValue& root) { Visit(root); }

void DocumentText::Add(Token token, std::string_view stored) {
  if (WrittenAsStored(stored)) {
    token.content = stored;
  } else {
    owned_.push_back(WrittenContent(stored));
    token.content = owned_.back();
  }
  tokens_.push_back(token);
}

void DocumentText::Visit(JsonValue& value) {
  if (value.is_string()) {
    Add({.text = &value}, value.get_ref<const json::JsonString&>());
  } else if (value.is_array()) {
    bool after_text = false;
    for (JsonValue& element : value.get_ref<JsonValue::array_t&>()) {
      if (element.is_string()) {
        Add({.text = &element, .comma_after_text = after_text}, element.get_ref<const json::JsonString&>());
        after_text = true;
      } else {
        Visit(element);
        after_text = false;
      }
    }
  } else if (value.is_object()) {
    bool after_text = false;
    for (auto& [key, member] : value.get_ref<JsonValue::object_t&>()) {
      Add({.object = &value, .value = &member, .comma_after_text = after_text}, key);
      Visit(member);
      after_text = member.is_string();
    }
  }
}

std::size_t DocumentText::Find(std::string_view name, Marker marker) const {
  const std::string escaped = "\\\"" + std::string(name);
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    const Token& t = tokens_[i];
    if (t.content != name && !t.content.ends_with(escaped)) continue;
    if (marker == Marker::AnyToken) return i;
    if (!t.key()) continue;
    if (marker == Marker::KeyOfText && t.value->is_string()) return i;
    if (marker == Marker::KeyOfArray && t.value->is_array()) return i;
  }
  return std::string_view::npos;
}

bool DocumentText::SetContent(std::size_t token, std::string content) {
  if (!StoredTextFor(content)) return false;
  owned_.push_back(std::move(content));
  tokens_[token].content = owned_.back();
  tokens_[token].changed = true;
  return true;
}

bool DocumentText::ReplaceElements(std::size_t key_token, std::vector<std::string> contents) {
  JsonValue* array = tokens_[key_token].value;
  const std::size_t first = key_token + 1;
  std::vector<Token> fresh;
  for (std::string& content : contents) {
    if (!StoredTextFor(content)) return false;
    owned_.push_back(std::move(content));
    fresh.push_back({.new_in = array, .content = owned_.back(), .comma_after_text = !fresh.empty(), .changed = true});
  }
  const auto begin = tokens_.begin() + static_cast<std::ptrdiff_t>(first);
  tokens_.erase(begin, begin + static_cast<std::ptrdiff_t>(array->size()));
  tokens_.insert(tokens_.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(), fresh.end());
  replaced_arrays_.push_back(array);
  return true;
}

bool DocumentText::Replace(std::string_view from, std::string_view to, bool all) {
  if (from.empty()) return true;  // the text steps leave the text as it is
  if (!MatchesOnlyInsideTexts(from)) return false;
  const platform::FoldedSearch search(from);
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    const std::string_view content = tokens_[i].content;
    std::size_t at = search.Find(content);
    if (at == std::string_view::npos) continue;
    std::string changed;
    std::size_t done = 0;
    for (; at != std::string_view::npos; at = all ? search.Find(content, done) : std::string_view::npos) {
      changed.append(content.substr(done, at - done));
      changed.append(to);
      done = at + from.size();
    }
    changed.append(content.substr(done));
    if (!SetContent(i, std::move(changed))) return false;
    if (!all) return true;
  }
  return true;
}

bool DocumentText::ReplaceAll(std::string_view from, std::string_view to) { return Replace(from, to, true); }

bool DocumentText::ReplaceFirst(std::string_view from, std::string_view to) { return Replace(from, to, false); }

bool DocumentText::Apply() {
  for (const Token& t : tokens_)
    if (t.changed && t.key()) return false;
  for (Token& t : tokens_) {
    if (t.changed && t.text) *t.text = JsonValue(*StoredTextFor(t.content));
    t.changed = false;
  }
  for (JsonValue* array : replaced_arrays_) {
    JsonValue elements = JsonValue::array();
    for (const Token& t : tokens_)
      if (t.new_in == array) elements.push_back(JsonValue(*StoredTextFor(t.content)));
    *array = std::move(elements);
  }
  replaced_arrays_.clear();
  return true;
}

}  // namespace qorvalin::pinduoduo
