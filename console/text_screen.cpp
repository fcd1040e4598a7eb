#include "console/text_screen.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <string>

#include "platform/terminal.h"
#include "text/cp437_glyphs.h"

namespace kleinweb {

namespace {

constexpr int GridColumns = ScreenColumns;
constexpr int GridRows = ScreenRows;
constexpr int CellCount = GridColumns * GridRows;
constexpr std::uint8_t BlankCharacter = ' ';
// The least time between two drawings of a row that is rewritten in place on a terminal.
constexpr std::chrono::milliseconds RedrawInterval{50};

// VT control sequences.
constexpr std::string_view SaveCursor = "\x1b" "7";     // DECSC: position and colours
constexpr std::string_view RestoreCursor = "\x1b" "8";  // DECRC
constexpr std::string_view ControlIntroducer = "\x1b[";
constexpr std::string_view DefaultColours = "\x1b[0m";
constexpr std::string_view EraseToLineEnd = "\x1b[K";

// Attribute bits of the PC text mode.
constexpr std::uint8_t ForegroundMask = 0x07;
constexpr std::uint8_t BrightBit = 0x08;
constexpr int BackgroundShift = 4;
constexpr std::uint8_t BackgroundMask = 0x07;
constexpr std::uint8_t BlinkBit = 0x80;
// The PC numbers its colours blue = 1, green = 2, red = 4; ANSI has red = 1, green = 2, blue = 4.
constexpr std::array<int, 8> AnsiColourOfPcColour = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int SgrForeground = 30;
constexpr int SgrBrightForeground = 90;
constexpr int SgrBackground = 40;
constexpr int SgrBlink = 5;

void AppendNumber(std::string& out, int value) {
  std::array<char, 16> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  (void)ec;  // screen positions are small
  out.append(digits.data(), end);
}

// Rows and columns from 1.
void AppendCursorPosition(std::string& out, int row, int column) {
  out += ControlIntroducer;
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

void AppendColours(std::string& out, std::uint8_t attribute) {
  if (attribute == AttributeNormal) {
    out += DefaultColours;
    return;
  }
  out += ControlIntroducer;
  out += "0;";
  if (attribute & BlinkBit) {
    AppendNumber(out, SgrBlink);
    out += ';';
  }
  const int foreground = AnsiColourOfPcColour[attribute & ForegroundMask];
  AppendNumber(out, foreground + ((attribute & BrightBit) ? SgrBrightForeground : SgrForeground));
  out += ';';
  AppendNumber(out, SgrBackground + AnsiColourOfPcColour[(attribute >> BackgroundShift) & BackgroundMask]);
  out += 'm';
}

}  // namespace

TextScreen::TextScreen(TerminalSink& terminal, ScreenClock clock)
    : sink_(terminal),
      clock_(clock ? clock : std::chrono::steady_clock::now),
      onTerminal_(terminal.IsTerminal()),
      terminalColumns_(onTerminal_ ? terminal.Columns() : 0) {}

bool TextScreen::ColumnDrawn(int column) const {
  return terminalColumns_ <= 0 || column <= terminalColumns_;
}

// Plain lines: the row as UTF-8 without its trailing blanks, and a line end.
void TextScreen::AppendPlainRow(int row) {
  const Cell* first = &cells_[static_cast<std::size_t>((row - 1) * GridColumns)];
  int length = GridColumns;
  // Byte 0 shows as a blank too.
  while (length > 0 && (first[length - 1].character == BlankCharacter || first[length - 1].character == 0)) {
    --length;
  }
  for (int i = 0; i < length; ++i) AppendCp437Glyph(output_, first[i].character);
  output_ += '\n';
}

void TextScreen::PrintHeldRow() {
  if (heldRow_ == 0) return;
  AppendPlainRow(heldRow_);
  heldRow_ = 0;
}

void TextScreen::Emit() {
  if (output_.empty()) return;
  sink_.Write(output_);
  sink_.Flush();
  output_.clear();
}

// Terminal: draws the cells [first, end) of one row as they stand in the grid, each in its attribute's
// colours, the cursor and colours saved around them. Nothing when none of them lies on the drawn part.
void TextScreen::AppendRowCells(int row, int first, int end) {
  std::string& out = output_;
  const std::size_t mark = out.size();
  out += SaveCursor;
  bool drawn = false;
  int colours = -1;
  for (int column = first + 1; column <= end; ++column) {
    if (!ColumnDrawn(column)) continue;
    if (!drawn) AppendCursorPosition(out, row, column);
    const Cell& cell = cells_[static_cast<std::size_t>((row - 1) * GridColumns + (column - 1))];
    if (cell.attribute != colours) {
      AppendColours(out, cell.attribute);
      colours = cell.attribute;
    }
    AppendCp437Glyph(out, cell.character);
    drawn = true;
  }
  if (drawn) out += RestoreCursor;
  else out.resize(mark);
}

// Terminal: draws what is stored but not drawn yet. Every operation does this first, so that the
// terminal shows the whole grid after it.
void TextScreen::DrawUndrawnRow() {
  if (undrawnRow_ == 0) return;
  AppendRowCells(undrawnRow_, undrawnFirst_, undrawnEnd_);
  undrawnRow_ = 0;
}

void TextScreen::Clear(std::uint8_t attribute) {
  if (!onTerminal_) {
    PrintHeldRow();  // as it stood before the blanking
    cells_.fill(Cell{BlankCharacter, attribute});
    Emit();
    return;
  }
  cells_.fill(Cell{BlankCharacter, attribute});
  undrawnRow_ = 0;  // blanked with the rest
  drawnRow_ = 0;
  const int drawnColumns = ColumnDrawn(GridColumns) ? GridColumns : terminalColumns_;
  const bool wider = terminalColumns_ > GridColumns;
  std::string& out = output_;
  out += SaveCursor;
  for (int row = 1; row <= GridRows; ++row) {
    AppendCursorPosition(out, row, 1);
    AppendColours(out, attribute);
    out.append(static_cast<std::size_t>(drawnColumns), static_cast<char>(BlankCharacter));
    if (wider) {
      out += DefaultColours;
      out += EraseToLineEnd;
    }
  }
  out += RestoreCursor;
  Emit();
}

void TextScreen::WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t attribute,
                         std::string_view text) {
  if (text.empty()) return;
  std::string& out = output_;
  const int start = (row - 1) * GridColumns + (column - 1);

  // Plain lines, the text inside one row (a status or progress line): the row is held once, the cells
  // are stored; the loop below does the same a character at a time.
  const int size = static_cast<int>(std::min<std::size_t>(text.size(), CellCount));
  const bool oneRow = start >= 0 && start + size <= CellCount && start % GridColumns + size <= GridColumns;
  if (onTerminal_ && oneRow) {
    const int cellRow = start / GridColumns + 1;
    const int first = start % GridColumns, end = first + size;
    for (int k = 0; k < size; ++k) {
      cells_[static_cast<std::size_t>(start + k)] = Cell{static_cast<std::uint8_t>(text[k]), attribute};
    }
    if (undrawnRow_ != 0 && undrawnRow_ != cellRow) DrawUndrawnRow();
    if (undrawnRow_ == cellRow) {
      undrawnFirst_ = std::min(undrawnFirst_, first);
      undrawnEnd_ = std::max(undrawnEnd_, end);
    } else {
      undrawnRow_ = cellRow;
      undrawnFirst_ = first;
      undrawnEnd_ = end;
    }
    // A rewrite of cells drawn last, soon after: stored, drawn later.
    const auto now = clock_();
    const bool rewrite = drawnRow_ == cellRow && first < drawnEnd_ && drawnFirst_ < end;
    if (rewrite && now - drawnAt_ < RedrawInterval) return;
    drawnFirst_ = undrawnFirst_;
    drawnEnd_ = undrawnEnd_;
    DrawUndrawnRow();
    drawnRow_ = cellRow;
    drawnAt_ = now;
    Emit();
    return;
  }
  if (onTerminal_) {
    DrawUndrawnRow();
    drawnRow_ = 0;
  }
  if (!onTerminal_ && oneRow) {
    const int cellRow = start / GridColumns + 1;
    if (heldRow_ != cellRow) PrintHeldRow();
    heldRow_ = cellRow;
    for (int k = 0; k < size; ++k) {
      cells_[static_cast<std::size_t>(start + k)] = Cell{static_cast<std::uint8_t>(text[k]), attribute};
    }
    Emit();
    return;
  }
  if (onTerminal_) out += SaveCursor;
  bool coloured = false;
  int nextDrawn = -1;  // the cell the terminal's cursor stands on after the last drawn character
  int lastRow = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const int cell = start + static_cast<int>(k);
    if (cell < 0) continue;
    if (cell >= CellCount) break;
    const auto character = static_cast<std::uint8_t>(text[k]);
    cells_[static_cast<std::size_t>(cell)] = Cell{character, attribute};
    const int cellRow = cell / GridColumns + 1;
    const int cellColumn = cell % GridColumns + 1;

    if (!onTerminal_) {
      if (cellRow != lastRow) {
        if (heldRow_ != cellRow) PrintHeldRow();
        heldRow_ = cellRow;
        lastRow = cellRow;
      }
      continue;
    }
    if (!ColumnDrawn(cellColumn)) continue;
    if (cell != nextDrawn || cellColumn == 1) AppendCursorPosition(out, cellRow, cellColumn);
    if (!coloured) {
      AppendColours(out, attribute);
      coloured = true;
    }
    AppendCp437Glyph(out, character);
    nextDrawn = cell + 1;
  }
  if (onTerminal_) {
    if (coloured) {
      out += RestoreCursor;
    } else {
      out.clear();  // nothing of the text lies on the drawn part of the screen
    }
  }
  Emit();
}

void TextScreen::SetCursor(std::uint8_t column, std::uint8_t row) {
  if (onTerminal_) {
    DrawUndrawnRow();
    drawnRow_ = 0;
    AppendCursorPosition(output_, row == 0 ? 1 : row, column == 0 ? 1 : column);
  } else {
    PrintHeldRow();
  }
  Emit();
}

void TextScreen::Finish() {
  if (!onTerminal_) PrintHeldRow();
  DrawUndrawnRow();
  drawnRow_ = 0;
  Emit();
  sink_.Flush();
}

ScreenCell TextScreen::CellAt(std::uint8_t column, std::uint8_t row) const {
  if (column < 1 || column > GridColumns || row < 1 || row > GridRows) {
    return ScreenCell{BlankCharacter, AttributeNormal};
  }
  const Cell& cell = cells_[static_cast<std::size_t>((row - 1) * GridColumns + (column - 1))];
  return ScreenCell{cell.character, cell.attribute};
}

}  // namespace kleinweb
