// The walk's reads done ahead: while an ad is converted, other threads already read the records of the
// ads behind it in key order and the first piece of each one's memo, and, where there are two of them,
// convert the memos that lie whole in that piece (platform/read_pipeline.h, ConvertWholeMemo).
// The walk reads exactly as before; the table file and the memo file are served from what was read
// ahead when it matches, so every byte, error and recorded failure is that of the plain reads.
#pragma once

#include "run/run_state.h"

namespace kleinweb {

// Starts the reads ahead for the walk over the issue table, when the run reads real files and allows
// it (backgroundIo); otherwise, or when the thread cannot start, the walk reads as it always did.
void StartAdReadsAhead(RunState& run);
// After each move of the walk's index, before the walk reads `record`, the record it landed on: keeps
// as many of the records behind it queued as there is room for, looking ahead through the index. When
// `record` is not the one looked ahead to (the first ad), the look-ahead starts anew from it.
void QueueAdReadsAhead(RunState& run, std::int32_t record);
// Ends the reads ahead; the files read as usual again.
void StopAdReadsAhead(RunState& run);

}  // namespace kleinweb
