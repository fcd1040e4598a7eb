// The status lines step down the screen; the progress line stays on its row and shows the count it
// is given, also when the count changes between two walks.
#include "console/status_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "console/text_screen.h"
#include "platform/terminal.h"

namespace kleinweb {
namespace {

std::string RowStart(const TextScreen& screen, std::uint8_t row, std::size_t length) {
  std::string text;
  for (std::uint8_t column = 1; column <= length; ++column) {
    text += static_cast<char>(screen.CellAt(column, row).character);
  }
  return text;
}

class StatusLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { textScreen.Clear(AttributeNormal); }
  CapturedTerminal terminal{false};
  TextScreen textScreen{terminal};
};

TEST_F(StatusLinesTest, StatusLinesStepDownAndTheProgressLineStays) {
  ScreenRow screen(textScreen);
  screen.statusRow = 3;
  ShowStatusLine(screen, "eins");
  ShowStatusLine(screen, "zwei");
  EXPECT_EQ(screen.statusRow, 5);
  ShowProgressLine(screen, 1, 4);
  ShowProgressLine(screen, 2, 4);
  EXPECT_EQ(screen.statusRow, 5);
  EXPECT_EQ(RowStart(textScreen, 3, 4), "eins");
  EXPECT_EQ(RowStart(textScreen, 4, 4), "zwei");
  EXPECT_EQ(RowStart(textScreen, 5, 24), "2 von 4 bearbeitet (50%)");
}

TEST_F(StatusLinesTest, TheProgressLineFollowsANewCountAndDropsTheFraction) {
  ScreenRow screen(textScreen);
  ShowProgressLine(screen, 9, 10);
  EXPECT_EQ(RowStart(textScreen, 1, 24), "9 von 10 bearbeitet (90%");
  ShowProgressLine(screen, 3, 7);  // 42.86 %
  EXPECT_EQ(RowStart(textScreen, 1, 24), "3 von 7 bearbeitet (42%)");
  ShowProgressLine(screen, 2, 3);  // 66.67 %
  EXPECT_EQ(RowStart(textScreen, 1, 24), "2 von 3 bearbeitet (66%)");
}

}  // namespace
}  // namespace kleinweb
