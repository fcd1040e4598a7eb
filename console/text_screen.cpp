#include "console/text_screen.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <string>

#include "text/cp437_glyphs.h"
#include "platform/terminal.h"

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

struct Cell {
  std::uint8_t character = BlankCharacter;
  std::uint8_t attribute = AttributeNormal;
};

struct Screen {
  std::array<Cell, CellCount> cells{};
  TerminalSink* sink = nullptr;
  bool initialized = false;
  bool terminal = false;
  int terminalColumns = 0;  // 0 when the terminal does not tell
  int heldRow = 0;          // plain lines: the row written last and not yet printed, 0 for none
  // Terminal: the cells [undrawnFirst, undrawnEnd) of row undrawnRow are stored but not drawn yet (row 0:
  // none); the last operation drew a text into the cells [drawnFirst, drawnEnd) of row drawnRow, at
  // drawnAt (row 0: it drew no such text).
  int undrawnRow = 0;
  int undrawnFirst = 0;
  int undrawnEnd = 0;
  int drawnRow = 0;
  int drawnFirst = 0;
  int drawnEnd = 0;
  std::chrono::steady_clock::time_point drawnAt{};
  std::string output;       // reused for every operation, so that a rewritten line allocates nothing
};

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

Screen& ReadyScreen() {
  static SilentTerminal nowhere;
  Screen& screen = TheScreen();
  if (!screen.initialized) InitScreen(nowhere);
  return screen;
}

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

bool ColumnDrawn(const Screen& screen, int column) {
  return screen.terminalColumns <= 0 || column <= screen.terminalColumns;
}

// Plain lines: the row as UTF-8 without its trailing blanks, and a line end.
void AppendPlainRow(Screen& screen, int row) {
  const Cell* first = &screen.cells[static_cast<std::size_t>((row - 1) * GridColumns)];
  int length = GridColumns;
  // Byte 0 shows as a blank too.
  while (length > 0 && (first[length - 1].character == BlankCharacter || first[length - 1].character == 0)) {
    --length;
  }
  for (int i = 0; i < length; ++i) AppendCp437Glyph(screen.output, first[i].character);
  screen.output += '\n';
}

void PrintHeldRow(Screen& screen) {
  if (screen.heldRow == 0) return;
  AppendPlainRow(screen, screen.heldRow);
  screen.heldRow = 0;
}

void Emit(Screen& screen) {
  if (screen.output.empty()) return;
  screen.sink->Write(screen.output);
  screen.sink->Flush();
  screen.output.clear();
}

ScreenClock screenClock = std::chrono::steady_clock::now;

// Terminal: draws the cells [first, end) of one row as they stand in the grid, each in its attribute's
// colours, the cursor and colours saved around them. Nothing when none of them lies on the drawn part.
void AppendRowCells(Screen& screen, int row, int first, int end) {
  std::string& out = screen.output;
  const std::size_t mark = out.size();
  out += SaveCursor;
  bool drawn = false;
  int colours = -1;
  for (int column = first + 1; column <= end; ++column) {
    if (!ColumnDrawn(screen, column)) continue;
    if (!drawn) AppendCursorPosition(out, row, column);
    const Cell& cell = screen.cells[static_cast<std::size_t>((row - 1) * GridColumns + (column - 1))];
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
void DrawUndrawnRow(Screen& screen) {
  if (screen.undrawnRow == 0) return;
  AppendRowCells(screen, screen.undrawnRow, screen.undrawnFirst, screen.undrawnEnd);
  screen.undrawnRow = 0;
}

}  // namespace

void SetScreenClock(ScreenClock clock) { screenClock = clock ? clock : std::chrono::steady_clock::now; }

void InitScreen(TerminalSink& terminal) {
  Screen& screen = TheScreen();
  screen.sink = &terminal;
  screen.cells.fill(Cell{});
  screen.terminal = terminal.IsTerminal();
  screen.terminalColumns = screen.terminal ? terminal.Columns() : 0;
  screen.heldRow = 0;
  screen.undrawnRow = 0;
  screen.drawnRow = 0;
  screen.output.clear();
  screen.initialized = true;
}

void ClearScreen(std::uint8_t attribute) {
  Screen& screen = ReadyScreen();
  if (!screen.terminal) {
    PrintHeldRow(screen);  // as it stood before the blanking
    screen.cells.fill(Cell{BlankCharacter, attribute});
    Emit(screen);
    return;
  }
  screen.cells.fill(Cell{BlankCharacter, attribute});
  screen.undrawnRow = 0;  // blanked with the rest
  screen.drawnRow = 0;
  const int drawnColumns = ColumnDrawn(screen, GridColumns) ? GridColumns : screen.terminalColumns;
  const bool wider = screen.terminalColumns > GridColumns;
  std::string& out = screen.output;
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
  Emit(screen);
}

void WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t attribute, std::string_view text) {
  if (text.empty()) return;
  Screen& screen = ReadyScreen();
  std::string& out = screen.output;
  const int start = (row - 1) * GridColumns + (column - 1);

  // Plain lines, the text inside one row (a status or progress line): the row is held once, the cells
  // are stored; the loop below does the same a character at a time.
  const int size = static_cast<int>(std::min<std::size_t>(text.size(), CellCount));
  const bool oneRow = start >= 0 && start + size <= CellCount && start % GridColumns + size <= GridColumns;
  if (screen.terminal && oneRow) {
    const int cellRow = start / GridColumns + 1;
    const int first = start % GridColumns, end = first + size;
    for (int k = 0; k < size; ++k) {
      screen.cells[static_cast<std::size_t>(start + k)] = Cell{static_cast<std::uint8_t>(text[k]), attribute};
    }
    if (screen.undrawnRow != 0 && screen.undrawnRow != cellRow) DrawUndrawnRow(screen);
    if (screen.undrawnRow == cellRow) {
      screen.undrawnFirst = std::min(screen.undrawnFirst, first);
      screen.undrawnEnd = std::max(screen.undrawnEnd, end);
    } else {
      screen.undrawnRow = cellRow;
      screen.undrawnFirst = first;
      screen.undrawnEnd = end;
    }
    // A rewrite of cells drawn last, soon after: stored, drawn later.
    const auto now = screenClock();
    const bool rewrite = screen.drawnRow == cellRow && first < screen.drawnEnd && screen.drawnFirst < end;
    if (rewrite && now - screen.drawnAt < RedrawInterval) return;
    screen.drawnFirst = screen.undrawnFirst;
    screen.drawnEnd = screen.undrawnEnd;
    DrawUndrawnRow(screen);
    screen.drawnRow = cellRow;
    screen.drawnAt = now;
    Emit(screen);
    return;
  }
  if (screen.terminal) {
    DrawUndrawnRow(screen);
    screen.drawnRow = 0;
  }
  if (!screen.terminal && oneRow) {
    const int cellRow = start / GridColumns + 1;
    if (screen.heldRow != cellRow) PrintHeldRow(screen);
    screen.heldRow = cellRow;
    for (int k = 0; k < size; ++k) {
      screen.cells[static_cast<std::size_t>(start + k)] = Cell{static_cast<std::uint8_t>(text[k]), attribute};
    }
    Emit(screen);
    return;
  }
  if (screen.terminal) out += SaveCursor;
  bool coloured = false;
  int nextDrawn = -1;  // the cell the terminal's cursor stands on after the last drawn character
  int lastRow = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const int cell = start + static_cast<int>(k);
    if (cell < 0) continue;
    if (cell >= CellCount) break;
    const auto character = static_cast<std::uint8_t>(text[k]);
    screen.cells[static_cast<std::size_t>(cell)] = Cell{character, attribute};
    const int cellRow = cell / GridColumns + 1;
    const int cellColumn = cell % GridColumns + 1;

    if (!screen.terminal) {
      if (cellRow != lastRow) {
        if (screen.heldRow != cellRow) PrintHeldRow(screen);
        screen.heldRow = cellRow;
        lastRow = cellRow;
      }
      continue;
    }
    if (!ColumnDrawn(screen, cellColumn)) continue;
    if (cell != nextDrawn || cellColumn == 1) AppendCursorPosition(out, cellRow, cellColumn);
    if (!coloured) {
      AppendColours(out, attribute);
      coloured = true;
    }
    AppendCp437Glyph(out, character);
    nextDrawn = cell + 1;
  }
  if (screen.terminal) {
    if (coloured) {
      out += RestoreCursor;
    } else {
      out.clear();  // nothing of the text lies on the drawn part of the screen
    }
  }
  Emit(screen);
}

void SetCursor(std::uint8_t column, std::uint8_t row) {
  Screen& screen = ReadyScreen();
  if (screen.terminal) {
    DrawUndrawnRow(screen);
    screen.drawnRow = 0;
    AppendCursorPosition(screen.output, row == 0 ? 1 : row, column == 0 ? 1 : column);
  } else {
    PrintHeldRow(screen);
  }
  Emit(screen);
}

void FinishScreen() {
  Screen& screen = ReadyScreen();
  if (!screen.terminal) PrintHeldRow(screen);
  DrawUndrawnRow(screen);
  screen.drawnRow = 0;
  Emit(screen);
  screen.sink->Flush();
}

ScreenCell ScreenCellAt(std::uint8_t column, std::uint8_t row) {
  const Screen& screen = TheScreen();
  if (column < 1 || column > GridColumns || row < 1 || row > GridRows) {
    return ScreenCell{BlankCharacter, AttributeNormal};
  }
  const Cell& cell = screen.cells[static_cast<std::size_t>((row - 1) * GridColumns + (column - 1))];
  return ScreenCell{cell.character, cell.attribute};
}

}  // namespace kleinweb
