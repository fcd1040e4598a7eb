// The category scan behind the headings of the contents frame: where it starts, how far it reads, and
// where it leaves the category table.
#include "site/classic/frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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
  // The category table with the given codes, records 1, 2, ...; main category and name from the code.
  void OpenCategories(const std::vector<std::string>& codes) {
    tools::DbfWriter writer({{"Rubrik", 'C', 4, 0}, {"Haupt", 'C', 20, 0}, {"AnzText", 'C', 20, 0}});
    for (const std::string& code : codes) writer.AddRecord({code, std::string("M").append(code, 0, 2), std::string("N").append(code)});
    memory.PutFile("RUBRIK.DBF", writer.Bytes());
    const Status opened = OpenTable(files, run.categoryTable, "RUBRIK.DBF");
    ASSERT_TRUE(opened.IsOk()) << opened.Message();
    GotoRecord(run.categoryTable, 1);
    run.issue.issueName = "1997_01";
    ASSERT_TRUE(run.page.contentsFile.Create(files, "1997_01/il.htm").IsOk());
    ASSERT_TRUE(run.page.categoryIndexFile.Create(files, "1997_01/ir.htm").IsOk());
  }

  // The headings for the next ad with this category code; returns the category records it read. The
  // record the table stands on is in its buffer already; each step on to the next one reads a record.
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

TEST_F(CategoryScanTest, StartsBehindTheLastMatchAndWraps) {
  OpenCategories({"0101", "0102", "0203", "0204", "0305", "0306"});
  // The scan looks at records 1 to 5 and steps on after the match: the table is left on record 6.
  EXPECT_EQ(Headings("0305"), 5);
  EXPECT_EQ(run.categoryTable.currentRecord, 6);
  EXPECT_EQ(run.ad.categoryCode, "0305");
  EXPECT_EQ(run.ad.mainCategory, "M03");
  EXPECT_EQ(run.ad.categoryText, "N0305");

  // The same code again: no scan at all.
  EXPECT_EQ(Headings("0305"), 0);

  // Record 6, then the wrap to records 1 and 2, where the code is, then record 3.
  EXPECT_EQ(Headings("0102"), 3);
  EXPECT_EQ(run.categoryTable.currentRecord, 3);

  // From the last record the next step is record 1.
  EXPECT_EQ(Headings("0306"), 4);
  EXPECT_EQ(run.categoryTable.currentRecord, 1);
}

// Of two records with the same code, the one the scan reaches first is used.
TEST_F(CategoryScanTest, FirstRecordReachedWins) {
  OpenCategories({"0101", "0203", "0305", "0203"});
  Headings("0305");  // the table is now on record 4
  EXPECT_EQ(Headings("0203"), 1);
  EXPECT_EQ(run.categoryTable.currentRecord, 1);
}

// A code that no record holds costs one round of the table for a run of ads with that code, and leaves
// the table where the scan began.
TEST_F(CategoryScanTest, UnknownCodeIsScannedOnce) {
  OpenCategories({"0101", "0102", "0203", "0204"});
  EXPECT_EQ(Headings("0102"), 2);
  EXPECT_EQ(Headings("0999"), 4);
  EXPECT_EQ(run.categoryTable.currentRecord, 3);
  EXPECT_EQ(Headings("0999"), 0);
  EXPECT_EQ(Headings("0999"), 0);
  EXPECT_EQ(run.ad.categoryText, "");
  EXPECT_EQ(run.ad.mainCategory, "M01");
  // The next known code is found from where the table stood.
  EXPECT_EQ(Headings("0204"), 2);
  EXPECT_EQ(run.categoryTable.currentRecord, 1);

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
