// Looking ahead through the index without moving its position: the record numbers of the entries
// behind the current one, in key order, across leaves. The walk uses it to know which records it will
// read next.
#pragma once

#include <cstdint>

#include "index/index_file.h"

namespace kleinweb {

struct IndexPeek {
  PathLevel path[IndexPathLevels];
  int level = 0;     // 0: nothing more to see
  int entry = 0;     // the next entry of `leaf` to give
  int leafCount = 0;
  unsigned char leaf[IndexPageSize] = {};
};

// Starts looking ahead from the entry behind the index's current position (nothing without a leaf
// position).
void IndexPeekStart(const IndexFile& index, IndexPeek& peek);
// The next record numbers, at most `room` of them, into `records`; returns how many, 0 at the end.
// Pages of later leaves come through the cache, as a move would bring them; the position, the work
// page and the current entry stay as they are.
int IndexPeekRecords(IndexFile& index, IndexPeek& peek, std::int32_t* records, int room);

}  // namespace kleinweb
