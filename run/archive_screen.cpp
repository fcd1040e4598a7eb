/*
 * Shows how an archive run is getting on, in one of two ways chosen once at construction. On a
 * terminal, Show redraws fixed rows from a complete snapshot and Finish leaves the cursor below
 * them; elsewhere IssueDone writes one line per finished issue instead. Note writes plain text in
 * both cases, past the screen object, so on a terminal it belongs after Finish. Quiet silences all
 * of it.
 */
#include "run/archive_screen.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/paths.h"
#include "text/string_helpers.h"

namespace kleinweb {

namespace {

constexpr std::uint8_t DoneRow = 3;
constexpr std::uint8_t AdsRow = 4;
constexpr std::uint8_t FailedRow = 5;
constexpr std::uint8_t TimeRow = 6;
constexpr std::uint8_t InProgressRow = 7;
constexpr std::uint8_t LastRow = ScreenRows - 1;
// Must equal the length of an InWorkEntry: 10 for the stem, a blank, 4 for the share, a blank.
constexpr std::size_t InProgressColumnWidth = 16;
constexpr std::uint8_t StemWidth = 10;
constexpr std::uint8_t ShareWidth = 4;  // "100%"

std::string Counted(std::int64_t count, std::string_view one, std::string_view many) {
  return GroupedDigits(count) + " " + std::string(count == 1 ? one : many);
}

// "1997-03    45%": the stem and its run's share done, in one column of the in-work rows.
std::string InWorkEntry(const IssueInWork& issue) {
  // An issue with no known ads shows 0%, which also avoids dividing by zero. The share is cut, not
  // rounded, and held at 100: 2 of 3 ads give 66%.
  const std::int64_t percent = issue.ads > 0 ? std::min<std::int64_t>(issue.done * 100 / issue.ads, 100) : 0;
  std::string entry = PadRight(issue.stem, ' ', StemWidth);
  entry += ' ';
  entry += PadLeft(std::to_string(percent) + "%", ' ', ShareWidth);
  entry += ' ';
  return entry;
}

}  // namespace

std::string GroupedDigits(std::int64_t count) {
  const bool negative = count < 0;
  std::string digits = std::to_string(negative ? -count : count);
  // Works from the right, so earlier insertions don't shift later places: 1234567 becomes
  // 1234.567, then 1.234.567. Stopping at 3 keeps a dot from leading the number.
  for (std::size_t at = digits.size(); at > 3;) {
    at -= 3;
    digits.insert(at, 1, '.');
  }
  return negative ? "-" + digits : digits;
}

std::string CountedAds(std::int64_t count) { return Counted(count, "Anzeige", "Anzeigen"); }

std::string ClockTime(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  // Hours are not wrapped into days: 3725 seconds give 1:02:05.
  const std::int64_t minutes = seconds / 60 % 60, hours = seconds / 3600;
  return std::to_string(hours) + ":" + PadLeft(std::to_string(minutes), '0', 2) + ":" +
         PadLeft(std::to_string(seconds % 60), '0', 2);
}

ArchiveScreen::ArchiveScreen(TerminalSink& terminal, bool quiet, std::string_view banner, ScreenClock clock)
    : terminal_(terminal),
      clock_(clock ? clock : std::chrono::steady_clock::now),
      start_(clock_()),
      screen_(terminal, clock_),
      quiet_(quiet),
      usedRows_(TimeRow) {
  if (quiet_) return;
  onTerminal_ = terminal_.IsTerminal();
  if (!onTerminal_) return;
  screen_.Clear(AttributeNormal);
  screen_.WriteAt(1, 1, AttributeBanner, PadRight(banner, ' ', ScreenColumns));
}

void ArchiveScreen::Show(const ArchiveProgress& progress) {
  if (quiet_ || !onTerminal_) return;
  Row(DoneRow, std::to_string(progress.done) + " von " +
                   Counted(static_cast<std::int64_t>(progress.total), "Ausgabe", "Ausgaben") + " fertig");
  Row(AdsRow, CountedAds(progress.adsConverted) + " umgewandelt");
  Row(FailedRow, std::to_string(progress.failed) + " fehlgeschlagen");

  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(clock_() - start_).count();
  // adsConverted grows only when a run ends, so the ads of the runs in work are added for a steady
  // rate.
  std::int64_t adsSoFar = progress.adsConverted;
  for (const IssueInWork& issue : progress.inWork) adsSoFar += issue.done;
  std::string times = "Laufzeit " + ClockTime(seconds);
  // Both values are divisors below. With 30 ads done in 7 seconds and 10 left, (70 + 29) / 30
  // gives 3 seconds.
  if (seconds > 0 && adsSoFar > 0) {
    times += ", " + GroupedDigits(adsSoFar / seconds) + " Anzeigen/s";
    if (progress.adsLeft > 0) {
      // The ads left at the rate so far, rounded up to whole seconds.
      times += ", noch etwa " + ClockTime((progress.adsLeft * seconds + adsSoFar - 1) / adsSoFar);
    }
  }
  Row(TimeRow, times);

  const std::vector<IssueInWork>& inWork = progress.inWork;
  Row(InProgressRow, inWork.empty() ? "" : "In Arbeit:");
  const std::size_t perRow = ScreenColumns / InProgressColumnWidth;
  const std::size_t rowsNeeded = (inWork.size() + perRow - 1) / perRow;
  // Rows that held issues before are blanked; rows never used are left alone.
  const std::size_t rows = std::max(rowsNeeded, inProgressRows_);
  inProgressRows_ = rowsNeeded;
  std::uint8_t row = InProgressRow + 1;
  // Entries that would fall below LastRow are not shown.
  for (std::size_t first = 0; row <= LastRow && first < rows * perRow; first += perRow, ++row) {
    std::string text;
    for (std::size_t i = first; i < std::min(first + perRow, inWork.size()); ++i) text += InWorkEntry(inWork[i]);
    Row(row, text);
  }
  // Never shrinks, so the cursor stays below rows that have since been blanked.
  usedRows_ = std::max<std::uint8_t>(
      usedRows_, static_cast<std::uint8_t>(std::min<std::size_t>(InProgressRow + rowsNeeded, LastRow)));
  screen_.SetCursor(1, static_cast<std::uint8_t>(std::min<int>(usedRows_ + 1, ScreenRows)));
}

void ArchiveScreen::IssueDone(std::string_view stem, std::int64_t ads, bool converted) {
  if (quiet_ || onTerminal_) return;
  const std::string line =
      ShownPath(stem) + (converted ? ": " + CountedAds(ads) + " umgewandelt\n" : ": fehlgeschlagen\n");
  terminal_.Write(line);
  terminal_.Flush();
}

void ArchiveScreen::Finish() {
  if (quiet_ || !onTerminal_) return;
  screen_.SetCursor(1, static_cast<std::uint8_t>(std::min<int>(usedRows_ + 1, ScreenRows)));
  screen_.Finish();
}

void ArchiveScreen::Note(const std::string& text) {
  if (quiet_) return;
  terminal_.Write(text + "\n");
  terminal_.Flush();
}

// Padding to the full width wipes what a longer earlier text left in the row.
void ArchiveScreen::Row(std::uint8_t row, const std::string& text) {
  screen_.WriteAt(1, row, AttributeNormal, PadRight(text, ' ', ScreenColumns));
}

}  // namespace kleinweb
