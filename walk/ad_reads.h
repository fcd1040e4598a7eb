// Where the walk reads its ads: the index moves to the next ad in key order, the issue table to that
// ad's record, and ConvertMemo reads the memo through memoFile.
//
// Plainly each of these is a read of its own, on the walking thread. Where the process may use two
// processors or more and the files are real ones, a thread (two, where it may use three or more and one
// falls behind) reads the records of the ads behind the current one and the first piece of each one's
// memo ahead, in batches (platform/reads_ahead.h), and both files are served from those reads: every
// byte, result and noted failure is that of the plain reads. The threads read each memo's first piece at the length of
// its span (memoSpans), which the index pass noted before the walk and nothing changes while they run.
#pragma once

#include <cstdint>
#include <string>

#include "walk/ad_source.h"
#include "walk/memo_state.h"

namespace kleinweb {

// Starts the reads ahead for the walk over the issue table and the memo file when the run allows them
// (readsAhead) and they can pay; otherwise, or when the thread cannot start, the walk reads plainly.
void StartAdReads(AdSource& source, MemoState& memo);
// Moves the index by `move` (MoveFirst, MoveNext) and the issue table to the record it lands on, which
// it returns.
std::int32_t MoveToAd(AdSource& source, std::int8_t move);
// The ad fields (PackAdFields, walk/record_fields.h) of the record the issue table's last read brought,
// worked out by the reads ahead when they served that read; nullptr otherwise. Valid until the next read.
const std::string* ServedAdFields(const AdSource& source);
// Ends the reads ahead; the files read plainly again.
void StopAdReads(AdSource& source, MemoState& memo);

}  // namespace kleinweb
