// Changing entries: equal keys, deletion with the separator correction, roots that lose everything,
// and replacing a record's key.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "ndx_reader.h"
#include "platform/files.h"
#include "platform/status.h"
#include "support/reporting_index.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

using testing_ndx::NdxImage;
using testing_ndx::NdxPage;

constexpr std::int32_t Insert = -1;
constexpr std::int32_t Delete = -2;

class IndexUpdateTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_FALSE(failures.HasFailure()); }
  void Create(std::int16_t keyLength = 16) {
    ASSERT_TRUE(IndexCreate(fs, *index, "U.NDX", "AktAnzNr", keyLength, 'C').IsOk());
  }
  static std::string Key(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "K%04d", n);
    return text;
  }
  std::vector<std::int32_t> Records() {
    std::vector<std::int32_t> out;
    for (std::int32_t r = IndexMove(*index, MoveFirst); !index->atEnd; r = IndexMove(*index, MoveNext)) {
      out.push_back(r);
    }
    return out;
  }
  NdxImage CloseAndRead() {
    IndexClose(*index);
    return NdxImage(fs.FileBytes("U.NDX"));
  }
  MemoryFileSystem fs;
  FailureRecord failures;
  std::unique_ptr<IndexFile> index = testing_support::ReportingIndex(failures);
};

TEST_F(IndexUpdateTest, EqualKeysStayInTheOrderTheyWereAdded) {
  Create();
  IndexAdd(*index, "0203-017", 7);
  IndexAdd(*index, "0203-018", 1);
  IndexAdd(*index, "0203-017", 8);
  IndexAdd(*index, "0101-001", 2);
  IndexAdd(*index, "0203-017", 9);
  EXPECT_EQ(Records(), (std::vector<std::int32_t>{2, 7, 8, 9, 1}));
  EXPECT_EQ(IndexFind(*index, "0203-017"), 7);
  // Equal keys across leaves: 60 entries of one key between others, added in turn.
  for (int i = 0; i < 60; ++i) IndexAdd(*index, i % 2 ? "0203-017" : "0300", 100 + i);
  std::vector<std::int32_t> expected = {2, 7, 8, 9};
  for (int i = 1; i < 60; i += 2) expected.push_back(100 + i);
  expected.push_back(1);
  for (int i = 0; i < 60; i += 2) expected.push_back(100 + i);
  EXPECT_EQ(Records(), expected);
  EXPECT_EQ(CloseAndRead().CheckStructure(), "");
}

TEST_F(IndexUpdateTest, DeletingALeafsLargestKeyCorrectsTheSeparatorAbove) {
  Create();
  for (int i = 1; i <= 22; ++i) IndexAdd(*index, Key(i), i);  // leaves {1..11} and {12..22}
  IndexUpdate(*index, "", 11, Delete);
  EXPECT_EQ(index->level, 0);  // no position after a deletion
  IndexUpdate(*index, "", 10, Delete);
  // Key 10 now lies between the leaves: the search ends on 12, the first entry of the right leaf (with
  // the old separator it would end past the left leaf's last entry, and the next entry would be 12).
  EXPECT_EQ(IndexFind(*index, Key(10)), 0);
  EXPECT_EQ(IndexMove(*index, MoveNext), 13);
  EXPECT_EQ(IndexFind(*index, Key(9)), 9);
  // Deleting from the rightmost leaf changes no separator, and a missing record changes nothing.
  IndexUpdate(*index, "", 22, Delete);
  IndexUpdate(*index, "", 99, Delete);
  NdxImage image = CloseAndRead();
  ASSERT_EQ(image.CheckStructure(), "");
  NdxPage root = image.Page(image.root);
  ASSERT_EQ(root.keys, 1);
  EXPECT_EQ(root.entries[0].key, Key(9) + std::string(11, ' '));
  EXPECT_EQ(image.Walk().size(), 19u);
}

TEST_F(IndexUpdateTest, SeparatorCorrectionClimbsOverRightmostPointers) {
  // Key length 127: 3 per page, so that a leaf's largest key is the separator two levels up.
  Create(127);
  for (int i = 1; i <= 16; ++i) IndexAdd(*index, Key(i), i);
  // Delete, from the rightmost end of the left half, every entry one at a time: each time the leaf,
  // and the branches above it whose last pointer it is, hand a new largest key upward.
  for (int i = 8; i >= 3; --i) {
    IndexUpdate(*index, "", i, Delete);
    std::vector<std::int32_t> expected;
    for (int k = 1; k <= 16; ++k) {
      if (k < i || k > 8) expected.push_back(k);
    }
    ASSERT_EQ(Records(), expected) << "after deleting " << i;
    for (int k : expected) ASSERT_EQ(IndexFind(*index, Key(k)), k);
  }
  EXPECT_EQ(CloseAndRead().CheckStructure(), "");
}

TEST_F(IndexUpdateTest, EmptiedTreeLeavesAnEmptyLeafRootThatTakesNewEntries) {
  Create(127);
  for (int i = 1; i <= 30; ++i) IndexAdd(*index, Key(i * 7 % 31), i);
  auto rootPage = [&] { return index->header[0] | (index->header[1] << 8); };
  const int rootBefore = rootPage();
  ASSERT_GT(rootBefore, 1);
  for (int i = 1; i <= 30; ++i) IndexUpdate(*index, "", i, Delete);
  EXPECT_EQ(IndexMove(*index, MoveFirst), 0);
  EXPECT_TRUE(index->atEnd);
  EXPECT_EQ(IndexFind(*index, Key(5)), 0);
  // The root keeps its page number, and the branch it was is an empty leaf now.
  EXPECT_EQ(rootPage(), rootBefore);
  LoadPage(*index, rootBefore);
  EXPECT_EQ(index->page[0] | index->page[1], 0);
  EXPECT_EQ(index->page[4] | index->page[5] | index->page[6] | index->page[7], 0);
  for (int i = 1; i <= 10; ++i) IndexAdd(*index, Key(11 - i), 100 + i);
  std::vector<std::int32_t> expected;
  for (int i = 10; i >= 1; --i) expected.push_back(100 + i);
  EXPECT_EQ(Records(), expected);
  EXPECT_EQ(CloseAndRead().CheckStructure(), "");
}

TEST_F(IndexUpdateTest, ReplacingAKeyMovesTheEntryAndPositionsOnIt) {
  Create();
  for (int i = 1; i <= 40; ++i) IndexAdd(*index, Key(i), i);
  IndexUpdate(*index, Key(100), 5, 0);
  EXPECT_EQ(index->recordNumber, 5);
  EXPECT_EQ(IndexMove(*index, MovePrevious), 40);
  IndexUpdate(*index, Key(0), 6, 6);
  EXPECT_EQ(index->recordNumber, 6);
  EXPECT_EQ(IndexMove(*index, MoveNext), 1);
  // Replacing the key of a record without an entry inserts one.
  IndexUpdate(*index, Key(20), 77, 0);
  EXPECT_EQ(index->recordNumber, 77);
  EXPECT_EQ(IndexMove(*index, MovePrevious), 20);  // behind the equal key added before it
  EXPECT_EQ(IndexFind(*index, Key(20)), 20);
  EXPECT_EQ(IndexMove(*index, MoveNext), 77);
  std::vector<std::int32_t> expected = {6, 1, 2, 3, 4};
  for (int i = 7; i <= 40; ++i) {
    expected.push_back(i);
    if (i == 20) expected.push_back(77);
  }
  expected.push_back(5);
  EXPECT_EQ(Records(), expected);
  EXPECT_EQ(CloseAndRead().CheckStructure(), "");
}

TEST_F(IndexUpdateTest, ReplacingAKeyWithTheSameKeyChangesNoPage) {
  auto build = [&](bool replace) {
    Create();
    for (int i = 1; i <= 50; ++i) IndexAdd(*index, Key(i % 17), i);
    IndexMove(*index, MoveFirst);
    std::uint64_t written = index->stats.pagesWritten;
    if (replace) {
      // The full key length, or a short text with exactKeys set: both equal the stored key.
      IndexUpdate(*index, Key(33 % 17) + std::string(11, ' '), 33, 0);
      EXPECT_EQ(index->recordNumber, 33);
      index->exactKeys = true;
      IndexUpdate(*index, Key(40 % 17), 40, 0);
      EXPECT_EQ(index->recordNumber, 40);
      index->exactKeys = false;
    }
    EXPECT_EQ(index->stats.pagesWritten, written);
    IndexClose(*index);
    return fs.FileBytes("U.NDX");
  };
  std::string plain = build(false);
  std::string replaced = build(true);
  EXPECT_EQ(replaced, plain);
  // With exactKeys clear a short text is not the stored key: the entry is taken out and put back
  // behind its equal keys.
  Create();
  IndexAdd(*index, "A", 1);
  IndexAdd(*index, "A", 2);
  IndexUpdate(*index, "A", 1, 0);
  EXPECT_EQ(Records(), (std::vector<std::int32_t>{2, 1}));
  IndexClose(*index);
}

TEST_F(IndexUpdateTest, KeyTextsAreStoredCutOrPaddedToTheKeyLength) {
  Create(5);
  IndexUpdate(*index, "ABCDEFG", 1, Insert);
  IndexUpdate(*index, "AB", 2, Insert);
  index->exactKeys = true;
  EXPECT_EQ(IndexFind(*index, "ABCDEFG"), 1);
  EXPECT_EQ(IndexFind(*index, "AB"), 2);
  EXPECT_TRUE(index->exactKeys);  // the insertion gives the caller's flag back
  IndexAdd(*index, "C", 3);
  EXPECT_TRUE(index->exactKeys);
  index->exactKeys = false;
  IndexAdd(*index, "D", 4);
  EXPECT_FALSE(index->exactKeys);
  NdxImage image = CloseAndRead();
  std::vector<std::string> keys;
  for (const auto& e : image.Walk()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"AB   ", "ABCDE", "C    ", "D    "}));
}

}  // namespace
}  // namespace kleinweb
