/*
 * Draws the run's lines at column 1 of statusRow, which ShowStatusLine moves down and
 * ShowProgressLine leaves, so progress overwrites itself until the next status line takes its row.
 */
#include "console/status_lines.h"

#include "text/number_format.h"

namespace kleinweb {

void ShowStatusLine(ScreenRow& screen, std::string_view text) {
  screen.textScreen.WriteAt(1, screen.statusRow, AttributeNormal, text);
  screen.statusRow = static_cast<std::uint8_t>(screen.statusRow + 1);
}

void ShowProgressLine(ScreenRow& screen, std::int32_t done, std::int32_t count) {
  const bool newCount = screen.progressMiddle.Size() == 0 || screen.progressMiddleCount != count;
  if (!screen.textScreen.OnTerminal()) {
    const auto now = screen.textScreen.Now();
    if (!newCount && done != count && now - screen.progressMadeAt < ProgressPause) return;
    // Set only when a line is made, so skipped calls do not push the next one further away.
    screen.progressMadeAt = now;
  }
  // The percentage's fraction is dropped, not rounded: FormatWhole keeps the whole-number part.
  double percent = static_cast<double>(done) / static_cast<double>(count) * 100.0;
  PageText& middle = screen.progressMiddle;
  if (newCount) {
    middle.Clear();
    middle.Append(" von ");
    AppendWhole(middle, count);
    middle.Append(" bearbeitet (");
    screen.progressMiddleCount = count;
  }
  // For done 1 and count 3 the pieces "1", " von 3 bearbeitet (", "33" and "%)" are joined.
  PageText& line = screen.progressLine;
  line.Clear();
  AppendWhole(line, done);
  line.Append(middle.View());
  line.Append(FormatWhole(percent));
  line.Append("%)");
  screen.textScreen.WriteAt(1, screen.statusRow, AttributeNormal, line.View());
}

}  // namespace kleinweb
