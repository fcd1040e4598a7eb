// Small operations on texts: aligning in a width, removing a character, reading a 32-bit integer,
// joining pieces, writing bytes in hexadecimal.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "text/short_string.h"

namespace kleinweb {

// Exactly `width` characters, aligned right: fill characters in front, or the last `width` characters.
ShortString PadLeft(std::string_view text, char fill, std::uint8_t width);
// Exactly `width` characters, aligned left: fill characters behind, or the first `width` characters.
ShortString PadRight(std::string_view text, char fill, std::uint8_t width);
// The text without any occurrence of `ch`.
ShortString DeleteChar(std::string_view text, char ch);
// The text without its trailing run of `ch`.
ShortString TrimRight(std::string_view text, char ch);
// The text without its leading run of `ch`.
ShortString SkipLeading(std::string_view text, char ch);
// Blanks removed, then an optional sign and decimal digits or "$" and hexadecimal digits; 0 otherwise.
std::int32_t TextToLong(std::string_view text);
// Copies `count` bytes; the areas must not overlap.
void CopyBytes(const void* source, void* destination, std::uint16_t count);
// The pieces one after another, built by appending (std::string's operator+ on a literal draws a false
// overlap warning from some compilers).
std::string Joined(std::initializer_list<std::string_view> pieces);
// Each byte as two lower-case hexadecimal digits ("\x01\xAB" gives "01ab").
std::string LowerHex(std::string_view bytes);

}  // namespace kleinweb
