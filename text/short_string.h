// Texts of the program: byte strings.
//
// A ShortString is a text of bytes with its length. The tables and memo texts are code page 437, the HTML
// is ISO-8859-1; a ShortString holds such bytes as they are, never UTF-8 unless a comment says so.
// Comparison is byte by byte as unsigned values, the shorter text first when one is the beginning of the
// other, which is what std::string's operator< does (char_traits<char>::compare compares as unsigned char).
//
// The old 255-byte limit of a text is kept only where a result is defined by it (widths of PadLeft and
// PadRight, the result of FormatNumber); paths and HTML texts are never cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kleinweb {

using ShortString = std::string;

inline constexpr std::size_t ShortStringMaxLength = 255;

}  // namespace kleinweb
