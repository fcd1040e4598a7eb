// Looking ahead through the index: from any position, the records it gives are the ones the moves
// forward will land on, across leaves and levels, and the position the walk stands on stays.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "index/index_peek.h"
#include "platform/files.h"
#include "platform/status.h"
#include "support/reporting_index.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

// Trees of one leaf, of two levels and of three or more (short keys pack many entries into a page,
// long ones few), with runs of equal keys.
TEST(IndexPeek, GivesTheRecordsTheMovesForwardLandOn) {
  struct Case {
    int keyLength;
    int entries;
  };
  for (const Case c : {Case{16, 10}, Case{16, 400}, Case{100, 3000}, Case{4, 6000}}) {
    SCOPED_TRACE("key length " + std::to_string(c.keyLength) + ", " + std::to_string(c.entries) + " entries");
    MemoryFileSystem memory;
    FailureRecord failures;
    auto index = testing_support::ReportingIndex(failures);
    const auto keyLength = static_cast<std::int16_t>(c.keyLength);
    ASSERT_TRUE(IndexCreate(memory, *index, "TEMP.NDX", "AktAnzNr", keyLength, 'C').IsOk());
    std::mt19937 random(static_cast<std::uint32_t>(c.entries));
    for (int r = 1; r <= c.entries; ++r) {
      std::string key = std::to_string(random() % static_cast<unsigned>(c.entries * 2 / 3 + 1));
      key.resize(static_cast<std::size_t>(c.keyLength), ' ');
      IndexAdd(*index, key, r);
    }
    // The records in key order, as the moves give them.
    std::vector<std::int32_t> order;
    for (std::int32_t r = IndexMove(*index, MoveFirst); !index->atEnd; r = IndexMove(*index, MoveNext)) {
      order.push_back(r);
    }
    ASSERT_EQ(order.size(), static_cast<std::size_t>(c.entries));

    // From every position (every one for small trees, some for large ones), in portions of several
    // sizes: the look-ahead gives the rest of the order, then nothing, and the walk goes on unchanged.
    const std::size_t stride = order.size() > 500 ? 97 : 1;
    IndexMove(*index, MoveFirst);
    for (std::size_t at = 0; at < order.size(); ++at) {
      if (at % stride == 0) {
        IndexPeek peek;
        IndexPeekStart(*index, peek);
        std::vector<std::int32_t> seen;
        std::int32_t portion[7];
        const int room = 1 + static_cast<int>(at % 7);
        for (int n; (n = IndexPeekRecords(*index, peek, portion, room)) > 0;) seen.insert(seen.end(), portion, portion + n);
        EXPECT_EQ(seen, std::vector<std::int32_t>(order.begin() + static_cast<std::ptrdiff_t>(at) + 1, order.end()))
            << "from entry " << at;
        EXPECT_EQ(index->recordNumber, order[at]);
      }
      const std::int32_t next = IndexMove(*index, MoveNext);
      if (at + 1 < order.size()) {
        ASSERT_EQ(next, order[at + 1]) << "the walk after looking ahead from " << at;
      }
    }
    IndexClose(*index);
    EXPECT_FALSE(failures.HasFailure());
  }
}

TEST(IndexPeek, NothingWithoutAPosition) {
  MemoryFileSystem memory;
  FailureRecord failures;
  auto index = testing_support::ReportingIndex(failures);
  ASSERT_TRUE(IndexCreate(memory, *index, "TEMP.NDX", "AktAnzNr", 8, 'C').IsOk());
  IndexPeek peek;
  std::int32_t records[4];
  IndexPeekStart(*index, peek);  // empty index, no move yet
  EXPECT_EQ(IndexPeekRecords(*index, peek, records, 4), 0);
  IndexAdd(*index, "A       ", 1);
  IndexMove(*index, MoveFirst);  // the only entry: nothing behind it
  IndexPeekStart(*index, peek);
  EXPECT_EQ(IndexPeekRecords(*index, peek, records, 4), 0);
  IndexClose(*index);
}

}  // namespace
}  // namespace kleinweb
