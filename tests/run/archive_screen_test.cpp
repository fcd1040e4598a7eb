// The archive screen's figures: counts with their groups of digits, the time so far, the rate, the time
// left and the share of each issue in work, read on a clock the test sets.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/terminal.h"
#include "run/archive_screen.h"
#include "support/terminal_replay.h"

namespace kleinweb::conversion_testing {
namespace {

std::chrono::steady_clock::time_point testNow{};
std::chrono::steady_clock::time_point TestClock() { return testNow; }

TEST(ArchiveScreenText, GroupsOfDigitsAndClockTimes) {
  const std::vector<std::pair<std::int64_t, std::string>> grouped = {
      {0, "0"}, {999, "999"}, {1000, "1.000"}, {300000, "300.000"}, {1234567, "1.234.567"}, {-4500, "-4.500"}};
  for (const auto& [count, text] : grouped) EXPECT_EQ(GroupedDigits(count), text);
  EXPECT_EQ(CountedAds(1), "1 Anzeige");
  EXPECT_EQ(CountedAds(1000), "1.000 Anzeigen");
  const std::vector<std::pair<std::int64_t, std::string>> times = {
      {0, "0:00:00"}, {59, "0:00:59"}, {60, "0:01:00"}, {3599, "0:59:59"}, {3600, "1:00:00"}, {45296, "12:34:56"}};
  for (const auto& [seconds, text] : times) EXPECT_EQ(ClockTime(seconds), text);
}

TEST(ArchiveScreenOnATerminal, FiguresOfTheArchiveAndOfEachIssueInWork) {
  testNow = std::chrono::steady_clock::time_point{} + std::chrono::hours(5);
  CapturedTerminal terminal(true);
  ArchiveScreen screen(terminal, false, "KLEINWEB", TestClock);
  ArchiveProgress progress;
  progress.total = 12;
  progress.adsLeft = 900000;
  progress.inWork = {{"1997-01", 0, 10000}};
  screen.Show(progress);
  ReplayedScreen start;
  start.Replay(terminal.output);
  // Nothing converted yet: neither a rate nor a time left.
  EXPECT_EQ(start.Row(3), "0 von 12 Ausgaben fertig");
  EXPECT_EQ(start.Row(6), "Laufzeit 0:00:00");
  EXPECT_EQ(start.Row(8), "1997-01      0%");

  testNow += std::chrono::seconds(100);
  progress.done = 3;
  progress.adsConverted = 300000;
  progress.failed = 1;
  progress.adsLeft = 595500;  // 600,000 of the issues not finished, less the 4,500 of 1997-04
  progress.inWork = {{"1997-04", 4500, 10000}, {"1997-05", 0, 2000}, {"1997-06", 2000, 2000}};
  screen.Show(progress);
  screen.Finish();
  ReplayedScreen later;
  later.Replay(terminal.output);
  EXPECT_EQ(later.Row(3), "3 von 12 Ausgaben fertig");
  EXPECT_EQ(later.Row(4), "300.000 Anzeigen umgewandelt");
  EXPECT_EQ(later.Row(5), "1 fehlgeschlagen");
  // 306,500 ads in 100 s; 595,500 left at that rate take 194.3 s, shown as the whole second above.
  EXPECT_EQ(later.Row(6), "Laufzeit 0:01:40, 3.065 Anzeigen/s, noch etwa 0:03:15");
  EXPECT_EQ(later.Row(7), "In Arbeit:");
  EXPECT_EQ(later.Row(8), "1997-04     45% 1997-05      0% 1997-06    100%");
  EXPECT_EQ(later.row, 9);  // the cursor below the issues in work

  // Nothing left to convert: no time left is shown; the rows of issues in work are blanked.
  testNow += std::chrono::seconds(3500);
  progress.done = 12;
  progress.adsConverted = 1200000;
  progress.adsLeft = 0;
  progress.inWork.clear();
  screen.Show(progress);
  screen.Finish();
  ReplayedScreen end;
  end.Replay(terminal.output);
  EXPECT_EQ(end.Row(4), "1.200.000 Anzeigen umgewandelt");
  EXPECT_EQ(end.Row(6), "Laufzeit 1:00:00, 333 Anzeigen/s");
  EXPECT_EQ(end.Row(7), "");
  EXPECT_EQ(end.Row(8), "");
}

TEST(ArchiveScreenOffATerminal, OneLinePerFinishedIssue) {
  CapturedTerminal plain(false);
  ArchiveScreen screen(plain, false, "KLEINWEB", TestClock);
  ArchiveProgress progress;
  progress.total = 2;
  screen.Show(progress);
  screen.IssueDone("1997-01", 1500, true);
  screen.IssueDone("1997-02", 0, false);
  screen.Finish();
  EXPECT_EQ(plain.output, "1997-01: 1.500 Anzeigen umgewandelt\n1997-02: fehlgeschlagen\n");

  CapturedTerminal quietTerminal(true);
  ArchiveScreen quiet(quietTerminal, true, "KLEINWEB", TestClock);
  quiet.Show(progress);
  quiet.IssueDone("1997-01", 1500, true);
  quiet.Note("Notiz");
  quiet.Finish();
  EXPECT_EQ(quietTerminal.output, "");
}

}  // namespace
}  // namespace kleinweb::conversion_testing
