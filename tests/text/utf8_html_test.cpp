/*
 * Checks how Latin-1 bytes are written into a page as HTML text and as a percent-encoded piece of
 * a URL. Each row runs one input through both functions, because they treat the same byte
 * differently: a control byte such as 0x1B vanishes from the HTML but becomes %1B in the URL.
 */
#include "text/utf8_html.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kleinweb {
namespace {

struct TextCase {
  std::string latin1;
  std::string html;  // AppendUtf8Html
  std::string url;   // AppendUtf8UrlPiece
};

TEST(Utf8HtmlTest, EscapesMarkupWritesUtf8AndDropsControlBytes) {
  // Some literals are split after a hexadecimal escape, which would otherwise take a following "e"
  // or "d" as another digit.
  const std::vector<TextCase> cases = {
      {"Preis <100 DM>", "Preis &lt;100 DM&gt;", "Preis%20%3C100%20DM%3E"},
      {"A&B \"x\" 'y'", "A&amp;B &quot;x&quot; &#39;y&#39;", "A%26B%20%22x%22%20%27y%27"},
      {"L\xF6tkolben Stra\xDF" "e", "L\u00f6tkolben Stra\u00dfe", "L%C3%B6tkolben%20Stra%C3%9Fe"},
      {"\xAB" "x\xBB \xA7", "\u00abx\u00bb \u00a7", "%C2%ABx%C2%BB%20%C2%A7"},
      {std::string("a\0b\x1b" "c\x7f" "d\x81" "e", 9), "abcde", "a%00b%1Bc%7Fd%C2%81e"},
      {"tab\tline\n", "tab\tline\n", "tab%09line%0A"},
      {"../1997_01#x?y", "../1997_01#x?y", "..%2F1997_01%23x%3Fy"},
      {"0202-003", "0202-003", "0202-003"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.latin1);
    // The text already there must survive unescaped: the function appends and leaves earlier
    // content alone.
    std::string html = "<";
    AppendUtf8Html(html, c.latin1);
    EXPECT_EQ(html, "<" + c.html);
    std::string url;
    AppendUtf8UrlPiece(url, c.latin1);
    EXPECT_EQ(url, c.url);
  }
}

}  // namespace
}  // namespace kleinweb
