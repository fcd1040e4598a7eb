/*
 * Looks ahead on a private copy of the index's path and leaf. IndexPeekStart fills the copy,
 * IndexPeekRecords gives record numbers from it and calls NextLeaf when the copied leaf is used
 * up. Changes made to the index after the start do not reach the copied path and leaf.
 */
#include "index/index_peek.h"

#include <cstring>

#include "index/index_layout.h"

namespace kleinweb {

using namespace index_layout;

namespace {

constexpr int DeepestLevel = IndexPathLevels - 1;

std::int32_t ChildOnPage(const IndexFile& index, const unsigned char* page, int entry) {
  return GetI32(page + PageEntries + entry * EntrySize(index) + EntryChildPage);
}

std::int32_t RecordOnPage(const IndexFile& index, const unsigned char* page, int entry) {
  return GetI32(page + PageEntries + entry * EntrySize(index) + EntryRecordNumber);
}

// From the leaf of the look-ahead on to the next leaf, as MoveNext would step: up to the first level
// with a child pointer to the right, then down along first children. False at the end of the index.
bool NextLeaf(IndexFile& index, IndexPeek& peek) {
  // The leaf is used up, so the climb starts one level above it; when the root is itself the leaf,
  // this is 0 and the look-ahead ends.
  int up = peek.level - 1;
  while (up > 0 && peek.path[up].position >= peek.path[up].count) --up;
  if (up <= 0) return false;
  PathLevel& turn = peek.path[up];
  ++turn.position;
  // Positions count from 1, entries from 0: stepping from position 2 to 3 follows the child of
  // entry 2.
  std::int32_t child = ChildOnPage(index, CachedPage(index, turn.pageNo), turn.position - 1);
  for (int level = up + 1;; ++level) {
    // Keeps child pointers that run in a circle from leading past the end of peek.path.
    if (level >= DeepestLevel) return false;
    const unsigned char* page = CachedPage(index, child);
    const int keys = PageCount(index, page);
    PathLevel& here = peek.path[level];
    here.pageNo = child;
    here.position = 1;
    if (!PageIsLeaf(page)) {
      here.count = keys + 1;
      here.branch = true;
      child = ChildOnPage(index, page, 0);
      continue;
    }
    here.count = keys;
    here.branch = false;
    // Copied, so that entries given later do not depend on the page staying in the cache.
    std::memcpy(peek.leaf, page, IndexPageSize);
    peek.leafCount = keys;
    peek.entry = 0;
    peek.level = level;
    return true;
  }
}

}  // namespace

void IndexPeekStart(const IndexFile& index, IndexPeek& peek) {
  peek.level = 0;
  if (!index.usable || index.level <= 0 || index.level >= IndexPathLevels) return;
  const PathLevel& leaf = index.path[index.level];
  if (leaf.branch) return;
  for (int level = 1; level <= index.level; ++level) peek.path[level] = index.path[level];
  peek.level = index.level;
  std::memcpy(peek.leaf, index.page, IndexPageSize);
  peek.leafCount = leaf.count;
  // With current 20 in a leaf of 21 entries this is 21, so the first request goes straight to the
  // next leaf.
  peek.entry = index.current + 1;
}

int IndexPeekRecords(IndexFile& index, IndexPeek& peek, std::int32_t* records, int room) {
  int taken = 0;
  while (taken < room && peek.level > 0) {
    if (peek.entry < peek.leafCount) {
      records[taken++] = RecordOnPage(index, peek.leaf, peek.entry++);
      continue;
    }
    // Level 0 also makes later calls return 0 at once, so a path left half changed by NextLeaf is
    // not used again.
    if (!NextLeaf(index, peek)) peek.level = 0;
  }
  return taken;
}

}  // namespace kleinweb
