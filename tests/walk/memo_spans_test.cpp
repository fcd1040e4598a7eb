// Memo spans: the first read of each record's memo reaches to the next record's memo, at most 4 KB;
// wherever that is not known, 4 KB.
#include "walk/memo_spans.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kleinweb {
namespace {

constexpr std::int32_t Block = 512;

TEST(MemoSpans, FirstReadReachesTheNextRecordsMemo) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> offsets;  // records 1, 2, ... in order
    std::vector<std::size_t> firstReads;
  };
  const std::vector<Case> cases = {
      {"memos one after the other", {1 * Block, 3 * Block, 4 * Block, 9 * Block}, {1024, 512, 2560, 4096}},
      {"a span longer than the first read", {1 * Block, 40 * Block, 41 * Block}, {4096, 512, 4096}},
      {"a memo moved to the end, one in front", {5 * Block, 90 * Block, 3 * Block, 4 * Block}, {4096, 4096, 512, 4096}},
      {"records without a memo", {1 * Block, 0, 2 * Block, 0}, {4096, 4096, 4096, 4096}},
      {"the same block twice", {7 * Block, 7 * Block, 8 * Block}, {4096, 512, 4096}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoSpans spans;
    for (std::size_t i = 0; i < c.offsets.size(); ++i) spans.Note(static_cast<std::int32_t>(i + 1), c.offsets[i]);
    for (std::size_t i = 0; i < c.firstReads.size(); ++i) {
      EXPECT_EQ(spans.FirstRead(static_cast<std::int32_t>(i + 1)), c.firstReads[i]) << "record " << i + 1;
    }
    // Records never noted, and no record at all.
    EXPECT_EQ(spans.FirstRead(static_cast<std::int32_t>(c.offsets.size() + 1)), MemoFirstRead);
    EXPECT_EQ(spans.FirstRead(0), MemoFirstRead);
    EXPECT_EQ(spans.FirstRead(-3), MemoFirstRead);
  }
}

TEST(MemoSpans, RecordsOutOfOrderAreNotNotedAndClearForgets) {
  MemoSpans spans;
  spans.Note(1, 1 * Block);
  spans.Note(2, 2 * Block);
  spans.Note(4, 3 * Block);  // not the next record: not noted
  spans.Note(3, 9 * Block);
  EXPECT_EQ(spans.FirstRead(1), 512u);
  EXPECT_EQ(spans.FirstRead(2), 3584u);
  EXPECT_EQ(spans.FirstRead(3), MemoFirstRead);
  spans.Clear();
  EXPECT_EQ(spans.FirstRead(1), MemoFirstRead);
  spans.Note(1, 1 * Block);
  spans.Note(2, 3 * Block);
  EXPECT_EQ(spans.FirstRead(1), 1024u);
}

}  // namespace
}  // namespace kleinweb
