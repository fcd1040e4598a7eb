/*
 * Turns ISO-8859-1 bytes into UTF-8 for two places in a page. Both appenders recode through one
 * helper; the HTML one escapes markup and drops control bytes, while the URL one percent-encodes
 * whatever is not unreserved.
 */
#include "text/utf8_html.h"

#include <cstdint>

namespace kleinweb {

namespace {

bool IsDropped(unsigned char b) { return (b < 0x20 && b != '\t' && b != '\n') || (b >= 0x7F && b < 0xA0); }

void AppendUtf8(std::string& out, unsigned char b) {
  if (b < 0x80) {
    out += static_cast<char>(b);
  } else {
    // Latin-1 values equal their code points, so two bytes always suffice: 0xE4 gives 0xC3 (top
    // two bits) and 0xA4 (low six).
    out += static_cast<char>(0xC0 | (b >> 6));
    out += static_cast<char>(0x80 | (b & 0x3F));
  }
}

bool IsUnreserved(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
         b == '_' || b == '~';
}

}  // namespace

void AppendUtf8Html(std::string& out, std::string_view latin1) {
  for (char c : latin1) {
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (!IsDropped(b)) AppendUtf8(out, b);
    }
  }
}

void AppendUtf8UrlPiece(std::string& out, std::string_view latin1) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string utf8;
  // Recoding comes first because the percent signs must cover UTF-8 bytes: 0xE4 becomes %C3%A4,
  // not %E4.
  for (char c : latin1) AppendUtf8(utf8, static_cast<unsigned char>(c));
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (IsUnreserved(b)) {
      out += c;
    } else {
      out += '%';
      out += Hex[b >> 4];
      out += Hex[b & 0x0F];
    }
  }
}

}  // namespace kleinweb
