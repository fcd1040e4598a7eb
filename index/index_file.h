// A B+-tree of (key, record number) entries in a file of 512-byte pages, in the dBASE III index (.NDX)
// layout, with a 32-page cache or, for large indexes, a page buffer in its place. (The file layout is
// described at the head of index_file.cpp.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index/page_buffer.h"
#include "platform/byte_file.h"
#include "platform/status.h"
#include "text/short_string.h"

namespace kleinweb {

inline constexpr int IndexPageSize = 512;
inline constexpr int IndexWorkPageSize = 768;
inline constexpr int IndexCacheSlots = 32;
inline constexpr int IndexPathLevels = 26;
inline constexpr int IndexMaxKeyLength = 127;

enum MoveCode : std::int8_t { MoveNext = -1, MovePrevious = -2, MoveFirst = -3, MoveLast = -4 };

struct PathLevel {
  std::int32_t pageNo = 0;
  std::int32_t position = 0;  // 1-based entry or child pointer in use
  std::int32_t count = 0;     // keys in a leaf level, child pointers in a branch level
  bool branch = false;
};

struct PageSlot {
  std::int32_t pageNo = -1;  // -1: holds no page
  bool dirty = false;
  unsigned char* buffer = nullptr;  // 512 bytes of the index's cachePages, given when the slot is first used
};

// Page transfers of one index since IndexCreate, for benchmarks and tests.
struct IndexStats {
  std::uint64_t pagesRead = 0;
  std::uint64_t pagesWritten = 0;
  std::uint64_t pagesFromBuffer = 0;  // page reads the page buffer served, without a transfer
  std::uint64_t writeTransfers = 0;   // writes to the file; one may carry several neighbouring pages
};

struct IndexFile {
  unsigned char header[IndexPageSize] = {};
  ByteFile file;
  PathLevel path[IndexPathLevels];
  std::int16_t level = 0;
  unsigned char page[IndexWorkPageSize] = {};
  int current = 0;  // entry number (from 0) of the current entry in `page`
  ShortString entryKey;
  std::int32_t recordNumber = 0;
  bool atStart = false;
  bool atEnd = false;
  bool exactKeys = false;
  PageSlot cache[IndexCacheSlots];
  // The bytes of the slots' pages, made when a slot is first used; the slots point into them, so that
  // reordering the slots moves neither a page nor its ownership.
  std::unique_ptr<unsigned char[]> cachePages;
  int cachePagesGiven = 0;
  ShortString searchKey;
  // Set by an IndexCreate that made its file. Without it every operation sees an empty index and
  // touches no file.
  bool usable = false;
  IndexStats stats;
  // Set once an entry with record number 0 was added. The insertion then finds its place by walking
  // over the equal keys, which stops at such an entry; otherwise it searches for the first larger key.
  bool zeroRecordAdded = false;
  // The pages of the page buffer IndexUsePageBuffer asked for, and the buffer that serves the file in
  // the cache's place, made by IndexCreate.
  std::size_t pageBufferPages = 0;
  std::unique_ptr<IndexPageBuffer> pageBuffer;
  // A page read with the page buffer that could not be read in full, as CachedPage gives it.
  unsigned char unreadPage[IndexPageSize] = {};
  // Room for the neighbouring pages written with one that leaves the page buffer.
  std::vector<unsigned char> runBytes;
  // The result of the last page transfer; ok after one that succeeded.
  Status lastTransfer;
  // Where a failed page transfer is noted: every page is one the index needs, so a failed transfer is
  // a failure of the run (nullptr: nowhere).
  FailureRecord* failures = nullptr;
};

// Creates the file in `fs` (exclusive: never replacing or following an existing entry) with its header
// page and an empty root. Key type "N" or "D" (upper case) makes numeric keys of 8 bytes whatever length
// is passed; any other type makes character keys of the length passed, which must be 1 to 127. Returns
// ok, the create's failure, or BadKeyLength (then no file is made). After a failure the index is not
// usable: it behaves as an empty index and touches no file. exactKeys starts clear.
Status IndexCreate(FileSystem& fs, IndexFile& index, const std::string& fileName,
                   const ShortString& keyExpression, std::int16_t keyLength, char keyType,
                   bool exclusive = false);
// Writes every changed page, closes the file and frees the page buffers.
void IndexClose(IndexFile& index);
// Gives the index a buffer of `pages` pages in place of its cache (0: none, the default), from the
// next IndexCreate on. Pages are then read and changed where the buffer holds them; a page it does not
// hold comes from the file, and a page stored while it does not hold it goes to the file at once, as
// without it. Changed pages reach the file when the buffer gives them up or at IndexClose: the file
// grows at the same steps and holds the same bytes at the close as without it. IndexClose gives its
// memory back.
void IndexUsePageBuffer(IndexFile& index, std::size_t pages);
// The work page from page `pageNumber`, and back, through the cache.
void LoadPage(IndexFile& index, std::int32_t pageNumber);
void StorePage(IndexFile& index, std::int32_t pageNumber);
// Page `pageNumber` through the cache (or the page buffer) as LoadPage brings it, but left where it is
// held rather than copied into the work page: the 512 bytes stay valid until the next page operation.
const unsigned char* CachedPage(IndexFile& index, std::int32_t pageNumber);
// One transfer of `count` bytes at a byte offset; `moved` tells how many bytes it moved. A transfer that
// moved fewer bytes than asked for fails (EndOfFile, ShortWrite, or EFBIG for an offset it cannot
// reach); a failure is also noted in `failures` unless that is nullptr.
Status ReadBlock(ByteFile& file, std::int32_t offset, unsigned char* buffer, std::int32_t count,
                 std::int32_t& moved, FailureRecord* failures);
Status WriteBlock(ByteFile& file, std::int32_t offset, const unsigned char* buffer, std::int32_t count,
                  std::int32_t& moved, FailureRecord* failures);

// Keys.
ShortString MakeKey(IndexFile& index, const ShortString& text);
// The 8 key bytes (byte 0 first) of a decimal text; returns the error position (0 or 1-based).
std::int16_t DoubleFromText(std::string_view text, unsigned char key[8]);
int CompareDouble(const unsigned char a[8], const unsigned char b[8]);
int CompareText(std::string_view a, std::string_view b);
int CompareKeys(IndexFile& index);

// Insertion, deletion and replacement. IndexAdd inserts behind all entries with an equal key.
// IndexUpdate's mode: -1 insert, -2 delete the record's entry (if any), any other value give the record
// this key (nothing changes when its entry has it already); a mode of 0 or more then positions on the
// record's entry. Otherwise an insertion that split no page leaves the position on the new entry, and
// a split or a deletion leaves no position (MoveNext then acts as MoveFirst).
void IndexAdd(IndexFile& index, const ShortString& keyText, std::int32_t recordNumber);
void IndexUpdate(IndexFile& index, const ShortString& keyText, std::int32_t recordNumber, std::int32_t mode);

// Traversal. IndexMove returns the record number of the entry it lands on, 0 on an empty index; at
// either end it stays on the last (first) entry and sets atEnd (atStart). MoveNext after an IndexFind
// that ended past the last entry reports the end at once: the last entry, with atEnd. A code other
// than the four changes nothing and returns 0.
std::int32_t IndexMove(IndexFile& index, std::int8_t code);
// The record of the first entry whose key equals the search key over the search key's length (a
// shorter character text searches by prefix unless exactKeys is set; a longer one counts for its first
// keyLength bytes), or 0. Positions on the first entry not less than the search key.
std::int32_t IndexFind(IndexFile& index, const ShortString& keyText);
// Positions on the entry of the record: true when there is one, otherwise false with atEnd set.
bool IndexGotoRecord(IndexFile& index, std::int32_t recordNumber);
// Positions at the first entry whose key is greater than the search key made from `keyText`, or past
// the last entry of the index when there is none; returns that entry's record number, or 0. Among equal
// keys this is the place behind the last one, found in one descent.
std::int32_t IndexFindAfter(IndexFile& index, const ShortString& keyText);

}  // namespace kleinweb
