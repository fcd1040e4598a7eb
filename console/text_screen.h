// The text screen: an 80 x 25 grid of character cells (code page 437 byte + PC colour attribute) shown on
// a terminal with VT/ANSI control sequences, or, when standard output is no terminal, as plain lines.
#pragma once

#include <cstdint>

#include "text/short_string.h"

namespace kleinweb {

inline constexpr std::uint8_t AttributeNormal = 7;     // light grey on black
inline constexpr std::uint8_t AttributeBanner = 0x1F;  // bright white on blue

// Once at program start: takes the terminal's width as screenColumns and prepares positioned output.
void InitScreen();
// Every cell of rows 1 to 25, columns 1 to 80 becomes a blank with `attribute`; the cursor stays.
void ClearScreen(std::uint8_t attribute);
// Character k of `text` (code page 437) goes into cell (row-1)*screenColumns + (column-1) + k.
void WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t attribute, std::string_view text);
// Shows the cursor at that cell.
void SetCursor(std::uint8_t column, std::uint8_t row);
// Writes out what is still held back (plain-line mode) before the program ends.
void FinishScreen();

}  // namespace kleinweb
