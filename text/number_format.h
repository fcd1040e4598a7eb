// Numbers as text through a picture.
#pragma once

#include <cstdint>
#include <string>

#include "text/page_text.h"
#include "text/short_string.h"

namespace kleinweb {

// The picture byte that stands for the whole integer text.
inline constexpr char PictureIntegerText = static_cast<char>(0xF8);

// Formats `number` through `picture` (placeholders + - 0xF8 ~ # @ *), `fill` in front of short integer
// texts. The result is at most 255 bytes.
ShortString FormatNumber(std::string_view picture, char fill, double number);

// The plain decimal digits of the whole-number part: FormatNumber with the picture 0xF8 and a blank.
ShortString FormatWhole(double number);

// Appends what FormatWhole(number) gives for a whole number, without a text of its own.
void AppendWhole(std::string& text, std::int64_t number);
void AppendWhole(PageText& text, std::int64_t number);

}  // namespace kleinweb
