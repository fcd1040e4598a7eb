// Field access on the index file's pages, as held in IndexFile::header and IndexFile::page.
// The layout itself, with every offset, is described at the head of index_file.cpp; this header gives
// those offsets names and reads and writes the little-endian fields. Used by the index code only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "index/index_file.h"

namespace kleinweb::index_layout {

// Header page (page 0).
inline constexpr int HeaderRootPage = 0;
inline constexpr int HeaderNextFreePage = 4;
inline constexpr int HeaderKeyLength = 12;
inline constexpr int HeaderKeysPerPage = 14;
inline constexpr int HeaderNumericKeys = 16;
inline constexpr int HeaderEntrySize = 18;
inline constexpr int HeaderKeyExpression = 24;

// Node pages (pages 1 and up).
inline constexpr int PageEntryCount = 0;
inline constexpr int PageEntries = 4;  // the first entry
inline constexpr int EntryChildPage = 0;
inline constexpr int EntryRecordNumber = 4;
inline constexpr int EntryKey = 8;

// Room for entries: a stored page uses at most this much after the count ...
inline constexpr int PageEntryBytes = IndexPageSize - 8;  // 504
// ... and an entry is the key plus child page and record number, rounded up to whole 4-byte words.
inline constexpr int EntryFixedBytes = 8;
inline constexpr int EntryAlignment = 4;

inline constexpr std::int32_t HeaderPageNumber = 0;
inline constexpr std::int32_t FirstRootPage = 1;
inline constexpr std::int32_t FirstFreePage = 2;
// Page number N lies at byte N * 512: the page number shifted left by this.
inline constexpr int PageShift = 9;

inline std::uint16_t GetU16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::int16_t GetI16(const unsigned char* p) { return static_cast<std::int16_t>(GetU16(p)); }
inline std::int32_t GetI32(const unsigned char* p) {
  std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                    (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return static_cast<std::int32_t>(v);
}
inline void PutU16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFFu);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutI16(unsigned char* p, std::int16_t v) { PutU16(p, static_cast<std::uint16_t>(v)); }
inline void PutI32(unsigned char* p, std::int32_t v) {
  std::uint32_t u = static_cast<std::uint32_t>(v);
  p[0] = static_cast<unsigned char>(u & 0xFFu);
  p[1] = static_cast<unsigned char>((u >> 8) & 0xFFu);
  p[2] = static_cast<unsigned char>((u >> 16) & 0xFFu);
  p[3] = static_cast<unsigned char>(u >> 24);
}

// Header values, read from the header copy.
inline std::int32_t RootPage(const IndexFile& index) { return GetI32(index.header + HeaderRootPage); }
inline std::int32_t NextFreePage(const IndexFile& index) { return GetI32(index.header + HeaderNextFreePage); }
inline int KeyLength(const IndexFile& index) { return GetI16(index.header + HeaderKeyLength); }
inline int KeysPerPage(const IndexFile& index) { return GetI16(index.header + HeaderKeysPerPage); }
inline bool NumericKeys(const IndexFile& index) { return GetI16(index.header + HeaderNumericKeys) != 0; }
inline int EntrySize(const IndexFile& index) { return GetI16(index.header + HeaderEntrySize); }

// Entries of the work page. Entry numbers count from 0; callers keep them below the page's capacity
// (keysPerPage + 1 entries, which the 768-byte work page always holds).
inline unsigned char* EntryAt(IndexFile& index, int entry) {
  return index.page + PageEntries + entry * EntrySize(index);
}
inline const unsigned char* EntryAt(const IndexFile& index, int entry) {
  return index.page + PageEntries + entry * EntrySize(index);
}
inline std::int32_t ChildOf(const IndexFile& index, int entry) {
  return GetI32(EntryAt(index, entry) + EntryChildPage);
}
inline std::int32_t RecordOf(const IndexFile& index, int entry) {
  return GetI32(EntryAt(index, entry) + EntryRecordNumber);
}
inline const unsigned char* KeyOf(const IndexFile& index, int entry) { return EntryAt(index, entry) + EntryKey; }

// A page is a leaf exactly when its first entry has no child page.
inline bool PageIsLeaf(const unsigned char* page) { return GetI32(page + PageEntries + EntryChildPage) == 0; }
inline bool PageIsLeaf(const IndexFile& index) { return PageIsLeaf(index.page); }

// A page's entry count. A page read from a damaged file may claim more entries than a stored page can
// hold (keysPerPage in a leaf, one less in a branch); the count is then taken as that capacity, so that
// no access, not even an insertion of one more entry, leaves the work page.
inline int PageCount(const IndexFile& index, const unsigned char* page) {
  int count = GetU16(page + PageEntryCount);
  int capacity = PageIsLeaf(page) ? KeysPerPage(index) : KeysPerPage(index) - 1;
  if (capacity < 0) capacity = 0;
  return count > capacity ? capacity : count;
}
inline int PageCount(const IndexFile& index) { return PageCount(index, index.page); }
inline void SetPageCount(IndexFile& index, int count) {
  PutU16(index.page + PageEntryCount, static_cast<std::uint16_t>(count));
  PutU16(index.page + PageEntryCount + 2, 0);
}

// The sign of a bytewise comparison, as unsigned bytes, of `count` bytes (memcmp's order), eight bytes
// at a time: the first differing word, read most significant byte first, decides.
inline int CompareKeyBytes(const unsigned char* a, const unsigned char* b, std::size_t count) {
  constexpr std::size_t Word = sizeof(std::uint64_t);
  std::size_t at = 0;
  for (; at + Word <= count; at += Word) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + at, Word);
    std::memcpy(&y, b + at, Word);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; at < count; ++at) {
    if (a[at] != b[at]) return a[at] < b[at] ? -1 : 1;
  }
  return 0;
}

// Makes index.searchKey the search key of `text` (as MakeKey does) in place, so that the key's room is
// reused from one search to the next.
void PrepareSearchKey(IndexFile& index, std::string_view text);

}  // namespace kleinweb::index_layout
