#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qorvalin::web {

// Name/value pairs in insertion order (a name may occur more than once), used to
// assemble request header texts and queries. A plain value: copying copies the
// pairs.
class ParamList {
 public:
  // Appends a pair; with to_utf8 the value is stored as ToUtf8 of it.
  void add(std::string_view name, std::string_view value, bool to_utf8 = false);

  // Splits at "&" and adds each piece as (text before the first "=", text
  // after the last "="); a piece without "=" adds (piece, ""), empty pieces
  // add nothing.
  void add_query(std::string_view query, bool to_utf8 = false);

  // Value of the first pair with that name (exact comparison); "" when none.
  std::string get(std::string_view name) const;

  // Replaces the value of the first pair with that name, or adds the pair.
  void set(std::string_view name, std::string_view value);

  // name=value pairs joined with "&"; with url_encode each value goes through
  // UrlEncode keeping unreserved characters (names never).
  std::string to_query(bool url_encode = false) const;

  // "name: value" lines joined with CR LF, no line break at the end.
  std::string to_header_text(bool url_encode = false) const;

  std::vector<std::string> get_names() const { return names_; }
  std::vector<std::string> get_values() const { return values_; }

  void clear();

  // Removes the first pair with that name.
  void remove(std::string_view name);

  // A JSON object of the pairs with text members, no whitespace, "{}" when
  // empty. Always valid JSON: quotes, backslashes and control characters of
  // names and values are escaped.
  std::string to_json() const;

  // Every double quote preceded by a backslash.
  static std::string escape_quotes(std::string_view text);

  // One marker removed from the end, then one from the start, where present.
  static std::string trim_marker(std::string_view text, std::string_view marker);

  std::size_t size() const { return names_.size(); }

 private:
  std::vector<std::string> names_;
  std::vector<std::string> values_;
};

}  // namespace qorvalin::web
