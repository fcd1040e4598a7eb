// Walking the index: the moves at both ends, key search, prefix search and search for a record.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "platform/files.h"
#include "platform/status.h"
#include "support/reporting_index.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

class IndexTraversalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(IndexCreate(fs, *index, "TEMP.NDX", "AktAnzNr", 16, 'C').IsOk()); }
  void TearDown() override {
    IndexClose(*index);
    EXPECT_FALSE(failures.HasFailure());
  }
  void Add(std::initializer_list<std::pair<const char*, int>> entries) {
    for (const auto& [key, record] : entries) IndexAdd(*index, key, record);
  }
  struct Step {
    std::int8_t code;
    std::int32_t record;
    bool atStart, atEnd;
  };
  void Walk(const std::vector<Step>& steps) {
    int n = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE("step " + std::to_string(++n));
      EXPECT_EQ(IndexMove(*index, s.code), s.record);
      EXPECT_EQ(index->recordNumber, s.record);
      EXPECT_EQ(index->atStart, s.atStart);
      EXPECT_EQ(index->atEnd, s.atEnd);
    }
  }
  MemoryFileSystem fs;
  FailureRecord failures;
  std::unique_ptr<IndexFile> index = testing_support::ReportingIndex(failures);
};

TEST_F(IndexTraversalTest, MovesAtBothEndsRepeatTheEndEntryAndSetTheFlag) {
  Add({{"B", 1}, {"A", 2}, {"C", 3}});
  Walk({{MoveFirst, 2, false, false},
        {MoveNext, 1, false, false},
        {MoveNext, 3, false, false},
        {MoveNext, 3, false, true},
        {MovePrevious, 1, false, false},
        {MoveLast, 3, false, false},
        {MovePrevious, 1, false, false},
        {MovePrevious, 2, false, false},
        {MovePrevious, 2, true, false},
        {MoveNext, 1, false, false}});
  EXPECT_EQ(index->entryKey, std::string("B") + std::string(15, ' '));
}

TEST_F(IndexTraversalTest, EmptyIndexGivesZeroWithAtEndForEveryMove) {
  // MoveNext as the very first call acts as MoveFirst.
  Walk({{MoveNext, 0, false, true},
        {MoveNext, 0, false, true},
        {MovePrevious, 0, false, true},
        {MoveLast, 0, false, true},
        {MoveFirst, 0, false, true}});
  EXPECT_EQ(IndexFind(*index, "A"), 0);
  Walk({{MoveNext, 0, false, true}, {MovePrevious, 0, false, true}});
  EXPECT_FALSE(IndexGotoRecord(*index, 1));
  EXPECT_TRUE(index->atEnd);
}

TEST_F(IndexTraversalTest, UnknownMoveCodeChangesNothing) {
  Add({{"B", 1}, {"A", 2}, {"C", 3}});
  IndexMove(*index, MoveLast);
  IndexMove(*index, MoveNext);  // atEnd set
  for (std::int8_t code : {0, 1, -5, 127, -128}) {
    EXPECT_EQ(IndexMove(*index, code), 0) << int(code);
    EXPECT_EQ(index->recordNumber, 3);
    EXPECT_TRUE(index->atEnd);
  }
  Walk({{MovePrevious, 1, false, false}});
}

TEST_F(IndexTraversalTest, FindPositionsOnTheFirstEntryNotLessThanTheKey) {
  Add({{"B", 1}, {"D", 2}, {"B", 3}, {"F", 4}, {"B", 5}});
  // Equal keys: the one added first; the walk then gives them in the order they were added.
  EXPECT_EQ(IndexFind(*index, "B"), 1);
  EXPECT_EQ(index->recordNumber, 1);
  Walk({{MoveNext, 3, false, false}, {MoveNext, 5, false, false}, {MoveNext, 2, false, false}});
  // Between two keys: 0, positioned on the larger one.
  EXPECT_EQ(IndexFind(*index, "C"), 0);
  EXPECT_EQ(index->recordNumber, 0);
  Walk({{MovePrevious, 5, false, false}});
  EXPECT_EQ(IndexFind(*index, "E"), 0);
  Walk({{MoveNext, 4, false, true}});  // on the last entry already
  EXPECT_EQ(IndexFind(*index, "E"), 0);
  Walk({{MovePrevious, 2, false, false}});
  // Before every key: positioned on the first.
  EXPECT_EQ(IndexFind(*index, "A"), 0);
  Walk({{MoveNext, 3, false, false}});
}

TEST_F(IndexTraversalTest, FindPastTheLastEntryThenMoveNextReportsTheEndAtOnce) {
  Add({{"B", 1}, {"A", 2}, {"C", 3}});
  EXPECT_EQ(IndexFind(*index, "Z"), 0);
  Walk({{MoveNext, 3, false, true}, {MovePrevious, 1, false, false}});
  EXPECT_EQ(IndexFind(*index, "Z"), 0);
  Walk({{MovePrevious, 3, false, false}});
}

TEST_F(IndexTraversalTest, PrefixSearchWithExactKeysClearAndFullKeysWithItSet) {
  Add({{"0203-017", 1}, {"0203-002", 2}, {"0105-001", 3}, {"0203", 4}, {"0204-001", 5}});
  index->exactKeys = false;
  // "0203" padded to 16 blanks sorts before "0203-002": it is the first entry beginning with "0203".
  EXPECT_EQ(IndexFind(*index, "0203"), 4);
  EXPECT_EQ(IndexFind(*index, "0203-"), 2);
  EXPECT_EQ(IndexFind(*index, "0204"), 5);
  EXPECT_EQ(IndexFind(*index, "0299"), 0);
  EXPECT_EQ(IndexFind(*index, ""), 3);  // the empty text begins every key
  index->exactKeys = true;
  EXPECT_EQ(IndexFind(*index, "0203-"), 0);  // now "0203-" and 11 blanks, which no entry has
  EXPECT_EQ(IndexFind(*index, "0203-017"), 1);
  // A text longer than the key length is stored cut; either way it is found again.
  IndexAdd(*index, "0300-001-ABCDEFGHIJK", 6);
  EXPECT_EQ(IndexFind(*index, "0300-001-ABCDEFGHIJK"), 6);
  index->exactKeys = false;
  EXPECT_EQ(IndexFind(*index, "0300-001-ABCDEFGHIJK"), 6);
  EXPECT_EQ(IndexFind(*index, "0300-001-ABCDEFGXXXX"), 6);  // beyond 16 bytes nothing counts
}

TEST_F(IndexTraversalTest, KeyTextMayBeTheIndexsOwnEntryKey) {
  Add({{"B", 1}, {"A", 2}, {"B", 3}, {"C", 4}});
  IndexMove(*index, MoveLast);
  IndexMove(*index, MovePrevious);  // on record 3, key "B"
  EXPECT_EQ(IndexFind(*index, index->entryKey), 1);
  IndexUpdate(*index, index->entryKey, 4, 0);  // record 4 takes "B" as well, behind 3
  EXPECT_EQ(index->recordNumber, 4);
  EXPECT_EQ(IndexMove(*index, MovePrevious), 3);
  EXPECT_EQ(IndexMove(*index, MoveLast), 4);
}

TEST_F(IndexTraversalTest, GotoRecordFindsAnyEntryAndMissesWithAtEnd) {
  for (int i = 1; i <= 100; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "K%03d", (i * 37) % 101);
    IndexAdd(*index, key, i);
  }
  for (int i : {1, 50, 100, 73}) {
    EXPECT_TRUE(IndexGotoRecord(*index, i)) << i;
    EXPECT_EQ(index->recordNumber, i);
    EXPECT_FALSE(index->atEnd);
  }
  EXPECT_TRUE(IndexGotoRecord(*index, 73));  // the current entry: no walk
  EXPECT_FALSE(IndexGotoRecord(*index, 101));
  EXPECT_TRUE(index->atEnd);
  EXPECT_FALSE(IndexGotoRecord(*index, 0));
}

TEST_F(IndexTraversalTest, WalkAcrossManyLeavesInBothDirections) {
  // 500 entries: 24 or more leaves under two branch levels.
  std::vector<int> records;
  for (int i = 0; i < 500; ++i) {
    int k = (i * 211) % 500;
    char key[16];
    std::snprintf(key, sizeof key, "%05d", k);
    IndexAdd(*index, key, k + 1);
  }
  std::int32_t r = IndexMove(*index, MoveFirst);
  for (int k = 1; k <= 500; ++k) {
    ASSERT_EQ(r, k);
    ASSERT_FALSE(index->atEnd);
    r = IndexMove(*index, MoveNext);
  }
  EXPECT_EQ(r, 500);
  EXPECT_TRUE(index->atEnd);
  for (int k = 499; k >= 1; --k) {
    r = IndexMove(*index, MovePrevious);
    ASSERT_EQ(r, k);
  }
  EXPECT_EQ(IndexMove(*index, MovePrevious), 1);
  EXPECT_TRUE(index->atStart);
}

}  // namespace
}  // namespace kleinweb
