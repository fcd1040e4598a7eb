// Whole runs of the program on small issues, comparing the pages with the bytes they must hold.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/conversion_fixture.h"
#include "support/sparse_file.h"

namespace kleinweb::conversion_testing {
namespace {

using testing_support::WriteSparseFile;

const std::vector<Category> Categories = {
    {"0101", "Software", "Spiele"},      {"0203", "Hardware", "Drucker"},
    {"0204", "Hardware", "Monitore"},    {"0305", "Literatur", "Zeitschriften"},
    {"0410", "Sonstiges", "Verschiedenes"},
};

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(site);
    WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable(categories));
  }

  void SetCategories(std::vector<Category> list) {
    categories = std::move(list);
    WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable(categories));
  }

  // Converts the issue kartex/1997-01 with the site directory as the current directory; the paths are
  // given with "\" as the old command line wrote them.
  RunResult Convert(const std::vector<Ad>& ads, const std::vector<std::string>& extra = {}) {
    WriteIssue(work / "kartex/1997-01", ads);
    std::vector<std::string> args = {"..\\stamm", "..\\kartex\\1997-01"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult result = RunProgram(site, args);
    EXPECT_TRUE(TemporaryIndexes(site).empty());
    return result;
  }

  std::string Out(const std::string& name) const { return ReadFile((site / name).string()); }
  bool Exists(const std::string& name) const { return fs::exists(site / name); }

  WorkDir work;
  fs::path site = work.Path() / "site";
  std::vector<Category> categories = Categories;
};

// The three ads 0203-016 (Suche), 0203-017 (Biete) and 0203-018 (Frage) of one category.
std::vector<Ad> ThreeAds() {
  return {
      FullAd("0203", "016", "S", "Drucker gesucht", "Suche Drucker f\x81r\r\nmeinen PC"),
      FullAd("0203", "017", "B", "Nadeldrucker", "Biete Nadeldrucker, Gr\x94\xE1" "e A4"),
      FullAd("0203", "018", "F", "Treiberfrage", "Wer kennt <Treiber>?"),
  };
}

std::vector<Block> ThreeBlocks(const std::vector<Ad>& ads) {
  std::vector<Block> b = {
      BlockOf(ads[0], "0203016S", "Suche", "Hardware", "Drucker"),
      BlockOf(ads[1], "0203017B", "Biete", "Hardware", "Drucker"),
      BlockOf(ads[2], "0203018F", "Frage", "Hardware", "Drucker"),
  };
  b[0].memoHtml = "Suche Drucker f\xFCr<BR>\nmeinen PC";
  b[1].memoHtml = "Biete Nadeldrucker, Gr\xF6\xDF" "e A4";
  b[2].memoHtml = "Wer kennt &#60;Treiber&#62;?";
  return b;
}

TEST_F(ConversionTest, ThreeAdsOnOnePage) {
  std::vector<Ad> ads = ThreeAds();
  RunResult result = Convert(ads);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");

  EXPECT_EQ(Out("1997_01/inhalt.htm"),
            "<HTML><HEAD><TITLE>Bastel-Kurier 01/1997</TITLE></HEAD><FRAMESET COLS=\"*,250\">"
            "<FRAME SRC=\"il.htm\" NAME=\"X\" SCROLLING=AUTO>"
            "<FRAME SRC=\"ir.htm\" SCROLLING=AUTO MARGINWIDTH=1 MARGINHEIGHT=1></FRAMESET></HTML>");

  std::vector<Block> b = ThreeBlocks(ads);
  b[0].next = "1.htm#0203017B";
  b[1].previous = "1.htm#0203016S";
  b[1].next = "1.htm#0203018F";
  b[2].previous = "1.htm#0203017B";
  EXPECT_EQ(Out("1997_01/1.htm"), PageHead("01", "1997") + AdBlock(b[0]) + AdBlock(b[1]) + AdBlock(b[2]) + PageTail);
  EXPECT_FALSE(Exists("1997_01/2.htm"));

  EXPECT_EQ(Out("1997_01/il.htm"),
            ContentsHead("01", "1997") + MainHeading("1", "Hardware") + CategoryHeading("0203", "Drucker") +
                ContentsEntry("S", "1", "0203016S", "016", "Drucker gesucht") +
                ContentsEntry("B", "1", "0203017B", "017", "Nadeldrucker") +
                ContentsEntry("F", "1", "0203018F", "018", "Treiberfrage") + ContentsTail);
  EXPECT_EQ(Out("1997_01/ir.htm"),
            IndexHead + MainLink("1", "Hardware") + CategoryLink("0203", "Drucker") + IndexTail);
}

// The block that finds page 1 over the limit still ends on it; its next button and everything after it
// point to page 2.
TEST_F(ConversionTest, MiddleAdFindsThePageFull) {
  std::vector<Ad> ads = ThreeAds();
  ads[0].memo = std::string(1000, 'x');  // page 1 passes 1 KB within the first ad, after its size test
  RunResult result = Convert(ads, {"1"});
  ASSERT_EQ(result.exitCode, 0) << result.err;

  std::vector<Block> b = ThreeBlocks(ads);
  b[0].memoHtml = std::string(1000, 'x');
  b[0].next = "1.htm#0203017B";
  b[1].previous = "1.htm#0203016S";
  b[1].next = "2.htm#0203018F";
  b[2].previous = "1.htm#0203017B";
  EXPECT_EQ(Out("1997_01/1.htm"), PageHead("01", "1997") + AdBlock(b[0]) + AdBlock(b[1]) + PageTail);
  EXPECT_EQ(Out("1997_01/2.htm"), PageHead("01", "1997") + AdBlock(b[2]) + PageTail);
  EXPECT_FALSE(Exists("1997_01/3.htm"));

  const std::string contents = Out("1997_01/il.htm");
  EXPECT_NE(contents.find(ContentsEntry("B", "1", "0203017B", "017", "Nadeldrucker")), std::string::npos);
  EXPECT_NE(contents.find(ContentsEntry("F", "2", "0203018F", "018", "Treiberfrage")), std::string::npos);
}

// A limit that every page passes at its first size test puts each ad on a page of its own. A third
// parameter that is no number, or a negative one, is such a limit.
TEST_F(ConversionTest, LimitZeroPutsEveryAdOnItsOwnPage) {
  for (const std::string limit : {"0", "abc", "-5"}) {
    SCOPED_TRACE(limit);
    std::vector<Ad> ads = ThreeAds();
    RunResult result = Convert(ads, {limit});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<Block> b = ThreeBlocks(ads);
    b[0].next = "2.htm#0203017B";
    b[1].previous = "1.htm#0203016S";
    b[1].next = "3.htm#0203018F";
    b[2].previous = "2.htm#0203017B";
    for (int page = 1; page <= 3; ++page) {
      EXPECT_EQ(Out("1997_01/" + std::to_string(page) + ".htm"),
                PageHead("01", "1997") + AdBlock(b[static_cast<std::size_t>(page - 1)]) + PageTail);
    }
    EXPECT_FALSE(Exists("1997_01/4.htm"));
    const std::string contents = Out("1997_01/il.htm");
    EXPECT_NE(contents.find(ContentsEntry("S", "1", "0203016S", "016", "Drucker gesucht")), std::string::npos);
    EXPECT_NE(contents.find(ContentsEntry("B", "2", "0203017B", "017", "Nadeldrucker")), std::string::npos);
    EXPECT_NE(contents.find(ContentsEntry("F", "3", "0203018F", "018", "Treiberfrage")), std::string::npos);
  }
}

// KB x 1024 beyond the 32-bit range is the largest limit, not a wrapped negative one.
TEST_F(ConversionTest, HugeLimitSaturates) {
  RunResult result = Convert(ThreeAds(), {"3000000"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(Exists("1997_01/1.htm"));
  EXPECT_FALSE(Exists("1997_01/2.htm"));
}

// The only ad is first and last: both arrows without a link. The page is spelled out here in full.
TEST_F(ConversionTest, SingleAd) {
  Ad ad = FullAd("0305", "042", "I", "Heft 3/96", "Hallo\r\nWelt");
  RunResult result = Convert({ad});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Out("1997_01/1.htm"),
            "<HTML><HEAD><TITLE>Bastel-Kurier 01/1997+</TITLE></HEAD><BODY BACKGROUND=\"../backt.jpg\">"
            "<A NAME=\"0305042I\"><TABLE WIDTH=100% BACKGROUND=\"../back.jpg\" CELLPADDING=0 CELLSPACING=0 BORDER=0>"
            "<TR><TD WIDTH=194 VALIGN=TOP><A HREF=\"inhalt.htm\"><IMG SRC=\"../butinh.jpg\" BORDER=0></A>"
            "<IMG SRC=\"../butpfli.jpg\" BORDER=0>"
            "<IMG SRC=\"../butpfri.jpg\" BORDER=0>"
            "</TD><TD VALIGN=TOP><FONT SIZE=2><IMG SRC=\"../I.gif\" ALIGN=ABSMIDDLE><B> "
            "1997-01 0305-042-Information</B><BR>Literatur<BR>Zeitschriften</FONT></TD><TD VALIGN=TOP>"
            "<TABLE WIDTH=100% CELLPADDING=0 CELLSPACING=0><TR><TD><FONT SIZE=1><B>Hansi"
            "</TD><TD><FONT SIZE=1>Hans M\xFCller</TD></TR><TR><TD><FONT SIZE=1>Tel "
            "030 1234</TD><TD><FONT SIZE=1>Hauptstr. 1</TD></TR><TR><TD><FONT SIZE=1>Fax "
            "030 1235</TD><TD><FONT SIZE=1>10115 Berlin</TD></TR><TR><TD><FONT SIZE=1>"
            "abends</TD><TD><FONT SIZE=1>D</TD></TR></TABLE></TD></TR></TABLE></A><BR>"
            "<B><U>Heft 3/96</B></U><BR>"
            "Hallo<BR>\nWelt"
            "<HR>"
            "</BODY></HTML>");
  EXPECT_EQ(Out("1997_01/il.htm"),
            ContentsHead("01", "1997") + MainHeading("1", "Literatur") + CategoryHeading("0305", "Zeitschriften") +
                ContentsEntry("I", "1", "0305042I", "042", "Heft 3/96") + ContentsTail);
}

// No records: no ad page, the frame pages hold their heads and tails, the issue is still listed.
TEST_F(ConversionTest, EmptyIssue) {
  RunResult result = Convert({});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Entries(site / "1997_01"), (std::vector<std::string>{"il.htm", "inhalt.htm", "ir.htm"}));
  EXPECT_EQ(Out("1997_01/il.htm"), ContentsHead("01", "1997") + ContentsTail);
  EXPECT_EQ(Out("1997_01/ir.htm"), IndexHead + IndexTail);
  EXPECT_NE(Out("bku.htm").find("<DD><A HREF=\"1997_01/inhalt.htm\">01/1997</A>"), std::string::npos);
  // No progress line: the last line on the screen is the last status line.
  EXPECT_EQ(result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1), "Erg\u00E4nze Inhalts\u00FCbersicht\n");
}

TEST_F(ConversionTest, EmptyTitleAndEmptyContactFields) {
  Ad titled = FullAd("0101", "001", "A", "", "Text");
  Ad bare;
  bare.key = "1997-01 0101-002";
  bare.art = "S";
  bare.memo = "Nur Text";
  RunResult result = Convert({titled, bare});
  ASSERT_EQ(result.exitCode, 0) << result.err;

  Block first = BlockOf(titled, "0101001A", "Antwort", "Software", "Spiele");
  first.memoHtml = "Text";
  first.next = "1.htm#0101002S";
  Block second = BlockOf(bare, "0101002S", "Suche", "Software", "Spiele");
  second.memoHtml = "Nur Text";
  second.previous = "1.htm#0101001A";
  const std::string page = Out("1997_01/1.htm");
  EXPECT_EQ(page, PageHead("01", "1997") + AdBlock(first) + AdBlock(second) + PageTail);
  // Spelled out: an empty title has no title row, and empty contact cells stay in place.
  EXPECT_NE(page.find("</A><BR>Text<HR>"), std::string::npos);
  EXPECT_NE(page.find("<B></TD><TD><FONT SIZE=1> </TD></TR><TR><TD><FONT SIZE=1>Tel </TD><TD><FONT SIZE=1>"
                      "</TD></TR><TR><TD><FONT SIZE=1>Fax </TD><TD><FONT SIZE=1> </TD></TR><TR><TD><FONT SIZE=1>"
                      "</TD><TD><FONT SIZE=1></TD></TR></TABLE>"),
            std::string::npos);

  EXPECT_EQ(Out("1997_01/il.htm"),
            ContentsHead("01", "1997") + MainHeading("1", "Software") + CategoryHeading("0101", "Spiele") +
                ContentsEntry("A", "1", "0101001A", "001", "") + ContentsEntry("S", "1", "0101002S", "002", "") +
                ContentsTail);
}

// The heading structure of the contents and index frames for several sequences of categories.
TEST_F(ConversionTest, CategoryHeadings) {
  struct Case {
    const char* name;
    std::vector<Ad> ads;
    std::string contents;  // between the head and the tail
    std::string index;     // between the head and the tail
  };
  auto ad = [](const std::string& prefix, const std::string& code, const std::string& number) {
    Ad a = FullAd(code, number, "B", "T" + number, "");
    a.key = prefix + code + "-" + number;
    return a;
  };
  auto entry = [](const std::string& code, const std::string& number) {
    return ContentsEntry("B", "1", code + number + "B", number, "T" + number);
  };
  const std::vector<Case> cases = {
      {"two main categories",
       {ad("1997-01 ", "0101", "001"), ad("1997-01 ", "0101", "002"), ad("1997-01 ", "0305", "003")},
       MainHeading("1", "Software") + CategoryHeading("0101", "Spiele") + entry("0101", "001") +
           entry("0101", "002") + "</DL></DL>" + MainHeading("3", "Literatur") +
           CategoryHeading("0305", "Zeitschriften") + entry("0305", "003"),
       MainLink("1", "Software") + CategoryLink("0101", "Spiele") + MainLink("3", "Literatur") +
           CategoryLink("0305", "Zeitschriften")},
      {"two categories of one main category",
       {ad("1997-01 ", "0203", "001"), ad("1997-01 ", "0204", "002")},
       MainHeading("1", "Hardware") + CategoryHeading("0203", "Drucker") + entry("0203", "001") + "</DL>" +
           CategoryHeading("0204", "Monitore") + entry("0204", "002"),
       MainLink("1", "Hardware") + CategoryLink("0203", "Drucker") + CategoryLink("0204", "Monitore")},
      // Keys ordered by their first characters, not by category: 0203 comes back after 0101, and the scan
      // for 0101 wraps from the last category record to the first.
      {"a category that comes back",
       {ad("1997-01A", "0203", "001"), ad("1997-01B", "0101", "002"), ad("1997-01C", "0203", "003")},
       MainHeading("1", "Hardware") + CategoryHeading("0203", "Drucker") + entry("0203", "001") + "</DL></DL>" +
           MainHeading("2", "Software") + CategoryHeading("0101", "Spiele") + entry("0101", "002") +
           "</DL></DL>" + MainHeading("3", "Hardware") + CategoryHeading("0203", "Drucker") +
           entry("0203", "003"),
       MainLink("1", "Hardware") + CategoryLink("0203", "Drucker") + MainLink("2", "Software") +
           CategoryLink("0101", "Spiele") + MainLink("3", "Hardware") + CategoryLink("0203", "Drucker")},
      // A code that no category record holds gets a heading with its code and no name, under the main
      // category in force; the ads after it with the same code stay under that heading.
      {"an unknown category",
       {ad("1997-01A", "0203", "001"), ad("1997-01B", "0999", "002"), ad("1997-01B", "0999", "003"),
        ad("1997-01C", "0305", "004")},
       MainHeading("1", "Hardware") + CategoryHeading("0203", "Drucker") + entry("0203", "001") + "</DL>" +
           CategoryHeading("0999", "") + entry("0999", "002") + entry("0999", "003") + "</DL></DL>" +
           MainHeading("4", "Literatur") + CategoryHeading("0305", "Zeitschriften") + entry("0305", "004"),
       MainLink("1", "Hardware") + CategoryLink("0203", "Drucker") + CategoryLink("0999", "") +
           MainLink("4", "Literatur") + CategoryLink("0305", "Zeitschriften")},
      // Before any main heading an unknown code gets a main heading of its own with an empty name.
      {"an unknown category first",
       {ad("1997-01 ", "0001", "001"), ad("1997-01 ", "0101", "002")},
       MainHeading("1", "") + CategoryHeading("0001", "") + entry("0001", "001") + "</DL></DL>" +
           MainHeading("2", "Software") + CategoryHeading("0101", "Spiele") + entry("0101", "002"),
       MainLink("1", "") + CategoryLink("0001", "") + MainLink("2", "Software") + CategoryLink("0101", "Spiele")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = Convert(c.ads);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Out("1997_01/il.htm"), ContentsHead("01", "1997") + c.contents + ContentsTail);
    EXPECT_EQ(Out("1997_01/ir.htm"), IndexHead + c.index + IndexTail);
  }
}

// A category whose main category is blank is a main category of its own, with an empty name; the change
// to the next main category closes its lists.
TEST_F(ConversionTest, BlankMainCategory) {
  SetCategories({{"0101", "Software", "Spiele"}, {"0500", "", "Ohne Haupt"}});
  Ad first = FullAd("0500", "001", "B", "Erste", "");
  Ad second = FullAd("0101", "002", "B", "Zweite", "");
  first.key = "1997-01A0500-001";
  second.key = "1997-01B0101-002";
  RunResult result = Convert({first, second});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Out("1997_01/il.htm"),
            ContentsHead("01", "1997") + MainHeading("1", "") + CategoryHeading("0500", "Ohne Haupt") +
                ContentsEntry("B", "1", "0500001B", "001", "Erste") + "</DL></DL>" + MainHeading("2", "Software") +
                CategoryHeading("0101", "Spiele") + ContentsEntry("B", "1", "0101002B", "002", "Zweite") +
                ContentsTail);
  EXPECT_NE(Out("1997_01/1.htm").find("1997-01A0500-001-Biete</B><BR><BR>Ohne Haupt</FONT>"), std::string::npos);
}

// Equal keys are converted one after the other in record order; records marked as deleted are ads like
// any other; the walk follows the keys, not the records.
TEST_F(ConversionTest, EqualKeysAndDeletedRecords) {
  Ad one = FullAd("0203", "005", "B", "Erster", "");
  Ad two = FullAd("0203", "005", "S", "Zweiter", "");
  two.deleted = true;
  Ad early = FullAd("0203", "001", "F", "Vorne", "");
  RunResult result = Convert({one, two, early});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Out("1997_01/il.htm"),
            ContentsHead("01", "1997") + MainHeading("1", "Hardware") + CategoryHeading("0203", "Drucker") +
                ContentsEntry("F", "1", "0203001F", "001", "Vorne") +
                ContentsEntry("B", "1", "0203005B", "005", "Erster") +
                ContentsEntry("S", "1", "0203005S", "005", "Zweiter") + ContentsTail);
  const std::string page = Out("1997_01/1.htm");
  EXPECT_NE(page.find("<A HREF=\"1.htm#0203005S\"><IMG SRC=\"../butpfr.jpg\""), std::string::npos);
  EXPECT_LT(page.find("<A NAME=\"0203005B\">"), page.find("<A NAME=\"0203005S\">"));
}

// The screen when standard output is no terminal: each status line once, the progress line in its
// final state, no control sequence. The lines come in the order the steps happen: the overview page is
// merged after the walk (on a terminal its lines still stand above the progress line).
TEST_F(ConversionTest, ScreenLinesWhenPiped) {
  RunResult first = Convert(ThreeAds());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string banner = "KLEINWEB 0.1 - Der Bastel-Kurier HTML-Konverter - ";
  ASSERT_EQ(first.out.substr(0, banner.size()), banner);
  EXPECT_EQ(first.out.substr(first.out.find('\n') + 1),
            "Indiziere DBF-Datei\n"
            "Konvertiere 1997_01\n"
            "Erstelle Inhalts\u00FCbersicht bku.htm\n"
            "Erg\u00E4nze Inhalts\u00FCbersicht\n"
            "3 von 3 bearbeitet (100%)\n");
  EXPECT_EQ(first.out.find('\x1b'), std::string::npos);

  // A second run finds the overview page.
  RunResult second = Convert(ThreeAds());
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out.substr(second.out.find('\n') + 1),
            "Indiziere DBF-Datei\n"
            "Konvertiere 1997_01\n"
            "Erg\u00E4nze Inhalts\u00FCbersicht\n"
            "3 von 3 bearbeitet (100%)\n");
}

// A second run over the same issue overwrites its pages; higher pages of an earlier, longer run stay.
TEST_F(ConversionTest, SecondRunWritesIntoTheExistingDirectory) {
  ASSERT_EQ(Convert(ThreeAds(), {"0"}).exitCode, 0);
  ASSERT_TRUE(Exists("1997_01/3.htm"));
  std::vector<Ad> ads = ThreeAds();
  RunResult result = Convert(ads);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(Out("1997_01/1.htm").find("<A NAME=\"0203018F\">"), std::string::npos);
  EXPECT_TRUE(Exists("1997_01/3.htm"));
  // Listed once in the overview page.
  const std::string overview = Out("bku.htm");
  const std::string entry = "<DD><A HREF=\"1997_01/inhalt.htm\">01/1997</A>";
  EXPECT_EQ(overview.find(entry), overview.rfind(entry));
}

// Input files are found whatever the case of their names, and a master-data directory given with a
// final separator or with "/" works as well.
TEST_F(ConversionTest, InputNamesInAnyCase) {
  WriteIssue(work / "kartex/1997-01", ThreeAds());
  fs::rename(work / "stamm/RUBRIK.DBF", work / "stamm/rubrik.dbf");
  fs::rename(work / "kartex/1997-01.DBF", work / "kartex/1997-01.dbf");
  fs::rename(work / "kartex/1997-01.DBT", work / "kartex/1997-01.dbt");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"..\\stamm", "..\\kartex\\1997-01"},
        std::vector<std::string>{"..\\stamm\\", "..\\kartex\\1997-01"},
        std::vector<std::string>{(work.Path() / "stamm/").string(), (work.Path() / "kartex/1997-01").string()}}) {
    RunResult result = RunProgram(site, args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(Out("1997_01/il.htm").find(CategoryHeading("0203", "Drucker")), std::string::npos) << args[0];
    EXPECT_NE(Out("1997_01/1.htm").find("Nadeldrucker, Gr\xF6\xDF" "e A4"), std::string::npos) << args[0];
  }
}

// An issue table of records 64 KB long whose last record lies past 2 GiB (a sparse file: the records
// between are holes, blank ads): the last ad comes out whole, its memo included.
TEST_F(ConversionTest, AdPast2GiBComesOutWhole) {
  std::vector<tools::DbfFieldSpec> fields = {
      {"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0}, {"MemoText", 'M', 10, 0}, {"Titelthem", 'C', 60, 0}};
  // Fields that fill the record up to the longest record length the header holds.
  for (int left = 0xFFFF - 1 - 16 - 1 - 10 - 60, i = 1; left > 0; left -= 255, ++i) {
    fields.push_back({"Fill" + std::to_string(i), 'C', static_cast<std::uint8_t>(std::min(left, 255)), 0});
  }
  tools::DbtWriter memos;
  const std::string firstMemo = tools::DbtWriter::FieldValue(memos.AddMemo("Text vorn"));
  const std::string lastMemo = tools::DbtWriter::FieldValue(memos.AddMemo("Text hinter 2 GiB"));
  tools::DbfWriter first(fields), last(fields);
  first.AddRecord({"1997-01 0203-001", "B", firstMemo, "Erste Anzeige"});
  last.AddRecord({"1997-01 0203-999", "S", lastMemo, "Letzte Anzeige"});
  const std::int64_t recordLength = first.RecordLength();
  ASSERT_EQ(recordLength, 0xFFFF);
  std::string head = first.Bytes();
  const std::int64_t headerLength = static_cast<std::int64_t>(head.size()) - recordLength - 1;
  const std::int64_t count = ((std::int64_t{1} << 31) - headerLength) / recordLength + 2;
  const std::int64_t lastAt = headerLength + (count - 1) * recordLength;
  ASSERT_GT(lastAt, std::int64_t{1} << 31);
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  head.pop_back();  // the end-of-file byte goes behind the last record
  const std::string lastRecord = last.Bytes().substr(static_cast<std::size_t>(headerLength));
  fs::create_directories(work.Path() / "kartex");
  if (!WriteSparseFile(work / "kartex/1997-01.DBF", lastAt + recordLength + 1, {{0, head}, {lastAt, lastRecord}})) {
    GTEST_SKIP() << "no sparse file of 2 GiB here";
  }
  WriteFile(work / "kartex/1997-01.DBT", memos.Bytes());

  RunResult result = RunProgram(site, {"..\\stamm", "..\\kartex\\1997-01"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Both ads have their entries, and their blocks are followed by their memo texts.
  const std::string contents = Out("1997_01/il.htm");
  EXPECT_NE(contents.find("#0203001B"), std::string::npos);
  EXPECT_NE(contents.find("#0203999S"), std::string::npos);
  for (const auto& [title, memo] : {std::pair<std::string, std::string>{"Erste Anzeige", "Text vorn<HR>"},
                                    {"Letzte Anzeige", "Text hinter 2 GiB<HR>"}}) {
    SCOPED_TRACE(title);
    int pages = 0;
    for (const std::string& name : Entries(site / "1997_01")) {
      if (name.empty() || name[0] < '0' || name[0] > '9') continue;  // the ad pages only
      const std::string page = Out("1997_01/" + name);
      const std::size_t at = page.find(title);
      if (at == std::string::npos) continue;
      ++pages;
      EXPECT_NE(page.find(memo, at), std::string::npos) << name;
    }
    EXPECT_EQ(pages, 1);
  }
}

// Texts are written whole, however long the fields make them.
TEST_F(ConversionTest, LongFieldsAreNotCut) {
  tools::DbfWriter table({{"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0}, {"MemoText", 'M', 10, 0},
                          {"Titelthem", 'C', 254, 0}, {"Vermerk", 'C', 254, 0}, {"Postland", 'C', 254, 0}});
  const std::string title(250, 't'), note(254, 'v'), country(254, 'p');
  table.AddRecord({"1997-01 0203-001", "B", "", title + "ende", note, country});
  WriteFile(work / "kartex/1997-01.DBF", table.Bytes());
  WriteFile(work / "kartex/1997-01.DBT", tools::DbtWriter().Bytes());
  RunResult result = RunProgram(site, {"..\\stamm", "..\\kartex\\1997-01"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string page = Out("1997_01/1.htm");
  EXPECT_NE(page.find(note + "</TD><TD><FONT SIZE=1>" + country + "</TD></TR></TABLE></TD></TR></TABLE></A><BR>"),
            std::string::npos);
  EXPECT_NE(page.find("<B><U>" + title + "ende</B></U><BR><HR>"), std::string::npos);
  const std::string contents = Out("1997_01/il.htm");
  EXPECT_NE(contents.find("</FONT></I></A> " + title + "ende" + ContentsTail), std::string::npos);
}

// Field texts reach the pages as text: `<`, `>` and `"` as references, inside attribute values too, `&`
// and every other byte as they are. The memo text keeps its own conversion.
TEST_F(ConversionTest, MarkupInFieldsIsWrittenAsText) {
  SetCategories({{"02\"3", "<b>Hard&Soft</b>", "\"Drucker\" <i>"}});
  Ad first = FullAd("02\"3", "0>1", "B", "<script>alert(1)</script>", "a <memo> & \"b\"");
  first.vorname = "<V>";
  first.name = "N\"";
  first.ort = "O&O";
  first.pseudo = "P>";
  first.telefon = "<T";
  first.strasse = "S\"S";
  first.fax = ">F<";
  first.plz = "<P>";
  first.vermerk = "&amp;";
  first.postland = "\"D\"";
  Ad second = FullAd("02\"3", "0>2", "S", "zwei", "");
  RunResult result = Convert({first, second});
  ASSERT_EQ(result.exitCode, 0) << result.err;

  const std::string code = "02&#34;3", main = "&#60;b&#62;Hard&Soft&#60;/b&#62;",
                    category = "&#34;Drucker&#34; &#60;i&#62;";
  Block b0 = BlockOf(first, "02&#34;30&#62;1B", "Biete", main, category);
  b0.letter = "B";
  b0.key = "1997-01 02&#34;3-0&#62;1";
  b0.titel = "&#60;script&#62;alert(1)&#60;/script&#62;";
  b0.vorname = "&#60;V&#62;";
  b0.name = "N&#34;";
  b0.ort = "O&O";
  b0.pseudo = "P&#62;";
  b0.telefon = "&#60;T";
  b0.strasse = "S&#34;S";
  b0.fax = "&#62;F&#60;";
  b0.plz = "&#60;P&#62;";
  b0.vermerk = "&amp;";
  b0.postland = "&#34;D&#34;";
  b0.memoHtml = "a &#60;memo&#62; & \"b\"";
  b0.next = "1.htm#02&#34;30&#62;2S";
  Block b1 = BlockOf(second, "02&#34;30&#62;2S", "Suche", main, category);
  b1.letter = "S";
  b1.key = "1997-01 02&#34;3-0&#62;2";
  b1.previous = "1.htm#02&#34;30&#62;1B";
  EXPECT_EQ(Out("1997_01/1.htm"), PageHead("01", "1997") + AdBlock(b0) + AdBlock(b1) + PageTail);

  EXPECT_EQ(Out("1997_01/il.htm"),
            ContentsHead("01", "1997") + MainHeading("1", main) + CategoryHeading(code, category) +
                ContentsEntry("B", "1", "02&#34;30&#62;1B", "0&#62;1", b0.titel) +
                ContentsEntry("S", "1", "02&#34;30&#62;2S", "0&#62;2", "zwei") + ContentsTail);
  EXPECT_EQ(Out("1997_01/ir.htm"), IndexHead + MainLink("1", main) + CategoryLink(code, category) + IndexTail);
  EXPECT_TRUE(BrokenLinks(site / "1997_01").empty());
}

// The year and month are cut from the end of the name whatever stands there: 1997-1 gives 1997_-1.
TEST_F(ConversionTest, ShortMonthIsCutAtTheSamePositions) {
  WriteIssue((site / "1997-1").string(), ThreeAds());
  RunResult result = RunProgram(site, {"..\\stamm", "1997-1"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(Exists("1997_-1/1.htm"));
  EXPECT_EQ(Out("1997_-1/inhalt.htm").find("<HTML><HEAD><TITLE>Bastel-Kurier -1/1997</TITLE>"), 0u);
  EXPECT_NE(Out("bku.htm").find("<DD><A HREF=\"1997_-1/inhalt.htm\">-1/1997</A>"), std::string::npos);
}

}  // namespace
}  // namespace kleinweb::conversion_testing
