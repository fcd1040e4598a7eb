// How far each record's memo can reach, for the size of its first read.
//
// A memo file hands out blocks front to back as records are added, so the memo of record n usually ends
// in front of the first block of record n + 1's memo. The blocks between the two starts are the memo's
// span: a first read of exactly those bytes holds the whole memo and its end byte, where a fixed first
// read of MemoFirstRead bytes mostly carries kilobytes of other memos along. A span is only a guess: where
// memos were moved or overlap, the conversion reads on until the end byte as with any first read. Records
// whose next record's memo does not start behind theirs, the last record, and records never noted get
// MemoFirstRead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "table/memo_file.h"

namespace kleinweb {

class MemoSpans {
 public:
  // Forgets every span.
  void Clear();
  // Notes the memo position of record `record` (its byte offset in the memo file, 0 for none). Records
  // are noted in order, 1, 2, 3, ...; a record out of that order is not noted.
  void Note(std::int32_t record, std::int64_t memoOffset);
  // The bytes of the first read of record `record`'s memo: its span, at most MemoFirstRead.
  std::size_t FirstRead(std::int32_t record) const;
  // Asks the processor for the place FirstRead(record) reads, ahead of it. The walk streams far more
  // bytes between two ads than the processor's caches hold, so the spans are mostly not there; this is
  // the walk's one lookup that depends on nothing it has in hand.
  void Prefetch(std::int32_t record) const {
#if defined(__GNUC__) || defined(__clang__)
    // The address is taken from a pointer of its own: GCC drops a prefetch of spans_.data() + n behind
    // the range test (seen with GCC 12 at -O3).
    const std::uint8_t* const spans = spans_.data();
    if (record >= 1 && static_cast<std::size_t>(record) <= spans_.size()) __builtin_prefetch(spans + (record - 1));
#else
    (void)record;
#endif
  }

 private:
  // spans_[n - 1]: record n's span in memo blocks, 0 when unknown.
  std::vector<std::uint8_t> spans_;
  std::int64_t lastOffset_ = 0;
};

}  // namespace kleinweb
