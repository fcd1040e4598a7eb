// The page cache: recency order, eviction with write-back, stores of uncached pages, close; and block
// transfers that fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/status.h"
#include "support/reporting_index.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

class IndexCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(IndexCreate(fs, *index, "C.NDX", "K", 16, 'C').IsOk()); }
  // Fills the work page with a pattern of `tag` and stores it as page n.
  void Store(std::int32_t n, unsigned char tag) {
    std::memset(index->page, tag, IndexPageSize);
    StorePage(*index, n);
  }
  std::string FilePage(std::int32_t n) const {
    std::string bytes = fs.FileBytes("C.NDX");
    std::size_t at = static_cast<std::size_t>(n) * IndexPageSize;
    return at < bytes.size() ? bytes.substr(at, IndexPageSize) : std::string();
  }
  static std::string Pattern(unsigned char tag) { return std::string(IndexPageSize, static_cast<char>(tag)); }
  std::vector<std::int32_t> SlotPages() const {
    std::vector<std::int32_t> pages;
    for (const PageSlot& slot : index->cache) pages.push_back(slot.pageNo);
    return pages;
  }

  MemoryFileSystem fs;
  FailureRecord failures;
  std::unique_ptr<IndexFile> index = testing_support::ReportingIndex(failures);
};

TEST_F(IndexCacheTest, NewIndexHoldsRootAndHeaderDirtyInTheFirstTwoSlots) {
  EXPECT_EQ(index->cache[0].pageNo, 1);
  EXPECT_EQ(index->cache[1].pageNo, 0);
  EXPECT_TRUE(index->cache[0].dirty);
  EXPECT_TRUE(index->cache[1].dirty);
  for (int slot = 2; slot < IndexCacheSlots; ++slot) {
    EXPECT_EQ(index->cache[slot].pageNo, -1);
    EXPECT_FALSE(index->cache[slot].buffer);
  }
  EXPECT_EQ(index->stats.pagesWritten, 2u);
  EXPECT_EQ(index->stats.pagesRead, 0u);
  IndexClose(*index);
}

TEST_F(IndexCacheTest, UncachedStoreGoesOutAtOnceCachedStoreWaitsForEviction) {
  Store(2, 'X');
  EXPECT_EQ(FilePage(2), Pattern('X'));  // not in the cache: written at once
  Store(2, 'Y');
  EXPECT_EQ(FilePage(2), Pattern('X'));  // in the cache: changed in memory only
  std::uint64_t written = index->stats.pagesWritten;

  // Page 2 becomes the least recently used of 32: hits on 0 and 1 move them in front of it.
  LoadPage(*index, 0);
  LoadPage(*index, 1);
  std::vector<std::int32_t> order = SlotPages();
  order.resize(3);
  EXPECT_EQ(order, (std::vector<std::int32_t>{1, 0, 2}));
  for (std::int32_t n = 3; n <= 31; ++n) Store(n, static_cast<unsigned char>(n));
  EXPECT_EQ(index->cache[IndexCacheSlots - 1].pageNo, 2);
  EXPECT_EQ(index->stats.pagesWritten, written + 29);  // only the 29 new pages, nothing evicted yet
  EXPECT_EQ(FilePage(2), Pattern('X'));

  // The 33rd distinct page takes page 2's slot; its changed contents go to the file first.
  Store(32, 32);
  EXPECT_EQ(FilePage(2), Pattern('Y'));
  EXPECT_EQ(index->stats.pagesWritten, written + 29 + 2);
  for (std::int32_t n : SlotPages()) EXPECT_NE(n, 2);

  // Loading it again is a miss that reads the file; loading it once more is a hit.
  std::uint64_t read = index->stats.pagesRead;
  LoadPage(*index, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(index->page), IndexPageSize), Pattern('Y'));
  EXPECT_EQ(index->stats.pagesRead, read + 1);
  EXPECT_EQ(index->cache[0].pageNo, 2);
  EXPECT_FALSE(index->cache[0].dirty);
  LoadPage(*index, 5);
  LoadPage(*index, 2);
  EXPECT_EQ(index->stats.pagesRead, read + 1);
  EXPECT_EQ(index->cache[0].pageNo, 2);
  EXPECT_EQ(index->cache[1].pageNo, 5);
  IndexClose(*index);
}

TEST_F(IndexCacheTest, DirtyPagesAreWrittenOnceOnEvictionCleanOnesNever) {
  for (std::int32_t n = 2; n <= 40; ++n) Store(n, static_cast<unsigned char>(n));
  // The cache now holds pages 40 down to 9, all changed since they reached the file.
  std::uint64_t written = index->stats.pagesWritten;
  std::uint64_t read = index->stats.pagesRead;
  // One pass over pages 0..40 misses every time (each page was evicted just before its turn) and so
  // writes each of the 32 dirty pages exactly once.
  for (std::int32_t n = 0; n <= 40; ++n) LoadPage(*index, n);
  EXPECT_EQ(index->stats.pagesWritten, written + 32);
  EXPECT_EQ(index->stats.pagesRead, read + 41);
  // From now on every page is clean: more passes read, but write nothing.
  for (int pass = 0; pass < 3; ++pass) {
    for (std::int32_t n = 0; n <= 40; ++n) LoadPage(*index, n);
  }
  EXPECT_EQ(index->stats.pagesWritten, written + 32);
  EXPECT_EQ(index->stats.pagesRead, read + 4 * 41);
  for (std::int32_t n = 2; n <= 40; ++n) EXPECT_EQ(FilePage(n), Pattern(static_cast<unsigned char>(n))) << n;
  IndexClose(*index);
  EXPECT_EQ(index->stats.pagesWritten, written + 32);  // nothing left to write at close
}

TEST_F(IndexCacheTest, AfterCloseEveryStoredPageHasItsLastContents) {
  std::vector<unsigned char> last(80, 0);
  std::uint32_t x = 12345;
  for (int step = 0; step < 2000; ++step) {
    x = x * 1103515245u + 12345u;
    std::int32_t n = 2 + static_cast<std::int32_t>((x >> 16) % 78);
    unsigned char tag = static_cast<unsigned char>(1 + (x >> 8) % 250);
    if (last[n] != 0 && (x & 1)) {
      LoadPage(*index, n);
      EXPECT_EQ(index->page[100], last[n]) << "page " << n;
    } else {
      Store(n, tag);
      last[n] = tag;
    }
  }
  IndexClose(*index);
  for (std::int32_t n = 2; n < 80; ++n) {
    if (last[n]) {
      EXPECT_EQ(FilePage(n), Pattern(last[n])) << "page " << n;
    }
  }
  for (const PageSlot& slot : index->cache) EXPECT_FALSE(slot.buffer);  // all freed
}

class IndexTransferTest : public ::testing::Test {
 protected:
  MemoryFileSystem memory;
  FaultyFileSystem faulty{memory};
  FailureRecord failures;
  std::unique_ptr<IndexFile> index = testing_support::ReportingIndex(failures);
};

TEST_F(IndexTransferTest, FailedWriteIsTheLastTransfersResultAndReachesTheRunsFailure) {
  ASSERT_TRUE(IndexCreate(faulty, *index, "F.NDX", "AktAnzNr", 16, 'C').IsOk());
  EXPECT_TRUE(index->lastTransfer.IsOk());
  faulty.FailEvery(FaultOp::Write, "F.NDX", ENOSPC);
  for (int i = 0; i < 30; ++i) IndexAdd(*index, "K" + std::to_string(i), i + 1);  // splits store new pages
  EXPECT_TRUE(index->lastTransfer.IsSystem(ENOSPC));
  ASSERT_TRUE(failures.HasFailure());
  EXPECT_EQ(failures.First().Path(), "F.NDX");
  EXPECT_EQ(failures.First().SystemCode(), ENOSPC);
  EXPECT_EQ(failures.First().Action(), "Schreiben");
  // The index goes on working from its cache.
  EXPECT_EQ(IndexMove(*index, MoveFirst), 1);
  IndexClose(*index);
}

TEST_F(IndexTransferTest, FailedReadGivesAZeroPageAndIsRecorded) {
  ASSERT_TRUE(IndexCreate(faulty, *index, "F.NDX", "AktAnzNr", 16, 'C').IsOk());
  for (int i = 0; i < 800; ++i) IndexAdd(*index, std::to_string(100000 + i * 7919 % 800), i + 1);  // > 32 pages
  ASSERT_FALSE(failures.HasFailure());
  faulty.FailEvery(FaultOp::Read, "F.NDX", EIO);
  LoadPage(*index, 2);  // evicted long ago: a miss
  EXPECT_TRUE(index->lastTransfer.IsSystem(EIO));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(index->page), IndexPageSize), std::string(IndexPageSize, '\0'));
  ASSERT_TRUE(failures.HasFailure());
  EXPECT_EQ(failures.First().Action(), "Lesen");
  faulty.ClearRules();
  // The page that failed is not kept in the cache: loading it again reads the file, and the transfer
  // that works has its own result.
  std::uint64_t read = index->stats.pagesRead;
  LoadPage(*index, 2);
  EXPECT_EQ(index->stats.pagesRead, read + 1);
  EXPECT_TRUE(index->lastTransfer.IsOk());
  EXPECT_NE(index->page[0] | index->page[1], 0);  // a leaf with entries
  // The walk is whole again.
  std::int32_t count = IndexMove(*index, MoveFirst) != 0 ? 1 : 0;
  while (IndexMove(*index, MoveNext), !index->atEnd) ++count;
  EXPECT_EQ(count, 800);
  IndexClose(*index);
}

TEST_F(IndexTransferTest, BlockTransfersReportBytesAndTheirOwnResult) {
  memory.PutFile("SHORT", std::string(100, 'a'));
  FailureRecord failures;
  ByteFile file;
  ASSERT_TRUE(file.Open(faulty, "SHORT", OpenMode::ReadWrite).IsOk());
  unsigned char buffer[IndexPageSize];
  std::int32_t moved = 0;
  EXPECT_TRUE(WriteBlock(file, 512, buffer, IndexPageSize, moved, &failures).IsOk());
  EXPECT_EQ(moved, IndexPageSize);
  EXPECT_EQ(memory.FileBytes("SHORT").size(), 1024u);  // in the file at once
  EXPECT_TRUE(ReadBlock(file, 0, buffer, IndexPageSize, moved, &failures).IsOk());
  EXPECT_EQ(moved, IndexPageSize);
  EXPECT_FALSE(failures.HasFailure());
  EXPECT_TRUE(ReadBlock(file, 1000, buffer, IndexPageSize, moved, &failures).IsEndOfFile());
  EXPECT_EQ(moved, 24);                // the end of the file
  ASSERT_TRUE(failures.HasFailure());  // an index page cut short is a failure of the run
  EXPECT_EQ(failures.First().Path(), "SHORT");
  EXPECT_EQ(failures.First().Action(), "Lesen");
  // A move that fails skips the transfer.
  EXPECT_TRUE(ReadBlock(file, -512, buffer, IndexPageSize, moved, nullptr).IsSystem(EFBIG));
  EXPECT_EQ(moved, 0);
  file.Close();
}

TEST_F(IndexTransferTest, PageBeyondA32BitOffsetIsNeverWrittenElsewhere) {
  ASSERT_TRUE(IndexCreate(faulty, *index, "F.NDX", "AktAnzNr", 16, 'C').IsOk());
  std::memset(index->page, 'Z', IndexPageSize);
  StorePage(*index, (1 << 22) + 1);  // byte offset 2^31 + 512: a wrapped offset would hit page 1
  EXPECT_TRUE(index->lastTransfer.IsSystem(EFBIG));
  EXPECT_EQ(memory.FileBytes("F.NDX").size(), 1024u);
  EXPECT_EQ(memory.FileBytes("F.NDX").substr(512), std::string(512, '\0'));
  IndexClose(*index);
  EXPECT_TRUE(failures.HasFailure());
}

}  // namespace
}  // namespace kleinweb
