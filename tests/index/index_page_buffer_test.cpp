// The page buffer in the place of the index cache: the same file bytes at the close and the same
// answers on the way as without it, for buffers from one page to more than the index needs; the file
// growing page by page as before; reads it saves; writes that fail, a page whose write failed, and a
// page that could not be read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "platform/files.h"
#include "platform/status.h"
#include "support/reporting_index.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

constexpr std::int32_t PageBytes = 512;

// A seeded sequence of index operations, with every answer and the file's size after each step.
struct Trace {
  std::vector<std::int64_t> answers;
  std::vector<std::int64_t> fileSizes;
  std::string file;
};

Trace RunOperations(std::size_t bufferPages, int steps, std::uint32_t seed, int distinctKeys) {
  MemoryFileSystem memory;
  FailureRecord failures;
  auto index = testing_support::ReportingIndex(failures);
  IndexUsePageBuffer(*index, bufferPages);
  Trace trace;
  // Two indexes one after the other in the same record: the second starts with an empty buffer.
  for (const char* name : {"FIRST.NDX", "TEMP.NDX"}) {
    EXPECT_TRUE(IndexCreate(memory, *index, name, "AktAnzNr", 16, 'C').IsOk());
    std::uint32_t state = seed;
    auto next = [&state](std::uint32_t n) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % n;
    };
    std::int32_t records = 0;
    for (int step = 0; step < steps; ++step) {
      const std::uint32_t what = next(100);
      const std::string key = "K" + std::to_string(next(static_cast<std::uint32_t>(distinctKeys)));
      if (what < 80 || records == 0) {
        IndexAdd(*index, key, ++records);
      } else if (what < 85) {
        IndexUpdate(*index, key, static_cast<std::int32_t>(1 + next(static_cast<std::uint32_t>(records))), -2);
      } else if (what < 90) {
        IndexUpdate(*index, key, static_cast<std::int32_t>(1 + next(static_cast<std::uint32_t>(records))), 0);
      } else if (what < 95) {
        trace.answers.push_back(IndexFind(*index, key));
      } else {
        trace.answers.push_back(IndexMove(*index, what < 98 ? MoveNext : MovePrevious));
      }
      trace.fileSizes.push_back(memory.Stat(name).size);
    }
    std::int32_t record = IndexMove(*index, MoveFirst);
    while (!index->atEnd) {
      trace.answers.push_back(record);
      record = IndexMove(*index, MoveNext);
    }
    IndexClose(*index);
    trace.file += memory.FileBytes(name);
  }
  EXPECT_FALSE(failures.HasFailure());
  return trace;
}

TEST(IndexPageBuffer, FilesAnswersAndGrowthAreThoseWithoutTheBuffer) {
  struct Case {
    int steps;
    std::uint32_t seed;
    int distinctKeys;
  };
  for (const Case c : {Case{2000, 1, 100000}, Case{2000, 2, 40}, Case{1500, 3, 3}}) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    const Trace plain = RunOperations(0, c.steps, c.seed, c.distinctKeys);
    ASSERT_GT(plain.file.size(), 2u * 80u * PageBytes) << "too small to leave the cache";
    // One page, a few, about half the index, and more than all of it.
    for (std::size_t pages : {1u, 5u, 64u, 100000u}) {
      SCOPED_TRACE("buffer of " + std::to_string(pages) + " pages");
      const Trace buffered = RunOperations(pages, c.steps, c.seed, c.distinctKeys);
      EXPECT_EQ(buffered.answers, plain.answers);
      EXPECT_EQ(buffered.fileSizes, plain.fileSizes);
      EXPECT_TRUE(buffered.file == plain.file) << "the files differ";
    }
  }
}

TEST(IndexPageBuffer, PagesTheCacheLetsGoOfComeBackWithoutARead) {
  MemoryFileSystem memory;
  FailureRecord failures;
  auto index = testing_support::ReportingIndex(failures);
  IndexUsePageBuffer(*index, 4096);
  ASSERT_TRUE(IndexCreate(memory, *index, "TEMP.NDX", "AktAnzNr", 16, 'C').IsOk());
  for (int i = 0; i < 5000; ++i) IndexAdd(*index, "K" + std::to_string((i * 7919) % 5000), i + 1);
  const std::uint64_t written = index->stats.pagesWritten;
  for (int round = 0; round < 2; ++round) {
    std::int32_t record = IndexMove(*index, MoveFirst);
    while (!index->atEnd) record = IndexMove(*index, MoveNext);
    EXPECT_NE(record, 0);
  }
  EXPECT_EQ(index->stats.pagesRead, 0u);
  EXPECT_GT(index->stats.pagesFromBuffer, 400u);  // every leaf, twice, from the buffer
  // Changed pages reached the file only as often as pages were new, not at every eviction.
  EXPECT_LT(written, 400u);
  IndexClose(*index);
}

TEST(IndexPageBuffer, AWriteThatFailsIsTheRunsFailure) {
  // A write of the index fails: when a page leaves the buffer, at the close, or when a new page is
  // written at once. Each time the failure is recorded under the index's name.
  for (std::int64_t failing : {1, 2, 10, 40}) {
    SCOPED_TRACE("write " + std::to_string(failing));
    MemoryFileSystem memory;
    FaultyFileSystem faulty(memory);
    FailureRecord failures;
    auto index = testing_support::ReportingIndex(failures);
    IndexUsePageBuffer(*index, 8);
    ASSERT_TRUE(IndexCreate(faulty, *index, "TEMP.NDX", "AktAnzNr", 16, 'C').IsOk());
    faulty.FailNth(FaultOp::Write, "TEMP.NDX", failing, ENOSPC);
    for (int i = 0; i < 3000; ++i) IndexAdd(*index, "K" + std::to_string((i * 7919) % 3000), i + 1);
    IndexClose(*index);
    ASSERT_EQ(faulty.InjectedFailures(), 1);
    ASSERT_TRUE(failures.HasFailure());
    EXPECT_EQ(failures.First().Path(), "TEMP.NDX");
  }
}

// The file of 600 keys, built with the buffer of `bufferPages` pages, while the file's write number
// `failing` (0: none) fails.
std::string FileWithOneFailedWrite(std::size_t bufferPages, std::int64_t failing) {
  MemoryFileSystem memory;
  FaultyFileSystem faulty(memory);
  FailureRecord failures;
  auto index = testing_support::ReportingIndex(failures);
  IndexUsePageBuffer(*index, bufferPages);
  EXPECT_TRUE(IndexCreate(faulty, *index, "TEMP.NDX", "AktAnzNr", 16, 'C').IsOk());
  if (failing > 0) faulty.FailNth(FaultOp::Write, "TEMP.NDX", failing, ENOSPC);
  // Ascending keys: every split leaves its new page (the left part) alone from then on.
  for (int i = 0; i < 600; ++i) IndexAdd(*index, "K" + std::to_string(1000 + i), i + 1);
  IndexClose(*index);
  EXPECT_EQ(faulty.InjectedFailures(), failing > 0 ? 1 : 0);
  EXPECT_EQ(failures.HasFailure(), failing > 0);
  return memory.FileBytes("TEMP.NDX");
}

TEST(IndexPageBuffer, APageWhoseWriteFailedReachesTheFileWhenWritesWorkAgain) {
  // Writes 1 and 2 are the header and the root of the new file; the third write and the tenth are
  // new pages of splits, written at once and never changed again. Such a page is written again later,
  // from the cache or from the buffer, and the file at the close is whole.
  const std::string whole = FileWithOneFailedWrite(0, 0);
  for (std::size_t pages : {0u, 100000u}) {
    for (std::int64_t failing : {3, 10}) {
      SCOPED_TRACE("buffer of " + std::to_string(pages) + " pages, write " + std::to_string(failing));
      EXPECT_TRUE(FileWithOneFailedWrite(pages, failing) == whole) << "the files differ";
    }
  }
}

TEST(IndexPageBuffer, APageThatCouldNotBeReadIsZerosAndIsReadAgainNextTime) {
  MemoryFileSystem memory;
  FaultyFileSystem faulty(memory);
  FailureRecord failures;
  auto index = testing_support::ReportingIndex(failures);
  IndexUsePageBuffer(*index, 8);  // far fewer pages than the index has: page 2 left long ago
  ASSERT_TRUE(IndexCreate(faulty, *index, "TEMP.NDX", "AktAnzNr", 16, 'C').IsOk());
  for (int i = 0; i < 800; ++i) IndexAdd(*index, std::to_string(100000 + i * 7919 % 800), i + 1);
  ASSERT_FALSE(failures.HasFailure());
  faulty.FailEvery(FaultOp::Read, "TEMP.NDX", EIO);
  LoadPage(*index, 2);
  EXPECT_TRUE(index->lastTransfer.IsSystem(EIO));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(index->page), PageBytes), std::string(PageBytes, '\0'));
  ASSERT_TRUE(failures.HasFailure());
  EXPECT_EQ(failures.First().Action(), "Lesen");
  faulty.ClearRules();
  const std::uint64_t read = index->stats.pagesRead;
  LoadPage(*index, 2);
  EXPECT_EQ(index->stats.pagesRead, read + 1);
  EXPECT_TRUE(index->lastTransfer.IsOk());
  EXPECT_NE(index->page[0] | index->page[1], 0);  // a leaf with entries
  std::int32_t count = IndexMove(*index, MoveFirst) != 0 ? 1 : 0;
  while (IndexMove(*index, MoveNext), !index->atEnd) ++count;
  EXPECT_EQ(count, 800);
  IndexClose(*index);
}

}  // namespace
}  // namespace kleinweb
