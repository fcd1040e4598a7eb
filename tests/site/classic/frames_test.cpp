// The category lookup behind the headings of the contents frame: which record of the category table it
// finds, and what it reads.
#include "site/classic/frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"
#include "tools/dbase_writer.h"
#include "walk/run_state.h"

namespace kleinweb {
namespace {

class CategoryScanTest : public ::testing::Test {
 protected:
  // The category table with the given codes, records 1, 2, ...; main category and name from the code,
  // or the names given, one a record.
  void OpenCategories(const std::vector<std::string>& codes, const std::vector<std::string>& names = {}) {
    tools::DbfWriter writer({{"Rubrik", 'C', 4, 0}, {"Haupt", 'C', 20, 0}, {"AnzText", 'C', 20, 0}});
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const std::string& code = codes[i];
      writer.AddRecord({code, std::string("M").append(code, 0, 2), names.empty() ? "N" + code : names[i]});
    }
    memory.PutFile("RUBRIK.DBF", writer.Bytes());
    const Status opened = OpenTable(files, run.categoryTable.table, "RUBRIK.DBF");
    ASSERT_TRUE(opened.IsOk()) << opened.Message();
    GotoRecord(run.categoryTable.table, 1);
    run.issue.issueName = "1997_01";
    if (!run.page.contentsFile.IsOpen()) {
      ASSERT_TRUE(run.page.contentsFile.Create(files, "1997_01/il.htm").IsOk());
      ASSERT_TRUE(run.page.categoryIndexFile.Create(files, "1997_01/ir.htm").IsOk());
    }
  }

  // The headings for the next ad with this category code; returns the reads of the category table it
  // made.
  std::int64_t Headings(const std::string& code) {
    run.ad.recordCounter += 1;
    run.ad.currentKey = "1997-01 " + code + "-001";
    files.ResetCounts();
    frames.WriteCategoryHeadings(run.page, run.ad, run.categoryTable);
    return files.Count(FaultOp::Read, "RUBRIK.DBF");
  }

  std::string Contents() {
    run.page.contentsFile.Close();
    return memory.FileBytes("1997_01/il.htm");
  }

  MemoryFileSystem memory;
  FaultyFileSystem files{memory};
  SilentTerminal silent;
  TextScreen textScreen{silent};
  RunState run{files, textScreen};
  ClassicFrames frames;
};

// The first lookup reads the table once; after it, a category that begins reads its one record,
// wherever in the table it lies, and a category that goes on reads nothing.
TEST_F(CategoryScanTest, EachCategoryReadsItsOwnRecordOnly) {
  OpenCategories({"0101", "0102", "0203", "0204", "0305", "0306"});
  EXPECT_GT(Headings("0305"), 0);
  EXPECT_EQ(run.ad.categoryCode, "0305");
  EXPECT_EQ(run.ad.mainCategory, "M03");
  EXPECT_EQ(run.ad.categoryText, "N0305");

  EXPECT_EQ(Headings("0305"), 0);  // the same code again
  for (const std::string code : {"0102", "0306", "0101", "0204"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Headings(code), 1);
    EXPECT_EQ(run.ad.categoryCode, code);
    EXPECT_EQ(run.ad.categoryText, "N" + code);
  }
}

// Of the records with the same code, the one a scan of the table from behind the last match would
// reach first is used, wrapping from the last record to the first.
TEST_F(CategoryScanTest, FirstRecordReachedWins) {
  OpenCategories({"0101", "0203", "0305", "0203"}, {"erste 0101", "erste 0203", "0305", "zweite 0203"});
  const std::vector<std::pair<std::string, std::string>> lookups = {
      {"0203", "erste 0203"},   // from record 1
      {"0305", "0305"},         // from record 3
      {"0203", "zweite 0203"},  // from record 4
      {"0101", "erste 0101"},   // from record 1, after the wrap
      {"0305", "0305"},         // from record 2
      {"0203", "zweite 0203"},  // from record 4
      {"0203", "zweite 0203"},  // the same category goes on: no lookup
      {"0999", ""},             // unknown: the place stays
      {"0203", "erste 0203"},   // from record 1, after the wrap
  };
  for (const auto& [code, name] : lookups) {
    Headings(code);
    EXPECT_EQ(run.ad.categoryText, name) << code;
  }
}

// The lookup gives the record that a scan of the table in record order would give, for tables with
// codes repeated at random and ads in any order of their codes.
TEST_F(CategoryScanTest, SameRecordAsAScanOfTheTable) {
  std::mt19937 random(26);
  for (int table = 0; table < 20; ++table) {
    SCOPED_TRACE(table);
    const int records = 1 + static_cast<int>(random() % 30);
    std::vector<std::string> codes, names;
    for (int i = 0; i < records; ++i) {
      codes.push_back("0" + std::to_string(100 + random() % 12));
      names.push_back("R" + std::to_string(i + 1));
    }
    run.ad = AdWindow();
    OpenCategories(codes, names);
    std::int32_t scanAt = 1;  // the scan's record, from 1
    for (int ad = 0; ad < 40; ++ad) {
      const std::string code = "0" + std::to_string(100 + random() % 14);  // some no record holds
      const bool begins = !run.ad.mainHeadingWritten || code != run.ad.categoryCode;
      std::string expected = run.ad.categoryText;
      if (begins) {
        expected.clear();
        for (int read = 0; read < records; ++read) {
          const std::int32_t record = scanAt;
          scanAt = scanAt == records ? 1 : scanAt + 1;
          if (codes[static_cast<std::size_t>(record - 1)] == code) {
            expected = names[static_cast<std::size_t>(record - 1)];
            break;
          }
        }
      }
      Headings(code);
      ASSERT_EQ(run.ad.categoryText, expected) << "ad " << ad << ", code " << code;
    }
  }
}

// A table opened again is read again: the lookup does not keep the records of the one before.
TEST_F(CategoryScanTest, TableOpenedAgainIsReadAgain) {
  OpenCategories({"0101", "0203"});
  Headings("0203");
  EXPECT_EQ(run.ad.categoryText, "N0203");
  OpenCategories({"0203", "0101"}, {"neu 0203", "neu 0101"});
  Headings("0101");
  EXPECT_EQ(run.ad.categoryText, "neu 0101");
  Headings("0203");
  EXPECT_EQ(run.ad.categoryText, "neu 0203");
}

// A code that no record holds is looked up once for a run of ads with that code, reads nothing, and
// leaves the place from which the next code is looked up.
TEST_F(CategoryScanTest, UnknownCodeIsScannedOnce) {
  OpenCategories({"0101", "0102", "0203", "0204"});
  EXPECT_GT(Headings("0102"), 0);
  EXPECT_EQ(Headings("0999"), 0);
  EXPECT_EQ(Headings("0999"), 0);
  EXPECT_EQ(Headings("0999"), 0);
  EXPECT_EQ(run.ad.categoryText, "");
  EXPECT_EQ(run.ad.mainCategory, "M01");
  EXPECT_EQ(Headings("0204"), 1);

  const std::string contents = Contents();
  EXPECT_EQ(contents,
            "<DD><A NAME=\"1\"><FONT SIZE=5>M01</FONT></A><DD><DL>"
            "<DD><A NAME=\"0102\"><I>0102</I> <FONT SIZE=4>N0102</FONT></A><DD><DL>"
            "</DL><DD><A NAME=\"0999\"><I>0999</I> <FONT SIZE=4></FONT></A><DD><DL>"
            "</DL></DL><DD><A NAME=\"5\"><FONT SIZE=5>M02</FONT></A><DD><DL>"
            "<DD><A NAME=\"0204\"><I>0204</I> <FONT SIZE=4>N0204</FONT></A><DD><DL>");
}

// An empty category table is not read at all; every ad's code is unknown.
TEST_F(CategoryScanTest, EmptyCategoryTable) {
  OpenCategories({});
  EXPECT_EQ(Headings("0101"), 0);
  EXPECT_EQ(Headings("0101"), 0);
  EXPECT_EQ(Headings("0102"), 0);
  EXPECT_EQ(Contents(),
            "<DD><A NAME=\"1\"><FONT SIZE=5></FONT></A><DD><DL>"
            "<DD><A NAME=\"0101\"><I>0101</I> <FONT SIZE=4></FONT></A><DD><DL>"
            "</DL><DD><A NAME=\"0102\"><I>0102</I> <FONT SIZE=4></FONT></A><DD><DL>");
}

// A key too short to hold a category code still gets headings before its entry, so that the contents
// frame stays nested.
TEST_F(CategoryScanTest, KeyWithoutCategoryCode) {
  OpenCategories({"0101"});
  run.ad.recordCounter = 1;
  run.ad.currentKey = "1997";
  frames.WriteCategoryHeadings(run.page, run.ad, run.categoryTable);
  EXPECT_EQ(Contents(),
            "<DD><A NAME=\"1\"><FONT SIZE=5></FONT></A><DD><DL>"
            "<DD><A NAME=\"\"><I></I> <FONT SIZE=4></FONT></A><DD><DL>");
}

}  // namespace
}  // namespace kleinweb
