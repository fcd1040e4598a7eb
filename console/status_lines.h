// The run's lines on the screen: status lines one below the other, and the progress line.
#pragma once

#include <cstdint>

#include "walk/run_state.h"

namespace kleinweb {

// Writes `text` (code page 437) at column 1 of row statusRow, attribute 7; statusRow grows by 1.
void ShowStatusLine(RunState& run, std::string_view text);
// "N von COUNT bearbeitet (P%)" at row statusRow, which does not grow.
void ShowProgressLine(RunState& run, std::int32_t count);

}  // namespace kleinweb
