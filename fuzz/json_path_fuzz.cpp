// Member-access paths: any bytes as a path. Every key a path names must be
// named again exactly by its quoted form, and reading, writing and removing
// through the path must leave a document whose text reads back.
#include "json/json_doc.h"
#include "json/json_path.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace qorvalin;
using json::JsonDoc;
using json::PathForm;

namespace {

// Prints the whole detail text, however long, then aborts so libFuzzer records the input as a
// crash.
void Require(bool ok, const char* what, std::string_view detail = {}) {
  if (ok) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The fixed target covers nested objects and arrays, a non-ASCII key, a key holding an apostrophe,
// a key holding a backslash ("x\\y" reads as x\y) and a key "0" that looks like an index.
constexpr std::string_view kDocument =
    R"({"a":{"b":[1,{"c":"d"}],"名":"值"},"0":[0,[1,2]],"it'em":{"x\\y":"z"},"list":[{"id":1},{"id":2}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  // Each input is parsed four times: in both forms, and with both readings of an empty path. A
  // form that rejects the bytes is skipped.
  for (PathForm form : {PathForm::Path, PathForm::Dotted}) {
    for (bool empty_is_root : {false, true}) {
      const auto steps = json::ParsePath(path, form, empty_is_root);
      if (!steps) continue;
      for (const json::PathStep& step : *steps) {
        json::ArrayIndexOf(step);
        // ArrayIndexOf runs on every step. Index steps stop there, because only keys have a quoted
        // form.
        if (step.is_index) continue;
        const std::string quoted = json::QuotePathKey(step.key);
        const auto back = json::ParsePath(quoted, PathForm::Path, false);
        // The quoted key, parsed on its own, must give exactly one key step with the same key,
        // even when the key holds quotes, dots or brackets.
        Require(back && back->size() == 1 && !back->front().is_index && back->front().key == step.key,
                "a quoted key does not name itself", quoted);
      }
    }
  }

  // The same bytes then act as a path into the fixed document. Reads come first, then writes and
  // removals, in order, so each later call sees the earlier changes. Only the final text is
  // checked.
  JsonDoc doc;
  Require(doc.parse(kDocument), "the fixed document does not read");
  std::vector<std::string> names;
  doc.get_text(path);
  doc.get_text(path, true);
  doc.get_type(path);
  doc.get_count(path);
  doc.get_keys(names, path);
  doc.get_object(path);
  doc.has_property(path);
  // The C++ literal stores a real backslash followed by u4e2d. It is written as plain text, not as
  // JSON.
  doc.set_text(path, "v\\u4e2d");
  doc.set_text(path, "[1,{\"k\":2}]", true);
  doc.push("x", path);
  doc.set_number(path, 1.5);
  doc.remove_member_at(path);
  doc.remove_property(path);
  const std::string text = doc.to_text();
  JsonDoc again;
  Require(again.parse(text), "the changed document's text does not read back", text);
  return 0;
}
