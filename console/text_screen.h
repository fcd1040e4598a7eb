// The text screen: an 80 x 25 grid of character cells (code page 437 byte + PC colour attribute) shown on
// a terminal with VT/ANSI control sequences, or, when standard output is no terminal, as plain lines.
//
// The grid is always 80 columns wide, the width the program's lines are laid out for, whatever width
// the terminal has: cell numbers, and so the row a long text goes on in, follow 80 columns. On a
// terminal the grid is drawn at the top left; on one narrower than 80 columns the cells beyond its
// right edge are kept in the grid but not drawn, so that rows never wrap on the terminal.
//
// On a terminal (TerminalSink::IsTerminal):
// - every cell is shown as the Unicode character of its code page 437 byte, in UTF-8; bytes below 32
//   are symbols, never control characters;
// - the attribute becomes SGR colours: bits 0-2 foreground, bit 3 bright foreground (90-97), bits 4-6
//   background, bit 7 blinking (SGR 5);
// - WriteAt and ClearScreen save the cursor (and colours) first and restore them after, so the cursor
//   stays where SetCursor put it and the terminal's colours are left as they were;
// - ClearScreen paints the 80 x 25 area with blanks in the attribute's colours and, on a terminal wider
//   than 80 columns, erases the rest of those 25 rows in the terminal's own colours, so that no older
//   text stands beside the area; rows below 25 are left alone.
// - a text inside one row that rewrites cells of the text the previous operation drew, less than 50 ms
//   after that drawing, is stored but not drawn yet; the next operation of any kind draws it first (with every
//   cell of that row changed since), and a later rewrite once 50 ms have passed. A count rewritten in
//   place for every ad thus reaches the terminal about twenty times a second, and after every other
//   operation the terminal shows the whole grid.
// Without a terminal no control sequence is written: each row that was written is printed once as a
// UTF-8 line without trailing blanks, when a different row is written next, at ClearScreen, SetCursor
// or FinishScreen. A line rewritten in place (the running count) thus appears once, in its final state.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/terminal.h"
#include "text/short_string.h"

namespace kleinweb {

inline constexpr std::uint8_t AttributeNormal = 7;     // light grey on black
inline constexpr std::uint8_t AttributeBanner = 0x1F;  // bright white on blue

inline constexpr std::uint8_t ScreenColumns = 80;
inline constexpr std::uint8_t ScreenRows = 25;

// Once at program start: blanks the grid (attribute 7, nothing is written yet), and makes `terminal`
// the screen's output, noting whether it is a terminal and its width. The screen keeps a reference to
// it until the next InitScreen; before the first, it draws nowhere.
void InitScreen(TerminalSink& terminal);
// Every cell of rows 1 to 25, columns 1 to 80 becomes a blank with `attribute`; the cursor stays.
void ClearScreen(std::uint8_t attribute);
// Character k of `text` (code page 437) goes into cell (row-1)*80 + (column-1) + k; the cursor stays.
// Cells before the first row or after the last one are dropped.
void WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t attribute, std::string_view text);
// Shows the cursor at that cell.
void SetCursor(std::uint8_t column, std::uint8_t row);
// Writes out what is still held back (plain-line mode) before the program ends.
void FinishScreen();

// The clock that spaces the drawings of a rewritten row: std::chrono::steady_clock::now, or what a test
// sets (nullptr sets that clock again).
using ScreenClock = std::chrono::steady_clock::time_point (*)();
void SetScreenClock(ScreenClock clock);

// What a cell of the grid holds; a blank with attribute 7 for a position outside the grid.
struct ScreenCell {
  std::uint8_t character;
  std::uint8_t attribute;
};
ScreenCell ScreenCellAt(std::uint8_t column, std::uint8_t row);

}  // namespace kleinweb
