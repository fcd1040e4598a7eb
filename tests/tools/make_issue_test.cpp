// The issue generator: deterministic for a seed, and the issue has the shape the benchmark relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/quiet_program.h"
#include "table/dbf_table.h"
#include "tools_test_support.h"

namespace kleinweb {
namespace {

using tools_testing::ReadWholeFile;
using tools_testing::TempDir;

// Runs the issue generator with command-line arguments and examines the files it leaves in a
// temporary directory. One test compares bytes between seeds, one checks the exit code for bad
// arguments, and the last walks a generated issue record by record. In that walk the block number
// in each record leads into the memo file, which is held in memory as raw bytes and addressed in
// blocks of this size. Sets and totals gathered on the way are judged after the loop.
constexpr std::size_t kBlock = 512;

int RunGenerator(const std::vector<std::string>& args) {
  std::vector<std::string> words = {KLEINWEB_MAKE_ISSUE};
  words.insert(words.end(), args.begin(), args.end());
  return testing_support::RunQuietly(words);
}

std::string Generate(const TempDir& dir, const std::string& sub, std::size_t ads, int seed) {
  const std::string out = dir / sub;
  // A non-fatal check, because the fatal ones need a function that returns void. The path is
  // returned even when the generator failed.
  EXPECT_EQ(RunGenerator({"--ads", std::to_string(ads), "--seed", std::to_string(seed), out}), 0);
  return out;
}

TEST(MakeIssue, SameSeedGivesTheSameFilesAnotherSeedOthers) {
  TempDir dir;
  const std::string a = Generate(dir, "a", 300, 7), b = Generate(dir, "b", 300, 7), c = Generate(dir, "c", 300, 8);
  for (const char* name : {"/1997-01.DBF", "/1997-01.DBT", "/stamm/RUBRIK.DBF"}) {
    const std::string bytes = ReadWholeFile(a + name);
    // Two empty results would compare as equal, so content is required first.
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(bytes, ReadWholeFile(b + name)) << name;
  }
  // The category table is not compared here; a new seed has to change the records and the memos.
  EXPECT_NE(ReadWholeFile(a + "/1997-01.DBF"), ReadWholeFile(c + "/1997-01.DBF"));
  EXPECT_NE(ReadWholeFile(a + "/1997-01.DBT"), ReadWholeFile(c + "/1997-01.DBT"));
}

TEST(MakeIssue, RefusesBadOptions) {
  TempDir dir;
  EXPECT_EQ(RunGenerator({}), 2);
  EXPECT_EQ(RunGenerator({"--ads", "many", dir / "x"}), 2);
  EXPECT_EQ(RunGenerator({"--name", "too-long-name", dir / "x"}), 2);
  EXPECT_EQ(RunGenerator({"--ads", "5"}), 2);
}

// Returns a copy, so a key kept as the previous one survives the move to the next record.
std::string Field(const DbfTable& table, const char* name) { return std::string(FieldBytes(table, name)); }

TEST(MakeIssue, IssueHasKeysCategoriesTypesAndMemosOfTheAdvertisedShape) {
  TempDir dir;
  constexpr std::size_t kAds = 3000;
  const std::string out = Generate(dir, "issue", kAds, 1);

  DbfTable categories;
  ASSERT_TRUE(OpenTable(HostFileSystem(), categories, out + "/stamm/RUBRIK.DBF").IsOk());
  std::set<std::string> codes, mains;
  // Record numbers start at 1 and include recordCount.
  for (std::int32_t r = 1; r <= categories.recordCount; ++r) {
    GotoRecord(categories, r);
    codes.insert(Field(categories, "Rubrik"));
    mains.insert(Field(categories, "Haupt"));
  }
  CloseTable(categories);
  EXPECT_EQ(codes.size(), 50u);
  EXPECT_EQ(mains.size(), 8u);

  DbfTable table;
  ASSERT_TRUE(OpenTable(HostFileSystem(), table, out + "/1997-01.DBF").IsOk());
  ASSERT_EQ(table.recordCount, static_cast<std::int32_t>(kAds));
  const std::string memos = ReadWholeFile(out + "/1997-01.DBT");
  ASSERT_GE(memos.size(), kBlock);
  // The first three bytes hold the next free block, lowest byte first: 0x2C, 0x01, 0x00 give 44 +
  // 256 = 300, and so a file of 153600 bytes. The casts keep bytes from 0x80 up from turning
  // negative.
  const std::uint32_t nextFree = static_cast<unsigned char>(memos[0]) | static_cast<unsigned char>(memos[1]) << 8 |
                                 static_cast<unsigned char>(memos[2]) << 16;
  EXPECT_EQ(nextFree * kBlock, memos.size());

  std::set<std::string> keys, usedCodes;
  std::map<char, std::size_t> types;
  std::string previousKey;
  std::size_t descents = 0, memoBytes = 0, listings = 0, lineEnds = 0, umlauts = 0;
  for (std::int32_t r = 1; r <= table.recordCount; ++r) {
    GotoRecord(table, r);
    const std::string key = Field(table, "AktAnzNr");
    // Fatal, because the fixed positions below rely on it: 8 characters of issue name, 4 of
    // category code, a dash and 3 digits.
    ASSERT_EQ(key.size(), 16u);
    EXPECT_EQ(key.substr(0, 8), "1997-01 ");
    EXPECT_TRUE(codes.count(key.substr(8, 4))) << key;
    usedCodes.insert(key.substr(8, 4));
    EXPECT_EQ(key[12], '-') << key;
    const std::string number = key.substr(13, 3);
    EXPECT_TRUE(std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) << key;
    EXPECT_NE(number, "000");
    keys.insert(key);
    // The first record has no predecessor, and equal neighbours do not count as a descent.
    if (!previousKey.empty() && key < previousKey) ++descents;
    previousKey = key;
    ++types[Field(table, "Art")[0]];

    const std::size_t block = std::stoul(Field(table, "MemoText"));
    // Block 0 holds the header read above, so no memo may start there.
    ASSERT_GE(block, 1u);
    ASSERT_LT(block * kBlock, memos.size());
    // A memo's text runs to the first 0x1A, and a second one must follow it directly.
    const std::size_t end = memos.find('\x1A', block * kBlock);
    ASSERT_NE(end, std::string::npos);
    const std::string text = memos.substr(block * kBlock, end - block * kBlock);
    EXPECT_GE(text.size(), 200u);
    EXPECT_LE(text.size(), 3000u);
    EXPECT_EQ(memos[end + 1], '\x1A');
    memoBytes += text.size();
    const std::size_t open = text.find("\r#PROGEIN\r\n");
    if (open != std::string::npos) {
      ++listings;
      // The search starts at the opening marker, so a closing marker in front of it does not
      // count.
      EXPECT_NE(text.find("\r#PROGAUS\r\n", open), std::string::npos) << "record " << r;
    }
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lineEnds;
    // Only the byte 0x84 is counted, so other umlauts do not add to this total.
    umlauts += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\x84'));
  }
  CloseTable(table);

  // Each of the 50 categories gets fewer than 999 ads here, so the keys are all different.
  EXPECT_EQ(keys.size(), kAds);
  EXPECT_EQ(usedCodes.size(), 50u);
  // A random order: about half the neighbours are in descending order, a sorted table would have none.
  EXPECT_GT(descents, kAds / 3);
  for (char letter : std::string("AFIBS")) EXPECT_GT(types[letter], 0u) << letter;
  // The lookups above insert a missing letter with count 0 and fail on it; a size of 5 then shows
  // that no further type occurs.
  EXPECT_EQ(types.size(), 5u);
  const double mean = static_cast<double>(memoBytes) / kAds;
  EXPECT_GT(mean, 850.0);
  EXPECT_LT(mean, 1200.0);
  EXPECT_GT(listings, 0u);
  // An average of more than five line ends per memo, 15000 in all.
  EXPECT_GT(lineEnds, kAds * 5);
  EXPECT_GT(umlauts, kAds);
}

}  // namespace
}  // namespace kleinweb
