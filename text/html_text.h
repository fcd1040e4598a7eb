// Texts from the tables or the command line as they go into a page.
//
// Inside element content and inside a double-quoted attribute value, the three bytes that can end a
// text's role are written as character references: `<` as &#60;, `>` as &#62;, `"` as &#34;. Every other
// byte, `&` included, is written as it is, so a page differs from the verbatim text only where one of
// the three occurs. Memo texts have their own conversion (site/classic/memo_text.h) and do not pass through here.
#pragma once

#include <string>
#include <string_view>

#include "text/page_text.h"

namespace kleinweb {

inline constexpr std::string_view LessThanReference = "&#60;";
inline constexpr std::string_view GreaterThanReference = "&#62;";
inline constexpr std::string_view QuoteReference = "&#34;";

// Appends `text` to `html`, the three bytes above written as their references.
void AppendHtmlText(std::string& html, std::string_view text);
void AppendHtmlText(PageText& html, std::string_view text);

// True when `text` holds a byte that AppendHtmlText would not write as it is, or an `&`.
bool HoldsMarkupByte(std::string_view text);

}  // namespace kleinweb
