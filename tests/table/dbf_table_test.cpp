// Reading tables written by the project's own writer, held in memory: header values, descriptors,
// records, field texts and lookups.
#include "table/dbf_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf_test_tables.h"
#include "platform/files.h"
#include "platform/status.h"
#include "testing/memory_files.h"
#include "tools/dbase_writer.h"

namespace kleinweb {
namespace {

using tools::DbfFieldSpec;
using tools::DbfWriter;

using namespace testing_tables;

constexpr char TablePath[] = "/data/1997-01.DBF";

class DbfTableTest : public ::testing::Test {
 protected:
  Status Open(const std::string& bytes) {
    files_.PutFile(TablePath, bytes);
    return OpenTable(files_, table_, TablePath);
  }

  MemoryFileSystem files_;
  DbfTable table_;
};

TEST_F(DbfTableTest, OpensAndReadsHeaderValuesAndDescriptors) {
  ASSERT_TRUE(Open(AdTable().Bytes()).IsOk());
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
}

TEST_F(DbfTableTest, ReadsEveryRecordIncludingDeletedOnes) {
  ASSERT_TRUE(Open(AdTable().Bytes()).IsOk());
  // Record 1 is in the buffer right after the open.
  EXPECT_EQ(FieldText(table_, "AktAnzNr"), "0203-017        ");
  EXPECT_EQ(FieldText(table_, "Art"), "B");
  EXPECT_EQ(FieldText(table_, "Preis"), "  12.50");
  EXPECT_EQ(FieldText(table_, "Name"), "Meier       ");
  // The buffer ends with the next record's deletion flag: record 2 is deleted.
  EXPECT_EQ(table_.recordBuffer.back(), '*');

  EXPECT_TRUE(GotoRecord(table_, 2).IsOk());
  EXPECT_EQ(table_.currentRecord, 2);
  EXPECT_EQ(FieldText(table_, "AktAnzNr"), "0203-018        ");
  EXPECT_EQ(FieldText(table_, "Art"), "S");
  EXPECT_EQ(FieldText(table_, "Name"), "Schulze     ");
  EXPECT_EQ(table_.recordBuffer.back(), ' ');

  EXPECT_TRUE(GotoRecord(table_, 3).IsOk());
  EXPECT_EQ(FieldText(table_, "Preis"), "       ");
  EXPECT_EQ(FieldText(table_, "Name"), "Lehmann     ");
  EXPECT_EQ(table_.recordBuffer.back(), 0x1A);  // behind the last record

  // Back to an earlier record: the buffer is read again, not kept.
  GotoRecord(table_, 1);
  EXPECT_EQ(FieldText(table_, "Name"), "Meier       ");
  std::string_view bytes = FieldBytes(table_, "Name");
  EXPECT_EQ(bytes, "Meier       ");
  EXPECT_EQ(static_cast<const void*>(bytes.data()), static_cast<const void*>(table_.recordBuffer.data() + 24));
}

TEST_F(DbfTableTest, SkipRecordGoesToTheNextRecordAndWrapsFromTheLastToTheFirst) {
  ASSERT_TRUE(Open(AdTable().Bytes()).IsOk());
  const struct {
    std::int32_t record;
    const char* key;
  } walk[] = {{2, "0203-018        "}, {3, "0401-001        "}, {1, "0203-017        "}, {2, "0203-018        "}};
  for (const auto& step : walk) {
    SkipRecord(table_);
    EXPECT_EQ(table_.currentRecord, step.record);
    EXPECT_EQ(FieldText(table_, "AktAnzNr"), step.key);
  }
  // From a record past the end the walk also starts again at record 1.
  GotoRecord(table_, 9);
  SkipRecord(table_);
  EXPECT_EQ(table_.currentRecord, 1);
  EXPECT_EQ(FieldText(table_, "Name"), "Meier       ");
}

TEST_F(DbfTableTest, RecordsOutsideTheTableReadWhatIsThereAndGiveEmptyTexts) {
  const std::string bytes = AdTable().Bytes();
  ASSERT_TRUE(Open(bytes).IsOk());
  const std::int32_t pastTheEnd[] = {4, 5, 1000};
  for (std::int32_t n : pastTheEnd) {
    SCOPED_TRACE(n);
    GotoRecord(table_, 1);
    const Status read = GotoRecord(table_, n);
    EXPECT_EQ(table_.currentRecord, n);
    EXPECT_FALSE(read.IsOk());  // nothing, or not enough, lies there
    for (const FieldDescriptor& field : table_.fields) EXPECT_EQ(FieldText(table_, field.name), "");
  }

  // Far below record 1 the position is negative: nothing is read and the buffer keeps record 2.
  for (std::int32_t n : {-100, -1000000}) {
    SCOPED_TRACE(n);
    GotoRecord(table_, 2);
    std::vector<unsigned char> before = table_.recordBuffer;
    const Status read = GotoRecord(table_, n);
    EXPECT_EQ(table_.currentRecord, n);
    EXPECT_FALSE(read.IsOk());
    EXPECT_EQ(table_.recordBuffer, before);
  }
  // The extremes, whose positions do not fit in 32 bits, are read without a fault.
  for (std::int32_t n : {INT32_MAX, INT32_MIN, INT32_MIN + 1}) {
    SCOPED_TRACE(n);
    GotoRecord(table_, n);
    EXPECT_EQ(table_.currentRecord, n);
  }

  // Record 0 lies just before record 1: its last byte is record 1's deletion flag.
  EXPECT_TRUE(GotoRecord(table_, 0).IsOk());
  EXPECT_EQ(table_.recordBuffer.back(), ' ');
  EXPECT_EQ(std::string(table_.recordBuffer.begin(), table_.recordBuffer.end()),
            bytes.substr(table_.dataStart - table_.recordLength, table_.recordLength));
}

TEST_F(DbfTableTest, EmptyTableOpensAndHasNoTexts) {
  DbfWriter writer({{"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0}});
  ASSERT_TRUE(Open(writer.Bytes()).IsOk());
  EXPECT_EQ(table_.recordCount, 0);
  EXPECT_EQ(table_.currentRecord, 1);
  EXPECT_EQ(table_.fieldCount, 2);
  EXPECT_EQ(FieldText(table_, "AktAnzNr"), "");
  EXPECT_EQ(FieldText(table_, "Art"), "");

  // The walk still tries record 1 and finds only the end-of-file byte.
  EXPECT_TRUE(SkipRecord(table_).IsEndOfFile());
  EXPECT_EQ(table_.currentRecord, 1);
  EXPECT_EQ(FieldText(table_, "AktAnzNr"), "");
}

TEST_F(DbfTableTest, FieldNamesKeepAtMostNineBytesUpToTheFirstNul) {
  // Name bytes as they stand in the descriptor (11 bytes, NUL padded) and the name that is kept.
  const struct {
    std::string stored;
    std::string kept;
  } cases[] = {
      {std::string("Titelthem\0\0", 11), "Titelthem"},
      {std::string("Postleitz1\0", 11), "Postleitz"},   // a tenth byte is dropped
      {std::string("Vorwahlnum2", 11), "Vorwahlnu"},    // no NUL at all
      {std::string("Ab\0Cd\0\0\0\0\0\0", 11), "Ab"},    // the first NUL ends the name
      {std::string("\0Leer\0\0\0\0\0\0", 11), ""},
  };
  std::vector<DbfFieldSpec> fieldList;
  std::string values;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    fieldList.push_back({"X", 'C', 3, 0});
    values += "v" + std::to_string(i) + "_";
  }
  DbfWriter writer(fieldList);
  writer.AddRawRecord(values);
  std::string bytes = writer.Bytes();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    bytes.replace(FirstDescriptorAt + i * DescriptorSize, 11, cases[i].stored);
  }
  ASSERT_TRUE(Open(bytes).IsOk());

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table_.fields[i].name, cases[i].kept);
    int number = 0;
    ASSERT_EQ(FindField(table_, cases[i].kept, number), 0);
    EXPECT_EQ(number, static_cast<int>(i) + 1);
    EXPECT_EQ(FieldText(table_, cases[i].kept), "v" + std::to_string(i) + "_");
  }
  // The name as the file spells it, 10 or 11 bytes, is never found; nor is the part behind a NUL.
  const char* notFound[] = {"Postleitz1", "Vorwahlnum2", "Vorwahlnum", "Cd", "Leer", "Titelthema"};
  for (const char* name : notFound) {
    SCOPED_TRACE(name);
    int number = 0;
    EXPECT_EQ(FindField(table_, name, number), -2);
    EXPECT_EQ(FieldText(table_, name), "");
  }
}

TEST_F(DbfTableTest, ExactNameWinsThenTheFirstMatchIgnoringAsciiCase) {
  DbfWriter writer({{"ORT", 'C', 2, 0},
                    {"Ort", 'C', 2, 0},
                    {"Name", 'C', 2, 0},
                    {"NAME", 'C', 2, 0},
                    {"Name", 'C', 2, 0},
                    {"\x8E" "RGER", 'C', 2, 0}});  // "ÄRGER" in code page 437
  writer.AddRawRecord("o1o2n1n2n3a1");
  ASSERT_TRUE(Open(writer.Bytes()).IsOk());

  const struct {
    const char* lookup;
    int number;  // -2: not found
    const char* text;
  } cases[] = {
      {"Ort", 2, "o2"},        // exact, though an earlier field matches ignoring case
      {"ORT", 1, "o1"},
      {"ort", 1, "o1"},        // no exact match: the first one ignoring case
      {"oRt", 1, "o1"},
      {"Name", 3, "n1"},       // of two equal names the lower number
      {"NAME", 4, "n2"},
      {"name", 3, "n1"},
      {"\x8E" "RGER", 6, "a1"},
      {"\x84" "rger", -2, ""},  // only ASCII letters are folded
      {"Orte", -2, ""},
      {"Or", -2, ""},
      {"", -2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lookup);
    int number = 0;
    int result = FindField(table_, c.lookup, number);
    if (c.number < 0) {
      EXPECT_EQ(result, -2);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(number, c.number);
    }
    EXPECT_EQ(FieldText(table_, c.lookup), c.text);
  }
}

// A field number found once reads the same bytes as the name, record after record, and a table opened
// again with other fields gives other numbers.
TEST_F(DbfTableTest, FieldNumbersReadWhatTheNamesRead) {
  const char* lookups[] = {"Ort", "ORT", "ort", "Name", "NAME", "name", "Rest", "Orte", "", "NameAndMore1"};
  DbfWriter first({{"ORT", 'C', 2, 0}, {"Ort", 'C', 2, 0}, {"Name", 'C', 2, 0}, {"NAME", 'C', 2, 0}});
  first.AddRawRecord("o1o2n1n2");
  first.AddRawRecord("p1p2m1m2");
  DbfWriter second({{"Rest", 'C', 3, 0}, {"name", 'C', 1, 0}, {"Ort", 'C', 4, 0}});
  second.AddRawRecord("r12xort1");
  for (const DbfWriter* writer : {&first, &second, &first}) {
    ASSERT_TRUE(Open(writer->Bytes()).IsOk());
    const std::uint32_t serial = table_.layoutSerial;
    EXPECT_NE(serial, 0u);
    for (std::int32_t record = 1; record <= table_.recordCount + 1; ++record) {
      GotoRecord(table_, record);
      for (const char* name : lookups) {
        SCOPED_TRACE(testing::Message() << name << " in record " << record);
        int number = 0;
        const int expected = FindField(table_, std::string_view(name).substr(0, 10), number) == 0 ? number : 0;
        EXPECT_EQ(FieldNumberOf(table_, name), expected);
        EXPECT_EQ(FieldBytesOfNumber(table_, FieldNumberOf(table_, name)), FieldBytes(table_, name));
      }
    }
    EXPECT_EQ(table_.layoutSerial, serial);  // reading records keeps the fields
    EXPECT_EQ(FieldBytesOfNumber(table_, -1), "");
    EXPECT_EQ(FieldBytesOfNumber(table_, table_.fieldCount + 1), "");
    CloseTable(table_);
    EXPECT_EQ(FieldBytesOfNumber(table_, 1), FieldBytes(table_, "Ort"));  // no buffer after the close
  }
}

TEST_F(DbfTableTest, FieldTextsKeepEveryByte) {
  DbfWriter writer({{"Titel", 'C', 8, 0}, {"Rest", 'C', 4, 0}});
  const std::string titel("ab  \0\0 \xFF", 8);
  const std::string rest("\x1A\r\n\0", 4);
  writer.AddRawRecord(titel + rest);
  writer.AddRawRecord(std::string(12, ' '), true);
  ASSERT_TRUE(Open(writer.Bytes()).IsOk());
  EXPECT_EQ(FieldText(table_, "Titel"), titel);
  EXPECT_EQ(FieldText(table_, "Rest"), rest);
  EXPECT_EQ(FieldBytes(table_, "Rest"), rest);
  GotoRecord(table_, 2);
  EXPECT_EQ(FieldText(table_, "Titel"), std::string(8, ' '));
}

TEST_F(DbfTableTest, EveryDescriptorIsKeptBeyondFifty) {
  constexpr int Fields = 200;
  std::vector<DbfFieldSpec> fieldList;
  std::string record;
  for (int i = 1; i <= Fields; ++i) {
    fieldList.push_back({"F" + std::to_string(i), 'C', 3, 0});
    std::string value = std::to_string(i);
    record += std::string(3 - value.size(), '0') + value;
  }
  DbfWriter writer(fieldList);
  writer.AddRawRecord(record);
  ASSERT_TRUE(Open(writer.Bytes()).IsOk());
  ASSERT_EQ(table_.fieldCount, Fields);
  ASSERT_EQ(table_.fields.size(), static_cast<std::size_t>(Fields));
  for (int i : {1, 50, 51, 128, 129, 200}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table_.fields[static_cast<std::size_t>(i - 1)].offset, 3 * (i - 1));
    std::string value = std::to_string(i);
    EXPECT_EQ(FieldText(table_, "F" + value), std::string(3 - value.size(), '0') + value);
  }
}

// Header lengths that are not 32 x (fields + 1) + 1: the descriptor count still comes from the header
// length alone and the records are still addressed from it.
TEST_F(DbfTableTest, UnusualHeaderLengthsStillDecideDescriptorsAndRecords) {
  const struct {
    const char* what;
    std::size_t insertAfterTerminator;  // bytes put between the descriptors and record 1
    bool dropTerminator;
    int fieldCount;
  } cases[] = {
      {"5 bytes more", 5, false, 4},
      {"31 bytes more", 31, false, 4},
      {"a descriptor more", 32, false, 5},  // the terminator and 31 zeros
      {"no terminator counted", 0, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = AdTable().Bytes();
    std::size_t headerLength = GetU16(bytes, HeaderLengthAt);
    if (c.dropTerminator) {
      bytes.erase(headerLength - 1, 1);
      headerLength -= 1;
    }
    bytes.insert(headerLength, std::string(c.insertAfterTerminator, '\0'));
    headerLength += c.insertAfterTerminator;
    PutU16(bytes, HeaderLengthAt, static_cast<std::uint16_t>(headerLength));

    ASSERT_TRUE(Open(bytes).IsOk());
    EXPECT_EQ(table_.fieldCount, c.fieldCount);
    EXPECT_EQ(table_.dataStart, headerLength + 1);
    EXPECT_TRUE(GotoRecord(table_, 2).IsOk());
    EXPECT_EQ(FieldText(table_, "AktAnzNr"), "0203-018        ");
    EXPECT_EQ(FieldText(table_, "Preis"), "   3.00");
    EXPECT_EQ(FieldText(table_, "Name"), c.fieldCount >= 4 ? "Schulze     " : "");
    if (c.fieldCount == 5) {
      EXPECT_EQ(table_.fields[4].name, "\r");
      EXPECT_EQ(table_.fields[4].length, 0);
    }
  }
}

TEST_F(DbfTableTest, FileEndingRightAfterTheLastRecordIsSound) {
  for (int records : {1, 3}) {
    SCOPED_TRACE(records);
    DbfWriter writer({{"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0}});
    for (int i = 1; i <= records; ++i) writer.AddRecord({"0203-00" + std::to_string(i), "B"});
    std::string bytes = writer.Bytes();
    ASSERT_EQ(bytes.back(), '\x1A');
    bytes.pop_back();

    ASSERT_TRUE(Open(bytes).IsOk());
    EXPECT_TRUE(GotoRecord(table_, records).IsEndOfFile());
    // The read of the last record misses only the byte behind its fields.
    EXPECT_EQ(FieldText(table_, "AktAnzNr"), "0203-00" + std::to_string(records) + "        ");
    EXPECT_EQ(FieldText(table_, "Art"), "B");
  }
}

TEST_F(DbfTableTest, OpenReplacesAnEarlierTable) {
  ASSERT_TRUE(Open(AdTable().Bytes()).IsOk());
  DbfWriter other({{"Rubrik", 'C', 4, 0}});
  other.AddRecord({"0203"});
  files_.PutFile("/data/RUBRIK.DBF", other.Bytes());
  ASSERT_TRUE(OpenTable(files_, table_, "/data/RUBRIK.DBF").IsOk());
  EXPECT_EQ(table_.path, "/data/RUBRIK.DBF");
  EXPECT_EQ(table_.fieldCount, 1);
  EXPECT_EQ(table_.recordCount, 1);
  EXPECT_EQ(FieldText(table_, "Rubrik"), "0203");
  EXPECT_EQ(FieldText(table_, "AktAnzNr"), "");
}

}  // namespace
}  // namespace kleinweb
