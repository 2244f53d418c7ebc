#pragma once

#include <string>
#include <string_view>

// Cookie texts: the text of a Cookie request header, name=value items joined
// by "; ". Items compare byte for byte and case-sensitively; names are the
// text before the first "=", trimmed of ASCII and full-width spaces.
namespace qorvalin::web {

// Folds a response's cookies into a cookie text; old receives the result, new is left trimmed.
// The result lists the new items first (in their order, exact duplicates once),
// then the old items whose name the new text does not carry (the first of each
// name); items ending in "=deleted" are left out.
std::string CookieMerge(std::string& old_cookie, std::string& new_cookie);

// Joins old and new, lets the last item of each name win and drops names whose
// last value is empty or "deleted" (any case) and items without a name;
// old_cookie receives the result. Kept items keep the order of their last
// occurrence.
std::string CookieUpdate(std::string& old_cookie, const std::string& new_cookie);

// The items of the text split at the separator, each kept at its first
// occurrence, joined again with the separator (no trailing separator).
std::string DedupeItems(std::string_view text, std::string_view separator);

}  // namespace qorvalin::web
