/*
 * Keeps name/value pairs as two parallel vectors that every mutator changes together, so one index
 * pairs a name with its value. Lookup, set and remove act on the first pair whose name matches
 * exactly. The writers emit the pairs in insertion order as a query, as header lines or as a JSON
 * object.
 */
#include "web/param_list.h"

#include "platform/text_helpers.h"
#include "web/text_helpers.h"

#include <algorithm>

namespace qorvalin::web {
namespace {

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  platform::AppendJsonStringContent(out, text);
  out += '"';
}

}  // namespace

void ParamList::add(std::string_view name, std::string_view value, bool to_utf8) {
  names_.emplace_back(name);
  values_.push_back(to_utf8 ? ToUtf8(value) : std::string(value));
}

void ParamList::add_query(std::string_view query, bool to_utf8) {
  for (std::string_view piece : platform::SplitText(query, "&")) {
    if (piece.empty()) continue;
    std::size_t first = piece.find('=');
    if (first == std::string_view::npos) {
      add(piece, "", to_utf8);
      continue;
    }
    // The name runs to the first "=" and the value starts after the last one: "a=1=2" adds ("a",
    // "2").
    add(piece.substr(0, first), piece.substr(piece.rfind('=') + 1), to_utf8);
  }
}

std::string ParamList::get(std::string_view name) const {
  auto it = std::find(names_.begin(), names_.end(), name);
  return it == names_.end() ? std::string() : values_[static_cast<std::size_t>(it - names_.begin())];
}

void ParamList::set(std::string_view name, std::string_view value) {
  // Later pairs with the same name keep their values; a name not yet present is appended without
  // UTF-8 conversion.
  auto it = std::find(names_.begin(), names_.end(), name);
  if (it == names_.end()) {
    add(name, value);
    return;
  }
  values_[static_cast<std::size_t>(it - names_.begin())] = std::string(value);
}

std::string ParamList::to_query(bool url_encode) const {
  std::string out;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (i > 0) out += '&';
    out += names_[i];
    out += '=';
    out += url_encode ? UrlEncode(values_[i], true) : values_[i];
  }
  return out;
}

std::string ParamList::to_header_text(bool url_encode) const {
  std::string out;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += names_[i];
    out += ": ";
    out += url_encode ? UrlEncode(values_[i], true) : values_[i];
  }
  return out;
}

void ParamList::clear() {
  names_.clear();
  values_.clear();
}

void ParamList::remove(std::string_view name) {
  auto it = std::find(names_.begin(), names_.end(), name);
  if (it == names_.end()) return;
  auto index = it - names_.begin();
  names_.erase(it);
  // The same index is erased from values_ so the two vectors stay aligned.
  values_.erase(values_.begin() + index);
}

std::string ParamList::to_json() const {
  std::string out = "{";
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (i > 0) out += ',';
    AppendJsonString(out, names_[i]);
    out += ':';
    AppendJsonString(out, values_[i]);
  }
  out += '}';
  return out;
}

std::string ParamList::escape_quotes(std::string_view text) { return platform::ReplaceAll(text, "\"", "\\\""); }

std::string ParamList::trim_marker(std::string_view text, std::string_view marker) {
  if (marker.empty()) return std::string(text);
  // The end goes first, so a text that is just one marker loses it once: "'" with marker "'" gives
  // "", and "'x'" gives "x".
  if (text.ends_with(marker)) text.remove_suffix(marker.size());
  if (text.starts_with(marker)) text.remove_prefix(marker.size());
  return std::string(text);
}

}  // namespace qorvalin::web
