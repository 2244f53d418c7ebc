#include "web/cookie_text.h"

#include "platform/ascii_text.h"
#include "platform/text_helpers.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace qorvalin::web {
namespace {

constexpr std::string_view kSeparator = "; ";
constexpr std::string_view kMergeDeleted = "=deleted";

// Trimmed, with a space after a final ";" so that splitting at "; " treats it
// as a trailing separator rather than part of the last value.
std::string PrepareForSplit(std::string_view text) {
  std::string out(platform::TrimBlanks(text));
  if (!out.empty() && out.back() == ';') out += ' ';
  return out;
}

// Name for CookieMerge: text before the first "=", or the whole item, trimmed.
std::string_view MergeName(std::string_view item) {
  std::size_t eq = item.find('=');
  return platform::TrimBlanks(eq == std::string_view::npos ? item : item.substr(0, eq));
}

}  // namespace

std::string DedupeItems(std::string_view text, std::string_view separator) {
  if (separator.empty()) return std::string(text);
  // Hashing keeps a text of a million tiny items linear.
  std::unordered_set<std::string_view> seen;
  std::string out;
  out.reserve(text.size());
  for (std::string_view item : platform::SplitText(text, separator)) {
    if (!seen.insert(item).second) continue;
    out.append(item);
    out.append(separator);
  }
  out.resize(out.size() >= separator.size() ? out.size() - separator.size() : 0);
  return out;
}

std::string CookieMerge(std::string& old_cookie, std::string& new_cookie) {
  const std::string old_text = PrepareForSplit(old_cookie);
  const std::string new_text = PrepareForSplit(new_cookie);
  new_cookie = std::string(platform::TrimBlanks(new_cookie));

  std::vector<std::string_view> working = platform::SplitText(new_text, kSeparator);
  std::unordered_set<std::string_view> names;
  names.reserve(working.size() * 2);
  for (std::string_view item : working) names.insert(MergeName(item));
  // An appended old item names itself too, so only the first old item of a
  // name survives.
  for (std::string_view item : platform::SplitText(old_text, kSeparator)) {
    if (names.insert(MergeName(item)).second) working.push_back(item);
  }

  std::string merged;
  merged.reserve(new_text.size() + old_text.size() + 2);
  for (std::string_view item : working) {
    if (item.ends_with(kMergeDeleted)) continue;
    merged.append(item);
    merged.append(kSeparator);
  }
  merged.resize(merged.size() >= 2 ? merged.size() - 2 : 0);

  old_cookie = DedupeItems(merged, kSeparator);
  return old_cookie;
}

std::string CookieUpdate(std::string& old_cookie, const std::string& new_cookie) {
  std::string joined = old_cookie;
  if (!old_cookie.empty() && !new_cookie.empty()) joined.append(kSeparator);
  joined.append(new_cookie);

  const std::vector<std::string_view> items = platform::SplitText(joined, kSeparator);
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> kept;  // in reverse order
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    std::string_view item = platform::TrimBlanks(*it);
    std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = platform::TrimBlanks(item.substr(0, eq));
    if (name.empty()) continue;
    if (!seen.insert(name).second) continue;
    std::string_view value = item.substr(eq + 1);
    if (value.empty() || platform::EqualsIgnoreAsciiCase(value, "deleted")) continue;
    kept.push_back(*it);
  }

  std::string out;
  out.reserve(joined.size());
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (it != kept.rbegin()) out.append(kSeparator);
    out.append(*it);
  }
  old_cookie = std::move(out);
  return old_cookie;
}

}  // namespace qorvalin::web
