// Small operations on texts: aligning in a width, removing a character, reading a 32-bit integer.
#pragma once

#include <cstdint>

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

}  // namespace kleinweb
