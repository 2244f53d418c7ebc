/*
 * Turns member-access path text into a list of steps and walks those steps through a JSON value.
 * ParsePath reads name, quoted-key and index accessors into PathStep records, first joining the
 * text to the root with a dot where needed. Resolve follows the steps through objects and arrays,
 * and uses ArrayIndexOf so that a digit key such as ['2'] can also reach an array element.
 * QuotePathKey writes a key in the bracketed form that ParseQuoted reads back to the same key.
 */
#include "json/json_path.h"

#include "platform/text_codec.h"

#include <charconv>

namespace qorvalin::json {
namespace {

// Exclusive bound on every index: 2^53 = 9007199254740992, above which a double no longer holds
// every integer.
constexpr std::size_t kMaxIndex = (std::size_t{1} << 53);

bool IsNameChar(unsigned char c) {
  // Identifier characters of a script member name; every byte of a multi-byte
  // UTF-8 character counts (CJK property names such as "sourceAttrs.品牌").
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '$';
}

std::optional<std::size_t> ParseIndex(std::string_view digits) {
  // Sixteen digits can still exceed the bound (9999999999999999), so the later check is needed
  // too; leading zeros are accepted here, so "[007]" reads as 7.
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value >= kMaxIndex)
    return std::nullopt;
  return value;
}

// A quoted key inside brackets, with the escapes a script string literal may
// carry. pos points at the opening quote and ends after the closing one.
std::optional<std::string> ParseQuoted(std::string_view s, std::size_t& pos) {
  // Precondition: s[pos] is ' or "; on failure pos is left partway through the text, but every
  // caller gives up then.
  const char quote = s[pos++];
  std::string out;
  while (pos < s.size()) {
    char c = s[pos++];
    if (c == quote) return out;
    // A raw line break inside the quotes fails the key, as it would end a script string literal.
    if (c == '\n' || c == '\r') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character has nothing to escape, so the key is unterminated.
    if (pos >= s.size()) return std::nullopt;
    char e = s[pos++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '0': out += '\0'; break;
      default: out += e; break;  // \' \" \\ and any other character stand for themselves
    }
  }
  return std::nullopt;  // unterminated
}

}  // namespace

std::optional<std::vector<PathStep>> ParsePath(std::string_view path, PathForm form,
                                               bool empty_is_root) {
  std::vector<PathStep> steps;
  if (path.empty()) {
    if (empty_is_root) return steps;
    return std::nullopt;
  }
  std::string joined;
  // "result['goods_list'][0].id" becomes ".result['goods_list'][0].id" and reads as result,
  // goods_list, index 0, id; in the Path form "[3]" stays as it is and gives one index step.
  if (form == PathForm::Dotted || path.front() != '[') {
    joined.reserve(path.size() + 1);
    joined += '.';
    joined += path;
    // From here path views joined, which lives until the function returns.
    path = joined;
  }
  std::size_t pos = 0;
  while (pos < path.size()) {
    PathStep step;
    if (path[pos] == '.') {
      std::size_t start = ++pos;
      while (pos < path.size() && path[pos] != '.' && path[pos] != '[') {
        if (!IsNameChar(static_cast<unsigned char>(path[pos]))) return std::nullopt;
        ++pos;
      }
      // An empty name ("a..b", a trailing dot) or one starting with a digit (".3") is refused.
      if (pos == start || (path[start] >= '0' && path[start] <= '9')) return std::nullopt;
      step.key.assign(path.substr(start, pos - start));
      // IsNameChar passes each byte of 0x80 or above on its own, so a name can still be invalid
      // UTF-8 and is converted here.
      if (!platform::IsValidUtf8(step.key)) step.key = platform::ToAnsiCodePage(step.key);
    } else if (path[pos] == '[') {
      ++pos;
      while (pos < path.size() && path[pos] == ' ') ++pos;
      if (pos >= path.size()) return std::nullopt;
      if (path[pos] == '\'' || path[pos] == '"') {
        auto key = ParseQuoted(path, pos);
        if (!key) return std::nullopt;
        step.key = std::move(*key);
        // A key goes into the document as it stands, so it must be text.
        if (!platform::IsValidUtf8(step.key)) step.key = platform::ToAnsiCodePage(step.key);
      } else {
        std::size_t start = pos;
        while (pos < path.size() && path[pos] >= '0' && path[pos] <= '9') ++pos;
        // A non-digit such as "[-1]" or "[x]" leaves an empty run, which ParseIndex refuses.
        auto index = ParseIndex(path.substr(start, pos - start));
        if (!index) return std::nullopt;
        step.is_index = true;
        step.index = *index;
        // The key is filled too, so the same step can reach the object member named "3".
        step.key = std::to_string(*index);
      }
      while (pos < path.size() && path[pos] == ' ') ++pos;
      if (pos >= path.size() || path[pos] != ']') return std::nullopt;
      ++pos;
    } else {
      return std::nullopt;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

std::optional<std::size_t> ArrayIndexOf(const PathStep& step) {
  if (step.is_index) return step.index;
  // arr['2'] is arr[2]; "02" or "" is a plain property of the array object.
  const std::string& k = step.key;
  if (k.empty() || (k.size() > 1 && k[0] == '0')) return std::nullopt;
  for (char c : k)
    if (c < '0' || c > '9') return std::nullopt;
  return ParseIndex(k);
}

std::string QuotePathKey(std::string_view key) {
  std::string out = "['";
  for (char c : key) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default: out += c; break;
    }
  }
  out += "']";
  return out;
}

Lookup Resolve(JsonValue& root, std::span<const PathStep> steps) {
  JsonValue* v = &root;
  for (const PathStep& step : steps) {
    // A null or missing value met before a further step gives Failed, so "a.b.c" without "a.b"
    // fails, while a missing last step alone gives Missing; no steps give Found with the root.
    if (v == nullptr || v->is_null()) return {LookupStatus::Failed, nullptr};
    if (v->is_object()) {
      auto& members = v->get_ref<JsonValue::object_t&>();
      auto it = members.find(step.key);
      v = it == members.end() ? nullptr : &it->second;
    } else if (v->is_array()) {
      auto index = ArrayIndexOf(step);
      v = (index && *index < v->size()) ? &(*v)[*index] : nullptr;
    } else {
      v = nullptr;  // a member of a number, string or boolean is undefined
    }
  }
  if (v == nullptr) return {LookupStatus::Missing, nullptr};
  return {LookupStatus::Found, v};
}

}  // namespace qorvalin::json
