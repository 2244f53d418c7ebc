#include "script/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qorvalin::script {
namespace {

using nlohmann::ordered_json;

// Code points the writer escapes as \uXXXX besides the control characters:
// invisible and line-breaking characters that some readers mishandle.
bool NeedsUnicodeEscape(char32_t cp) {
  return (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x600 && cp <= 0x604) ||
         cp == 0x70F || cp == 0x17B4 || cp == 0x17B5 || (cp >= 0x200C && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202F) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xFFF0 && cp <= 0xFFFF);
}

void AppendUnicodeEscape(std::string& out, char32_t cp) {
  static const char kHex[] = "0123456789abcdef";
  char buf[6] = {'\\', 'u', kHex[(cp >> 12) & 15], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15],
                 kHex[cp & 15]};
  out.append(buf, 6);
}

// Length of the UTF-8 sequence starting with lead byte c (1 for stray bytes, so
// that the writer always advances).
std::size_t SequenceLength(unsigned char c) {
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 4;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Writes the escaped string; placeholders are kept as they are.
void EscapeInto(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  std::size_t run = 0;  // start of the pending run of characters copied verbatim
  std::size_t i = 0;
  auto flush = [&](std::size_t upto) { out.append(s.data() + run, upto - run); };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      const char* esc = nullptr;
      switch (c) {
        case '"': esc = "\\\""; break;
        case '\\': esc = "\\\\"; break;
        case '\b': esc = "\\b"; break;
        case '\t': esc = "\\t"; break;
        case '\n': esc = "\\n"; break;
        case '\f': esc = "\\f"; break;
        case '\r': esc = "\\r"; break;
        default: break;
      }
      if (esc) {
        flush(i);
        out += esc;
        run = ++i;
      } else if (c < 0x20 || c == 0x7F) {
        flush(i);
        AppendUnicodeEscape(out, c);
        run = ++i;
      } else {
        ++i;
      }
      continue;
    }
    std::size_t len = std::min(SequenceLength(c), s.size() - i);
    char32_t cp = 0;
    if (len == 2) cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    else if (len == 3) cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    if (len <= 3 && cp != 0 && NeedsUnicodeEscape(cp)) {
      flush(i);
      AppendUnicodeEscape(out, cp);
      run = i + len;
    }
    i += len;
  }
  flush(s.size());
}

// Turns each placeholder of an escaped string back into a backslash. A
// backslash that would not start a valid escape (a trailing one, one before a
// quote or before an ordinary letter) is written as an escaped backslash, so
// the document text always stays valid JSON; every ready-made escape such as
// \u4e2d or \/ comes out exactly as it was stored.
void ExpandPlaceholders(std::string& escaped, std::size_t from) {
  if (escaped.find(kBackslashPlaceholder, from) == std::string::npos) return;
  std::string out(escaped, 0, from);
  const std::string_view s(escaped);
  std::size_t i = from;
  while (i < s.size()) {
    if (s.compare(i, kBackslashPlaceholder.size(), kBackslashPlaceholder) != 0) {
      out += s[i++];
      continue;
    }
    i += kBackslashPlaceholder.size();
    bool valid = false;
    if (s.compare(i, kBackslashPlaceholder.size(), kBackslashPlaceholder) == 0) {
      out += "\\\\";  // two stored backslashes: one escaped backslash
      i += kBackslashPlaceholder.size();
      continue;
    }
    if (i < s.size()) {
      char n = s[i];
      if (n == '/' || n == 'b' || n == 'f' || n == 'n' || n == 'r' || n == 't') {
        valid = true;
      } else if (n == 'u') {
        valid = i + 4 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2]) && IsHex(s[i + 3]) &&
                IsHex(s[i + 4]);
      } else if (n == '\\' && i + 1 < s.size()) {
        // the writer's own escape follows: "\" + "\n" reads as "\\" + "n"
        char e = s[i + 1];
        valid = e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't' || e == 'u';
      }
    }
    out += valid ? "\\" : "\\\\";
  }
  escaped = std::move(out);
}

void WriteString(std::string& out, std::string_view s, const WriteOptions& options) {
  out += '"';
  std::size_t start = out.size();
  EscapeInto(out, s);
  if (options.expand_placeholder) ExpandPlaceholders(out, start);
  out += '"';
}

void WriteValue(std::string& out, const ordered_json& v, const WriteOptions& options, int depth) {
  switch (v.type()) {
    case ordered_json::value_t::object: {
      if (depth > kMaxJsonDepth * 4) {  // built deeper by hand than any text could be
        out += "null";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        WriteString(out, it.key(), options);
        out += ':';
        WriteValue(out, it.value(), options, depth + 1);
      }
      out += '}';
      return;
    }
    case ordered_json::value_t::array: {
      if (depth > kMaxJsonDepth * 4) {
        out += "null";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        WriteValue(out, e, options, depth + 1);
      }
      out += ']';
      return;
    }
    case ordered_json::value_t::string:
      WriteString(out, v.get_ref<const std::string&>(), options);
      return;
    case ordered_json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case ordered_json::value_t::number_float: {
      double d = v.get<double>();
      out += std::isfinite(d) ? FormatEcmaNumber(d) : "null";
      return;
    }
    case ordered_json::value_t::number_integer:
      out += FormatEcmaNumber(static_cast<double>(v.get<std::int64_t>()));
      return;
    case ordered_json::value_t::number_unsigned:
      out += FormatEcmaNumber(static_cast<double>(v.get<std::uint64_t>()));
      return;
    default:
      out += "null";
      return;
  }
}

// Builds the document from the reader's events, with a depth counter and every
// number held as a double.
class DomBuilder {
 public:
  using number_integer_t = ordered_json::number_integer_t;
  using number_unsigned_t = ordered_json::number_unsigned_t;
  using number_float_t = ordered_json::number_float_t;
  using string_t = ordered_json::string_t;
  using binary_t = ordered_json::binary_t;

  explicit DomBuilder(ordered_json& root) : root_(root) {}

  bool null() { return Put(nullptr); }
  bool boolean(bool b) { return Put(b); }
  bool number_integer(number_integer_t n) { return Put(static_cast<double>(n)); }
  bool number_unsigned(number_unsigned_t n) { return Put(static_cast<double>(n)); }
  bool number_float(number_float_t d, const string_t&) { return Put(d); }
  bool string(string_t& s) { return Put(std::move(s)); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (stack_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) return false;
    ordered_json* v = Place(ordered_json::object());
    stack_.push_back(v);
    return true;
  }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (stack_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) return false;
    ordered_json* v = Place(ordered_json::array());
    stack_.push_back(v);
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  template <typename T>
  bool Put(T&& value) {
    Place(ordered_json(std::forward<T>(value)));
    return true;
  }

  ordered_json* Place(ordered_json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    ordered_json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.get_ref<ordered_json::array_t&>().push_back(std::move(value));
      return &parent.get_ref<ordered_json::array_t&>().back();
    }
    // A repeated key keeps its first place and takes the last value.
    ordered_json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  ordered_json& root_;
  std::vector<ordered_json*> stack_;
  std::string key_;
};

}  // namespace

std::string FormatEcmaNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";
  char buf[64];
  // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;  // position of the decimal point relative to the digits
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

std::string FormatNumberText(double value) {
  // "%.13g" alone would turn a 15-digit goods id into 1.234567890123e+14.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) <= 9007199254740992.0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", value == 0 ? 0.0 : value);
    return buf;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.13g", value);
  return buf;
}

std::string WriteJson(const ordered_json& value, WriteOptions options) {
  std::string out;
  WriteValue(out, value, options, 0);
  return out;
}

std::optional<ordered_json> ReadJson(std::string_view text) {
  // A NUL byte is never part of a JSON text; the reader would take it for the end.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  ordered_json root;
  DomBuilder builder(root);
  bool ok = false;
  try {
    ok = ordered_json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json,
                                 /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return root;
}

}  // namespace qorvalin::script
