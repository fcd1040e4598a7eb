// The screen of an archive run. On a terminal one screen updated in place:
//
//   row 1   the banner
//   row 3   "3 von 12 Ausgaben fertig"
//   row 4   "300.000 Anzeigen umgewandelt"              (the ads of the issues converted)
//   row 5   "1 fehlgeschlagen"
//   row 6   "Laufzeit 0:01:40, 3.000 Anzeigen/s, noch etwa 0:05:00"
//   row 7   "In Arbeit:"
//   row 8-  the issues in work, five to a row, each with its own share done: "1997-03    45%"
//
// The rate counts the ads converted so far, those of the issues in work included, over the time since
// the screen was made; the time left is the ads still to convert at that rate, shown once an ad is
// converted. Counts of ads have a "." between groups of three digits. Times are read from the screen's
// clock, which a test hands in. Without a terminal: one line per finished issue, as a log reads it;
// nothing when quiet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_screen.h"
#include "platform/terminal.h"

namespace kleinweb {

struct IssueInWork {
  std::string stem;       // 1997-03
  std::int64_t done = 0;  // ads its run has converted so far
  std::int64_t ads = 0;   // ads its table holds
};

struct ArchiveProgress {
  std::size_t done = 0;         // issues finished, converted or failed
  std::size_t total = 0;        // issues of the archive
  std::int64_t adsConverted = 0;  // ads of the issues converted
  std::int64_t adsLeft = 0;       // ads of the issues not finished, less what their runs converted
  std::size_t failed = 0;
  std::vector<IssueInWork> inWork;
};

class ArchiveScreen {
 public:
  ArchiveScreen(TerminalSink& terminal, bool quiet, std::string_view banner,
                ScreenClock clock = std::chrono::steady_clock::now);

  void Show(const ArchiveProgress& progress);
  // Without a terminal: the line of a finished issue.
  void IssueDone(std::string_view stem, std::int64_t ads, bool converted);
  void Finish();
  // A line of its own below the screen, or among the plain lines (UTF-8).
  void Note(const std::string& text);

 private:
  void Row(std::uint8_t row, const std::string& text);

  TerminalSink& terminal_;
  ScreenClock clock_;
  std::chrono::steady_clock::time_point start_;
  TextScreen screen_;  // drawn only on a terminal, when not quiet
  bool quiet_;
  bool onTerminal_ = false;
  std::uint8_t usedRows_;
  std::size_t inProgressRows_ = 0;
};

// "1 Anzeige", "300.000 Anzeigen": the count with "." between groups of three digits.
std::string CountedAds(std::int64_t count);
// `count` with "." between groups of three digits: 300.000.
std::string GroupedDigits(std::int64_t count);
// A duration in whole seconds as H:MM:SS: 0:01:40, 12:00:05.
std::string ClockTime(std::int64_t seconds);

}  // namespace kleinweb
