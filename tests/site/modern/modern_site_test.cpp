#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/terminal.h"
#include "site/modern/modern_memo.h"
#include "site/modern/modern_overview.h"
#include "walk/run_state.h"

namespace kleinweb {
namespace {

struct MemoCase {
  std::string name;
  std::string raw;  // code page 437, without the end byte
  std::string html;
};

TEST(ModernMemoTest, LinesListingsAndCharacters) {
  const std::vector<MemoCase> cases = {
      {"CR LF ends a line", "eins\r\nzwei", "eins<br>\nzwei"},
      {"a lone CR and a lone LF", "a\rb\nc", "a<br>\nb\nc"},
      {"code page 437 letters as UTF-8",
       "L\x94tkolben \x8E\x99\x9A \xE1 \x15 \xAE"
       "x\xAF",
       "L\u00f6tkolben \u00c4\u00d6\u00dc \u00df \u00a7 \u00abx\u00bb"},
      {"markup escaped, & too", "<b> & \"q\"", "&lt;b&gt; &amp; &quot;q&quot;"},
      {"control bytes dropped",
       "a\x01"
       "b\x1b"
       "c",
       "abc"},
      {"a listing keeps its lines", "Code:\r#PROGEIN\n10 PRINT\r\n20 END\r#PROGAUS\nfertig",
       "Code:<pre tabindex=\"0\">10 PRINT\n20 END</pre>fertig"},
      {"the byte behind a marker goes with it", "\r#PROGEINX1\r#PROGAUSYz", "<pre tabindex=\"0\">1</pre>z"},
      {"a second start marker changes nothing", "\r#PROGEIN\na\r#PROGEIN\nb\r#PROGAUS\n",
       "<pre tabindex=\"0\">ab</pre>"},  // the marker takes the CR that ended the line of a
      {"an end marker outside a listing is dropped", "a\r#PROGAUS\nb", "ab"},
      {"a listing open at the memo's end is closed", "\r#PROGEIN\n10 GOTO 10",
       "<pre tabindex=\"0\">10 GOTO 10</pre>"},
      {"a marker cut off at the memo's end is text", "a\r#PROG", "a<br>\n#PROG"},
      {"a marker needs its CR", "a #PROGEIN b", "a #PROGEIN b"},
  };
  for (const MemoCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string html;
    AppendMemoHtml(html, c.raw);
    EXPECT_EQ(html, c.html);
  }
}

// The HTML and plain text of `raw` converted in pieces cut at `cuts`, one after the other.
std::pair<std::string, std::string> InPieces(std::string_view raw, const std::vector<std::size_t>& cuts) {
  MemoConverter converter;
  std::string html, plain;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    const std::size_t to = std::min(cut, raw.size());
    converter.Convert(raw.substr(from, to - from), html, plain);
    from = to;
  }
  converter.Convert(raw.substr(from), html, plain);
  converter.Finish(html, plain);
  return {html, plain};
}

// The plain text the search indexes: line ends as line feeds, markers and the byte behind them gone.
TEST(ModernMemoTest, PlainTextForTheSearch) {
  EXPECT_EQ(MemoPlainText("L\x94t\r\nzwei\rdrei\n"), "L\xF6t\nzwei\ndrei\n");
  EXPECT_EQ(MemoPlainText("a\r#PROGEINX\n10 <\r#PROGAUS\nb"), "a\n10 <\nb");
  EXPECT_EQ(MemoPlainText("a\r#PROGAUS"), "a\n");
}

// A memo converted in pieces gives the bytes of the memo converted whole, wherever a piece ends: in a
// word, in front of or behind a byte written as several (an umlaut, "&"), between the CR and the LF
// of a line end, inside a listing marker, on the byte a marker takes along; a listing still open at
// the end is closed once.
TEST(ModernMemoTest, PiecesGiveTheWholeMemosBytes) {
  const std::vector<std::string> memos = {
      "L\x94tkolben & <Regler>\r\nzweite Zeile\rdritte\r\n\r\nEnde \x8E",
      "Code:\r#PROGEIN\n10 PRINT \"&\"\r\n20 GOTO 10\r#PROGAUS\nfertig\r#PROGEINX",
      "\r#PROGEIN\r#PROGAUS\r\r\n\r#PROG\r#PROGAUSY\r",
      "a\r#PROGEIN",
      "a\r#PROGEIN\n\n10\r#PROGAUSX\nb\r\n",
  };
  for (const std::string& memo : memos) {
    const std::pair<std::string, std::string> whole = InPieces(memo, {});
    std::string html;
    AppendMemoHtml(html, memo);
    EXPECT_EQ(whole.first, html);
    EXPECT_EQ(whole.second, MemoPlainText(memo));
    for (std::size_t cut = 0; cut <= memo.size(); ++cut) {
      SCOPED_TRACE(memo.substr(0, cut) + "|" + memo.substr(cut));
      EXPECT_EQ(InPieces(memo, {cut}), whole);
      EXPECT_EQ(InPieces(memo, {cut, cut + 1, cut + 2}), whole);
    }
    std::vector<std::size_t> bytes;  // every byte a piece of its own
    for (std::size_t cut = 1; cut < memo.size(); ++cut) bytes.push_back(cut);
    EXPECT_EQ(InPieces(memo, bytes), whole);
  }
}

// The overview entry of the issue of that year and month.
std::string EntryOf(const std::string& year, const std::string& month, std::int64_t ads = 5) {
  SilentTerminal silent;
  TextScreen textScreen(silent);
  auto run = std::make_unique<RunState>(HostFileSystem(), textScreen);
  run->issue.issueYear = year;
  run->issue.issueMonth = month;
  run->issue.issueName = year + "_" + month;
  return ModernOverviewEntry(run->issue, ads);
}

// The page with `entry` merged in; fails the test when it is refused.
std::string Merged(const std::string& page, const std::string& entry) {
  std::vector<ListedIssue> issues;
  std::size_t at = 0;
  EXPECT_TRUE(InsertModernOverviewEntry(page, entry, issues, at));
  return ModernOverviewPage(issues);
}

std::string YearsOf(const std::string& page) {
  const std::string start = "<div class=\"jahrgaenge\">\n";
  const std::size_t from = page.find(start) + start.size();
  return page.substr(from, page.find("</div>\n", from) - from);
}

// Years newest first, the issues of a year in order, each once: an issue converted again shows its
// new count.
TEST(ModernOverviewTest, IssuesGoByYearNewestFirstOnceEach) {
  std::string page = Merged("", EntryOf("1997", "05"));
  for (const auto& [year, month, ads] : std::vector<std::tuple<std::string, std::string, int>>{
           {"1997", "01", 1}, {"1998", "01", 5}, {"1997", "12", 5}, {"1997", "05", 7}, {"1996", "12", 5}}) {
    page = Merged(page, EntryOf(year, month, ads));
  }
  EXPECT_EQ(YearsOf(page),
            "<h2 class=\"jahrgang\">1998</h2>\n<ul class=\"ausgaben\">\n"
            "<li><a href=\"1998_01/index.html\">01/1998 <span class=\"zahl\">5 Anzeigen</span></a></li>\n"
            "</ul>\n<h2 class=\"jahrgang\">1997</h2>\n<ul class=\"ausgaben\">\n"
            "<li><a href=\"1997_01/index.html\">01/1997 <span class=\"zahl\">1 Anzeige</span></a></li>\n"
            "<li><a href=\"1997_05/index.html\">05/1997 <span class=\"zahl\">7 Anzeigen</span></a></li>\n"
            "<li><a href=\"1997_12/index.html\">12/1997 <span class=\"zahl\">5 Anzeigen</span></a></li>\n"
            "</ul>\n<h2 class=\"jahrgang\">1996</h2>\n<ul class=\"ausgaben\">\n"
            "<li><a href=\"1996_12/index.html\">12/1996 <span class=\"zahl\">5 Anzeigen</span></a></li>\n"
            "</ul>\n");
  EXPECT_EQ(Merged(page, EntryOf("1997", "05", 7)), page);
}

// The flat list an earlier version wrote, its entries without counts, is read and written anew.
TEST(ModernOverviewTest, AnOverviewOfTheEarlierLayoutIsMergedInto) {
  const std::string earlier =
      "<main>\n<h2>Ausgaben</h2>\n<ul class=\"ausgaben\">\n<li><a "
      "href=\"1996_01/index.html\">01/1996</a></li>\n"
      "</ul>\n</main>\n";
  EXPECT_EQ(YearsOf(Merged(earlier, EntryOf("1997", "02"))),
            "<h2 class=\"jahrgang\">1997</h2>\n<ul class=\"ausgaben\">\n"
            "<li><a href=\"1997_02/index.html\">02/1997 <span class=\"zahl\">5 Anzeigen</span></a></li>\n"
            "</ul>\n<h2 class=\"jahrgang\">1996</h2>\n<ul class=\"ausgaben\">\n"
            "<li><a href=\"1996_01/index.html\">01/1996</a></li>\n</ul>\n");
}

TEST(ModernOverviewTest, MarkupInTheIssueNameStaysText) {
  const std::string entry = EntryOf("19<7", "0\"");
  EXPECT_EQ(entry,
            "<li><a href=\"19%3C7_0%22/index.html\">0&quot;/19&lt;7 <span class=\"zahl\">5 Anzeigen</span>"
            "</a></li>\n");
  EXPECT_EQ(YearsOf(Merged("", entry)),
            "<h2 class=\"jahrgang\">19&lt;7</h2>\n<ul class=\"ausgaben\">\n" + entry + "</ul>\n");
}

TEST(ModernOverviewTest, APageOfAnotherLayoutIsNotMergedInto) {
  const std::string entry = EntryOf("1997", "01");
  const std::string good = Merged("", EntryOf("1996", "01"));
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"no list", "<html><body>Eigene Seite</body></html>"},
      {"list not closed", "<ul class=\"ausgaben\">\n<li><a href=\"1996_01/index.html\">01/1996</a></li>\n"},
      {"a line of its own in the years", good.substr(0, good.find("</ul>\n</div>\n")) +
                                             "<li>von Hand</li>\n" +
                                             good.substr(good.find("</ul>\n</div>\n"))},
      {"a count that is markup",
       "<ul class=\"ausgaben\">\n<li><a href=\"1996_01/index.html\">01/1996 <span "
       "class=\"zahl\"><b>1</b></span>"
       "</a></li>\n</ul>\n"},
  };
  for (const auto& [name, page] : pages) {
    SCOPED_TRACE(name);
    std::vector<ListedIssue> issues;
    std::size_t at = 0;
    EXPECT_FALSE(InsertModernOverviewEntry(page, entry, issues, at));
  }
}

}  // namespace
}  // namespace kleinweb
