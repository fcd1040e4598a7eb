#include "site/modern/modern_memo.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "table/memo_file.h"
#include "text/cp437_latin1.h"
#include "text/utf8_html.h"

namespace kleinweb {

namespace {

constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr std::string_view ListingStart = "\r#PROGEIN";
constexpr std::string_view ListingEnd = "\r#PROGAUS";

// The HTML of each memo byte other than CR: mapped as on the classic pages, then as AppendUtf8Html
// writes the mapped character. `plain` marks the bytes that stand for themselves.
struct MemoByteHtml {
  std::array<std::string, 256> html;
  std::array<bool, 256> plain{};
};

const MemoByteHtml& MemoBytes() {
  static const MemoByteHtml table = [] {
    MemoByteHtml t;
    for (int b = 0; b < 256; ++b) {
      const char mapped = static_cast<char>(MapMemoChar(static_cast<unsigned char>(b)));
      AppendUtf8Html(t.html[static_cast<std::size_t>(b)], std::string_view(&mapped, 1));
      t.plain[static_cast<std::size_t>(b)] =
          t.html[static_cast<std::size_t>(b)] == std::string(1, static_cast<char>(b));
    }
    return t;
  }();
  return table;
}

}  // namespace

void ReadMemoBytes(MemoState& memo, PageOutput& page, const AdWindow& ad, std::string& raw) {
  if (ad.memoOffset <= 0 || !memo.memoFile.IsOpen() || !page.readBuffer) return;
  MemoReader reader;
  reader.Start(memo.memoFile, ad.memoOffset, ad.memoFirstRead);
  for (;;) {
    const unsigned char* block = page.readBuffer.get();
    const std::size_t got = reader.ReadPiece(memo.memoFile, page.readBuffer.get(), BufferSize);
    if (got == 0) return;
    const auto* end = static_cast<const unsigned char*>(std::memchr(block, MemoEndByte, got));
    raw.append(reinterpret_cast<const char*>(block), end ? static_cast<std::size_t>(end - block) : got);
    if (end) return;
  }
}

void AppendMemoHtml(std::string& html, std::string_view raw) {
  bool inListing = false;
  const MemoByteHtml& bytes = MemoBytes();
  for (std::size_t at = 0; at < raw.size();) {
    if (raw[at] == CarriageReturn) {
      const std::string_view rest = raw.substr(at);
      const bool opens = rest.starts_with(ListingStart);
      if (opens || rest.starts_with(ListingEnd)) {
        if (inListing != opens) html += opens ? "<pre tabindex=\"0\">" : "</pre>";
        inListing = opens;
        at += ListingStart.size() + 1;  // the marker and the byte behind it
        continue;
      }
      html += inListing ? "\n" : "<br>\n";
      ++at;
      // The line feed of a CR LF line end belongs to the break just written.
      if (at < raw.size() && raw[at] == LineFeed) ++at;
      continue;
    }
    // A stretch up to the next CR: runs of plain bytes copied as they are, every other byte by the table.
    const std::size_t next = std::min(raw.find(CarriageReturn, at), raw.size());
    while (at < next) {
      std::size_t plain = at;
      while (plain < next && bytes.plain[static_cast<unsigned char>(raw[plain])]) ++plain;
      html.append(raw, at, plain - at);
      if (plain < next) html += bytes.html[static_cast<unsigned char>(raw[plain++])];
      at = plain;
    }
  }
  if (inListing) html += "</pre>";
}

std::string MemoPlainText(std::string_view raw) {
  // Every byte of `raw` gives at most one byte.
  std::string plain(raw.size(), '\0');
  char* out = plain.data();
  for (std::size_t at = 0; at < raw.size();) {
    if (raw[at] == CarriageReturn) {
      const std::string_view rest = raw.substr(at);
      at += rest.starts_with(ListingStart) || rest.starts_with(ListingEnd) ? ListingStart.size() + 1 : 1;
      if (at < raw.size() && raw[at] == LineFeed) ++at;
      *out++ = LineFeed;
      continue;
    }
    const std::size_t next = std::min(raw.find(CarriageReturn, at), raw.size());
    for (; at < next; ++at) *out++ = static_cast<char>(MapMemoChar(static_cast<unsigned char>(raw[at])));
  }
  plain.resize(static_cast<std::size_t>(out - plain.data()));
  return plain;
}

}  // namespace kleinweb
