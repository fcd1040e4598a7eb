// The table reader against small tables written by the project's own writer, held in memory.
#include "table/dbf_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/io_status.h"
#include "tools/dbase_writer.h"

namespace kleinweb {
namespace {

using tools::DbfFieldSpec;
using tools::DbfWriter;

constexpr char TablePath[] = "/data/1997-01.DBF";

// Three fields of different widths and three records, the second one deleted.
DbfWriter AdTable() {
  DbfWriter writer({{"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0}, {"Preis", 'N', 7, 2}, {"Name", 'C', 12, 0}});
  writer.SetDate(1997, 1, 15);
  writer.AddRecord({"0203-017", "B", "12.50", "Meier"});
  writer.AddRecord({"0203-018", "S", "3.00", "Schulze"}, true);
  writer.AddRecord({"0401-001", "F", "", "Lehmann"});
  return writer;
}

class DbfTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetIoStatus(); }
  void TearDown() override { ResetIoStatus(); }

  IoError Open(const std::string& bytes) {
    files_.PutFile(TablePath, bytes);
    return OpenTable(table_, TablePath);
  }

  MemoryFileSystem files_;
  ScopedFileSystem scope_{files_};
  DbfTable table_;
};

TEST_F(DbfTableTest, OpensAndReadsHeaderValuesAndDescriptors) {
  ASSERT_EQ(Open(AdTable().Bytes()), 0);
  EXPECT_EQ(table_.damage, "");
  EXPECT_EQ(table_.path, TablePath);
  EXPECT_EQ(table_.updateYear, 97);
  EXPECT_EQ(table_.updateMonth, 1);
  EXPECT_EQ(table_.updateDay, 15);
  EXPECT_EQ(table_.recordCount, 3);
  EXPECT_EQ(table_.currentRecord, 1);
  EXPECT_EQ(table_.fieldCount, 4);
  EXPECT_EQ(table_.recordLength, 1 + 16 + 1 + 7 + 12);
  EXPECT_EQ(table_.dataStart, 32 + 4 * 32 + 1 + 1);
  EXPECT_EQ(table_.recordBuffer.size(), table_.recordLength);
  EXPECT_FALSE(table_.modified);

  struct Expected {
    const char* name;
    char type;
    int length, decimals, offset;
  };
  const Expected expected[] = {
      {"AktAnzNr", 'C', 16, 0, 0}, {"Art", 'C', 1, 0, 16}, {"Preis", 'N', 7, 2, 17}, {"Name", 'C', 12, 0, 24}};
  ASSERT_EQ(table_.fields.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(table_.fields[i].name, expected[i].name);
    EXPECT_EQ(table_.fields[i].type, expected[i].type);
    EXPECT_EQ(table_.fields[i].length, expected[i].length);
    EXPECT_EQ(table_.fields[i].decimals, expected[i].decimals);
    EXPECT_EQ(table_.fields[i].offset, expected[i].offset);
  }
  EXPECT_EQ(TakePendingIoError(), 0);
}

TEST_F(DbfTableTest, ReadsEveryRecordIncludingDeletedOnes) {
  ASSERT_EQ(Open(AdTable().Bytes()), 0);
  // Record 1 is in the buffer right after the open.
  EXPECT_EQ(FieldText(table_, "AktAnzNr"), "0203-017        ");
  EXPECT_EQ(FieldText(table_, "Art"), "B");
  EXPECT_EQ(FieldText(table_, "Preis"), "  12.50");
  EXPECT_EQ(FieldText(table_, "Name"), "Meier       ");
  // The buffer ends with the next record's deletion flag: record 2 is deleted.
  EXPECT_EQ(table_.recordBuffer.back(), '*');

  GotoRecord(table_, 2);
  EXPECT_EQ(table_.currentRecord, 2);
  EXPECT_EQ(FieldText(table_, "AktAnzNr"), "0203-018        ");
  EXPECT_EQ(FieldText(table_, "Art"), "S");
  EXPECT_EQ(FieldText(table_, "Name"), "Schulze     ");
  EXPECT_EQ(table_.recordBuffer.back(), ' ');

  GotoRecord(table_, 3);
  EXPECT_EQ(FieldText(table_, "Preis"), "       ");
  EXPECT_EQ(FieldText(table_, "Name"), "Lehmann     ");
  EXPECT_EQ(table_.recordBuffer.back(), 0x1A);  // behind the last record
  EXPECT_EQ(TakePendingIoError(), 0);

  // Back to an earlier record: the buffer is read again, not kept.
  GotoRecord(table_, 1);
  EXPECT_EQ(FieldText(table_, "Name"), "Meier       ");
  std::string_view bytes = FieldBytes(table_, "Name");
  EXPECT_EQ(bytes, "Meier       ");
  EXPECT_EQ(static_cast<const void*>(bytes.data()), static_cast<const void*>(table_.recordBuffer.data() + 24));
}

}  // namespace
}  // namespace kleinweb
