#pragma once

#include "json/json_doc.h"
#include "json/json_value.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A listing document seen as the text it writes. The listing steps are
// defined on the listing's JSON text (markers, replacements); these find on
// the document what the markers find in its text, and apply a replacement to
// the texts of the document wherever the replacement can only land inside
// single texts, so that a listing is read once and written once.
namespace qorvalin::pinduoduo {

// The item id as the text steps cut it from the document's text,
// TextBetween(text, "itemList\":{\"", "\""), found on the document.
std::string ItemIdOf(const json::JsonValue& root);

// Makes the document what reading its own written text gives, which is what
// the text steps work on: in place where that only means reducing texts to
// the code page, otherwise by writing it and reading it back. True when it
// had to be read again.
bool MakeReadBack(json::JsonDoc& doc);

// A text as the document writes it between its quotes (escapes as the writer
// makes them, reduced to the code page).
std::string WrittenContent(std::string_view text);

// The text to store so that the document writes exactly `written` between
// the quotes again; nothing when no stored text would (a quote that is not
// escaped, a character the code page changes, a cut escape).
std::optional<std::string> StoredTextFor(std::string_view written);

// The keys and texts of a document in the order the writer writes them, each
// with its written content, and text replacements on them. A replacement that
// the text steps make on the whole text is made here only when every place it
// can match lies inside one key or text; otherwise the view says so and the
// caller goes through the text.
class DocumentText {
 public:
  struct Token {
    json::JsonValue* text = nullptr;    // the text value; nullptr for a key or a new element
    json::JsonValue* object = nullptr;  // for a key: its object
    json::JsonValue* value = nullptr;   // for a key: the value of its member
    json::JsonValue* new_in = nullptr;  // for a new element: its array
    std::string_view content = {};      // as written now, between the quotes
    bool comma_after_text = false;      // the writer puts exactly "," between the text before and this one
    bool changed = false;
    bool key() const { return text == nullptr && new_in == nullptr; }
  };

  explicit DocumentText(json::JsonValue& root);

  const std::vector<Token>& tokens() const { return tokens_; }

  // What a marker finds: the first key (or, for AnyToken, text) whose written
  // content is `name` or ends in an escaped quote and `name`, as the marker
  // "\"name\"" followed by ":\"" (KeyOfText), ":[" (KeyOfArray) or nothing
  // finds it in the text. npos when none.
  enum class Marker { AnyToken, KeyOfText, KeyOfArray };
  std::size_t Find(std::string_view name, Marker marker) const;

  // Every occurrence of `from` replaced by `to` (ASCII letters of `from`
  // matched without case), as in the text. False when the view cannot do it
  // exactly: `from` could match across texts, or a result would not be a
  // written text of its own.
  bool ReplaceAll(std::string_view from, std::string_view to);
  // The first occurrence only.
  bool ReplaceFirst(std::string_view from, std::string_view to);
  // Sets a token's written content; false when no stored text writes it.
  bool SetContent(std::size_t token, std::string content);
  // Replaces the elements of the array a key token names (texts, all of
  // them) by new texts with these written contents; false when one cannot be
  // stored.
  bool ReplaceElements(std::size_t key_token, std::vector<std::string> contents);

  // Stores every changed text and new element into the document. False (the
  // document left unchanged) when a key changed.
  bool Apply();

 private:
  bool Replace(std::string_view from, std::string_view to, bool all);
  void Visit(json::JsonValue& value);
  void Add(Token token, std::string_view stored);

  std::vector<Token> tokens_;
  std::deque<std::string> owned_;  // contents that differ from the stored text
  std::vector<json::JsonValue*> replaced_arrays_;
};

}  // namespace qorvalin::pinduoduo
