// A table written by another dBASE writer (fixtures/make_foreign.py, Debian's python3-dbf) reads back
// field for field as that writer stored it. That writer names its fields in upper case and fills the
// descriptors' uninterpreted bytes 12 to 15 with field offsets; neither may trip the reader.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/status.h"
#include "table/dbf_table.h"

namespace kleinweb {
namespace {

const std::string FixtureDir = std::string(KLEINWEB_SOURCE_DIR) + "/tests/table/fixtures/";

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ForeignField {
  const char* name;  // as the file stores it
  char type;
  int length, decimals;
};

const ForeignField Fields[] = {
    {"AKTANZNR", 'C', 16, 0}, {"ART", 'C', 1, 0},     {"PREIS", 'N', 7, 2},    {"STUECK", 'N', 4, 0},
    {"DATUM", 'D', 8, 0},     {"BEZAHLT", 'L', 1, 0}, {"MEMOTEXT", 'M', 10, 0}, {"INSERENTN", 'C', 12, 0},
};

// The values the script handed to the writer, in the bytes the writer made of them: numbers right
// aligned, dates YYYYMMDD or blank, logicals T, F or ? for none, texts in code page 437.
const std::vector<std::vector<std::string>> Records = {
    {"0203-017        ", "B", "  12.50", "   3", "19970115", "T", "         1", "M\x81ller      "},
    {"0203-018        ", "S", "   0.00", "   0", "19961231", "F", "         2", "Stra\xE1" "burger "},
    {"0401-001        ", "F", "1234.56", " -12", "        ", "?", "         3", "            "},
    {"0502-100        ", "I", "   7.00", "9999", "20000229", "T", "         4", "J\x81rgen \x99hl  "},
};

TEST(DbfTableForeign, EveryFieldOfEveryRecordReadsBackAsTheWriterStoredIt) {
  FailureRecord failures;
  DbfTable table;
  table.tableFile.ReportFailuresTo(&failures);
  const Status opened = OpenTable(HostFileSystem(), table, FixtureDir + "FOREIGN.DBF");
  ASSERT_TRUE(opened.IsOk()) << opened.Message();
  EXPECT_EQ(table.recordCount, 4);
  EXPECT_EQ(table.recordLength, 60);
  EXPECT_EQ(table.dataStart, 32 + 8 * 32 + 1 + 1);
  // The writer dated the table on the day the script ran.
  EXPECT_EQ(table.updateYear, 126);
  EXPECT_EQ(table.updateMonth, 12);
  EXPECT_EQ(table.updateDay, 22);

  ASSERT_EQ(table.fieldCount, std::size(Fields));
  int offset = 0;
  for (std::size_t i = 0; i < std::size(Fields); ++i) {
    SCOPED_TRACE(Fields[i].name);
    EXPECT_EQ(table.fields[i].name, Fields[i].name);
    EXPECT_EQ(table.fields[i].type, Fields[i].type);
    EXPECT_EQ(table.fields[i].length, Fields[i].length);
    EXPECT_EQ(table.fields[i].decimals, Fields[i].decimals);
    EXPECT_EQ(table.fields[i].offset, offset);
    offset += Fields[i].length;
  }

  for (std::size_t r = 0; r < Records.size(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r + 1));
    EXPECT_TRUE(GotoRecord(table, static_cast<std::int32_t>(r + 1)).IsOk());
    for (std::size_t f = 0; f < std::size(Fields); ++f) {
      SCOPED_TRACE(Fields[f].name);
      EXPECT_EQ(FieldText(table, Fields[f].name), Records[r][f]);
    }
    // Record 2 is the deleted one: its flag is the last byte of record 1's buffer.
    EXPECT_EQ(table.recordBuffer.back(), r == 0 ? '*' : r + 1 < Records.size() ? ' ' : 0x1A);
  }

  // The names as the conversion spells them find the upper-case fields.
  GotoRecord(table, 1);
  EXPECT_EQ(FieldText(table, "AktAnzNr"), "0203-017        ");
  EXPECT_EQ(FieldText(table, "Art"), "B");
  EXPECT_EQ(FieldText(table, "Inserentn"), "M\x81ller      ");
  EXPECT_EQ(FieldText(table, "INSERENTNR"), "");  // the tenth name byte is not kept
  CloseTable(table);
  EXPECT_FALSE(failures.HasFailure());
}

TEST(DbfTableForeign, MemoFieldsNameTheWritersMemoBlocks) {
  const std::string memo = ReadWhole(FixtureDir + "FOREIGN.DBT");
  ASSERT_FALSE(memo.empty());
  DbfTable table;
  ASSERT_TRUE(OpenTable(HostFileSystem(), table, FixtureDir + "FOREIGN.DBF").IsOk());
  std::string twoBlocks;
  for (int i = 0; i < 60; ++i) twoBlocks += "Zweiter Block ";
  const struct {
    std::int32_t record;
    std::string text;
  } cases[] = {{1, "Verkaufe Netzteil.\r\nFast neu."}, {2, "Suche Handbuch"}, {3, ""}, {4, twoBlocks}};
  constexpr std::size_t BlockSize = 512;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    GotoRecord(table, c.record);
    std::size_t block = std::stoul(FieldText(table, "MemoText"));
    ASSERT_LT(block * BlockSize, memo.size());
    EXPECT_EQ(memo.substr(block * BlockSize, c.text.size()), c.text);
    EXPECT_EQ(memo.substr(block * BlockSize + c.text.size(), 2), "\x1A\x1A");
  }
  CloseTable(table);
}

}  // namespace
}  // namespace kleinweb
