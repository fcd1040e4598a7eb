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
  }
}

}  // namespace
}  // namespace kleinweb
