#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Code page 936 (GBK) at the edges of a program whose texts are UTF-8 inside.
namespace qorvalin::platform {

// GBK bytes -> UTF-8. Bytes that form no GBK character become "?".
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 -> GBK bytes. A character GBK cannot hold, and every invalid UTF-8
// sequence, becomes "?".
std::string Utf8ToGbk(std::string_view utf8);

// The one reduction of a UTF-8 text to what the ANSI code page can hold: the
// result is UTF-8 again, with "?" for every character GBK has no code for.
std::string ToAnsiCodePage(std::string_view utf8);

// True when GBK holds the character and gives it back unchanged (the reduction
// leaves it as it is).
bool GbkHoldsUnchanged(char32_t cp);

// True when every character of the text is valid UTF-8 that GBK holds
// unchanged: ToAnsiCodePage gives the text back as it is.
bool TextGbkHoldsUnchanged(std::string_view utf8);

// Length of the text in GBK bytes (one byte below 0x80, two above).
std::size_t GbkLength(std::string_view utf8);

// The longest start of ToAnsiCodePage(utf8) whose GBK form has at most
// max_bytes bytes (so a start of the text itself when GBK holds all of it);
// never splits a character.
std::string TruncateToGbkBytes(std::string_view utf8, std::size_t max_bytes);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

}  // namespace qorvalin::platform
