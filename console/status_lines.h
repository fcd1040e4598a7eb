// The run's lines on the screen: status lines one below the other, and the progress line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "console/text_screen.h"
#include "text/page_text.h"

namespace kleinweb {

// Where the run's lines stand on the screen: the screen they are drawn on, the row of the next status line
// (the progress line's row), and the texts the progress line is made in.
struct ScreenRow {
  explicit ScreenRow(TextScreen& screen) : textScreen(screen) {}

  TextScreen& textScreen;
  std::uint8_t statusRow = 1;

  // The progress line is written once per ad and must not allocate: its texts keep their storage. Its
  // middle, " von COUNT bearbeitet (", is the same for every ad of a walk: it is kept for the count it
  // was made for.
  PageText progressMiddle;
  std::int32_t progressMiddleCount = 0;
  PageText progressLine;
  // When the progress line was last made, for a screen that is no terminal.
  std::chrono::steady_clock::time_point progressMadeAt{};
};

// Writes `text` (code page 437) at column 1 of row statusRow, attribute 7; statusRow grows by 1.
void ShowStatusLine(ScreenRow& screen, std::string_view text);
// "DONE von COUNT bearbeitet (P%)" at row statusRow, which does not grow. On a terminal every call
// writes the line. Elsewhere (plain lines, or no screen at all) the line is printed only in its final
// state, so it is made only for the first and the last DONE of a COUNT and otherwise at most every
// ProgressPause by the screen's clock: a later line or the end of the run shows whatever it holds.
inline constexpr std::chrono::milliseconds ProgressPause{100};
void ShowProgressLine(ScreenRow& screen, std::int32_t done, std::int32_t count);

}  // namespace kleinweb
