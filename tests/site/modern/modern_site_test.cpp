#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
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
