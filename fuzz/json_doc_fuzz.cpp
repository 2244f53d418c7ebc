// JSON documents: any text is read, values are read and changed by path, and
// the document's text is read once more. That second reading must succeed
// and give the same text, unless the document holds what a second reading
// rightly changes: a stored backslash (U+2400, which the text turns into an
// escape) or keys of one object that the ANSI reduction makes equal (which a
// reading merges). Then a third reading must give the second text.
//
// Input: a JSON text, optionally followed by a NUL byte and lines of changes,
// each "<op><path>\t<value>" (ops: g get_text, j get_text as JSON, t get_type,
// c get_count, k get_keys, h has_property, o get_object, s set_text,
// S set_text as JSON, n set_number, p push, P push as JSON, r remove_property,
// m remove_member_at, R set_root as JSON).
#include "json/json_doc.h"
#include "json/json_path.h"
#include "json/json_writer.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

using namespace qorvalin;
using json::JsonDoc;
using json::JsonValue;

namespace {

void Require(bool ok, const char* what, std::string_view detail = {}) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(detail.size(), 2000)), detail.data());
  std::abort();
}

bool HoldsPlaceholder(std::string_view text) {
  return text.find(json::kBackslashPlaceholder) != std::string_view::npos;
}

// True when writing the document and reading the text back gives the same document text.
bool Settled(const JsonValue& v) {
  if (v.is_string()) return !HoldsPlaceholder(v.get_ref<const json::JsonString&>());
  if (v.is_array()) {
    for (const JsonValue& e : v.get_ref<const JsonValue::array_t&>())
      if (!Settled(e)) return false;
    return true;
  }
  if (!v.is_object()) return true;
  std::unordered_set<std::string> keys;
  for (const auto& [key, member] : v.get_ref<const JsonValue::object_t&>()) {
    if (HoldsPlaceholder(key) || !keys.insert(platform::ToAnsiCodePage(key)).second) return false;
    if (!Settled(member)) return false;
  }
  return true;
}

void Apply(JsonDoc& doc, std::string_view line) {
  if (line.empty()) return;
  const char op = line.front();
  line.remove_prefix(1);
  const std::size_t tab = line.find('\t');
  const std::string_view path = line.substr(0, tab);
  const std::string_view value = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
  std::vector<std::string> names;
  switch (op) {
    case 'g': doc.get_text(path); break;
    case 'j': doc.get_text(path, true); break;
    case 't': doc.get_type(path); break;
    case 'c': doc.get_count(path); break;
    case 'k': doc.get_keys(names, path); break;
    case 'h': doc.has_property(path); break;
    case 'o': doc.get_object(path).to_text(); break;
    case 's': doc.set_text(path, value); break;
    case 'S': doc.set_text(path, value, true); break;
    case 'n': {
      double number = 0;
      std::from_chars(value.data(), value.data() + value.size(), number);
      doc.set_number(path, number);
      break;
    }
    case 'p': doc.push(value, path); break;
    case 'P': doc.push(value, path, true); break;
    case 'r': doc.remove_property(path); break;
    case 'm': doc.remove_member_at(path); break;
    case 'R': doc.set_root(value, true); break;
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);

  JsonDoc doc;
  doc.parse(text);
  // A few reads and writes by path on the document's own members.
  std::vector<std::string> keys;
  doc.get_keys(keys);
  for (std::size_t i = 0; i < keys.size() && i < 3; ++i) {
    const std::string path = json::QuotePathKey(keys[i]);
    doc.get_text(path);
    doc.get_count(path);
    doc.get_text(path + "[0]", true);
    if (i == 1) doc.set_text(path + "['added']", "值\"\n");
    if (i == 2) doc.remove_property(path);
  }
  if (nul != std::string_view::npos) {
    std::string_view rest = input.substr(nul + 1);
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      Apply(doc, rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }

  const std::string first = doc.to_text();
  if (doc.get_engine().is_null()) return 0;  // "null": no document to read back
  JsonDoc again;
  Require(again.parse(first), "the document's text does not read back", first);
  const std::string second = again.to_text();
  if (Settled(doc.get_engine())) {
    Require(second == first, "the text read back is written differently", first + "\n" + second);
  } else if (Settled(again.get_engine())) {
    JsonDoc third;
    Require(third.parse(second) && third.to_text() == second, "the text does not settle", second);
  }
  return 0;
}
