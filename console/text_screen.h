// The text screen: an object holding an 80 x 25 grid of character cells (code page 437 byte + PC colour
// attribute), shown on the terminal it is made on with VT/ANSI control sequences, or, when that output is
// no terminal, as plain lines. Whoever draws is handed the screen; one run makes one screen and draws
// everything through it, so that what the grid holds, what is held back and the pacing of rewrites belong
// to that run alone.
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
//   background, bit 7 blinking (SGR 5); attribute 7, the PC's normal text, is the terminal's own colours
//   (SGR 0), so that what the run leaves on the terminal, in a window of any size and any colours, has
//   no colour but the banner's;
// - WriteAt and Clear save the cursor (and colours) first and restore them after, so the cursor stays
//   where SetCursor put it and the terminal's colours are left as they were;
// - Clear paints the 80 x 25 area with blanks in the attribute's colours and, on a terminal wider than
//   80 columns, erases the rest of those 25 rows in the terminal's own colours, so that no older text
//   stands beside the area; rows below 25 are left alone.
// - a text inside one row that rewrites cells of the text the previous operation drew, less than 50 ms
//   after that drawing (by the screen's clock), is stored but not drawn yet; the next operation of any
//   kind draws it first (with every cell of that row changed since), and a later rewrite once 50 ms have
//   passed. A count rewritten in place for every ad thus reaches the terminal about twenty times a
//   second, and after every other operation the terminal shows the whole grid.
// Without a terminal no control sequence is written: each row that was written is printed once as a
// UTF-8 line without trailing blanks, when a different row is written next, at Clear, SetCursor or
// Finish. A line rewritten in place (the running count) thus appears once, in its final state.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal.h"
#include "text/short_string.h"

namespace kleinweb {

inline constexpr std::uint8_t AttributeNormal = 7;     // light grey on black
inline constexpr std::uint8_t AttributeBanner = 0x1F;  // bright white on blue

inline constexpr std::uint8_t ScreenColumns = 80;
inline constexpr std::uint8_t ScreenRows = 25;

// The clock that spaces the drawings of a rewritten row: std::chrono::steady_clock::now, or what a test
// hands in.
using ScreenClock = std::chrono::steady_clock::time_point (*)();

// What a cell of the grid holds; a blank with attribute 7 for a position outside the grid.
struct ScreenCell {
  std::uint8_t character;
  std::uint8_t attribute;
};

class TextScreen {
 public:
  // A blank grid (attribute 7); nothing is written yet. Asks `terminal` once whether it is a terminal and
  // how wide it is, and keeps a reference to it: it must outlive the screen. A null `clock` is the steady
  // clock.
  explicit TextScreen(TerminalSink& terminal, ScreenClock clock = std::chrono::steady_clock::now);
  TextScreen(const TextScreen&) = delete;
  TextScreen& operator=(const TextScreen&) = delete;

  // Every cell of rows 1 to 25, columns 1 to 80 becomes a blank with `attribute`; the cursor stays.
  void Clear(std::uint8_t attribute);
  // Character k of `text` (code page 437) goes into cell (row-1)*80 + (column-1) + k; the cursor stays.
  // Cells before the first row or after the last one are dropped.
  void WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t attribute, std::string_view text);
  // Shows the cursor at that cell.
  void SetCursor(std::uint8_t column, std::uint8_t row);
  // Writes out what is still held back before the program ends.
  void Finish();

  ScreenCell CellAt(std::uint8_t column, std::uint8_t row) const;
  // Whether the screen is drawn on a terminal (rather than printed as plain lines, or dropped).
  bool OnTerminal() const { return onTerminal_; }
  // The screen's clock, read now.
  std::chrono::steady_clock::time_point Now() const { return clock_(); }

 private:
  struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = AttributeNormal;
  };

  bool ColumnDrawn(int column) const;
  void AppendPlainRow(int row);
  void PrintHeldRow();
  void Emit();
  void AppendRowCells(int row, int first, int end);
  void DrawUndrawnRow();

  TerminalSink& sink_;
  ScreenClock clock_;
  bool onTerminal_;
  int terminalColumns_;  // 0 when the terminal does not tell, or is none
  std::array<Cell, ScreenColumns * ScreenRows> cells_{};
  int heldRow_ = 0;  // plain lines: the row written last and not yet printed, 0 for none
  // Terminal: the cells [undrawnFirst_, undrawnEnd_) of row undrawnRow_ are stored but not drawn yet (row
  // 0: none); the last operation drew a text into the cells [drawnFirst_, drawnEnd_) of row drawnRow_, at
  // drawnAt_ (row 0: it drew no such text).
  int undrawnRow_ = 0;
  int undrawnFirst_ = 0;
  int undrawnEnd_ = 0;
  int drawnRow_ = 0;
  int drawnFirst_ = 0;
  int drawnEnd_ = 0;
  std::chrono::steady_clock::time_point drawnAt_{};
  std::string output_;  // reused for every operation, so that a rewritten line allocates nothing
};

}  // namespace kleinweb
