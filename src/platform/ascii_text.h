#pragma once

#include <string>
#include <string_view>

// Letter case is folded for ASCII letters only, everywhere in the program:
// bytes of multi-byte characters (all >= 0x80) are never touched, so a
// case-insensitive search can never start inside a character.
namespace qorvalin::platform {

// The ASCII letter in lower case; every other byte unchanged.
constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with its ASCII letters in lower case.
std::string LowerAscii(std::string_view text);

// True when the texts are equal with ASCII letters compared without case.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace qorvalin::platform
