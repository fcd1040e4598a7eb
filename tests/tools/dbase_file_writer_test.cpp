// The file writers stream what the in-memory writers build: the same bytes for the same calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/dbase_writer.h"
#include "tools_test_support.h"

namespace kleinweb::tools {
namespace {

using tools_testing::ReadWholeFile;
using tools_testing::TempDir;

// One field of each type used here, character, number, date and memo, with widths adding up to 42
// bytes.
const std::vector<DbfFieldSpec> kFields = {
    {"AktAnzNr", 'C', 16, 0}, {"Preis", 'N', 8, 2}, {"Eingang", 'D', 8, 0}, {"MemoText", 'M', 10, 0}};

TEST(DbfFileWriter, WritesTheBytesOfTheInMemoryWriter) {
  // The values stand in the order of kFields, and there may be fewer of them than fields.
  struct Record {
    std::vector<std::string> values;
    bool deleted;
  };
  const std::vector<Record> records = {
      {{"1997-01 0101-001", "12.50", "19961202", "1"}, false},
      {{"short", "7"}, true},                                      // missing values stay blank
      {{"a key longer than sixteen bytes", "123456789", "x", "12345678901"}, false},  // cut
      {{}, false},
  };
  // Each count gets new writers and a new directory. Count 0 leaves only the raw record added
  // below, count 4 gives five records in all.
  for (std::size_t count = 0; count <= records.size(); ++count) {
    DbfWriter memory(kFields);
    DbfFileWriter file(kFields);
    memory.SetDate(1997, 2, 28);
    file.SetDate(1997, 2, 28);
    TempDir dir;
    ASSERT_TRUE(file.Open(dir / "T.DBF"));
    for (std::size_t i = 0; i < count; ++i) {
      memory.AddRecord(records[i].values, records[i].deleted);
      file.AddRecord(records[i].values, records[i].deleted);
    }
    // A raw record is all fields as one text. It is one byte shorter than the record length
    // because the deletion mark is passed separately.
    const std::string raw(memory.RecordLength() - 1u, 'r');
    memory.AddRawRecord(raw, false);
    file.AddRawRecord(raw, false);
    EXPECT_EQ(file.RecordCount(), memory.RecordCount());
    ASSERT_TRUE(file.Finish());
    EXPECT_EQ(ReadWholeFile(dir / "T.DBF"), memory.Bytes()) << count << " records";
  }
}

TEST(DbtFileWriter, WritesTheBytesAndBlockNumbersOfTheInMemoryWriter) {
  // Lengths around the block boundary: 510 bytes and the two end bytes fill one block exactly.
  const std::vector<std::size_t> lengths = {0, 1, 509, 510, 511, 1022, 1023, 3000};
  DbtWriter memory;
  DbtFileWriter file;
  TempDir dir;
  ASSERT_TRUE(file.Open(dir / "T.DBT"));
  // A memo's block number depends on the blocks taken by all memos before it, so one wrong length
  // shows in the later numbers too. With the two end bytes, 511 needs a second block, 1022 fills
  // two exactly and 1023 needs a third.
  for (std::size_t length : lengths) {
    std::string text(length, 'm');
    for (std::size_t i = 0; i < length; i += 7) text[i] = '\r';
    EXPECT_EQ(file.AddMemo(text), memory.AddMemo(text)) << length;
  }
  ASSERT_TRUE(file.Finish());
  EXPECT_EQ(ReadWholeFile(dir / "T.DBT"), memory.Bytes());
}

// The directory "missing" is never created, so neither file can be opened. Finish must fail as
// well after a failed Open, so that a caller checking only the end result still learns of it.
TEST(DbaseFileWriters, ReportFilesTheyCannotWrite) {
  TempDir dir;
  DbfFileWriter table(kFields);
  EXPECT_FALSE(table.Open(dir / "missing/T.DBF"));
  EXPECT_FALSE(table.Finish());
  DbtFileWriter memos;
  EXPECT_FALSE(memos.Open(dir / "missing/T.DBT"));
  EXPECT_FALSE(memos.Finish());
}

}  // namespace
}  // namespace kleinweb::tools
