// Whole runs of the program with --modern on small issues: what the modern pages hold and how they
// link, and that the classic and the modern site stay apart.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "site/modern/modern_memo.h"
#include "site/modern/modern_site_files.h"
#include "support/conversion_fixture.h"

namespace kleinweb::conversion_testing {
namespace {

class ModernConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(site);
    SetCategories({{"0203", "Hardware", "Drucker"}, {"0204", "Hardware", "Monitore"}});
  }

  void SetCategories(const std::vector<Category>& list) {
    WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable(list));
  }

  RunResult Convert(const std::vector<Ad>& ads, const std::vector<std::string>& extra = {}) {
    WriteIssue(work / "kartex/1997-01", ads);
    std::vector<std::string> args = {"--modern", "..\\stamm", "..\\kartex\\1997-01"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult result = RunProgram(site, args);
    EXPECT_TRUE(TemporaryIndexes(site).empty());
    return result;
  }

  std::string Out(const std::string& name) const { return ReadFile((site / name).string()); }

  WorkDir work;
  fs::path site = work.Path() / "site";
};

bool Holds(const std::string& page, const std::string& piece) {
  return page.find(piece) != std::string::npos;
}

// Markup and "&" in every field, in the category table and in the key reach every modern page as text,
// in UTF-8; the anchors built of the key stay one URL piece.
TEST_F(ModernConversionTest, MarkupInEveryFieldIsText) {
  SetCategories({{"02\"3", "<b>Hard&Soft</b>", "\"Drucker\" <i>"}});
  Ad ad = FullAd("02\"3", "0>1", "B", "<script>alert(1)</script>", "a <memo> & \"b\"\r\n\x94l");
  ad.vorname = "<V>";
  ad.name = "N'";
  ad.ort = "O&O";
  ad.pseudo = "P>";
  ad.telefon = "<T";
  ad.strasse = "S\"S";
  ad.fax = ">F<";
  ad.plz = "<P>";
  ad.vermerk = "&amp;";
  ad.postland = "\x84";
  RunResult result = Convert({ad});
  ASSERT_EQ(result.exitCode, 0) << result.err;

  const std::string page = Out("1997_01/1.html"), contents = Out("1997_01/index.html");
  for (const std::string* html : {&page, &contents}) {
    for (const char* raw :
         {"<script>", "<b>", "<i>", "<V>", "<T", "<P>", "Hard&Soft", ">F<", "\"Drucker\""}) {
      EXPECT_FALSE(Holds(*html, raw)) << raw;
    }
    EXPECT_TRUE(Holds(*html, "&lt;b&gt;Hard&amp;Soft&lt;/b&gt;"));
    EXPECT_TRUE(Holds(*html, "&quot;Drucker&quot; &lt;i&gt;"));
  }
  EXPECT_TRUE(Holds(page, "&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_TRUE(Holds(contents, "<a href=\"1.html#r02%223\">"));
  EXPECT_TRUE(Holds(page, "<h2 class=\"rubrik\" id=\"r02%223\">"));
  EXPECT_TRUE(Holds(page, "<h3 id=\"02%223-0%3E1\">"));
  EXPECT_TRUE(Holds(page, "<a href=\"#02%223-0%3E1\">Link zu dieser Anzeige</a>"));
  EXPECT_TRUE(Holds(page,
                    "<address>P&gt;<br>\n&lt;V&gt; N&#39;<br>\nS&quot;S<br>\n&lt;P&gt; O&amp;O<br>\n"
                    "\u00e4<br>\nTel &lt;T<br>\nFax &gt;F&lt;<br>\n&amp;amp;</address>"));
  EXPECT_TRUE(Holds(page, "<div class=\"memo\">a &lt;memo&gt; &amp; &quot;b&quot;<br>\n\u00f6l</div>"));
  EXPECT_TRUE(
      Holds(Out("index.html"),
            "<li><a href=\"1997_01/index.html\">01/1997 <span class=\"zahl\">1 Anzeige</span></a></li>\n"));
}

// A memo longer than one read of the memo file reaches the page as the memo converted whole: the
// pieces it is read and written in leave no trace, wherever a line end, a listing marker, an umlaut or
// an "&" meets a piece's end.
TEST_F(ModernConversionTest, AMemoOfManyReadsIsConvertedWhole) {
  std::string memo;
  for (int i = 0; memo.size() < 300000; ++i) {
    memo += "Zeile " + std::to_string(i) + " L\x94tkolben & <Regler>\r\n";
    if (i % 97 == 0) memo += "\r#PROGEIN\n10 PRINT \"\x81\"\r20 END\r#PROGAUS\n";
  }
  RunResult result = Convert({FullAd("0203", "001", "B", "Gross", memo)});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::string html = "<div class=\"memo\">";
  AppendMemoHtml(html, memo);
  html += "</div>\n";
  EXPECT_TRUE(Holds(Out("1997_01/1.html"), html));
}

std::size_t CountOf(const std::string& page, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = page.find(piece); at != std::string::npos; at = page.find(piece, at + 1)) ++count;
  return count;
}

// With a page limit of 0 each ad has a page of its own; each page links at its top and at its bottom to
// the one before and after it and to the issue page; the issue page counts the ads of each category and
// links to where the category begins.
TEST_F(ModernConversionTest, PagesSplitByTheLimitAndLinkEachOther) {
  RunResult result =
      Convert({FullAd("0203", "001", "S", "eins", "x"), FullAd("0203", "002", "B", "zwei", "y"),
               FullAd("0204", "001", "F", "drei", "z")},
              {"0"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  struct PageLinks {
    std::string name;
    std::string anchor;
    bool previous, next;
    std::string category;  // the heading the page begins with
  };
  const std::vector<PageLinks> pages = {
      {"1.html", "0203-001", false, true, "<h2 class=\"rubrik\" id=\"r0203\">"},
      {"2.html", "0203-002", true, true, "Drucker (Fortsetzung)"},
      {"3.html", "0204-001", true, false, "<h2 class=\"rubrik\" id=\"r0204\">"}};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i].name);
    const std::string page = Out("1997_01/" + pages[i].name);
    EXPECT_TRUE(Holds(page, "<h3 id=\"" + pages[i].anchor + "\">"));
    EXPECT_TRUE(Holds(page, "<a href=\"#" + pages[i].anchor + "\">Link zu dieser Anzeige</a>"));
    EXPECT_EQ(CountOf(page, "rel=\"prev\" href=\"" + std::to_string(i) + ".html\""),
              pages[i].previous ? 2u : 0u);
    EXPECT_EQ(CountOf(page, "rel=\"next\" href=\"" + std::to_string(i + 2) + ".html\""),
              pages[i].next ? 2u : 0u);
    EXPECT_EQ(CountOf(page, "rel=\"next\""), pages[i].next ? 2u : 0u);
    EXPECT_EQ(CountOf(page, "<a href=\"index.html\">Inhalt der Ausgabe</a>"), 2u);
    EXPECT_TRUE(Holds(
        page, "<li><a href=\"../index.html\">\u00dcbersicht</a></li><li><a href=\"index.html\">01/1997"));
    EXPECT_TRUE(Holds(page, pages[i].category));
  }
  // The last page's top link gave way to the same number of bytes: the page ends as a page does.
  EXPECT_TRUE(Holds(Out("1997_01/3.html"), "<span class=\"ende\">letzte Seite</span>      "));
  EXPECT_TRUE(Out("1997_01/3.html").ends_with("</body>\n</html>\n"));
  EXPECT_FALSE(fs::exists(site / "1997_01/4.html"));
  const std::string contents = Out("1997_01/index.html");
  EXPECT_TRUE(Holds(contents, "3 Anzeigen auf 3 Seiten"));
  EXPECT_TRUE(Holds(contents, "<h3>Hardware <span class=\"zahl\">3 Anzeigen</span></h3>"));
  EXPECT_TRUE(Holds(contents,
                    "<li><a href=\"1.html#r0203\"><span class=\"code\">0203</span> Drucker</a> "
                    "<span class=\"zahl\">2 Anzeigen, Seiten 1\u20132</span></li>"));
  EXPECT_TRUE(Holds(contents,
                    "<li><a href=\"3.html#r0204\"><span class=\"code\">0204</span> Monitore</a> "
                    "<span class=\"zahl\">1 Anzeige, Seite 3</span></li>"));
}

// Each issue page links to the issues before and after it; an issue converted between two others
// gives both their new neighbour. A copy of an issue page that a killed run left is removed.
TEST_F(ModernConversionTest, IssuePagesLinkToTheirNeighbours) {
  WriteFile(site / "1997_01/index.html.tmp4", "copy of a killed run");
  WriteFile(site / "1997_01/notes.tmp1", "old");
  for (const char* name : {"1997-01", "1997-03", "1997-02"}) {
    WriteIssue(work.Path() / "kartex" / name, {FullAd("0203", "001", "S", "eins", "x")});
    RunResult result = RunProgram(site, {"--modern", "..\\stamm", std::string("..\\kartex\\") + name});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  struct Neighbours {
    std::string issue, before, after;
  };
  for (const Neighbours& n :
       std::vector<Neighbours>{{"1997_01", "<span class=\"ende\">erste Ausgabe</span>",
                                "href=\"../1997_02/index.html\">02/1997 \u2192"},
                               {"1997_02", "href=\"../1997_01/index.html\">\u2190 01/1997",
                                "href=\"../1997_03/index.html\">03/1997 \u2192"},
                               {"1997_03", "href=\"../1997_02/index.html\">\u2190 02/1997",
                                "<span class=\"ende\">neueste Ausgabe</span>"}}) {
    SCOPED_TRACE(n.issue);
    const std::string page = Out(n.issue + "/index.html");
    EXPECT_TRUE(Holds(page, n.before));
    EXPECT_TRUE(Holds(page, n.after));
  }
  EXPECT_FALSE(fs::exists(site / "1997_01/index.html.tmp4"));
  EXPECT_EQ(Out("1997_01/notes.tmp1"), "old");
}

// The two sites keep to their own files: a classic run writes no modern page, a modern one no classic.
TEST_F(ModernConversionTest, TheSitesKeepToTheirOwnFiles) {
  const std::vector<Ad> ads = {FullAd("0203", "001", "S", "eins", "x")};
  ASSERT_EQ(Convert(ads).exitCode, 0);
  for (const char* classic : {"bku.htm", "1997_01/inhalt.htm", "1997_01/il.htm", "1997_01/1.htm"}) {
    EXPECT_FALSE(fs::exists(site / classic)) << classic;
  }
  for (const char* modern :
       {"index.html", "kleinweb.css", "suche.js", "S.svg", "favicon.svg", "1997_01/index.html"}) {
    EXPECT_TRUE(fs::exists(site / modern)) << modern;
  }
  fs::remove_all(site);
  fs::create_directories(site);
  WriteIssue(work / "kartex/1997-01", ads);
  ASSERT_EQ(RunProgram(site, {"..\\stamm", "..\\kartex\\1997-01"}).exitCode, 0);
  for (const char* modern :
       {"index.html", "kleinweb.css", "suche.js", "1997_01/index.html", "1997_01/1.html"}) {
    EXPECT_FALSE(fs::exists(site / modern)) << modern;
  }
}

// An overview page of another layout (written by hand, say) is left as it is, and the run says so.
TEST_F(ModernConversionTest, AnOverviewOfAnotherLayoutIsLeftAlone) {
  const std::string own = "<!DOCTYPE html>\n<html lang=\"de\"><body>Meine Seite</body></html>\n";
  WriteFile(site / "index.html", own);
  RunResult result = Convert({FullAd("0203", "001", "S", "eins", "x")});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(Holds(result.err, "index.html")) << result.err;
  EXPECT_EQ(Out("index.html"), own);
}

// The stylesheet, the script and the icons are brought to this version's bytes; copies a killed run left
// of them or of the overview page are removed, anything else is left alone.
TEST_F(ModernConversionTest, SiteFilesAreRenewedAndStaleCopiesRemoved) {
  for (const char* name : {"kleinweb.css", "index.html.tmp3", "kleinweb.css.tmp12", "A.svg.tmp0",
                           "notes.tmp1", "index.html.tmpx"}) {
    WriteFile(site / name, "old");
  }
  ASSERT_EQ(Convert({FullAd("0203", "001", "S", "eins", "x")}).exitCode, 0);
  std::size_t count = 0;
  const SiteFile* files = ModernSiteFiles(count);
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(Out(std::string(files[i].name)), files[i].content);
  for (const char* stale : {"index.html.tmp3", "kleinweb.css.tmp12", "A.svg.tmp0"}) {
    EXPECT_FALSE(fs::exists(site / stale)) << stale;
  }
  EXPECT_EQ(Out("notes.tmp1"), "old");
  EXPECT_EQ(Out("index.html.tmpx"), "old");
}

// Each run brings the search up to date: an issue converted again is found by its new words only. A
// search folder that cannot be written (another file in its place) fails the run (exit code 2) before
// any page takes its place, and says so: the pages, the overview and the index stay as they were.
TEST_F(ModernConversionTest, EveryRunRenewsTheSearchIndex) {
  ASSERT_EQ(Convert({FullAd("0203", "001", "S", "Diskettenlaufwerk", "x")}).exitCode, 0);
  const std::string first = Out("suche/index.json");
  EXPECT_TRUE(Holds(first, "\"types\":{\"A\":0,\"F\":0,\"I\":0,\"B\":0,\"S\":1,\"X\":0}")) << first;
  // The word file is a work file, kept out of the published pages.
  EXPECT_FALSE(fs::exists(site / "1997_01/suche.dat"));
  EXPECT_TRUE(fs::exists(site / ".kleinweb/suche/1997_01.dat"));
  ASSERT_EQ(Convert({FullAd("0203", "001", "S", "Festplatte", "x"), FullAd("0203", "002", "B", "Maus", "y")})
                .exitCode,
            0);
  const std::string second = Out("suche/index.json");
  EXPECT_TRUE(Holds(second, "\"types\":{\"A\":0,\"F\":0,\"I\":0,\"B\":1,\"S\":1,\"X\":0}")) << second;
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(site / "suche")) entries.push_back(entry.path());
  ASSERT_EQ(entries.size(), 2u);  // index.json and the one segment: the issue's old ads are gone
  const fs::path segment = entries[0].filename() == "index.json" ? entries[1] : entries[0];
  const std::string words = Out("suche/" + segment.filename().string() + "/w0.json");
  EXPECT_TRUE(Holds(words, "\"festplatte\"")) << words;
  EXPECT_FALSE(Holds(words, "\"diskettenlaufwerk\"")) << words;

  fs::rename(site / "suche", site / "suche-alt");
  WriteFile(site / "suche", "kein Verzeichnis");
  RunResult result = Convert({FullAd("0203", "001", "S", "Tastatur", "x")});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(Holds(result.err, "suche")) << result.err;
  EXPECT_EQ(Out("suche"), "kein Verzeichnis");
  EXPECT_FALSE(Holds(Out("1997_01/1.html"), "Tastatur"));
  EXPECT_TRUE(Holds(Out("1997_01/1.html"), "Festplatte"));
}

// The runs of an archive run (given --ohne-suchindex) write their word files and leave the index to
// the archive run.
TEST_F(ModernConversionTest, IssueRunOfAnArchiveRunLeavesTheIndexAlone) {
  ASSERT_EQ(Convert({FullAd("0203", "001", "S", "eins", "x")}, {}).exitCode, 0);
  const std::string head = Out("suche/index.json");
  RunResult result = Convert({FullAd("0203", "001", "S", "zwei", "x")}, {"--ohne-suchindex"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Out("suche/index.json"), head);
  EXPECT_TRUE(Holds(Out("1997_01/suche.dat"), "zwei"));
}

}  // namespace
}  // namespace kleinweb::conversion_testing
