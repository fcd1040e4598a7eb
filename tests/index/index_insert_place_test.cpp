// Where an insertion puts a key that is there already: behind all equal keys, found by one search for
// the first larger key. The walk over the equal keys that it replaces must give the same file byte for
// byte, and where that walk stops early (at an entry of record 0) the insertion still does what the
// walk does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "platform/files.h"
#include "platform/status.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

struct Insert {
  std::string key;
  std::int32_t record;
};

// The index file after adding `inserts` in order; with `walkEqualKeys` every insertion walks over the
// equal keys from the first of them, as the insertion did before it searched for the first larger key.
std::string IndexBytes(const std::vector<Insert>& inserts, std::int16_t keyLength, char keyType, bool walkEqualKeys) {
  MemoryFileSystem memory;
  auto index = std::make_unique<IndexFile>();
  EXPECT_TRUE(IndexCreate(memory, *index, "TEMP.NDX", "AktAnzNr", keyLength, keyType).IsOk());
  index->zeroRecordAdded = walkEqualKeys;  // what makes the insertion walk
  for (const Insert& insert : inserts) IndexAdd(*index, insert.key, insert.record);
  IndexClose(*index);
  return memory.FileBytes("TEMP.NDX");
}

std::vector<std::int32_t> WalkRecords(IndexFile& index) {
  std::vector<std::int32_t> records;
  std::int32_t record = IndexMove(index, MoveFirst);
  while (!index.atEnd) {
    records.push_back(record);
    record = IndexMove(index, MoveNext);
  }
  return records;
}

TEST(IndexInsertPlace, SearchForTheLargerKeyGivesTheFileTheWalkGives) {
  struct Case {
    const char* name;
    std::int16_t keyLength;
    char keyType;
    int count;
    int distinctKeys;  // few distinct keys: long runs of equal keys, across leaves and branches
    bool ascending;
  };
  const Case cases[] = {
      {"no two keys equal", 16, 'C', 2000, 1000000, false},
      {"pairs", 16, 'C', 2000, 1000, false},
      {"runs of twenty", 16, 'C', 2000, 100, false},
      {"runs longer than a branch", 16, 'C', 2000, 5, false},
      {"one key only", 16, 'C', 1000, 1, false},
      {"ascending runs", 16, 'C', 2000, 100, true},
      {"short keys, many per page", 3, 'C', 3000, 40, false},
      {"numeric keys", 8, 'N', 2000, 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Insert> inserts;
    std::uint32_t state = 12345;
    for (int i = 0; i < c.count; ++i) {
      state = state * 1664525u + 1013904223u;
      int value = c.ascending ? i * c.distinctKeys / c.count : static_cast<int>((state >> 8) % c.distinctKeys);
      std::string key = c.keyType == 'N' ? std::to_string(value - c.distinctKeys / 2) : "K" + std::to_string(value);
      inserts.push_back({key, i + 1});
    }
    const std::string searched = IndexBytes(inserts, c.keyLength, c.keyType, false);
    const std::string walked = IndexBytes(inserts, c.keyLength, c.keyType, true);
    ASSERT_GT(searched.size(), 20u * 512u) << "too few pages to split branches";
    EXPECT_TRUE(searched == walked) << "the files differ";
  }
}

TEST(IndexInsertPlace, AnEntryOfRecordZeroEndsTheRunOfEqualKeysAsTheWalkDoes) {
  MemoryFileSystem memory;
  auto index = std::make_unique<IndexFile>();
  ASSERT_TRUE(IndexCreate(memory, *index, "TEMP.NDX", "AktAnzNr", 16, 'C').IsOk());
  // The walk over equal keys stops where a move answers 0, so a key added after a record 0 entry goes
  // in front of it: B 8 lands between B 7 and B 0.
  IndexAdd(*index, "B", 5);
  IndexAdd(*index, "B", 0);
  IndexAdd(*index, "B", 7);
  IndexAdd(*index, "A", 1);
  IndexAdd(*index, "C", 9);
  IndexAdd(*index, "B", 8);
  EXPECT_EQ(WalkRecords(*index), (std::vector<std::int32_t>{1, 5, 7, 8, 0, 9}));
  IndexClose(*index);
}

}  // namespace
}  // namespace kleinweb
