#include "text/html_text.h"

namespace kleinweb {

namespace {

constexpr std::string_view EscapedBytes = "<>\"";

}  // namespace

void AppendHtmlText(std::string& html, std::string_view text) {
  while (!text.empty()) {
    const std::size_t plain = text.find_first_of(EscapedBytes);
    html.append(text.substr(0, plain));
    if (plain == std::string_view::npos) return;
    switch (text[plain]) {
      case '<': html.append(LessThanReference); break;
      case '>': html.append(GreaterThanReference); break;
      default: html.append(QuoteReference); break;
    }
    text.remove_prefix(plain + 1);
  }
}

bool HoldsMarkupByte(std::string_view text) { return text.find_first_of("<>\"&") != std::string_view::npos; }

}  // namespace kleinweb
