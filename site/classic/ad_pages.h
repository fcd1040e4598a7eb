// The numbered ad pages 1.htm, 2.htm, ... split by byte count, and each ad's entry in the contents frame.
#pragma once

#include "walk/run_state.h"

namespace kleinweb {

void StartPageIfDue(RunState& run);
void WriteContentsEntry(RunState& run);
// Rows 1 to 14 of the ad's block, the memo text (ConvertMemo) as row 13.
void WriteAdBlock(RunState& run, std::int32_t count);

}  // namespace kleinweb
