#pragma once

#include "json/json_value.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The program's one JSON facility: a document read and changed through short
// member-access paths such as "['itemList']['123'].title" or
// "result['goods_list'][0].id", written back out as compact JSON text.
//
// Path forms. A "path" argument may begin with a bracket (appended to the root
// directly) or with a property name (joined to the root with a dot). A "dotted
// path" argument is always joined with a dot, so it must begin with a property
// name. Accessors: ".name" (anything up to the next "." or "[", CJK included),
// "['key']" and "[3]" (0-based decimal index). An empty path means the root
// wherever the argument has a default of "".
//
// Failures are silent: a missing parent, a bad path or invalid JSON text makes
// readers return "", 0, false or -1 and writers change nothing.
//
// Texts leave a document reduced to the ANSI code page (platform::ToAnsiCodePage):
// a character GBK cannot hold comes out as "?".
//
// Copies share one document; get_object and get_member_object hand out
// independent documents. A document is used by one thread at a time.
namespace qorvalin::json {

// Kind codes of get_type / set_type.
enum class JsonKind : int {
  Null = 0,     // null or missing (undefined)
  Boolean = 1,
  Number = 2,
  Object = 4,
  Array = 5,
  String = 6,
  Invalid = -1,  // a path that cannot be evaluated
};

class JsonDoc {
 public:
  // An empty object document ("{}").
  JsonDoc();
  // A second handle on the same document.
  JsonDoc(const JsonDoc& other) = default;
  JsonDoc& operator=(const JsonDoc& other) = default;
  JsonDoc(JsonDoc&& other) noexcept = default;
  JsonDoc& operator=(JsonDoc&& other) noexcept = default;
  ~JsonDoc();

  // Starts over with an empty object document.
  void init();

  // Replaces the document by the value of a strict JSON text, in time linear
  // in its length. True when the new root is not null; on failure the
  // document is null (to_text "null"). A lone surrogate escape reads as
  // U+FFFD; a number beyond the range of a double as the largest double of
  // its sign; a repeated key keeps its first place and its last value.
  bool parse(std::string_view text);

  // The whole document as compact JSON (insertion order, no white space);
  // each backslash stored by set_text comes out as one backslash.
  std::string to_text() const;

  // Sets the value at a path to a text, or with as_json to the value of a JSON
  // text ("" counts as "{}"). The parent must exist.
  void set_text(std::string_view path, std::string_view value, bool as_json = false);

  // Sets the value at a dotted path to the value of a JSON text.
  void set_json(std::string_view dotted_path, std::string_view json_text);

  // Sets the value at a dotted path to a number.
  void set_number(std::string_view dotted_path, double value);

  // Number at a dotted path; 0 when missing or not a number.
  double get_number(std::string_view dotted_path) const;

  // JSON text of the value at a dotted path; "" when missing.
  std::string get_json(std::string_view dotted_path) const;

  // Text of the value at a path (numbers as "%.13g"), or with as_json its JSON
  // text; "" when missing or null.
  std::string get_text(std::string_view path, bool as_json = false) const;

  // New independent document holding a copy of the value at a path (null
  // document when missing).
  JsonDoc get_object(std::string_view path) const;

  // Members of the array or object at a path (root when empty); 0 otherwise.
  int get_count(std::string_view path = "") const;

  // Appends a text (or a JSON value) to the array at a path, turning a
  // non-array there into an empty array first.
  void push(std::string_view value, std::string_view path = "", bool as_json = false);

  // New independent document holding a copy of element index of the array at
  // a path (root when empty).
  JsonDoc get_member_object(int index, std::string_view path = "") const;

  // Text or JSON text of element index of the array at a path.
  std::string get_member_text(int index, std::string_view path = "", bool as_json = false) const;

  // Sets element index of the root array to a text or a JSON value.
  void set_member(int index, std::string_view value, bool as_json = false);

  // Removes element index of the root array, closing the gap.
  void remove_member(int index);

  // Removes the element named by a path ending in a bracketed index
  // ("result.list[3]") from its array, closing the gap.
  void remove_member_at(std::string_view path);

  // Deletes the property at a path.
  void remove_property(std::string_view path);

  // Root becomes {} for Null/Object, [] for Array; other kinds change nothing.
  void set_type(JsonKind kind);
  void set_type(int kind) { set_type(static_cast<JsonKind>(kind)); }

  // Root becomes a text, or with as_json the value of a JSON text.
  void set_root(std::string_view value, bool as_json = false);

  // True when the value at a dotted path is neither null nor missing.
  bool has_property(std::string_view dotted_path) const;

  // Property names of the object at a path (indexes "0", "1", ... of an array)
  // in insertion order, stored into names; returns their number.
  int get_keys(std::vector<std::string>& names, std::string_view path = "") const;

  // Kind of the value at a dotted path (root when empty).
  JsonKind get_type(std::string_view dotted_path = "") const;

  // Root becomes an empty object.
  void clear();

  // The document itself, for code that needs to walk it directly.
  const JsonValue& get_engine() const;
  // The same, for code that changes it in place (a walk that finds what it
  // changes as it goes, where a path per change would search again).
  JsonValue& engine();

  // The value at a path (root when empty) itself, for code that walks it
  // directly without copying it; null when missing. Valid until the next
  // change of the document.
  const JsonValue* find_value(std::string_view path) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace qorvalin::json
