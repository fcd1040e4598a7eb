// Tables that are refused: damaged headers and sizes, files that cannot be opened or read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "dbf_test_tables.h"
#include "platform/files.h"
#include "platform/status.h"
#include "table/dbf_table.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"
#include "tools/dbase_writer.h"

namespace kleinweb {
namespace {

using namespace testing_tables;
using tools::DbfWriter;

// Checks when opening a table is refused and what a refusal leaves behind. The tests put a table's
// bytes into a file system held in memory, patch them or make system calls fail, and open them
// into the fixture's one table object, so leftovers of an earlier open would show. Damaged
// contents give a status with a German reason and no entry in the failure record. A refused read
// returns the system's code and is also noted in that record, which the table's file reports to,
// while a refused open only returns its code.
constexpr char TablePath[] = "/data/1997-01.DBF";

class DbfTableRefusalTest : public ::testing::Test {
 protected:
  // One connection per test is enough: the file goes on reporting here after refused opens.
  // Assigning a new FailureRecord to failures_ empties the same object, so the pointer stays
  // valid.
  void SetUp() override { table_.tableFile.ReportFailuresTo(&failures_); }

  // A refused table holds nothing of what an earlier open left in it.
  void ExpectZeroed() {
    EXPECT_EQ(table_.fieldCount, 0);
    EXPECT_TRUE(table_.fields.empty());
    EXPECT_EQ(table_.recordCount, 0);
    EXPECT_EQ(table_.currentRecord, 0);
    EXPECT_EQ(table_.recordLength, 0);
    EXPECT_EQ(table_.dataStart, 0);
    EXPECT_EQ(table_.updateYear, 0);
    EXPECT_TRUE(table_.recordBuffer.empty());
    EXPECT_FALSE(table_.tableFile.IsOpen());
    // The path outlasts the refusal and still names the refused table. It is compared with
    // TablePath, so this check suits only tests that open that file.
    EXPECT_EQ(table_.path, TablePath);
    EXPECT_EQ(FieldText(table_, "AktAnzNr"), "");
  }

  MemoryFileSystem files_;
  DbfTable table_;
  FailureRecord failures_;
};

TEST_F(DbfTableRefusalTest, DamagedTablesAreRefusedWithTheirReason) {
  const std::string sound = AdTable().Bytes();  // header length 161, record length 37, 3 records
  // The sound file needs 161 + 3 x 37 = 272 bytes up to the last field byte and has one
  // end-of-file byte more, 273 in all. A fourth record would need 309 bytes. Cutting 2 bytes
  // leaves 271, one too few, whereas losing the end-of-file byte alone would still leave every
  // field whole.
  const struct {
    const char* what;
    // The field checks count the deletion flag: the fields end at 1 + 16 + 1 + 7 + 12 = 37, so
    // record length 36 fails at field 4, and length 1 fails at field 1, which needs 17. The width
    // 250 has to be read as an unsigned byte to give 251 against 37; as a signed one it would be
    // negative and slip through.
    std::function<void(std::string&)> damage;
    // The exact text also pins the order of the checks. Header length 65535 and record count 2^31
    // run past the end of this file too, but must be reported as exceeding their limits.
    const char* reason;
  } cases[] = {
      {"empty file", [](std::string& b) { b.clear(); }, "Kopf zu kurz"},
      {"31 bytes", [](std::string& b) { b.resize(31); }, "Kopf zu kurz"},
      {"header length 0", [](std::string& b) { PutU16(b, HeaderLengthAt, 0); }, "Kopflänge unter 33"},
      {"header length 32", [](std::string& b) { PutU16(b, HeaderLengthAt, 32); }, "Kopflänge unter 33"},
      {"header length past the end",
       [](std::string& b) { PutU16(b, HeaderLengthAt, static_cast<std::uint16_t>(b.size() + 1)); },
       "Kopflänge hinter dem Dateiende"},
      {"header length 65535", [](std::string& b) { PutU16(b, HeaderLengthAt, 0xFFFF); }, "Kopflänge zu groß"},
      {"only the header and half the descriptors",
       [](std::string& b) { b.resize(100); }, "Kopflänge hinter dem Dateiende"},
      {"record length 0", [](std::string& b) { PutU16(b, RecordLengthAt, 0); }, "Satzlänge 0"},
      {"record length without the deletion flag", [](std::string& b) { PutU16(b, RecordLengthAt, 36); },
       "Satzlänge 36 zu kurz für Feld 4"},
      {"record length 1 with fields", [](std::string& b) { PutU16(b, RecordLengthAt, 1); },
       "Satzlänge 1 zu kurz für Feld 1"},
      {"first field wider than the record",
       [](std::string& b) { b[FirstDescriptorAt + DescriptorLengthAt] = static_cast<char>(250); },
       "Satzlänge 37 zu kurz für Feld 1"},
      {"record count 2^32-1", [](std::string& b) { PutU32(b, RecordCountAt, 0xFFFFFFFFu); },
       "Satzzahl 4294967295 größer, als das Format erlaubt (höchstens 2147483647)"},
      {"record count 2^31", [](std::string& b) { PutU32(b, RecordCountAt, 0x80000000u); },
       "Satzzahl 2147483648 größer, als das Format erlaubt (höchstens 2147483647)"},
      {"one record more than the file holds", [](std::string& b) { PutU32(b, RecordCountAt, 4); },
       "Datei kürzer als ihre 4 Sätze"},
      {"record count 2^31-1", [](std::string& b) { PutU32(b, RecordCountAt, 0x7FFFFFFFu); },
       "Datei kürzer als ihre 2147483647 Sätze"},
      {"file cut inside the last record", [](std::string& b) { b.resize(b.size() - 10); },
       "Datei kürzer als ihre 3 Sätze"},
      {"file cut by the last field byte", [](std::string& b) { b.resize(b.size() - 2); },
       "Datei kürzer als ihre 3 Sätze"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    files_.PutFile(TablePath, sound);
    // The sound open fills the table first, so that ExpectZeroed can tell a cleared table from one
    // that was never filled.
    ASSERT_TRUE(OpenTable(files_, table_, TablePath).IsOk());

    // Each case damages a new copy, so the damages do not add up.
    std::string bytes = sound;
    c.damage(bytes);
    files_.PutFile(TablePath, bytes);
    const Status refused = OpenTable(files_, table_, TablePath);
    EXPECT_EQ(refused.Kind(), StatusKind::DamagedTable);
    EXPECT_EQ(refused.Message(), c.reason);
    ExpectZeroed();
    // The reads themselves succeeded, so damage must not take the place of the first system
    // failure.
    EXPECT_FALSE(failures_.HasFailure());
  }
}

// The limits just inside the checks open.
TEST_F(DbfTableRefusalTest, TablesAtTheLimitsOfTheChecksOpen) {
  const struct {
    const char* what;
    std::function<std::string()> bytes;
  } cases[] = {
      {"no fields, header length 33, record length 1",
       [] {
         DbfWriter writer({});
         writer.AddRawRecord("");
         writer.AddRawRecord("", true);
         return writer.Bytes();
       }},
      {"no records, file ends with the header",
       [] {
         std::string b = AdTable().Bytes();
         // The cut at 161 removes the records and the end-of-file byte. The count has to become 0
         // as well, or the file would be refused as shorter than its records.
         b.resize(GetU16(b, HeaderLengthAt));
         PutU32(b, RecordCountAt, 0);
         return b;
       }},
      {"fields narrowed to fill a shorter record",
       [] {
         std::string b = AdTable().Bytes();
         PutU16(b, RecordLengthAt, 12);  // 1 + 2 + 1 + 7 + 1
         // Fields 1 and 4 shrink from 16 to 2 and from 12 to 1 to match. The three records then
         // need only 161 + 3 x 12 = 197 bytes, and the surplus at the end of the file is accepted.
         b[FirstDescriptorAt + DescriptorLengthAt] = 2;
         b[FirstDescriptorAt + DescriptorLengthAt + 3 * DescriptorSize] = 1;
         return b;
       }},
      {"record longer than its fields",
       [] {
         std::string b = AdTable().Bytes();
         // The fields now take 1 + 10 + 1 + 7 + 12 = 31 of the 37 bytes; the six left over are no
         // reason to refuse.
         b[FirstDescriptorAt + DescriptorLengthAt] = 10;
         return b;
       }},
      {"fields filling the record exactly", [] { return AdTable().Bytes(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    files_.PutFile(TablePath, c.bytes());
    EXPECT_TRUE(OpenTable(files_, table_, TablePath).IsOk());
    // This holds for the table without records too: finding nothing at record 1 does not make the
    // open fail.
    EXPECT_EQ(table_.currentRecord, 1);
    EXPECT_TRUE(table_.tableFile.IsOpen());
  }
}

TEST_F(DbfTableRefusalTest, MissingOrForbiddenFileGivesTheSystemCodeWithoutRecordingIt) {
  FaultyFileSystem faulty(files_);
  faulty.FailEvery(FaultOp::Open, "/data/LOCKED.DBF", EACCES);
  // The file exists, so EACCES can come only from the rule. TablePath is never put in this test
  // and gives ENOENT.
  files_.PutFile("/data/LOCKED.DBF", AdTable().Bytes());
  const struct {
    const char* path;
    int code;
  } cases[] = {{TablePath, ENOENT}, {"/data/LOCKED.DBF", EACCES}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(OpenTable(faulty, table_, c.path).IsSystem(c.code));
    EXPECT_EQ(table_.path, c.path);
    EXPECT_EQ(table_.fieldCount, 0);
    EXPECT_FALSE(table_.tableFile.IsOpen());
    // The caller reports the table; the run's first failure stays free for what comes later.
    EXPECT_FALSE(failures_.HasFailure());

    // A table that never opened hands out nothing and touches no buffer.
    EXPECT_EQ(FieldText(table_, "AktAnzNr"), "");
    EXPECT_EQ(GotoRecord(table_, 1).Kind(), StatusKind::NotOpen);
    EXPECT_EQ(SkipRecord(table_).Kind(), StatusKind::NotOpen);
    EXPECT_TRUE(table_.recordBuffer.empty());
    EXPECT_EQ(CloseTable(table_).Kind(), StatusKind::NotOpen);
  }
}

// The open reads the header once, then each of the four descriptors, then record 1, which makes
// six reads. The numbers below depend on that: 3 is the second descriptor, and another field count
// would move record 1 away from read 6.
TEST_F(DbfTableRefusalTest, ReadsTheSystemRefusesAreReturnedAndRecorded) {
  files_.PutFile(TablePath, AdTable().Bytes());
  FaultyFileSystem faulty(files_);

  // During the open: header, a descriptor, record 1.
  for (std::int64_t nth : {1, 3, 6}) {
    SCOPED_TRACE(nth);
    failures_ = FailureRecord();
    faulty.ClearRules();
    faulty.FailNth(FaultOp::Read, TablePath, nth, EIO);
    EXPECT_TRUE(OpenTable(faulty, table_, TablePath).IsSystem(EIO));
    // At the sixth read the header and all descriptors have already been taken in, and they must
    // be cleared again.
    ExpectZeroed();
    ASSERT_TRUE(failures_.HasFailure());
    EXPECT_EQ(failures_.First().Path(), TablePath);
    EXPECT_EQ(failures_.First().SystemCode(), EIO);
    EXPECT_EQ(failures_.First().Action(), "Lesen");
  }

  // During the walk: the failure is returned and noted, and the walk goes on.
  failures_ = FailureRecord();
  faulty.ClearRules();
  ASSERT_TRUE(OpenTable(faulty, table_, TablePath).IsOk());
  // The count starts when the rule is added, so it has to follow the open, whose six reads would
  // otherwise use it up.
  faulty.FailNth(FaultOp::Read, TablePath, 1, EIO);  // the next read
  EXPECT_TRUE(GotoRecord(table_, 2).IsSystem(EIO));
  ASSERT_TRUE(failures_.HasFailure());
  EXPECT_EQ(failures_.First().Action(), "Lesen");
  // The rule fails a single read, and the failed one has not closed the table or spoiled later
  // positioning.
  EXPECT_TRUE(GotoRecord(table_, 3).IsOk());
  EXPECT_EQ(FieldText(table_, "Name"), "Lehmann     ");
  CloseTable(table_);  // while the file system it was opened on still exists
}

}  // namespace
}  // namespace kleinweb
