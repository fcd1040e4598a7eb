// The index file: its layout, creating it, the page cache and closing.
//
// The file is a sequence of 512-byte pages; page N starts at byte N * 512. It has the page layout of
// dBASE III index files (.NDX), so that other tools that read that format can read it. All integers are
// little-endian; page and record numbers are signed 32-bit, the 16-bit fields signed.
//
// Header page, page 0:
//   offset  width  field          meaning
//        0      4  rootPage       page number of the root page (1 in a new file)
//        4      4  nextFreePage   the number the next new page gets; the number of pages in use (2 new)
//        8      4  reserved       zero
//       12      2  keyLength      key bytes in every entry (8 for numeric keys)
//       14      2  keysPerPage    504 div entrySize
//       16      2  numericKeys    1 for numeric keys (key type "N" or "D"), 0 for character keys
//       18      2  entrySize      keyLength + 8, rounded up to a multiple of 4
//       20      4  reserved       zero
//       24    488  keyExpression  the indexed field's name, one zero byte, zeros to the end of the page
//
// Node page, pages 1 and up:
//   offset  width      field       meaning
//        0      2      entryCount  keys in the page
//        2      2      reserved    zero (with entryCount it reads as a 4-byte count)
//        4  entrySize  entries     one after the other
//
// Entry:
//   offset      width      field         meaning
//        0          4      childPage     the child page; 0 in a leaf
//        4          4      recordNumber  the table record; 0 in a branch
//        8  keyLength      key           character bytes, or an IEEE double, little-endian
//   8 + keyLength  rest    filler        not significant
//
// A leaf holds entryCount entries. A branch holds entryCount keys and entryCount + 1 child pointers:
// entry i points to a child and carries the largest key below it; entry entryCount carries only the
// rightmost child. A page is a leaf exactly when its first entry's childPage is 0. A stored leaf holds
// at most keysPerPage keys, a stored branch at most keysPerPage child pointers. Bytes after the last
// entry are not significant. Pages are handed out from nextFreePage upward and never reused.
//
// Every page passes through a cache of 32 slots kept in most-recently-used order: a page that is
// found moves to the front, a page that is not found takes the last slot (writing that slot's page
// first when it was changed). A changed page that is cached is written when its slot is reused or at
// IndexClose; a page stored while it is not cached reaches the file at once, which is how new pages
// extend the file in page order.
//
// With a page buffer (IndexUsePageBuffer, for the conversion's large indexes) the buffer takes the
// cache's place: pages are read and changed where the buffer holds them, with no copy into a cache
// slot and out again. A page the buffer does not hold is read from the file into the buffer; a page
// stored while the buffer does not hold it reaches the file at once, as without the buffer, and the
// buffer keeps it. A changed page reaches the file when the buffer gives it up, or at IndexClose with
// its neighbours in one transfer. The file grows at the same steps and holds the same bytes at the
// close; only the moments at which changed pages reach it differ.
#include "index/index_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "index/index_layout.h"

namespace kleinweb {

using namespace index_layout;

namespace {

constexpr int VictimSlot = IndexCacheSlots - 1;
// The most pages IndexClose writes from the page buffer in one transfer (64 KB).
constexpr std::size_t FlushRunPages = 128;
// The most pages a page leaving the page buffer takes along to the file in one transfer (16 KB).
constexpr std::int32_t EvictionRunPages = 32;

// A transfer's failure, named after the file and the action, and noted. (The first failure noted
// wins, so a failure the byte file noted itself keeps its own wording.)
Status TransferFailed(const ByteFile& file, Status failure, const char* action, FailureRecord* failures) {
  failure = std::move(failure).At(file.Path(), action);
  if (failures != nullptr) failures->Note(failure);
  return failure;
}

// The byte offset of a page, or -1 when it lies beyond what a 32-bit offset reaches.
std::int32_t PageOffset(std::int32_t pageNumber) {
  std::int64_t offset = static_cast<std::int64_t>(pageNumber) << PageShift;
  if (pageNumber < 0 || offset > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(offset);
}

// One page between the file and a 512-byte buffer. A page that could not be read in full reads as
// zeros from where the transfer stopped: an empty leaf rather than leftovers of another page. Returns
// false then.
bool ReadFilePage(IndexFile& index, std::int32_t pageNumber, unsigned char* buffer) {
  std::int32_t got = 0;
  index.lastTransfer =
      ReadBlock(index.file, PageOffset(pageNumber), buffer, IndexPageSize, got, index.failures);
  ++index.stats.pagesRead;
  if (got < 0) got = 0;
  if (got >= IndexPageSize) return true;
  std::memset(buffer + got, 0, static_cast<std::size_t>(IndexPageSize - got));
  return false;
}

void WriteFilePage(IndexFile& index, std::int32_t pageNumber, const unsigned char* buffer) {
  std::int32_t put = 0;
  index.lastTransfer =
      WriteBlock(index.file, PageOffset(pageNumber), buffer, IndexPageSize, put, index.failures);
  ++index.stats.pagesWritten;
  ++index.stats.writeTransfers;
}

// Writes the changed page of a page buffer slot, together with the changed pages the buffer holds on
// either side of it, in one transfer: those would each cost a transfer of their own when they leave
// the buffer, and most leave it unchanged since. Every page the buffer holds was in the file when it
// came (it was read from there or written there), so writing it early moves no end of file; only a
// page whose first write failed may not be, and it belongs at its place as much now as later.
// The neighbours stay changed when the transfer fails, and reach the file when they leave the buffer.
void WriteChangedRun(IndexFile& index, std::int32_t slot) {
  IndexPageBuffer& buffer = *index.pageBuffer;
  const std::int32_t page = buffer.PageOf(slot);
  auto changedAt = [&buffer](std::int32_t number) {
    const std::int32_t held = buffer.SlotOf(number);
    return held >= 0 && buffer.Changed(held);
  };
  std::int32_t first = page;
  std::int32_t last = page;
  while (last - first + 1 < EvictionRunPages && first > 0 && changedAt(first - 1)) --first;
  while (last - first + 1 < EvictionRunPages && last < std::numeric_limits<std::int32_t>::max() &&
         changedAt(last + 1)) {
    ++last;
  }
  if (first == last) {
    WriteFilePage(index, page, buffer.Bytes(slot));
    return;
  }
  const auto pages = static_cast<std::size_t>(last - first + 1);
  index.runBytes.resize(pages * IndexPageSize);
  for (std::int32_t number = first; number <= last; ++number) {
    std::memcpy(index.runBytes.data() + static_cast<std::size_t>(number - first) * IndexPageSize,
                buffer.Bytes(buffer.SlotOf(number)), IndexPageSize);
  }
  std::int32_t put = 0;
  index.lastTransfer = WriteBlock(index.file, PageOffset(first), index.runBytes.data(),
                                  static_cast<std::int32_t>(pages * IndexPageSize), put, index.failures);
  index.stats.pagesWritten += pages;
  ++index.stats.writeTransfers;
  if (!index.lastTransfer.IsOk()) return;
  for (std::int32_t number = first; number <= last; ++number) buffer.SetChanged(buffer.SlotOf(number), false);
}

// A page buffer slot for a page the buffer does not hold; the page that leaves the slot goes to the
// file first when it was changed.
std::int32_t TakeBufferSlot(IndexFile& index, std::int32_t pageNumber) {
  IndexPageBuffer& buffer = *index.pageBuffer;
  std::int32_t slot = buffer.Choose();
  if (buffer.Changed(slot)) WriteChangedRun(index, slot);
  buffer.Assign(slot, pageNumber);
  return slot;
}

// A page the buffer does not hold, read from the file into a slot of the buffer; a page that could
// not be read in full is not kept, and its bytes (zeros from where the transfer stopped) are those of
// the index's unreadPage.
const unsigned char* ReadIntoBuffer(IndexFile& index, std::int32_t pageNumber) {
  if (!ReadFilePage(index, pageNumber, index.unreadPage)) return index.unreadPage;
  const std::int32_t slot = TakeBufferSlot(index, pageNumber);
  unsigned char* bytes = index.pageBuffer->Bytes(slot);
  std::memcpy(bytes, index.unreadPage, IndexPageSize);
  return bytes;
}

// The page's bytes where the page buffer holds them.
const unsigned char* BufferedPage(IndexFile& index, std::int32_t pageNumber) {
  const std::int32_t slot = index.pageBuffer->Find(pageNumber);
  if (slot < 0) return ReadIntoBuffer(index, pageNumber);
  ++index.stats.pagesFromBuffer;
  return index.pageBuffer->Bytes(slot);
}

// The work page as the page's bytes in the page buffer: changed there when the buffer holds the page;
// otherwise written to the file at once (so that the file grows page by page as without the buffer)
// and kept, marked as changed when that write failed, so that it goes to the file again when it leaves
// the buffer (a page with no place in the file is not kept).
void StoreBufferedPage(IndexFile& index, std::int32_t pageNumber) {
  IndexPageBuffer& buffer = *index.pageBuffer;
  std::int32_t slot = buffer.Find(pageNumber);
  if (slot >= 0) {
    std::memcpy(buffer.Bytes(slot), index.page, IndexPageSize);
    buffer.SetChanged(slot, true);
    return;
  }
  WriteFilePage(index, pageNumber, index.page);
  const bool written = index.lastTransfer.IsOk();
  if (PageOffset(pageNumber) < 0) return;
  slot = TakeBufferSlot(index, pageNumber);
  std::memcpy(buffer.Bytes(slot), index.page, IndexPageSize);
  buffer.SetChanged(slot, !written);
}

// Writes the changed pages the page buffer holds, in page order; neighbouring pages go in one transfer.
void FlushPageBuffer(IndexFile& index) {
  IndexPageBuffer& buffer = *index.pageBuffer;
  const std::vector<std::int32_t> slots = buffer.ChangedSlotsInPageOrder();
  std::vector<unsigned char> run;
  std::size_t first = 0;
  while (first < slots.size()) {
    const std::int32_t firstPage = buffer.PageOf(slots[first]);
    std::size_t end = first + 1;
    while (end < slots.size() && end - first < FlushRunPages &&
           buffer.PageOf(slots[end]) == firstPage + static_cast<std::int32_t>(end - first)) {
      ++end;
    }
    run.resize((end - first) * IndexPageSize);
    for (std::size_t i = first; i < end; ++i) {
      std::memcpy(run.data() + (i - first) * IndexPageSize, buffer.Bytes(slots[i]), IndexPageSize);
      buffer.SetChanged(slots[i], false);
    }
    std::int32_t put = 0;
    index.lastTransfer = WriteBlock(index.file, PageOffset(firstPage), run.data(),
                                    static_cast<std::int32_t>(run.size()), put, index.failures);
    index.stats.pagesWritten += end - first;
    ++index.stats.writeTransfers;
    first = end;
  }
}

int FindSlot(const IndexFile& index, std::int32_t pageNumber) {
  for (int slot = 0; slot < IndexCacheSlots; ++slot) {
    if (index.cache[slot].pageNo == pageNumber && index.cache[slot].buffer) return slot;
  }
  return -1;
}

// Frees the last slot for `pageNumber`: its page goes to the file first when it was changed.
PageSlot& TakeVictim(IndexFile& index, std::int32_t pageNumber) {
  PageSlot& victim = index.cache[VictimSlot];
  if (victim.dirty) WriteFilePage(index, victim.pageNo, victim.buffer);
  victim.pageNo = pageNumber;
  victim.dirty = false;
  if (!victim.buffer) {
    if (!index.cachePages) {
      index.cachePages = std::make_unique<unsigned char[]>(std::size_t{IndexCacheSlots} * IndexPageSize);
      index.cachePagesGiven = 0;
    }
    // Each slot takes a page once, until ResetCache: at most IndexCacheSlots are given.
    victim.buffer = index.cachePages.get() + std::size_t(index.cachePagesGiven) * IndexPageSize;
    ++index.cachePagesGiven;
  }
  return victim;
}

// Slots 0 up to the one before `slot` shift down by one place and `slot` becomes slot 0.
void MoveToFront(IndexFile& index, int slot) {
  if (slot == 0) return;
  // The slots are plain values (their pages stay where they are): one shift of the slots in front.
  const PageSlot taken = index.cache[slot];
  std::copy_backward(index.cache, index.cache + slot, index.cache + slot + 1);
  index.cache[0] = taken;
}

void ResetCache(IndexFile& index) {
  for (PageSlot& slot : index.cache) {
    slot.pageNo = -1;
    slot.dirty = false;
    slot.buffer = nullptr;
  }
  index.cachePages.reset();
  index.cachePagesGiven = 0;
}

}  // namespace

Status ReadBlock(ByteFile& file, std::int32_t offset, unsigned char* buffer, std::int32_t count,
                 std::int32_t& moved, FailureRecord* failures) {
  moved = 0;
  if (offset < 0) return TransferFailed(file, Status::System(EFBIG), "Lesen", failures);
  if (Status seek = file.Seek(offset); !seek.IsOk())
    return TransferFailed(file, std::move(seek), "Lesen", failures);
  std::size_t want = count > 0 ? static_cast<std::size_t>(count) : 0;
  std::size_t got = 0;
  Status read = file.Read(buffer, want, got);
  moved = static_cast<std::int32_t>(got);
  if (read.IsOk() && got < want) read = Status::EndOfFile();
  if (!read.IsOk()) return TransferFailed(file, std::move(read), "Lesen", failures);
  return Status();
}

Status WriteBlock(ByteFile& file, std::int32_t offset, const unsigned char* buffer, std::int32_t count,
                  std::int32_t& moved, FailureRecord* failures) {
  moved = 0;
  if (offset < 0) return TransferFailed(file, Status::System(EFBIG), "Schreiben", failures);
  if (Status seek = file.Seek(offset); !seek.IsOk())
    return TransferFailed(file, std::move(seek), "Schreiben", failures);
  std::size_t want = count > 0 ? static_cast<std::size_t>(count) : 0;
  std::size_t put = 0;
  Status written = file.Write(buffer, want, put);
  // The byte file collects writes; the block goes to the file now, so that its result is this
  // transfer's result and a page stored outside the cache is in the file at once.
  if (Status flushed = file.Flush(); !flushed.IsOk()) {
    put = 0;
    if (written.IsOk()) written = std::move(flushed);
  }
  moved = static_cast<std::int32_t>(put);
  if (written.IsOk() && put < want) written = Status::ShortWrite();
  if (!written.IsOk()) return TransferFailed(file, std::move(written), "Schreiben", failures);
  return Status();
}

const unsigned char* CachedPage(IndexFile& index, std::int32_t pageNumber) {
  if (index.pageBuffer) return BufferedPage(index, pageNumber);
  int slot = FindSlot(index, pageNumber);
  if (slot < 0) {
    PageSlot& victim = TakeVictim(index, pageNumber);
    // A page that could not be read is not kept: the next load tries the file again.
    if (!ReadFilePage(index, pageNumber, victim.buffer)) victim.pageNo = -1;
    slot = VictimSlot;
  }
  MoveToFront(index, slot);
  return index.cache[0].buffer;
}

void LoadPage(IndexFile& index, std::int32_t pageNumber) {
  std::memcpy(index.page, CachedPage(index, pageNumber), IndexPageSize);
}

void StorePage(IndexFile& index, std::int32_t pageNumber) {
  if (index.pageBuffer) {
    StoreBufferedPage(index, pageNumber);
    return;
  }
  int slot = FindSlot(index, pageNumber);
  if (slot < 0) {
    TakeVictim(index, pageNumber);
    WriteFilePage(index, pageNumber, index.page);
    slot = VictimSlot;
  }
  MoveToFront(index, slot);
  PageSlot& front = index.cache[0];
  front.dirty = true;
  std::memcpy(front.buffer, index.page, IndexPageSize);
}

Status IndexCreate(FileSystem& fs, IndexFile& index, const std::string& fileName,
                   const ShortString& keyExpression, std::int16_t keyLength, char keyType, bool exclusive) {
  ResetCache(index);
  index.usable = false;
  index.level = 0;
  index.current = 0;
  index.recordNumber = 0;
  index.entryKey.clear();
  index.searchKey.clear();
  index.atStart = false;
  index.atEnd = false;
  index.exactKeys = false;  // searches by prefix until a caller asks otherwise
  index.stats = IndexStats{};
  index.zeroRecordAdded = false;
  // The page buffer asked for serves this file, from its start to its close.
  if (index.pageBufferPages == 0) index.pageBuffer.reset();
  else if (index.pageBuffer && index.pageBuffer->Capacity() == index.pageBufferPages) index.pageBuffer->Clear();
  else index.pageBuffer = std::make_unique<IndexPageBuffer>(index.pageBufferPages);

  // Only upper-case "N" and "D" make numeric keys, always 8 bytes (an IEEE double).
  bool numeric = keyType == 'N' || keyType == 'D';
  constexpr std::int16_t NumericKeyLength = 8;
  std::int16_t length = numeric ? NumericKeyLength : keyLength;
  if (length < 1 || length > IndexMaxKeyLength) {
    if (index.file.IsOpen()) index.file.Close();
    std::memset(index.header, 0, IndexPageSize);
    return Status::BadKeyLength();
  }

  if (Status created = index.file.Create(fs, fileName, exclusive); !created.IsOk()) {
    std::memset(index.header, 0, IndexPageSize);
    return created;
  }

  std::memset(index.header, 0, IndexPageSize);
  PutI32(index.header + HeaderRootPage, FirstRootPage);
  PutI32(index.header + HeaderNextFreePage, FirstFreePage);
  PutI16(index.header + HeaderNumericKeys, numeric ? 1 : 0);
  PutI16(index.header + HeaderKeyLength, length);
  int entrySize = length + EntryFixedBytes;
  while (entrySize % EntryAlignment != 0) ++entrySize;
  PutI16(index.header + HeaderKeysPerPage, static_cast<std::int16_t>(PageEntryBytes / entrySize));
  PutI16(index.header + HeaderEntrySize, static_cast<std::int16_t>(entrySize));
  // The expression and its zero byte must stay inside the page.
  std::size_t expressionLength =
      std::min<std::size_t>(keyExpression.size(), IndexPageSize - HeaderKeyExpression - 1);
  std::memcpy(index.header + HeaderKeyExpression, keyExpression.data(), expressionLength);

  std::memcpy(index.page, index.header, IndexPageSize);
  StorePage(index, HeaderPageNumber);
  std::memset(index.page, 0, IndexWorkPageSize);
  StorePage(index, FirstRootPage);
  index.usable = true;
  return Status();
}

void IndexClose(IndexFile& index) {
  for (PageSlot& slot : index.cache) {
    if (slot.dirty) WriteFilePage(index, slot.pageNo, slot.buffer);
    slot.dirty = false;
  }
  if (index.pageBuffer) {
    if (index.file.IsOpen()) FlushPageBuffer(index);
    index.pageBuffer->Clear();
  }
  std::vector<unsigned char>().swap(index.runBytes);
  if (index.file.IsOpen()) index.file.Close();
  ResetCache(index);
  index.usable = false;
  index.level = 0;
  index.recordNumber = 0;
}

void IndexUsePageBuffer(IndexFile& index, std::size_t pages) {
  index.pageBufferPages = pages;
}

}  // namespace kleinweb
