#include <gtest/gtest.h>

#include <memory>
#include <string>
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
      {"code page 437 letters as UTF-8", "L\x94tkolben \x8E\x99\x9A \xE1 \x15 \xAE" "x\xAF",
       "L\u00f6tkolben \u00c4\u00d6\u00dc \u00df \u00a7 \u00abx\u00bb"},
      {"markup escaped, & too", "<b> & \"q\"", "&lt;b&gt; &amp; &quot;q&quot;"},
      {"control bytes dropped", "a\x01" "b\x1b" "c", "abc"},
      {"a listing keeps its lines", "Code:\r#PROGEIN\n10 PRINT\r\n20 END\r#PROGAUS\nfertig",
       "Code:<pre>10 PRINT\n20 END</pre>fertig"},
      {"the byte behind a marker goes with it", "\r#PROGEINX1\r#PROGAUSYz", "<pre>1</pre>z"},
      {"a second start marker changes nothing", "\r#PROGEIN\na\r#PROGEIN\nb\r#PROGAUS\n",
       "<pre>ab</pre>"},  // the marker takes the CR that ended the line of a
      {"an end marker outside a listing is dropped", "a\r#PROGAUS\nb", "ab"},
      {"a listing open at the memo's end is closed", "\r#PROGEIN\n10 GOTO 10", "<pre>10 GOTO 10</pre>"},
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
std::string EntryOf(const std::string& year, const std::string& month) {
  SilentTerminal silent;
  TextScreen textScreen(silent);
  auto run = std::make_unique<RunState>(HostFileSystem(), textScreen);
  run->issue.issueYear = year;
  run->issue.issueMonth = month;
  run->issue.issueName = year + "_" + month;
  return ModernOverviewEntry(run->issue);
}

std::string EntriesOf(const std::string& page) {
  const std::string start = "<ul class=\"ausgaben\">\n";
  const std::size_t from = page.find(start) + start.size();
  return page.substr(from, page.find("</ul>\n", from) - from);
}

TEST(ModernOverviewTest, IssuesGoInOrderOnceEach) {
  std::string page = ModernOverviewPage(EntryOf("1997", "05"));
  for (const auto& [year, month] : std::vector<std::pair<std::string, std::string>>{
           {"1997", "01"}, {"1998", "01"}, {"1997", "12"}, {"1997", "05"}, {"1996", "12"}}) {
    std::string merged;
    ASSERT_TRUE(InsertModernOverviewEntry(page, EntryOf(year, month), merged));
    page = merged;
  }
  EXPECT_EQ(EntriesOf(page),
            "<li><a href=\"1996_12/index.html\">12/1996</a></li>\n"
            "<li><a href=\"1997_01/index.html\">01/1997</a></li>\n"
            "<li><a href=\"1997_05/index.html\">05/1997</a></li>\n"
            "<li><a href=\"1997_12/index.html\">12/1997</a></li>\n"
            "<li><a href=\"1998_01/index.html\">01/1998</a></li>\n");
}

TEST(ModernOverviewTest, MarkupInTheIssueNameStaysText) {
  const std::string entry = EntryOf("19<7", "0\"");
  EXPECT_EQ(entry, "<li><a href=\"19%3C7_0%22/index.html\">0&quot;/19&lt;7</a></li>\n");
  std::string merged;
  ASSERT_TRUE(InsertModernOverviewEntry(ModernOverviewPage(""), entry, merged));
  EXPECT_EQ(EntriesOf(merged), entry);
}

TEST(ModernOverviewTest, APageOfAnotherLayoutIsNotMergedInto) {
  const std::string entry = EntryOf("1997", "01");
  const std::string good = ModernOverviewPage(EntryOf("1996", "01"));
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"no list", "<html><body>Eigene Seite</body></html>"},
      {"list not closed", "<ul class=\"ausgaben\">\n<li><a href=\"1996_01/index.html\">01/1996</a></li>\n"},
      {"a line of its own in the list",
       good.substr(0, good.find("</ul>\n")) + "<li>von Hand</li>\n" + good.substr(good.find("</ul>\n"))},
      {"an empty file", ""},
  };
  for (const auto& [name, page] : pages) {
    SCOPED_TRACE(name);
    std::string merged = "untouched";
    EXPECT_FALSE(InsertModernOverviewEntry(page, entry, merged));
    EXPECT_EQ(merged, "untouched");
  }
}

}  // namespace
}  // namespace kleinweb
