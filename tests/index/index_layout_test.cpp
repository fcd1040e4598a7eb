// The index file byte for byte: a new file, key sizes, the first leaf split and a branch split.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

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

class IndexLayoutTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_FALSE(failures.HasFailure()); }
  MemoryFileSystem fs;
  FailureRecord failures;
  std::unique_ptr<IndexFile> index = testing_support::ReportingIndex(failures);
};

std::string Key16(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "0203-%03d", n);
  return text;
}

std::string Padded(const std::string& text, std::size_t length) {
  std::string key = text;
  key.resize(length, ' ');
  return key;
}

TEST_F(IndexLayoutTest, NewFileIsHeaderAndEmptyRoot) {
  ASSERT_TRUE(IndexCreate(fs, *index, "TEMP.NDX", "AktAnzNr", 16, 'C').IsOk());
  // Before the close the two pages are in the file already: stores of uncached pages go out at once.
  EXPECT_EQ(fs.FileBytes("TEMP.NDX").size(), 1024u);
  IndexClose(*index);
  std::string bytes = fs.FileBytes("TEMP.NDX");
  ASSERT_EQ(bytes.size(), 1024u);
  std::string header(512, '\0');
  auto put = [&](std::size_t at, std::initializer_list<int> values) {
    for (int v : values) header[at++] = static_cast<char>(v);
  };
  put(0, {1, 0, 0, 0});    // root page
  put(4, {2, 0, 0, 0});    // next free page
  put(12, {16, 0});        // key length
  put(14, {21, 0});        // keys per page
  put(16, {0, 0});         // character keys
  put(18, {24, 0});        // entry size
  header.replace(24, 9, std::string("AktAnzNr\0", 9));
  EXPECT_EQ(bytes.substr(0, 512), header);
  EXPECT_EQ(bytes.substr(512), std::string(512, '\0'));
}

TEST_F(IndexLayoutTest, KeyTypeAndLengthGiveEntrySizeAndCapacity) {
  struct Case {
    char type;
    std::int16_t length;
    int keyLength, entrySize, keysPerPage, numeric;
  } cases[] = {
      {'C', 16, 16, 24, 21, 0}, {'N', 16, 8, 16, 31, 1}, {'D', 3, 8, 16, 31, 1}, {'n', 10, 10, 20, 25, 0},
      {'d', 5, 5, 16, 31, 0},   {'C', 1, 1, 12, 42, 0},  {'C', 127, 127, 136, 3, 0}, {'C', 9, 9, 20, 25, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + std::to_string(c.length));
    ASSERT_TRUE(IndexCreate(fs, *index, "K.NDX", "FELD", c.length, c.type).IsOk());
    IndexClose(*index);
    NdxImage image(fs.FileBytes("K.NDX"));
    EXPECT_EQ(image.keyLength, c.keyLength);
    EXPECT_EQ(image.entrySize, c.entrySize);
    EXPECT_EQ(image.keysPerPage, c.keysPerPage);
    EXPECT_EQ(image.numeric, c.numeric);
    EXPECT_EQ(image.expression, "FELD");
    EXPECT_EQ(image.Pages(), 2);
  }
}

TEST_F(IndexLayoutTest, KeyLengthOutsideOneTo127IsRefusedWithoutAFile) {
  for (std::int16_t length : {0, -1, 128, 200}) {
    EXPECT_EQ(IndexCreate(fs, *index, "BAD.NDX", "X", length, 'C').Kind(), StatusKind::BadKeyLength)
        << length;
    EXPECT_FALSE(fs.HasFile("BAD.NDX"));
    // The refused index behaves as an empty one and touches no file.
    IndexAdd(*index, "A", 1);
    EXPECT_EQ(IndexMove(*index, MoveFirst), 0);
    EXPECT_TRUE(index->atEnd);
    EXPECT_EQ(IndexFind(*index, "A"), 0);
    IndexClose(*index);
    EXPECT_FALSE(fs.HasFile("BAD.NDX"));
  }
  // A numeric index ignores the length passed, so any length is fine there.
  EXPECT_TRUE(IndexCreate(fs, *index, "NUM.NDX", "X", 500, 'N').IsOk());
  IndexClose(*index);
}

TEST_F(IndexLayoutTest, ExclusiveCreateNeverReplacesAnExistingFile) {
  fs.PutFile("TEMP1.NDX", "keep");
  EXPECT_FALSE(IndexCreate(fs, *index, "TEMP1.NDX", "AktAnzNr", 16, 'C', true).IsOk());
  EXPECT_EQ(fs.FileBytes("TEMP1.NDX"), "keep");
  IndexAdd(*index, "A", 1);
  EXPECT_EQ(IndexMove(*index, MoveFirst), 0);
  IndexClose(*index);
  EXPECT_EQ(fs.FileBytes("TEMP1.NDX"), "keep");
  EXPECT_TRUE(failures.HasFailure());  // the refused create is the run's failure
  failures = FailureRecord();
  // Without the flag an existing file is replaced.
  ASSERT_TRUE(IndexCreate(fs, *index, "TEMP1.NDX", "AktAnzNr", 16, 'C').IsOk());
  IndexClose(*index);
  EXPECT_EQ(fs.FileBytes("TEMP1.NDX").size(), 1024u);
}

TEST_F(IndexLayoutTest, TwentySecondEntrySplitsTheRootLeaf) {
  ASSERT_TRUE(IndexCreate(fs, *index, "TEMP.NDX", "AktAnzNr", 16, 'C').IsOk());
  // Keys 1..22 added in a shuffled order, record number = key number.
  const int order[22] = {7, 22, 1, 15, 3, 11, 19, 5, 13, 9, 21, 2, 17, 4, 12, 20, 6, 14, 8, 16, 10, 18};
  for (int i = 0; i < 21; ++i) IndexAdd(*index, Key16(order[i]), order[i]);
  EXPECT_EQ(fs.FileBytes("TEMP.NDX").size(), 1024u);  // 21 entries still fit the root leaf
  IndexAdd(*index, Key16(order[21]), order[21]);
  IndexClose(*index);

  NdxImage image(fs.FileBytes("TEMP.NDX"));
  EXPECT_EQ(image.root, 3);
  EXPECT_EQ(image.nextFree, 4);
  EXPECT_EQ(image.Pages(), 4);
  NdxPage left = image.Page(2), right = image.Page(1), root = image.Page(3);
  ASSERT_TRUE(left.leaf);
  ASSERT_TRUE(right.leaf);
  ASSERT_EQ(left.keys, 11);
  ASSERT_EQ(right.keys, 11);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(left.entries[i].key, Padded(Key16(i + 1), 16));
    EXPECT_EQ(left.entries[i].record, i + 1);
    EXPECT_EQ(left.entries[i].child, 0);
    EXPECT_EQ(right.entries[i].key, Padded(Key16(i + 12), 16));
    EXPECT_EQ(right.entries[i].record, i + 12);
  }
  ASSERT_FALSE(root.leaf);
  ASSERT_EQ(root.keys, 1);
  EXPECT_EQ(root.entries[0].child, 2);
  EXPECT_EQ(root.entries[0].record, 0);
  EXPECT_EQ(root.entries[0].key, Padded(Key16(11), 16));
  EXPECT_EQ(root.entries[1].child, 1);
  EXPECT_EQ(image.CheckStructure(), "");
}

TEST_F(IndexLayoutTest, FirstSplitSendsTheSmallerHalfToPageTwo) {
  struct Case {
    std::int16_t keyLength;
    int left, right;  // entries of page 2 and of page 1 after keysPerPage + 1 entries
  } cases[] = {{16, 11, 11}, {1, 21, 22}, {10, 13, 13}, {127, 2, 2}, {20, 9, 10}, {30, 6, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE("key length " + std::to_string(c.keyLength));
    ASSERT_TRUE(IndexCreate(fs, *index, "S.NDX", "K", c.keyLength, 'C').IsOk());
    int total = c.left + c.right;
    for (int i = total; i >= 1; --i) {
      char text[16];
      std::snprintf(text, sizeof text, "%03d", i);
      IndexAdd(*index, c.keyLength == 1 ? std::string(1, static_cast<char>(' ' + i)) : std::string(text), i);
    }
    IndexClose(*index);
    NdxImage image(fs.FileBytes("S.NDX"));
    ASSERT_EQ(image.CheckStructure(), "");
    EXPECT_EQ(image.root, 3);
    EXPECT_EQ(image.Page(2).keys, c.left);
    EXPECT_EQ(image.Page(1).keys, c.right);
    EXPECT_EQ(image.Page(2).entries.front().record, 1);
    EXPECT_EQ(image.Page(1).entries.front().record, c.left + 1);
  }
}

TEST_F(IndexLayoutTest, AscendingKeysLeaveElevenInEveryLeftPage) {
  ASSERT_TRUE(IndexCreate(fs, *index, "TEMP.NDX", "AktAnzNr", 16, 'C').IsOk());
  for (int i = 1; i <= 60; ++i) IndexAdd(*index, Key16(i), i);
  IndexClose(*index);
  NdxImage image(fs.FileBytes("TEMP.NDX"));
  ASSERT_EQ(image.CheckStructure(), "");
  // Splits at 22, 33, 44, 55: pages 2, 4, 5, 6 take 11 each (page 3 is the root); page 1 takes the rest.
  for (int n : {2, 4, 5, 6}) EXPECT_EQ(image.Page(n).keys, 11) << n;
  EXPECT_EQ(image.Page(1).keys, 16);
  EXPECT_EQ(image.Page(3).keys, 4);
  EXPECT_EQ(image.Page(3).entries.back().child, 1);
}

// With key length 127 a page holds 3 keys: small enough to see a branch split entry by entry. With 3
// per page a branch splits when it would hold 4 pointers: 2 stay, 2 move, the 2nd key goes up.
TEST_F(IndexLayoutTest, BranchSplitKeepsHalfThePointersAndPromotesTheMiddleKey) {
  ASSERT_TRUE(IndexCreate(fs, *index, "B.NDX", "K", 127, 'C').IsOk());
  for (int i = 1; i <= 8; ++i) IndexAdd(*index, Key16(i), i);
  IndexClose(*index);
  NdxImage image(fs.FileBytes("B.NDX"));
  ASSERT_EQ(image.CheckStructure(), "");
  NdxPage root = image.Page(image.root);
  ASSERT_FALSE(root.leaf);
  ASSERT_EQ(root.keys, 1);
  NdxPage leftBranch = image.Page(root.entries[0].child);
  NdxPage rightBranch = image.Page(root.entries[1].child);
  ASSERT_FALSE(leftBranch.leaf);
  ASSERT_FALSE(rightBranch.leaf);
  EXPECT_EQ(leftBranch.keys, 1);   // 2 pointers
  EXPECT_EQ(rightBranch.keys, 1);  // 2 pointers
  // Leaves after ascending inserts: {1,2} {3,4} {5,6} {7,8}; the promoted key is the 2nd leaf's largest.
  EXPECT_EQ(root.entries[0].key, Padded(Key16(4), 127));
  EXPECT_EQ(leftBranch.entries[0].key, Padded(Key16(2), 127));
  EXPECT_EQ(rightBranch.entries[0].key, Padded(Key16(6), 127));
  // The right half stays under the old branch's number; the old root leaf (page 1) is still rightmost.
  EXPECT_EQ(rightBranch.entries[1].child, 1);
}

// With key length 16 a branch splits at 22 child pointers into 11 and 11, the 11th key promoted.
TEST_F(IndexLayoutTest, BranchOfTwentyTwoPointersSplitsElevenAndEleven) {
  ASSERT_TRUE(IndexCreate(fs, *index, "TEMP.NDX", "AktAnzNr", 16, 'C').IsOk());
  // Ascending keys: each leaf split sends 11 entries to a new page on the left, and the root gains one
  // pointer. The k-th split comes with entry 11k + 11; the 21st gives the root its 22nd pointer.
  const int entries = 11 * 21 + 11;
  for (int added = 1; added <= entries; ++added) IndexAdd(*index, Key16(added), added);
  IndexClose(*index);
  NdxImage image(fs.FileBytes("TEMP.NDX"));
  ASSERT_EQ(image.CheckStructure(), "");
  NdxPage root = image.Page(image.root);
  ASSERT_FALSE(root.leaf);
  ASSERT_EQ(root.keys, 1);
  NdxPage left = image.Page(root.entries[0].child);
  NdxPage right = image.Page(root.entries[1].child);
  EXPECT_EQ(left.keys + 1, 11);
  EXPECT_EQ(right.keys + 1, 11);
  // The 11th of the 22 leaves holds keys 111..121; its largest is promoted.
  EXPECT_EQ(root.entries[0].key, Padded(Key16(121), 16));
  EXPECT_EQ(root.entries[1].child, 3);  // the old root keeps the right half
  EXPECT_EQ(image.Walk().size(), static_cast<std::size_t>(entries));
}

}  // namespace
}  // namespace kleinweb
