// Tables and memo files past 2 GiB on the real file system, written as sparse files: the records and
// memos that lie there are read from where they lie.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dbf_test_tables.h"
#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/status.h"
#include "support/sparse_file.h"
#include "table/dbf_table.h"
#include "table/memo_file.h"
#include "tools/dbase_writer.h"

namespace kleinweb {
namespace {

using namespace testing_tables;
using testing_support::WriteSparseFile;

constexpr std::int64_t TwoGiB = std::int64_t{1} << 31;

class LargeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kleinweb-large-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    for (const std::string& path : written_) std::remove(path.c_str());
    rmdir(directory_.c_str());
  }

  // The path of a file in the test's directory, removed at the end.
  std::string PathOf(const std::string& name) {
    written_.push_back(directory_ + "/" + name);
    return written_.back();
  }

  std::string directory_;
  std::vector<std::string> written_;
};

// A table of short records whose last ones lie past 2 GiB: each record is read from its own place,
// the one that straddles 2 GiB too.
TEST_F(LargeFilesTest, RecordsPast2GiBAreReadWhereTheyLie) {
  tools::DbfWriter writer({{"AktAnzNr", 'C', 16, 0}});
  writer.AddRecord({"first"});
  std::string head = writer.Bytes();
  const std::int64_t headerLength = GetU16(head, HeaderLengthAt);
  const std::int64_t recordLength = GetU16(head, RecordLengthAt);
  const std::int64_t straddling = (TwoGiB - headerLength) / recordLength + 1;  // from 1
  const std::int64_t count = straddling + 1000;
  PutU32(head, RecordCountAt, static_cast<std::uint32_t>(count));
  head.pop_back();  // the end-of-file byte goes behind the last record

  const auto recordAt = [&](std::int64_t n) { return headerLength + (n - 1) * recordLength; };
  const auto record = [](const std::string& key) { return " " + key + std::string(16 - key.size(), ' '); };
  const std::vector<std::pair<std::int64_t, std::string>> records = {
      {straddling - 1, "before 2 GiB"}, {straddling, "across 2 GiB"}, {straddling + 1, "after 2 GiB"},
      {count, "last"}};
  ASSERT_LT(recordAt(straddling), TwoGiB);
  ASSERT_GT(recordAt(straddling + 1), TwoGiB);
  std::vector<std::pair<std::int64_t, std::string>> pieces = {{0, head}, {recordAt(count + 1), "\x1A"}};
  for (const auto& [n, key] : records) pieces.emplace_back(recordAt(n), record(key));
  const std::string path = PathOf("1997-01.DBF");
  if (!WriteSparseFile(path, recordAt(count + 1) + 1, pieces)) GTEST_SKIP() << "no sparse file of 2 GiB here";

  FailureRecord failures;
  DbfTable table;
  table.tableFile.ReportFailuresTo(&failures);
  const Status opened = OpenTable(HostFileSystem(), table, path);
  ASSERT_TRUE(opened.IsOk()) << opened.Describe();
  EXPECT_EQ(table.recordCount, count);
  EXPECT_EQ(RecordFieldsOffset(table, static_cast<std::int32_t>(count)), recordAt(count) + 1);
  for (const auto& [n, key] : records) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(GotoRecord(table, static_cast<std::int32_t>(n)).IsOk());
    EXPECT_EQ(FieldText(table, "AktAnzNr"), record(key).substr(1));
  }
  GotoRecord(table, 1);
  EXPECT_EQ(FieldText(table, "AktAnzNr"), record("first").substr(1));
  EXPECT_TRUE(CloseTable(table).IsOk());
  EXPECT_FALSE(failures.HasFailure()) << failures.First().Describe();
}

// A memo past 2 GiB is read from its block.
TEST_F(LargeFilesTest, MemoPast2GiBIsReadFromItsBlock) {
  const std::int32_t block = static_cast<std::int32_t>(TwoGiB / MemoBlockBytes) + 7;
  const std::int64_t offset = MemoOffsetOfBlock(block);
  ASSERT_GT(offset, TwoGiB);
  const std::string memo = "Text hinter 2 GiB\x1A\x1A";
  const std::string path = PathOf("1997-01.DBT");
  if (!WriteSparseFile(path, offset + MemoBlockBytes, {{offset, memo}})) {
    GTEST_SKIP() << "no sparse file of 2 GiB here";
  }

  FailureRecord failures;
  ByteFile file;
  file.ReportFailuresTo(&failures);
  ASSERT_TRUE(file.Open(HostFileSystem(), path, OpenMode::Read).IsOk());
  MemoReader reader;
  reader.Start(file, offset, MemoBlockBytes);
  unsigned char buffer[MemoFirstRead];
  const std::size_t got = reader.ReadPiece(file, buffer, sizeof buffer);
  ASSERT_EQ(got, static_cast<std::size_t>(MemoBlockBytes));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), memo.size()), memo);
  file.Close();
  EXPECT_FALSE(failures.HasFailure()) << failures.First().Describe();
}

}  // namespace
}  // namespace kleinweb
