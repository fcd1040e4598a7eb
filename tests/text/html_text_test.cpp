#include "text/html_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kleinweb {
namespace {

TEST(HtmlText, ReferencesForTheThreeBytesOnly) {
  struct Case {
    std::string text;
    std::string html;
  };
  std::string everyOtherByte;
  for (int b = 0; b < 256; ++b) {
    if (b != '<' && b != '>' && b != '"') everyOtherByte.push_back(static_cast<char>(b));
  }
  const std::vector<Case> cases = {
      {"", ""},
      {"<", "&#60;"},
      {"\"x\"", "&#34;x&#34;"},
      {"<<>>", "&#60;&#60;&#62;&#62;"},
      {"a<b>c", "a&#60;b&#62;c"},
      {"&#60; &amp; &", "&#60; &amp; &"},  // an `&` is written as it is, references in the table too
      {everyOtherByte, everyOtherByte},
      {std::string("\0<\0", 3), std::string("\0&#60;\0", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string html = "kept:";
    AppendHtmlText(html, c.text);
    EXPECT_EQ(html, "kept:" + c.html);
    PageText page;
    page.Append("kept:");
    AppendHtmlText(page, c.text);
    EXPECT_EQ(page.View(), "kept:" + c.html);
  }
}

// Texts are scanned many bytes at a time: a byte to escape, or one next to it in value, at every place
// of texts longer and shorter than such a piece, in front of and behind other such bytes.
TEST(HtmlText, EveryPlaceOfLongAndShortTexts) {
  const std::string probes = std::string("<>\"&=;!'\x3a\x3f\xbc\xbe\xa2\0", 14);
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char probe : probes) {
        std::string text(length, 'x');
        text[at] = probe;
        if (at + 3 < length) text[length - 1] = '>';
        std::string expected = "kept:";
        bool markup = false;
        for (char c : text) {
          if (c == '<') expected += "&#60;";
          else if (c == '>') expected += "&#62;";
          else if (c == '"') expected += "&#34;";
          else expected += c;
          markup = markup || c == '<' || c == '>' || c == '"' || c == '&';
        }
        SCOPED_TRACE(testing::Message() << "length " << length << ", byte " << int(static_cast<unsigned char>(probe))
                                        << " at " << at);
        std::string html = "kept:";
        AppendHtmlText(html, text);
        EXPECT_EQ(html, expected);
        EXPECT_EQ(HoldsMarkupByte(text), markup);
        // Into a page text the plain bytes are stored as they are scanned: also the bytes behind the
        // text must be what they were.
        PageText page;
        page.Append("kept:");
        AppendHtmlText(page, text);
        page.Append('|');
        EXPECT_EQ(page.View(), expected + "|");
      }
    }
  }
}

}  // namespace
}  // namespace kleinweb
