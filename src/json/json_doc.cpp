#include "json/json_doc.h"

#include "json/json_path.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "platform/text_codec.h"

#include <optional>

namespace qorvalin::json {
namespace {


// How far past its end an array may be extended by one write; a larger gap
// would be filled with nulls and could exhaust memory on a stray index.
constexpr std::size_t kMaxArrayGap = 100000;

// Texts from outside must be UTF-8 before they enter the document; a stray
// byte becomes "?", as the code-page conversion would have made it.
std::string CleanText(std::string_view text) {
  if (platform::IsValidUtf8(text)) return std::string(text);
  return platform::ToAnsiCodePage(text);
}

// A text value as set_text stores it: every backslash as the placeholder.
JsonValue StoredText(std::string_view value) {
  std::string clean = CleanText(value);
  std::string out;
  out.reserve(clean.size());
  for (char c : clean) {
    if (c == '\\') out += kBackslashPlaceholder;
    else out += c;
  }
  return JsonValue(std::move(out));
}

// The value a writer stores: a placeholder text, or the value of a JSON text
// ("" counting as "{}"). Nothing when the JSON text is invalid.
std::optional<JsonValue> ValueOf(std::string_view value, bool as_json) {
  if (!as_json) return StoredText(value);
  if (value.empty()) return JsonValue::object();
  return ReadJson(value);
}

// Assigns to one accessor of an existing container, as a script assignment
// would; false when nothing could be stored.
bool Assign(JsonValue& parent, const PathStep& step, JsonValue&& value) {
  if (parent.is_object()) {
    parent.get_ref<JsonValue::object_t&>()[step.key] = std::move(value);
    return true;
  }
  if (parent.is_array()) {
    auto index = ArrayIndexOf(step);
    if (!index) return false;  // a named property of an array never reaches the text
    auto& arr = parent.get_ref<JsonValue::array_t&>();
    if (*index >= arr.size()) {
      if (*index - arr.size() > kMaxArrayGap) return false;
      arr.resize(*index + 1);  // holes read as null, as a sparse array serialises
    }
    arr[*index] = std::move(value);
    return true;
  }
  return false;  // a property of a number, string or boolean is not kept
}

// What leaves the document is reduced to the ANSI code page, as every answer is.
std::string ReduceToAnsi(std::string&& text) { return platform::ToAnsiCodePage(text); }

JsonKind KindOf(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::null: return JsonKind::Null;
    case JsonValue::value_t::boolean: return JsonKind::Boolean;
    case JsonValue::value_t::number_float:
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned: return JsonKind::Number;
    case JsonValue::value_t::object: return JsonKind::Object;
    case JsonValue::value_t::array: return JsonKind::Array;
    case JsonValue::value_t::string: return JsonKind::String;
    default: return JsonKind::Invalid;
  }
}

std::string JsonTextOf(const JsonValue& v) { return WriteJsonAnsi(v); }

}  // namespace

struct JsonDoc::Impl {
  ~Impl() { ReleaseJson(root); }

  JsonValue root = JsonValue::object();
  // Length of the text last read: the document's text is about as long, so
  // writing it makes room for that much at once.
  std::size_t text_size = 0;

  // Resolves a path of either form; Failed for an unparsable path.
  Lookup Find(std::string_view path, PathForm form, bool empty_is_root) {
    auto steps = ParsePath(path, form, empty_is_root);
    if (!steps) return {};
    return Resolve(root, *steps);
  }

  // Stores value at path; the parent must exist. Empty steps mean the root.
  void Store(std::string_view path, PathForm form, bool empty_is_root, JsonValue&& value) {
    auto steps = ParsePath(path, form, empty_is_root);
    if (!steps) return;
    if (steps->empty()) {
      root = std::move(value);
      return;
    }
    std::span<const PathStep> all(*steps);
    Lookup parent = Resolve(root, all.first(all.size() - 1));
    if (parent.status != LookupStatus::Found) return;
    Assign(*parent.value, all.back(), std::move(value));
  }
};

JsonDoc::JsonDoc() : impl_(std::make_shared<Impl>()) {}

JsonDoc::~JsonDoc() = default;

void JsonDoc::init() { impl_->root = JsonValue::object(); }

bool JsonDoc::parse(std::string_view text) {
  // The earlier document is gone even when the text turns out invalid.
  ReleaseJson(impl_->root);
  impl_->text_size = text.size();
  auto value = ReadJson(text);
  if (!value) return false;
  impl_->root = std::move(*value);
  return !impl_->root.is_null();
}

std::string JsonDoc::to_text() const {
  const std::size_t expected = impl_->text_size + impl_->text_size / 16 + 16;
  return WriteJsonAnsi(impl_->root, {.expand_placeholder = true, .reserve = expected});
}

void JsonDoc::set_text(std::string_view path, std::string_view value, bool as_json) {
  auto v = ValueOf(value, as_json);
  if (!v) return;
  impl_->Store(path, PathForm::Path, false, std::move(*v));
}

void JsonDoc::set_json(std::string_view dotted_path, std::string_view json_text) {
  auto v = ReadJson(json_text);
  if (!v) return;
  impl_->Store(dotted_path, PathForm::Dotted, false, std::move(*v));
}

void JsonDoc::set_number(std::string_view dotted_path, double value) {
  impl_->Store(dotted_path, PathForm::Dotted, false, JsonValue(value));
}

double JsonDoc::get_number(std::string_view dotted_path) const {
  Lookup found = impl_->Find(dotted_path, PathForm::Dotted, false);
  if (found.status != LookupStatus::Found || !found.value->is_number()) return 0;
  return found.value->get<double>();
}

std::string JsonDoc::get_json(std::string_view dotted_path) const {
  Lookup found = impl_->Find(dotted_path, PathForm::Dotted, false);
  if (found.status != LookupStatus::Found) return "";
  return JsonTextOf(*found.value);
}

std::string JsonDoc::get_text(std::string_view path, bool as_json) const {
  Lookup found = impl_->Find(path, PathForm::Path, false);
  if (found.status != LookupStatus::Found) return "";
  const JsonValue& v = *found.value;
  if (as_json) return JsonTextOf(v);
  switch (v.type()) {
    case JsonValue::value_t::string:
      return ReduceToAnsi(std::string(v.get_ref<const JsonString&>()));
    case JsonValue::value_t::number_float:
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned: {
      // A number reached by a bracket-first path reads in the script's own number
      // text; any other in the program's number text.
      double d = v.get<double>();
      if (!path.empty() && path.front() == '[') return FormatEcmaNumber(d);
      return FormatNumberText(d);
    }
    case JsonValue::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case JsonValue::value_t::object:
    case JsonValue::value_t::array:
      return JsonTextOf(v);
    default:
      return "";
  }
}

JsonDoc JsonDoc::get_object(std::string_view path) const {
  JsonDoc copy;
  Lookup found = impl_->Find(path, PathForm::Path, true);
  if (found.status == LookupStatus::Found) copy.impl_->root = *found.value;
  else copy.impl_->root = nullptr;
  return copy;
}

int JsonDoc::get_count(std::string_view path) const {
  Lookup found = impl_->Find(path, PathForm::Path, true);
  if (found.status != LookupStatus::Found) return 0;
  const JsonValue& v = *found.value;
  if (v.is_array() || v.is_object()) return static_cast<int>(v.size());
  return 0;
}

void JsonDoc::push(std::string_view value, std::string_view path, bool as_json) {
  auto v = ValueOf(value, as_json);
  if (!v) return;
  Lookup found = impl_->Find(path, PathForm::Path, true);
  if (found.status == LookupStatus::Found && found.value->is_array()) {
    found.value->push_back(std::move(*v));
    return;
  }
  JsonValue arr = JsonValue::array();
  arr.push_back(std::move(*v));
  impl_->Store(path, PathForm::Path, true, std::move(arr));
}

JsonDoc JsonDoc::get_member_object(int index, std::string_view path) const {
  JsonDoc copy;
  copy.impl_->root = nullptr;
  if (index < 0) return copy;
  Lookup found = impl_->Find(path, PathForm::Path, true);
  if (found.status != LookupStatus::Found) return copy;
  PathStep step{.key = std::to_string(index), .index = static_cast<std::size_t>(index), .is_index = true};
  Lookup element = Resolve(*found.value, std::span<const PathStep>(&step, 1));
  if (element.status == LookupStatus::Found) copy.impl_->root = *element.value;
  return copy;
}

std::string JsonDoc::get_member_text(int index, std::string_view path, bool as_json) const {
  if (index < 0) return "";
  std::string full(path);
  full += '[';
  full += std::to_string(index);
  full += ']';
  return get_text(full, as_json);
}

void JsonDoc::set_member(int index, std::string_view value, bool as_json) {
  if (index < 0) return;
  auto v = ValueOf(value, as_json);
  if (!v) return;
  PathStep step{.key = std::to_string(index), .index = static_cast<std::size_t>(index), .is_index = true};
  if (impl_->root.is_object() || impl_->root.is_array()) Assign(impl_->root, step, std::move(*v));
}

void JsonDoc::remove_member(int index) {
  auto& root = impl_->root;
  if (!root.is_array() || index < 0 || static_cast<std::size_t>(index) >= root.size()) return;
  root.erase(static_cast<std::size_t>(index));
}

void JsonDoc::remove_member_at(std::string_view path) {
  auto steps = ParsePath(path, PathForm::Path, false);
  if (!steps || steps->empty() || !steps->back().is_index) return;
  std::span<const PathStep> all(*steps);
  Lookup parent = Resolve(impl_->root, all.first(all.size() - 1));
  if (parent.status != LookupStatus::Found || !parent.value->is_array()) return;
  if (steps->back().index < parent.value->size()) parent.value->erase(steps->back().index);
}

void JsonDoc::remove_property(std::string_view path) {
  auto steps = ParsePath(path, PathForm::Path, false);
  if (!steps || steps->empty()) return;
  std::span<const PathStep> all(*steps);
  Lookup parent = Resolve(impl_->root, all.first(all.size() - 1));
  if (parent.status != LookupStatus::Found) return;
  JsonValue& p = *parent.value;
  if (p.is_object()) {
    p.get_ref<JsonValue::object_t&>().erase(all.back().key);
  } else if (p.is_array()) {
    // Deleting an array element leaves a hole, which serialises as null.
    auto index = ArrayIndexOf(all.back());
    if (index && *index < p.size()) p[*index] = nullptr;
  }
}

void JsonDoc::set_type(JsonKind kind) {
  if (kind == JsonKind::Null || kind == JsonKind::Object) impl_->root = JsonValue::object();
  else if (kind == JsonKind::Array) impl_->root = JsonValue::array();
}

void JsonDoc::set_root(std::string_view value, bool as_json) {
  auto v = ValueOf(value, as_json);
  if (v) impl_->root = std::move(*v);
}

bool JsonDoc::has_property(std::string_view dotted_path) const {
  Lookup found = impl_->Find(dotted_path, PathForm::Dotted, false);
  return found.status == LookupStatus::Found && !found.value->is_null();
}

int JsonDoc::get_keys(std::vector<std::string>& names, std::string_view path) const {
  names.clear();
  Lookup found = impl_->Find(path, PathForm::Path, true);
  if (found.status != LookupStatus::Found) return 0;
  const JsonValue& v = *found.value;
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) names.push_back(ReduceToAnsi(std::string(it.key())));
  } else if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) names.push_back(std::to_string(i));
  }
  return static_cast<int>(names.size());
}

JsonKind JsonDoc::get_type(std::string_view dotted_path) const {
  Lookup found = impl_->Find(dotted_path, PathForm::Dotted, true);
  switch (found.status) {
    case LookupStatus::Found: return KindOf(*found.value);
    case LookupStatus::Missing: return JsonKind::Null;
    default: return JsonKind::Invalid;
  }
}

void JsonDoc::clear() { impl_->root = JsonValue::object(); }

const JsonValue& JsonDoc::get_engine() const { return impl_->root; }

JsonValue& JsonDoc::engine() { return impl_->root; }

const JsonValue* JsonDoc::find_value(std::string_view path) const {
  Lookup found = impl_->Find(path, PathForm::Path, true);
  return found.status == LookupStatus::Found ? found.value : nullptr;
}

}  // namespace qorvalin::json
