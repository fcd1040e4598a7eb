// The frameset page inhalt.htm and its two frames: the contents frame il.htm and the category
// index frame ir.htm, with the main-category and category headings.
#pragma once

#include "walk/run_state.h"

namespace kleinweb {

void WriteFrameset(RunState& run);
void BeginFramePages(RunState& run);
void WriteCategoryHeadings(RunState& run);
void EndFramePages(RunState& run);

}  // namespace kleinweb
