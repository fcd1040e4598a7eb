// The status lines step down the screen; the progress line stays on its row and shows the count it
// is given, also when the count changes between two walks.
#include "console/status_lines.h"

#include <gtest/gtest.h>

#include <chrono>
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

// The tests' clock: each reading is a second after the one before, unless a test stops it.
std::chrono::steady_clock::time_point testNow{};
bool clockRuns = true;
std::chrono::steady_clock::time_point TestNow() {
  if (clockRuns) testNow += std::chrono::seconds(1);
  return testNow;
}

class StatusLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clockRuns = true;
    textScreen.Clear(AttributeNormal);
  }
  CapturedTerminal terminal{false};
  TextScreen textScreen{terminal, TestNow};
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

// Printed as plain lines, the progress line shows only its last state: between the first and the last
// count of a walk it is made again only once the pause has passed. On a terminal every count is drawn.
TEST_F(StatusLinesTest, ThePlainProgressLineIsMadeAtMostOncePerPause) {
  ScreenRow screen(textScreen);
  clockRuns = false;
  ShowProgressLine(screen, 1, 500);
  ShowProgressLine(screen, 2, 500);
  ShowProgressLine(screen, 3, 500);
  EXPECT_EQ(RowStart(textScreen, 1, 24), "1 von 500 bearbeitet (0%");
  testNow += ProgressPause - std::chrono::milliseconds(1);
  ShowProgressLine(screen, 4, 500);
  EXPECT_EQ(RowStart(textScreen, 1, 24), "1 von 500 bearbeitet (0%");
  testNow += std::chrono::milliseconds(1);
  ShowProgressLine(screen, 250, 500);
  EXPECT_EQ(RowStart(textScreen, 1, 24), "250 von 500 bearbeitet (");
  ShowProgressLine(screen, 251, 500);
  ShowProgressLine(screen, 500, 500);
  textScreen.Finish();
  EXPECT_EQ(terminal.output, "500 von 500 bearbeitet (100%)\n");
  ShowProgressLine(screen, 1, 3);  // a walk of another count starts at once
  EXPECT_EQ(RowStart(textScreen, 1, 24), "1 von 3 bearbeitet (33%)");

  CapturedTerminal onTerminal{true};
  TextScreen drawn{onTerminal, TestNow};
  ScreenRow drawnRow(drawn);
  ShowProgressLine(drawnRow, 1, 500);
  ShowProgressLine(drawnRow, 2, 500);
  EXPECT_EQ(RowStart(drawn, 1, 24), "2 von 500 bearbeitet (0%");
}

}  // namespace
}  // namespace kleinweb
