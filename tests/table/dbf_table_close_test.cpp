// Closing tables: read-only opens, and the header rewrite that happens only when `modified` is set.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "dbf_test_tables.h"
#include "platform/files.h"
#include "platform/status.h"
#include "table/dbf_table.h"
#include "testing/memory_files.h"
#include "tools/dbase_writer.h"

namespace kleinweb {
namespace {

using namespace testing_tables;

constexpr char TablePath[] = "/data/1997-01.DBF";

// A date as the header stores it: the year counted from 1900, month and day from 1. 1997-01-15 is
// {97, 1, 15}.
struct Date {
  int yearSince1900, month, day;
  // EXPECT_NE works with this as well, because C++20 derives != from a defaulted ==.
  bool operator==(const Date&) const = default;
};

// The local date in the header's form. tm_year already counts from 1900, but tm_mon counts from 0,
// so January needs the 1 added.
Date Today() {
  std::time_t now = std::time(nullptr);
  std::tm date{};
  localtime_r(&now, &date);
  return {date.tm_year, date.tm_mon + 1, date.tm_mday};
}

// The bytes go through unsigned char because plain char may be signed: a year byte of 128 or more
// would otherwise come out negative.
Date HeaderDate(const std::string& bytes) {
  return {static_cast<unsigned char>(bytes[1]), static_cast<unsigned char>(bytes[2]),
          static_cast<unsigned char>(bytes[3])};
}

// The count is stored with its lowest byte first, so the loop starts at the highest. The bytes 2C
// 01 00 00 give 0, 0, 1 and then 1 * 256 + 44 = 300.
std::uint32_t HeaderRecordCount(const std::string& bytes) {
  std::uint32_t count = 0;
  for (int i = 3; i >= 0; --i) count = (count << 8) | static_cast<unsigned char>(bytes[RecordCountAt + i]);
  return count;
}

class DbfTableCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.PutFile(TablePath, original_);
    table_.tableFile.ReportFailuresTo(&failures_);
  }

  // Opens through `fs` and reads every record, as a conversion does.
  void OpenAndWalk(FileSystem& fs) {
    ASSERT_TRUE(OpenTable(fs, table_, TablePath).IsOk());
    for (std::int32_t n = 1; n <= table_.recordCount; ++n) EXPECT_TRUE(GotoRecord(table_, n).IsOk());
    EXPECT_EQ(FieldText(table_, "Name"), "Lehmann     ");
    EXPECT_TRUE(SkipRecord(table_).IsOk());
    EXPECT_EQ(FieldText(table_, "Name"), "Meier       ");
  }

  const std::string original_ = AdTable().Bytes();
  MemoryFileSystem files_;
  DbfTable table_;
  FailureRecord failures_;
};

TEST_F(DbfTableCloseTest, ATableIsOnlyOpenedForReadingAndCloseWritesNothing) {
  OpenModeRecorder recorder(files_);
  {
    OpenAndWalk(recorder);
    EXPECT_TRUE(CloseTable(table_).IsOk());
  }
  ASSERT_EQ(recorder.opens.size(), 1u);
  EXPECT_EQ(recorder.opens[0].first, TablePath);
  EXPECT_EQ(recorder.opens[0].second, OpenMode::Read);
  EXPECT_EQ(files_.FileBytes(TablePath), original_);
  EXPECT_FALSE(table_.tableFile.IsOpen());
  EXPECT_TRUE(table_.recordBuffer.empty());
  EXPECT_FALSE(failures_.HasFailure());
  // The descriptors outlive the close, the buffer does not: nothing is handed out any more.
  EXPECT_EQ(FieldText(table_, "Name"), "");
  EXPECT_EQ(FieldBytes(table_, "AktAnzNr"), "");
}

TEST_F(DbfTableCloseTest, ATableThatMayNotBeWrittenOpensAndReads) {
  OpenModeRecorder readOnly(files_, EACCES);  // every open for writing is refused
  OpenAndWalk(readOnly);
  EXPECT_TRUE(CloseTable(table_).IsOk());
  EXPECT_FALSE(failures_.HasFailure());
}

TEST_F(DbfTableCloseTest, ModifiedTableGetsTodaysDateAndItsRecordCountInTheHeader) {
  OpenModeRecorder recorder(files_);
  OpenAndWalk(recorder);
  table_.modified = true;
  table_.recordCount = 2;
  Date before = Today();
  EXPECT_TRUE(CloseTable(table_).IsOk());
  Date after = Today();

  std::string bytes = files_.FileBytes(TablePath);
  ASSERT_EQ(bytes.size(), original_.size());
  Date written = HeaderDate(bytes);
  EXPECT_TRUE(written == before || written == after);
  EXPECT_NE(written, HeaderDate(original_));  // 1997-01-15 in the fixture
  EXPECT_EQ(HeaderRecordCount(bytes), 2u);
  // Byte 0 and everything from byte 8 on stay as they were.
  EXPECT_EQ(bytes[0], original_[0]);
  EXPECT_EQ(bytes.substr(8), original_.substr(8));
  ASSERT_EQ(recorder.opens.size(), 2u);
  EXPECT_EQ(recorder.opens[0].second, OpenMode::Read);
  EXPECT_EQ(recorder.opens[1].second, OpenMode::ReadWrite);
  EXPECT_FALSE(failures_.HasFailure());  // the header's rewrite went through
}

TEST_F(DbfTableCloseTest, RewriteThatCannotOpenTheFileIsTheRunsFailure) {
  OpenModeRecorder readOnly(files_, EACCES);
  OpenAndWalk(readOnly);
  table_.modified = true;
  CloseTable(table_);
  EXPECT_EQ(files_.FileBytes(TablePath), original_);
  ASSERT_TRUE(failures_.HasFailure());
  EXPECT_EQ(failures_.First().Path(), TablePath);
  EXPECT_EQ(failures_.First().SystemCode(), EACCES);
}

// The same on the real file system: a file without write permission opens, reads and stays unchanged.
// (Run as root the permission does not stop writes; the open mode is what the tests above check.)
TEST(DbfTableOnDisk, ReadOnlyFileOpensReadsAndStaysUnchanged) {
  char pattern[] = "/tmp/kleinweb-table-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string directory = pattern;
  const std::string path = directory + "/1997-01.DBF";
  const std::string original = AdTable().Bytes();
  ASSERT_TRUE(tools::WriteWholeFile(path, original));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);

  FailureRecord failures;
  DbfTable table;
  table.tableFile.ReportFailuresTo(&failures);
  ASSERT_TRUE(OpenTable(HostFileSystem(), table, path).IsOk());
  GotoRecord(table, 3);
  EXPECT_EQ(FieldText(table, "AktAnzNr"), "0401-001        ");
  GotoRecord(table, 2);
  EXPECT_EQ(FieldText(table, "Name"), "Schulze     ");
  EXPECT_TRUE(CloseTable(table).IsOk());
  EXPECT_FALSE(failures.HasFailure());

  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, original);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0444u);

  // With write permission, a modified table's header is rewritten in the file itself.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(OpenTable(HostFileSystem(), table, path).IsOk());
  table.modified = true;
  CloseTable(table);
  std::ifstream again(path, std::ios::binary);
  std::string rewritten((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  ASSERT_EQ(rewritten.size(), original.size());
  EXPECT_NE(HeaderDate(rewritten), HeaderDate(original));
  EXPECT_EQ(HeaderRecordCount(rewritten), 3u);
  EXPECT_EQ(rewritten.substr(4), original.substr(4));

  std::remove(path.c_str());
  rmdir(directory.c_str());
}

}  // namespace
}  // namespace kleinweb
