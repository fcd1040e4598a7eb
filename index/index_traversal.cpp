// Walking the index: the current position, the four moves, the key search and the search for a record.
//
// The position is a path from the root (level 1) down to one leaf entry (level `level`); at a branch
// level `position` is the child pointer followed (1 to count, count = keys + 1), at the leaf level the
// entry (1 to count, count = keys). `level` 0 means no position. The work page holds the leaf of the
// position, so a move inside a leaf touches no page.
//
// Choices where the moves would otherwise run off the tree:
// - MoveNext or MovePrevious without a position, or on an empty leaf, act as MoveFirst (an empty leaf
//   is only ever the root of an empty index): 0, with atEnd set.
// - After an IndexFind that ended past the last entry (a search key larger than every key), MoveNext
//   reports the end at once: it takes the last entry as current, sets atEnd and returns that entry's
//   record number, as any MoveNext at the end does. MovePrevious from there gives the last entry.
// - A move code other than the four changes nothing and returns 0.
// - A path deeper than a tree can grow (a damaged file) ends the descent: no position, 0, atEnd set.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "index/index_file.h"
#include "index/index_layout.h"

namespace kleinweb {

using namespace index_layout;

namespace {

// The deepest path level a tree may use.
constexpr int DeepestLevel = IndexPathLevels - 1;

void SetEntryKeyFromCurrent(IndexFile& index) {
  const PathLevel& leaf = index.path[index.level];
  if (index.level == 0 || leaf.branch || leaf.count == 0) {
    index.entryKey.clear();
    return;
  }
  index.entryKey.assign(reinterpret_cast<const char*>(KeyOf(index, index.current)),
                        static_cast<std::size_t>(KeyLength(index)));
}

// From page `pageNumber` down to its first or its last leaf entry, adding one level per page below
// `level`. Returns the entry's record number, or 0 with atEnd set when the leaf is empty.
std::int32_t Descend(IndexFile& index, std::int32_t pageNumber, bool towardsLast) {
  for (;;) {
    if (index.level >= DeepestLevel) {
      index.level = 0;
      index.atEnd = true;
      return 0;
    }
    LoadPage(index, pageNumber);
    int keys = PageCount(index);
    PathLevel& here = index.path[++index.level];
    here.pageNo = pageNumber;
    here.count = keys + 1;
    here.branch = true;
    here.position = towardsLast ? keys + 1 : 1;
    index.current = towardsLast ? keys : 0;
    if (!PageIsLeaf(index)) {
      pageNumber = ChildOf(index, index.current);
      continue;
    }
    here.branch = false;
    here.count = keys;
    if (keys == 0) {
      here.position = 0;
      index.current = 0;
      index.atEnd = true;
      return 0;
    }
    if (towardsLast) {
      here.position = keys;
      index.current = keys - 1;
    }
    return RecordOf(index, index.current);
  }
}

std::int32_t StepNext(IndexFile& index) {
  PathLevel& leaf = index.path[index.level];
  if (leaf.position > leaf.count) leaf.position = leaf.count;  // past the end: as on the last entry
  if (leaf.position < leaf.count) {
    ++leaf.position;
  } else {
    int up = index.level;
    while (up > 0 && index.path[up].position >= index.path[up].count) --up;
    if (up == 0) {
      index.atEnd = true;  // the position stays on the last entry
    } else {
      PathLevel& turn = index.path[up];
      ++turn.position;
      index.level = static_cast<std::int16_t>(up);
      LoadPage(index, turn.pageNo);
      return Descend(index, ChildOf(index, turn.position - 1), false);
    }
  }
  index.current = index.path[index.level].position - 1;
  return RecordOf(index, index.current);
}

std::int32_t StepPrevious(IndexFile& index) {
  PathLevel& leaf = index.path[index.level];
  if (leaf.position > leaf.count + 1) leaf.position = leaf.count + 1;
  if (leaf.position > 1) {
    --leaf.position;
  } else {
    int up = index.level;
    while (up > 0 && index.path[up].position <= 1) --up;
    if (up == 0) {
      index.atStart = true;  // the position stays on the first entry
      leaf.position = 1;
    } else {
      PathLevel& turn = index.path[up];
      --turn.position;
      index.level = static_cast<std::int16_t>(up);
      LoadPage(index, turn.pageNo);
      return Descend(index, ChildOf(index, turn.position - 1), true);
    }
  }
  index.current = index.path[index.level].position - 1;
  return RecordOf(index, index.current);
}

}  // namespace

std::int32_t IndexMove(IndexFile& index, std::int8_t code) {
  if (code != MoveNext && code != MovePrevious && code != MoveFirst && code != MoveLast) return 0;
  index.atStart = false;
  index.atEnd = false;
  if (!index.usable) {
    index.level = 0;
    index.atEnd = true;
    index.recordNumber = 0;
    index.entryKey.clear();
    return 0;
  }
  if (code == MoveNext || code == MovePrevious) {
    const PathLevel& leaf = index.path[index.level];
    if (index.level == 0 || leaf.branch || leaf.count == 0) code = MoveFirst;
  }
  std::int32_t result = 0;
  switch (code) {
    case MoveFirst:
    case MoveLast:
      index.level = 0;
      result = Descend(index, RootPage(index), code == MoveLast);
      break;
    case MoveNext:
      result = StepNext(index);
      break;
    default:
      result = StepPrevious(index);
      break;
  }
  SetEntryKeyFromCurrent(index);
  index.recordNumber = result;
  return result;
}

namespace {

// The entry key bytes at `key` against the search key, as CompareKeys compares entryKey when it holds
// those `compared` bytes: character keys bytewise, numeric keys as doubles of their first 8 bytes
// (missing bytes reading as zeros).
int CompareEntryInPlace(const IndexFile& index, const unsigned char* key, std::size_t compared) {
  const auto* search = reinterpret_cast<const unsigned char*>(index.searchKey.data());
  if (NumericKeys(index)) {
    unsigned char a[8] = {};
    unsigned char b[8] = {};
    std::memcpy(a, key, std::min(compared, sizeof a));
    std::memcpy(b, search, std::min(index.searchKey.size(), sizeof b));
    return CompareDouble(a, b);
  }
  // The search key counts for at most keyLength bytes, which is `compared` or more: equal lengths.
  return CompareKeyBytes(key, search, compared);
}

// The number of the first of a page's `keys` entries (keys `entrySize` bytes apart from `firstKey`)
// that `below` does not hold for, or `keys` when it holds for all. The entries of every page lie in
// ascending key order and the comparisons of a search keep that order, so `below` holds for a first
// run of entries and for none after it: halving the range finds the entry a scan from the front would
// stop at, with about five comparisons for a page of 21 keys instead of ten on average. The halving
// takes the same number of steps whatever the key, and each step picks its half without a jump, so
// that keys arriving in random order cost no mispredicted branches.
template <typename Below>
int FirstEntryNotBelow(const unsigned char* firstKey, int entrySize, int keys, Below below) {
  if (keys == 0) return 0;
  int base = 0;
  int remaining = keys;
  while (remaining > 1) {
    const int half = remaining / 2;
    base = below(firstKey + (base + half) * entrySize) ? base + half : base;
    remaining -= half;
  }
  return base + (below(firstKey + base * entrySize) ? 1 : 0);
}

// Asks the processor for every line of a page at once. A page of a large index is rarely in the
// processor's caches; the halving below would otherwise wait for its lines one after the other.
void FetchPage(const unsigned char* page) {
  constexpr int Line = 64;
  for (int at = 0; at < IndexPageSize; at += Line) __builtin_prefetch(page + at);
}

// The descent of IndexFind and IndexFindAfter: at every level the first entry whose key is not less than
// the search key (or, `pastEqual`, greater than it), else the rightmost child pointer or the place past
// the leaf's last entry. Returns false when there is no position (an unusable index or a damaged tree).
//
// The entries are compared where the cache (or the page buffer) holds them; only the page the descent
// ends on becomes the work page. entryKey is left as a scan that copied each key before comparing it
// would leave it: the key that ended the scan of the last level that had keys (its last key when none
// did).
bool Search(IndexFile& index, const ShortString& keyText, bool pastEqual) {
  if (!index.usable) {
    index.atEnd = false;
    index.recordNumber = 0;
    index.entryKey.clear();
    index.level = 0;
    return false;
  }
  PrepareSearchKey(index, keyText);  // first: the text may be the index's own entryKey
  index.atEnd = false;
  index.recordNumber = 0;
  index.entryKey.clear();
  index.level = 0;
  // The entry's key bytes compared: the search key's length, but never more than an entry holds.
  std::size_t keyLength = static_cast<std::size_t>(KeyLength(index));
  std::size_t compared = index.searchKey.size() < keyLength ? index.searchKey.size() : keyLength;
  const int least = pastEqual ? 1 : 0;
  const int entrySize = EntrySize(index);
  const bool numeric = NumericKeys(index);
  const auto* search = reinterpret_cast<const unsigned char*>(index.searchKey.data());

  int keys = 0;
  const unsigned char* page = nullptr;  // the page of the last level, in its cache slot
  bool ended = true;
  std::int32_t pageNumber = RootPage(index);
  while (pageNumber != 0) {
    if (index.level >= DeepestLevel) {
      ended = false;
      break;
    }
    page = CachedPage(index, pageNumber);
    FetchPage(page);
    bool leaf = PageIsLeaf(page);
    keys = PageCount(index, page);
    const unsigned char* firstKey = page + PageEntries + EntryKey;
    const int found = numeric ? FirstEntryNotBelow(firstKey, entrySize, keys, [&](const unsigned char* key) {
      return CompareEntryInPlace(index, key, compared) < least;
    })
                              : FirstEntryNotBelow(firstKey, entrySize, keys, [&](const unsigned char* key) {
                                  return CompareKeyBytes(key, search, compared) < least;
                                });
    if (keys > 0) {
      const unsigned char* last = firstKey + (found < keys ? found : keys - 1) * entrySize;
      index.entryKey.assign(reinterpret_cast<const char*>(last), compared);
    }
    PathLevel& here = index.path[++index.level];
    here.pageNo = pageNumber;
    here.position = found + 1;
    here.count = keys + 1;
    here.branch = true;
    index.current = found;
    pageNumber = leaf ? 0 : GetI32(page + PageEntries + found * entrySize + EntryChildPage);
  }
  // The work page holds the last page loaded, as after LoadPage.
  if (page) std::memcpy(index.page, page, IndexPageSize);
  if (!ended) {
    index.level = 0;
    return false;
  }
  if (index.level == 0) return false;
  PathLevel& leaf = index.path[index.level];
  leaf.branch = false;
  leaf.count = keys;
  return true;
}

}  // namespace

std::int32_t IndexFind(IndexFile& index, const ShortString& keyText) {
  if (!Search(index, keyText, false)) return 0;
  const PathLevel& leaf = index.path[index.level];
  std::int32_t result = 0;
  if (leaf.count > 0 && leaf.position <= leaf.count && CompareKeys(index) == 0) {
    result = RecordOf(index, index.current);
  }
  index.recordNumber = result;
  return result;
}

std::int32_t IndexFindAfter(IndexFile& index, const ShortString& keyText) {
  if (!Search(index, keyText, true)) return 0;
  const PathLevel& leaf = index.path[index.level];
  std::int32_t result = leaf.position <= leaf.count ? RecordOf(index, index.current) : 0;
  index.recordNumber = result;
  return result;
}

bool IndexGotoRecord(IndexFile& index, std::int32_t recordNumber) {
  // The current entry is the record's: no search. (0 is no record, and there must be a position.)
  if (recordNumber != 0 && recordNumber == index.recordNumber && index.level > 0) return true;
  std::int32_t found = IndexMove(index, MoveFirst);
  while (found != recordNumber && !index.atEnd) found = IndexMove(index, MoveNext);
  return !index.atEnd;
}

}  // namespace kleinweb
