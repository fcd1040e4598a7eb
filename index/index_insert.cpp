// Changing the index: inserting an entry, splitting pages that overflow, growing a new root, deleting
// an entry with the correction of the separator above it, and replacing a record's key.
//
// The tree keeps these properties: all leaves at one depth; leaf entries in ascending key order, equal
// keys in the order in which they were added; every branch key the largest key below the child its
// entry points to; a stored leaf at most keysPerPage entries, a stored branch at most keysPerPage child
// pointers. The work page may hold one entry more while an insertion is pending; that page is split
// before it is stored. The left part of a split goes to a new page and the right part keeps the old
// number, so the page with the largest keys stays where its parent points and no separator changes.
//
// At every path level, `count` is also the number of entry records the page uses: a leaf's keys, a
// branch's child pointers (its keys plus the rightmost pointer).
//
// Where the position stands afterwards: an insertion that split no page leaves it on the new entry;
// a split or a deletion leaves no position (the next MoveNext acts as MoveFirst). Either way the
// record number of the current entry is right, which IndexGotoRecord relies on.
//
// Deletion does not merge pages that become small. A page that loses its last entry is dropped from its
// parent and never reused; a root that loses its last entry or child pointer becomes an empty leaf.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "index/index_file.h"
#include "index/index_layout.h"

namespace kleinweb {

using namespace index_layout;

namespace {

constexpr std::int32_t ModeInsert = -1;
constexpr std::int32_t ModeDelete = -2;

void ForgetPosition(IndexFile& index) {
  index.level = 0;
  index.current = 0;
  index.recordNumber = 0;
  index.entryKey.clear();
}

// The stored entryCount of a level's page for its `count` entry records.
int EntryCountFor(const PathLevel& level) { return level.branch ? level.count - 1 : level.count; }

// Puts an entry at number `at` of the level's page in the work page; the entries from `at` on move
// one place to the right.
void InsertEntry(IndexFile& index, int levelNo, int at, std::int32_t childPage, std::int32_t recordNumber,
                 const unsigned char* key) {
  PathLevel& level = index.path[levelNo];
  int size = EntrySize(index);
  if (level.count > at) {
    std::memmove(EntryAt(index, at + 1), EntryAt(index, at), static_cast<std::size_t>((level.count - at) * size));
  }
  unsigned char* entry = EntryAt(index, at);
  PutI32(entry + EntryChildPage, childPage);
  PutI32(entry + EntryRecordNumber, recordNumber);
  std::memcpy(entry + EntryKey, key, static_cast<std::size_t>(KeyLength(index)));
  ++level.count;
  SetPageCount(index, EntryCountFor(level));
}

// Takes entry number `at` out of the level's page in the work page; the following entries move one
// place to the left.
void RemoveEntry(IndexFile& index, int levelNo, int at) {
  PathLevel& level = index.path[levelNo];
  int size = EntrySize(index);
  if (level.count - at - 1 > 0) {
    std::memmove(EntryAt(index, at), EntryAt(index, at + 1),
                 static_cast<std::size_t>((level.count - at - 1) * size));
  }
  --level.count;
}

void StoreHeader(IndexFile& index) {
  std::memcpy(index.page, index.header, IndexPageSize);
  StorePage(index, HeaderPageNumber);
}

// The root at level 1 was split into `newPage` (left) and itself (right): a new root above them
// becomes path level 0 with the old root as its only child pointer; the promoted key goes in front.
void MakeNewRoot(IndexFile& index, std::int32_t oldRoot) {
  std::int32_t root = NextFreePage(index);
  PutI32(index.header + HeaderNextFreePage, root + 1);
  PutI32(index.header + HeaderRootPage, root);
  StoreHeader(index);
  std::memset(index.page, 0, IndexWorkPageSize);
  PutI32(EntryAt(index, 0) + EntryChildPage, oldRoot);
  SetPageCount(index, 0);
  index.path[0] = PathLevel{root, 1, 1, true};
  StorePage(index, root);
}

// Stores the page of path level `levelNo` (in the work page), splitting it and the parents that
// overflow in turn. Returns true when a page was split.
bool StoreOrSplit(IndexFile& index, int levelNo) {
  bool split = false;
  int keysPerPage = KeysPerPage(index);
  int keyLength = KeyLength(index);
  for (;;) {
    PathLevel& level = index.path[levelNo];
    if (level.count <= keysPerPage) {
      StorePage(index, level.pageNo);
      return split;
    }
    split = true;
    std::int32_t newPage = NextFreePage(index);
    PutI32(index.header + HeaderNextFreePage, newPage + 1);
    int m = level.count;
    int h = m / 2;
    // The first h entries become the new page; the largest key of that left part goes up.
    unsigned char promoted[IndexMaxKeyLength];
    std::memcpy(promoted, KeyOf(index, h - 1), static_cast<std::size_t>(keyLength));
    SetPageCount(index, level.branch ? h - 1 : h);
    StorePage(index, newPage);
    // The old page keeps the right part.
    std::memmove(EntryAt(index, 0), EntryAt(index, h), static_cast<std::size_t>((m - h) * EntrySize(index)));
    SetPageCount(index, level.branch ? m - h - 1 : m - h);
    StorePage(index, level.pageNo);
    StoreHeader(index);

    std::int32_t splitPage = level.pageNo;
    --levelNo;
    if (levelNo == 0) MakeNewRoot(index, splitPage);
    PathLevel& parent = index.path[levelNo];
    LoadPage(index, parent.pageNo);
    InsertEntry(index, levelNo, parent.position - 1, newPage, 0, promoted);
  }
}

// True when the position is past the last entry of a leaf that is not the last leaf of the index. In
// a sound tree, whose separators are the largest keys below them, a search for the first larger key
// never ends there.
bool PastTheEndOfInnerLeaf(const IndexFile& index) {
  const PathLevel& leaf = index.path[index.level];
  if (leaf.position <= leaf.count) return false;
  for (int up = 1; up < index.level; ++up) {
    if (index.path[up].position < index.path[up].count) return true;
  }
  return false;
}

// Inserts the search key made from `text` (exactly keyLength bytes for character keys) with the
// record number, behind all entries with an equal key.
void InsertEntryFor(IndexFile& index, const ShortString& text, std::int32_t recordNumber) {
  bool callerExact = index.exactKeys;
  index.exactKeys = true;
  // The place behind all equal keys: the first larger key, found in one descent. Walking from the first
  // equal key would come to the same place, but costs a step for every equal key (a page for every leaf
  // they fill); it is needed only where that walk would stop early, at an entry with record number 0,
  // or where the search for the larger key met a separator that is not the largest key below it.
  bool walk = index.zeroRecordAdded;
  if (!walk) {
    IndexFindAfter(index, text);
    walk = index.level != 0 && PastTheEndOfInnerLeaf(index);
  }
  if (walk) {
    std::int32_t found = IndexFind(index, text);
    if (index.level != 0) {
      while (found != 0 && index.entryKey == index.searchKey && !index.atEnd) found = IndexMove(index, MoveNext);
    }
  }
  index.exactKeys = callerExact;
  if (index.level == 0) return;  // a damaged tree: no leaf to insert into
  if (recordNumber == 0) index.zeroRecordAdded = true;

  unsigned char key[IndexMaxKeyLength] = {};
  int keyLength = KeyLength(index);
  std::memcpy(key, index.searchKey.data(),
              std::min<std::size_t>(index.searchKey.size(), static_cast<std::size_t>(keyLength)));

  int leafLevel = index.level;
  PathLevel& leaf = index.path[leafLevel];
  int at = 0;
  if (leaf.position != 0 && !index.atEnd) {
    at = leaf.position - 1;  // in front of the first larger key
  } else {
    at = leaf.position;  // behind the last entry of the index
    ++leaf.position;
  }
  InsertEntry(index, leafLevel, at, 0, recordNumber, key);
  if (StoreOrSplit(index, leafLevel)) {
    ForgetPosition(index);
    return;
  }
  index.current = at;
  index.recordNumber = recordNumber;
  index.entryKey.assign(reinterpret_cast<const char*>(key), static_cast<std::size_t>(keyLength));
}

// Deletes the current leaf entry (the position comes from IndexGotoRecord).
void DeleteCurrent(IndexFile& index) {
  int levelNo = index.level;
  for (;;) {
    PathLevel& level = index.path[levelNo];
    RemoveEntry(index, levelNo, level.position - 1);
    if (level.count == 0) {
      if (levelNo == 1) {
        // The root stays the root; without entries or child pointers it is an empty leaf.
        if (level.branch) std::memset(index.page, 0, IndexPageSize);
        SetPageCount(index, 0);
        StorePage(index, level.pageNo);
        break;
      }
      SetPageCount(index, 0);
      StorePage(index, level.pageNo);  // emptied, dropped from its parent below, never reused
      --levelNo;
      LoadPage(index, index.path[levelNo].pageNo);
      continue;
    }
    SetPageCount(index, EntryCountFor(level));
    StorePage(index, level.pageNo);
    if (level.position > level.count) {
      // The page's largest key changed: the separator above it takes the new one. Above a rightmost
      // child there is none; the first level up where the path is not on the last pointer has it.
      index.entryKey.assign(reinterpret_cast<const char*>(KeyOf(index, level.count - 1)),
                            static_cast<std::size_t>(KeyLength(index)));
      int up = levelNo - 1;
      while (up > 0 && index.path[up].position >= index.path[up].count) --up;
      if (up > 0) {
        PathLevel& above = index.path[up];
        LoadPage(index, above.pageNo);
        std::memcpy(EntryAt(index, above.position - 1) + EntryKey, index.entryKey.data(),
                    static_cast<std::size_t>(KeyLength(index)));
        StorePage(index, above.pageNo);
      }
    }
    break;
  }
  ForgetPosition(index);
}

}  // namespace

void IndexAdd(IndexFile& index, const ShortString& keyText, std::int32_t recordNumber) {
  IndexUpdate(index, keyText, recordNumber, ModeInsert);
}

void IndexUpdate(IndexFile& index, const ShortString& keyText, std::int32_t recordNumber, std::int32_t mode) {
  if (!index.usable) return;
  // The searches below change entryKey and searchKey; a key text that is one of them is kept apart.
  if (&keyText == &index.entryKey || &keyText == &index.searchKey) {
    ShortString text = keyText;
    IndexUpdate(index, text, recordNumber, mode);
    return;
  }
  PrepareSearchKey(index, keyText);
  if (mode == ModeInsert) {
    InsertEntryFor(index, keyText, recordNumber);
    return;
  }
  if (mode == ModeDelete) {
    if (IndexGotoRecord(index, recordNumber)) DeleteCurrent(index);
    return;
  }
  if (IndexGotoRecord(index, recordNumber)) {
    if (index.searchKey == index.entryKey) return;  // the record has that key already
    DeleteCurrent(index);
  }
  InsertEntryFor(index, keyText, recordNumber);
  if (mode >= 0) {
    std::int32_t found = IndexFind(index, keyText);
    while (found != recordNumber && !index.atEnd) found = IndexMove(index, MoveNext);
  }
}

}  // namespace kleinweb
