#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "appfiles/scrambler_keys.h"

// The reversible scrambling of the state files shared with the sibling tools:
// each GBK byte XOR ScrambleByte as two upper-case hex digits, then a 9-character
// suffix derived from the key.
namespace qorvalin::appfiles {

// Lower-case hex MD5 digest (32 digits) of the bytes.
std::string Md5Hex(std::string_view bytes);

// Upper-case characters 3..11 of Md5Hex(key): the 9-character tag of a key.
std::string KeySuffix(std::string_view key);

// Hex digits read from the last character backwards; other characters are
// skipped; at most 16 digits count (extra leading digits are ignored).
std::uint64_t HexPairValue(std::string_view text);

// The UTF-8 text as GBK bytes, each XOR ScrambleByte in two upper-case hex
// digits, followed by KeySuffix(key). ASCII only; 2 x GBK length + 9 long.
std::string Scramble(std::string_view utf8_text, std::string_view key);

// The UTF-8 text that Scramble made with this key; empty when the suffix is not
// the key's (wrong key, altered or missing suffix, empty input). Non-hex
// characters are skipped inside their pair; the text ends at a zero byte, as
// the sibling tools read it.
std::string Unscramble(std::string_view scrambled, std::string_view key);

}  // namespace qorvalin::appfiles
