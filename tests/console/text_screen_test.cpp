#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "console/vt_model.h"
#include "platform/terminal.h"
#include "text/cp437_glyphs.h"
#include "text/number_format.h"
#include "text/string_helpers.h"

namespace kleinweb {
namespace {

using testing::VtColours;
using testing::VtModel;

// Padded to the full 80 columns, so that one write colours the whole first row; the plain output
// tests trim the blanks off again.
const ShortString Banner = PadRight("KLEINWEB 0.1 - Der Bastel-Kurier HTML-Konverter - Probelauf", ' ', 80);

// The usage lines in code page 437 ("Gr\x94\xE1" "e" is Größe, "Erkl\x84rung" is Erklärung).
struct ScreenLine {
  std::uint8_t row;
  std::string text;
};
// The literals are split after \xE1 because a hex escape takes in every hex digit that follows,
// and the "e" would count as one. Rows 5 and 7 have no entry: they are blank on the screen and
// missing from the plain output.
const std::vector<ScreenLine> UsageLines = {
    {3, "Aufruf: KLEINWEB [Verzeichnis d. Kartex Stammdaten] [Zu konvertierende Datei"},
    {4, "        ohne .dbf] [Gr\x94\xE1" "e der Ausgabedateien in KB (optional)]"},
    {6, "Beispiel: KLEINWEB C:\\kartex\\stamm c:\\kartex\\1997-01"},
    {8, "Infos zum Programm sowie Erkl\x84rung der Parameter sind in der Datei KLEINWEB.HTM"},
    {9, "enthalten."},
};

void ShowUsageScreen(TextScreen& screen) {
  screen.Clear(AttributeNormal);
  screen.WriteAt(1, 1, AttributeBanner, Banner);
  for (const ScreenLine& line : UsageLines) screen.WriteAt(1, line.row, AttributeNormal, line.text);
  screen.SetCursor(1, 11);
  screen.Finish();
}

std::string RowText(const TextScreen& screen, std::uint8_t row) {
  std::string text;
  for (std::uint8_t column = 1; column <= ScreenColumns; ++column) {
    text += static_cast<char>(screen.CellAt(column, row).character);
  }
  return text;
}

// A terminal of any width; CapturedTerminal is always 80 wide.
class SizedTerminal : public TerminalSink {
 public:
  SizedTerminal(bool isTerminal, int columns) : isTerminal_(isTerminal), columns_(columns) {}
  void Write(std::string_view bytes) override { output.append(bytes); }
  bool IsTerminal() const override { return isTerminal_; }
  int Columns() const override { return columns_; }
  std::string output;

 private:
  bool isTerminal_;
  int columns_;
};

// ---- The grid: where the characters of a text land, in either mode.

class ScreenGridTest : public ::testing::Test {
 protected:
  void SetUp() override { screen.Clear(AttributeNormal); }
  CapturedTerminal terminal{false};
  TextScreen screen{terminal};
};

TEST_F(ScreenGridTest, TextPastTheLastColumnGoesOnAtTheNextRow) {
  screen.WriteAt(76, 3, AttributeNormal, "ABCDEFGHIJ");
  EXPECT_EQ(RowText(screen, 3).substr(75), "ABCDE");
  EXPECT_EQ(RowText(screen, 4).substr(0, 6), "FGHIJ ");

  screen.WriteAt(71, 6, AttributeNormal, "0123456789");  // ends exactly in column 80
  EXPECT_EQ(RowText(screen, 6).substr(70), "0123456789");
  EXPECT_EQ(RowText(screen, 7), std::string(80, ' '));
}

TEST_F(ScreenGridTest, BannerFillsExactlyTheFirstRow) {
  screen.WriteAt(1, 1, AttributeBanner, Banner);
  EXPECT_EQ(RowText(screen, 1), Banner);
  for (std::uint8_t column = 1; column <= 80; ++column) {
    EXPECT_EQ(screen.CellAt(column, 1).attribute, AttributeBanner);
  }
  EXPECT_EQ(RowText(screen, 2), std::string(80, ' '));
  EXPECT_EQ(screen.CellAt(1, 2).attribute, AttributeNormal);
}

TEST_F(ScreenGridTest, ShorterTextLeavesTheTailOfTheLongerOne) {
  screen.WriteAt(1, 6, AttributeNormal, "99 von 100 bearbeitet (99%)");
  screen.WriteAt(1, 6, AttributeNormal, "100 von 100 bearbeitet (100%)");
  EXPECT_EQ(TrimRight(RowText(screen, 6), ' '), "100 von 100 bearbeitet (100%)");
  screen.WriteAt(1, 6, AttributeNormal, "7 von 9");
  EXPECT_EQ(TrimRight(RowText(screen, 6), ' '), "7 von 9 100 bearbeitet (100%)");
  screen.WriteAt(5, 6, AttributeNormal, "");  // the empty text changes nothing
  EXPECT_EQ(TrimRight(RowText(screen, 6), ' '), "7 von 9 100 bearbeitet (100%)");
}

TEST_F(ScreenGridTest, LineBreakBytesAreCharactersOfTheRow) {
  screen.WriteAt(1, 2, AttributeNormal, "ab\r\ncd");
  EXPECT_EQ(RowText(screen, 2).substr(0, 7), "ab\r\ncd ");
  EXPECT_EQ(RowText(screen, 3), std::string(80, ' '));
}

TEST_F(ScreenGridTest, ClearScreenBlanksEveryCellWithItsAttribute) {
  screen.WriteAt(1, 1, AttributeBanner, Banner);
  screen.WriteAt(1, 25, AttributeNormal, "letzte Zeile");
  screen.Clear(0x1E);
  for (std::uint8_t row = 1; row <= 25; ++row) {
    ASSERT_EQ(RowText(screen, row), std::string(80, ' '));
    for (std::uint8_t column = 1; column <= 80; ++column) {
      ASSERT_EQ(screen.CellAt(column, row).attribute, 0x1E);
    }
  }
}

TEST_F(ScreenGridTest, CellsOutsideTheScreenAreDropped) {
  screen.WriteAt(75, 25, 0x4F, "1234567890");  // only 6 cells are left on the last row
  EXPECT_EQ(RowText(screen, 25).substr(74), "123456");
  screen.WriteAt(1, 26, AttributeNormal, "unsichtbar");
  screen.WriteAt(1, 255, AttributeNormal, "unsichtbar");
  // Row 0 lies before the first row: of 100 characters the last 20 land on row 1.
  screen.WriteAt(1, 0, AttributeNormal, std::string(80, 'x') + std::string(20, 'y'));
  EXPECT_EQ(RowText(screen, 1), std::string(20, 'y') + std::string(60, ' '));
  // Column 0 is the last column of the row before, as the cell numbers say.
  screen.WriteAt(0, 3, AttributeNormal, "zw");
  EXPECT_EQ(screen.CellAt(80, 2).character, 'z');
  EXPECT_EQ(screen.CellAt(1, 3).character, 'w');
  // A column past 80 counts on into the following rows.
  screen.WriteAt(161, 4, AttributeNormal, "q");
  EXPECT_EQ(screen.CellAt(1, 6).character, 'q');
}

// ---- Code page 437 shown as Unicode.

TEST(Cp437GlyphTest, SymbolsLettersAndNoControlCharacters) {
  struct Glyph {
    std::uint8_t byte;
    char32_t glyph;
  };
  const std::vector<Glyph> known = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'},
      {0x1F, U'\u25BC'}, {0x20, U' '},      {'A', U'A'},       {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
      {0x81, U'\u00FC'}, {0x84, U'\u00E4'}, {0x8E, U'\u00C4'}, {0x94, U'\u00F6'}, {0x99, U'\u00D6'},
      {0x9A, U'\u00DC'}, {0xB3, U'\u2502'}, {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
      {0xE3, U'\u03C0'}, {0xF8, U'\u00B0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Glyph& g : known) {
    SCOPED_TRACE(static_cast<int>(g.byte));
    EXPECT_EQ(Cp437Glyph(g.byte), g.glyph);
  }
  // Every byte but 0 is its own character, and none is a control character.
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 shows as the same blank as byte 0x20 and would count as a repeat.
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t glyph = Cp437Glyph(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(seen.insert(glyph).second) << "byte " << byte << " repeats a glyph";
    // The excluded ranges are the control characters below 0x20 and from 0x7F to 0x9F. The glyph
    // of byte 0xFF, U+00A0, lies just past the second one.
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "byte " << byte;
  }
  std::string utf8;
  AppendCp437Glyph(utf8, 0x94);
  AppendCp437Glyph(utf8, 0xE1);
  AppendCp437Glyph(utf8, 0x0D);
  // Two bytes each for U+00F6 and U+00DF, three for the note U+266A that stands for byte 0x0D.
  EXPECT_EQ(utf8, "\xC3\xB6\xC3\x9F\xE2\x99\xAA");
}

// ---- On a terminal: what a user sees after the control sequences.

// The screens of these tests run on the test's clock, which stands still unless a test moves it: what
// they draw never depends on how fast the machine is.
std::chrono::steady_clock::time_point testNow{};
// Time stands still until a test adds to testNow. The value carries over from test to test, so
// only differences between times mean something.
std::chrono::steady_clock::time_point TestNow() { return testNow; }

class TerminalScreenTest : public ::testing::Test {
 protected:
  TerminalScreenTest() : screen(terminal, TestNow) {}
  // Plays everything written so far into the model.
  void Show() {
    ASSERT_TRUE(vt.Play(terminal.output)) << vt.Error();
    EXPECT_EQ(vt.AutomaticWraps(), 0) << "the screen relied on the terminal wrapping a line";
    terminal.output.clear();
  }
  CapturedTerminal terminal{true};
  TextScreen screen;
  VtModel vt{80, 25};
};

TEST_F(TerminalScreenTest, BannerAndUsageScreenInColour) {
  vt.Fill(U'#');  // what the terminal showed before
  vt.MoveCursor(30, 20);
  screen.Clear(AttributeNormal);
  Show();
  EXPECT_EQ(vt.CursorColumn(), 30);  // clearing does not move the cursor
  EXPECT_EQ(vt.CursorRow(), 20);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(vt.Text(row), std::string(80, ' ')) << row;
  EXPECT_EQ(vt.Cell(80, 25).colours, VtColours{});  // normal text: the terminal's own colours

  screen.WriteAt(1, 1, AttributeBanner, Banner);
  Show();
  EXPECT_EQ(vt.CursorColumn(), 30);
  EXPECT_EQ(vt.CursorRow(), 20);
  EXPECT_EQ(vt.Text(1), Banner);
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(vt.Cell(column, 1).colours, (VtColours{97, 44, false})) << column;
  }
  EXPECT_EQ(vt.Text(2), std::string(80, ' '));

  for (const ScreenLine& line : UsageLines) screen.WriteAt(1, line.row, AttributeNormal, line.text);
  screen.SetCursor(1, 11);
  screen.Finish();
  Show();
  EXPECT_EQ(vt.Text(4, 1, 29), "        ohne .dbf] [Gr\xC3\xB6\xC3\x9F" "e der");
  EXPECT_EQ(vt.Text(8, 26, 34), "Erkl\xC3\xA4rung");
  EXPECT_EQ(vt.Cell(5, 4).colours, VtColours{});
  EXPECT_EQ(vt.CursorColumn(), 1);
  EXPECT_EQ(vt.CursorRow(), 11);
  EXPECT_EQ(vt.Scrolls(), 0);
}

TEST_F(TerminalScreenTest, WriteDoesNotMoveTheCursorOrChangeTheColours) {
  screen.SetCursor(7, 12);
  screen.WriteAt(76, 3, 0x1F, "ABCDEFGHIJ");
  screen.WriteAt(1, 4, AttributeNormal, "xy");
  Show();
  EXPECT_EQ(vt.CursorColumn(), 7);
  EXPECT_EQ(vt.CursorRow(), 12);
  EXPECT_EQ(vt.Text(3, 76, 80), "ABCDE");
  EXPECT_EQ(vt.Text(4, 1, 6), "xyHIJ ");  // the wrapped part, partly overwritten
  EXPECT_EQ(vt.Cell(5, 4).colours, (VtColours{97, 44, false}));
  // The terminal's own colours are back after every operation.
  terminal.output.clear();
  screen.WriteAt(1, 1, 0x4E, "bunt");
  ASSERT_TRUE(vt.Play(terminal.output + "z"));
  EXPECT_EQ(vt.Cell(7, 12).colours, VtColours{});
}

TEST_F(TerminalScreenTest, ControlBytesAreShownAsSymbols) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  screen.WriteAt(1, 2, AttributeNormal, all);  // 256 cells: rows 2 to 5
  Show();
  for (int cell = 0; cell < 256; ++cell) {
    const int column = cell % 80 + 1;
    const int row = cell / 80 + 2;
    ASSERT_EQ(vt.Cell(column, row).glyph, Cp437Glyph(static_cast<std::uint8_t>(cell))) << cell;
  }
  EXPECT_EQ(vt.Text(5, 17, 80), std::string(64, ' '));  // nothing behind the text
}

struct ColourCase {
  std::uint8_t attribute;
  VtColours colours;
};

TEST_F(TerminalScreenTest, AttributesBecomeSgrColours) {
  const std::vector<ColourCase> cases = {
      {0x07, {39, 49, false}}, {0x1F, {97, 44, false}}, {0x00, {30, 40, false}}, {0x0F, {97, 40, false}},
      {0x08, {90, 40, false}}, {0x01, {34, 40, false}}, {0x02, {32, 40, false}}, {0x04, {31, 40, false}},
      {0x0E, {93, 40, false}}, {0x06, {33, 40, false}}, {0x35, {35, 46, false}}, {0x4F, {97, 41, false}},
      {0x70, {30, 47, false}}, {0x8C, {91, 40, true}},
  };
  std::uint8_t column = 1;
  for (const ColourCase& c : cases) screen.WriteAt(column++, 1, c.attribute, "*");
  Show();
  column = 1;
  for (const ColourCase& c : cases) {
    EXPECT_EQ(vt.Cell(column++, 1).colours, c.colours) << "attribute " << static_cast<int>(c.attribute);
  }
}

TEST_F(TerminalScreenTest, NothingOutsideTheScreenAndNothingForEmptyText) {
  screen.WriteAt(1, 26, AttributeNormal, "unsichtbar");
  screen.WriteAt(1, 3, AttributeNormal, "");
  EXPECT_EQ(terminal.output, "");
  screen.WriteAt(79, 25, AttributeNormal, "abcdef");
  Show();
  EXPECT_EQ(vt.Text(25, 79, 80), "ab");
  EXPECT_EQ(vt.Scrolls(), 0);
}

// A count rewritten in place is drawn at most every 50 ms; whatever operation comes next draws its
// last state first.

class RewrittenRowTest : public TerminalScreenTest {
 protected:
  // Rewrites row 6 of `on` with "n von 500 bearbeitet" for n = from to to, the clock standing still.
  static void Count(TextScreen& on, int from, int to) {
    for (int n = from; n <= to; ++n) {
      on.WriteAt(1, 6, AttributeNormal, std::to_string(n) + " von 500 bearbeitet");
    }
  }
  void Count(int from, int to) { Count(screen, from, to); }
};

TEST_F(RewrittenRowTest, RewritesWithinTheIntervalWaitForTheNextOperation) {
  struct Case {
    const char* name;
    void (*next)(TextScreen&);
  };
  const Case cases[] = {
      {"a text in another row", [](TextScreen& on) { on.WriteAt(1, 7, AttributeNormal, "Fertig"); }},
      {"a text elsewhere in the row", [](TextScreen& on) { on.WriteAt(40, 6, 0x1F, "!"); }},
      {"the cursor set", [](TextScreen& on) { on.SetCursor(1, 8); }},
      {"the screen finished", [](TextScreen& on) { on.Finish(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen fresh(terminal, TestNow);
    terminal.output.clear();
    Count(fresh, 100, 400);
    EXPECT_NE(terminal.output.find("100 von 500"), std::string::npos);  // the first is drawn at once
    EXPECT_EQ(terminal.output.find("400 von 500"), std::string::npos);
    EXPECT_EQ(terminal.output.find("101 von 500"), std::string::npos);
    c.next(fresh);
    EXPECT_EQ(terminal.output.find("399 von 500"), std::string::npos);  // only the last state is drawn
    Show();
    EXPECT_EQ(vt.Text(6, 1, 22), "400 von 500 bearbeitet");
  }
  // Cleared, the held row is blank with the rest.
  Count(1, 9);
  screen.Clear(AttributeNormal);
  Show();
  EXPECT_EQ(vt.Text(6), std::string(80, ' '));
}

TEST_F(RewrittenRowTest, ARewriteAfterTheIntervalIsDrawnAtOnce) {
  Count(1, 5);
  testNow += std::chrono::milliseconds(49);
  Count(6, 6);
  EXPECT_EQ(terminal.output.find("6 von 500"), std::string::npos);
  testNow += std::chrono::milliseconds(1);
  Count(7, 7);
  Show();  // drawn without another operation
  EXPECT_EQ(vt.Text(6, 1, 20), "7 von 500 bearbeitet");
  Count(8, 8);  // within the interval of that drawing again
  EXPECT_EQ(terminal.output, "");
  // Held rewrites in other colours and further columns are drawn as they stand in the grid.
  screen.WriteAt(1, 6, 0x4E, "##");
  screen.WriteAt(30, 6, AttributeNormal, "zwei");
  Show();
  EXPECT_EQ(vt.Text(6, 1, 33), "##von 500 bearbeitet         zwei");
  EXPECT_EQ(vt.Cell(1, 6).colours, (VtColours{93, 41, false}));
  EXPECT_EQ(vt.Cell(3, 6).colours, VtColours{});
}

TEST(NarrowTerminalTest, CellsPastTheRightEdgeAreNotDrawn) {
  SizedTerminal terminal(true, 60);
  TextScreen screen(terminal);
  screen.Clear(AttributeNormal);
  screen.WriteAt(1, 1, AttributeBanner, Banner);
  screen.WriteAt(1, 2, AttributeNormal, "Indiziere DBF-Datei");
  screen.WriteAt(55, 3, AttributeNormal, std::string(30, 'w'));  // past the terminal's edge into row 4
  VtModel vt(60, 25);
  ASSERT_TRUE(vt.Play(terminal.output)) << vt.Error();
  EXPECT_EQ(vt.AutomaticWraps(), 0);
  EXPECT_EQ(vt.Text(1), Banner.substr(0, 60));
  EXPECT_EQ(vt.Text(2, 1, 19), "Indiziere DBF-Datei");
  EXPECT_EQ(vt.Text(3, 55, 60), std::string(6, 'w'));
  EXPECT_EQ(vt.Text(4, 1, 5), std::string(4, 'w') + " ");
  EXPECT_EQ(RowText(screen, 1), Banner);  // the grid keeps all 80 columns
}

TEST(WideTerminalTest, ClearScreenLeavesNoOldTextBesideTheArea) {
  SizedTerminal terminal(true, 120);
  TextScreen screen(terminal);
  VtModel vt(120, 30);
  vt.Fill(U'#');
  vt.MoveCursor(1, 30);
  screen.Clear(AttributeNormal);
  screen.WriteAt(1, 1, AttributeBanner, Banner);
  ASSERT_TRUE(vt.Play(terminal.output)) << vt.Error();
  EXPECT_EQ(vt.Text(1, 1, 80), Banner);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(vt.Text(row, 81, 120), std::string(40, ' ')) << row;
  // Beside the area and in it: the terminal's own colours, so that no block of other colours stays
  // after the run; only the banner has colours of its own.
  EXPECT_EQ(vt.Cell(100, 10).colours, VtColours{});
  for (int row = 2; row <= 25; ++row) {
    for (int column = 1; column <= 120; ++column) ASSERT_EQ(vt.Cell(column, row).colours, VtColours{}) << row;
  }
  EXPECT_EQ(vt.Cell(80, 1).colours, (VtColours{97, 44, false}));
  EXPECT_EQ(vt.Text(26), std::string(120, '#'));  // below the area nothing changes
  EXPECT_EQ(vt.CursorRow(), 30);
}

// ---- Without a terminal: plain lines.

class PlainScreenTest : public ::testing::Test {
 protected:
  CapturedTerminal terminal{false};
  TextScreen screen{terminal};
};

TEST_F(PlainScreenTest, UsageScreenAsPlainUtf8Lines) {
  ShowUsageScreen(screen);
  EXPECT_EQ(terminal.output,
            TrimRight(Banner, ' ') + "\n" +
                "Aufruf: KLEINWEB [Verzeichnis d. Kartex Stammdaten] [Zu konvertierende Datei\n"
                "        ohne .dbf] [Gr\xC3\xB6\xC3\x9F" "e der Ausgabedateien in KB (optional)]\n"
                "Beispiel: KLEINWEB C:\\kartex\\stamm c:\\kartex\\1997-01\n"
                "Infos zum Programm sowie Erkl\xC3\xA4rung der Parameter sind in der Datei KLEINWEB.HTM\n"
                "enthalten.\n");
}

TEST_F(PlainScreenTest, ProgressLineAppearsOnceInItsFinalState) {
  screen.Clear(AttributeNormal);
  screen.WriteAt(1, 1, AttributeBanner, Banner);
  const std::vector<std::string> status = {"Indiziere DBF-Datei", "Konvertiere 1997_01",
                                           "Erstelle Inhalts\x81" "bersicht bku.htm", "Erg\x84nze Inhalts\x81" "bersicht"};
  std::uint8_t row = 2;
  for (const std::string& line : status) screen.WriteAt(1, row++, AttributeNormal, line);
  for (int record = 1; record <= 250; ++record) {
    screen.WriteAt(1, row, AttributeNormal,
            FormatWhole(record) + " von 250 bearbeitet (" + FormatWhole(record / 250.0 * 100.0) + "%)");
  }
  screen.SetCursor(1, row + 1);
  screen.Finish();
  screen.Finish();  // nothing is held back twice
  EXPECT_EQ(terminal.output, TrimRight(Banner, ' ') +
                                 "\nIndiziere DBF-Datei\nKonvertiere 1997_01\n"
                                 "Erstelle Inhalts\xC3\xBC" "bersicht bku.htm\n"
                                 "Erg\xC3\xA4nze Inhalts\xC3\xBC" "bersicht\n"
                                 "250 von 250 bearbeitet (100%)\n");
}

TEST_F(PlainScreenTest, RowsAppearInTheOrderTheyAreWritten) {
  screen.WriteAt(1, 5, AttributeNormal, "erste");
  screen.WriteAt(1, 2, AttributeNormal, "zweite");
  screen.WriteAt(1, 5, AttributeNormal, "dritte");  // row 5 again: printed a second time, as it stands now
  screen.WriteAt(78, 7, AttributeNormal, "umbruch");  // runs on into row 8
  screen.WriteAt(10, 9, AttributeNormal, "einger\x81" "ckt");
  screen.Finish();
  EXPECT_EQ(terminal.output,
            "erste\nzweite\ndritte\n" + std::string(77, ' ') + "umb\nruch\n" + std::string(9, ' ') +
                "einger\xC3\xBC" "ckt\n");
}

TEST_F(PlainScreenTest, NoControlBytesEvenForControlCharacters) {
  screen.Clear(0x1F);
  screen.WriteAt(1, 1, AttributeBanner, "ab\r\ncd\x1b[0m\x07\x7F");
  screen.WriteAt(1, 2, AttributeNormal, std::string("\0\0x\0\0 ", 6));  // byte 0 shows as a blank
  screen.SetCursor(1, 3);
  EXPECT_EQ(terminal.output, "ab\xE2\x99\xAA\xE2\x97\x99" "cd\xE2\x86\x90[0m\xE2\x80\xA2\xE2\x8C\x82\n  x\n");
}

TEST_F(PlainScreenTest, HeldRowIsPrintedBeforeTheScreenIsCleared) {
  screen.WriteAt(1, 3, AttributeNormal, "vorher");
  screen.Clear(AttributeNormal);
  EXPECT_EQ(terminal.output, "vorher\n");
  screen.Finish();
  EXPECT_EQ(terminal.output, "vorher\n");
}

// ---- Two screens: each keeps its own grid, its held row and its terminal.

TEST(TwoScreensTest, EachDrawsOnlyWhatWasWrittenToIt) {
  CapturedTerminal firstTerminal{false};
  CapturedTerminal secondTerminal{false};
  TextScreen first(firstTerminal);
  TextScreen second(secondTerminal);
  first.WriteAt(1, 3, AttributeNormal, "erste");
  second.WriteAt(1, 3, 0x1F, "zweite");
  second.WriteAt(1, 4, AttributeNormal, "noch");
  EXPECT_EQ(firstTerminal.output, "");  // row 3 of the first screen is still held
  first.Finish();
  second.Finish();
  EXPECT_EQ(firstTerminal.output, "erste\n");
  EXPECT_EQ(secondTerminal.output, "zweite\nnoch\n");
  EXPECT_EQ(RowText(first, 3), "erste" + std::string(75, ' '));
  EXPECT_EQ(first.CellAt(1, 3).attribute, AttributeNormal);
  EXPECT_EQ(RowText(first, 4), std::string(80, ' '));
}

}  // namespace
}  // namespace kleinweb
