#include "site/modern/modern_memo.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>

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
// writes the mapped character: at most HtmlBytes bytes ("&quot;"), held in a piece of that length so
// that every byte's HTML is copied whole, and `length` of them kept.
constexpr std::size_t HtmlBytes = 8;
struct MemoByteHtml {
  std::array<std::array<char, HtmlBytes>, 256> html{};
  std::array<std::uint8_t, 256> length{};
};

const MemoByteHtml& MemoBytes() {
  static const MemoByteHtml table = [] {
    MemoByteHtml t;
    for (std::size_t b = 0; b < 256; ++b) {
      const char mapped = static_cast<char>(MapMemoChar(static_cast<unsigned char>(b)));
      std::string html;
      AppendUtf8Html(html, std::string_view(&mapped, 1));
      assert(html.size() <= HtmlBytes);
      std::memcpy(t.html[b].data(), html.data(), std::min(html.size(), HtmlBytes));
      t.length[b] = static_cast<std::uint8_t>(std::min(html.size(), HtmlBytes));
    }
    return t;
  }();
  return table;
}

// Appends the HTML of a memo byte other than CR.
void AppendByteHtml(std::string& html, unsigned char b) {
  const MemoByteHtml& bytes = MemoBytes();
  html.append(bytes.html[b].data(), bytes.length[b]);
}

}  // namespace

MemoPieceReader::MemoPieceReader(MemoState& memo, PageOutput& page, const AdWindow& ad)
    : memo_(memo), page_(page), done_(ad.memoOffset <= 0 || !memo.memoFile.IsOpen() || !page.readBuffer) {
  if (!done_) reader_.Start(memo_.memoFile, ad.memoOffset, ad.memoFirstRead);
}

bool MemoPieceReader::Next(std::string_view& piece) {
  if (done_) return false;
  const unsigned char* block = page_.readBuffer.get();
  const std::size_t got = reader_.ReadPiece(memo_.memoFile, page_.readBuffer.get(), BufferSize);
  const auto* end =
      got == 0 ? nullptr : static_cast<const unsigned char*>(std::memchr(block, MemoEndByte, got));
  done_ = got == 0 || end != nullptr;
  const std::size_t length = end ? static_cast<std::size_t>(end - block) : got;
  piece = std::string_view(reinterpret_cast<const char*>(block), length);
  return length > 0;
}

std::size_t MemoConverter::ConvertSome(std::string_view raw, bool last, std::string& html,
                                       std::string& plain) {
  const MemoByteHtml& bytes = MemoBytes();
  std::size_t at = 0;
  while (at < raw.size()) {
    if (raw[at] == CarriageReturn) {
      if (!last && raw.size() - at < HeldBytes) return at;
      const std::string_view rest = raw.substr(at);
      const bool opens = rest.starts_with(ListingStart);
      plain += LineFeed;
      if (opens || rest.starts_with(ListingEnd)) {
        if (inListing_ != opens) html += opens ? "<pre tabindex=\"0\">" : "</pre>";
        inListing_ = opens;
        at += ListingStart.size() + 1;  // the marker and the byte behind it
        // A line feed behind is a character of the page but belongs to the plain text's line end.
        if (at < raw.size() && raw[at] == LineFeed) {
          AppendByteHtml(html, static_cast<unsigned char>(LineFeed));
          ++at;
        }
        continue;
      }
      html += inListing_ ? "\n" : "<br>\n";
      ++at;
      // The line feed of a CR LF line end belongs to the break just written.
      if (at < raw.size() && raw[at] == LineFeed) ++at;
      continue;
    }
    // A stretch up to the next CR, byte by byte through the table: the HTML is given room for the
    // longest HTML of every byte, each byte's piece copied whole and the text cut to what was kept.
    const std::size_t next = std::min(raw.find(CarriageReturn, at), raw.size());
    const std::size_t plainAt = plain.size(), htmlAt = html.size();
    plain.resize(plainAt + (next - at));
    html.resize(htmlAt + HtmlBytes * (next - at));
    char* plainOut = plain.data() + plainAt;
    char* htmlOut = html.data() + htmlAt;
    for (; at < next; ++at) {
      const unsigned char b = static_cast<unsigned char>(raw[at]);
      *plainOut++ = static_cast<char>(MapMemoChar(b));
      std::memcpy(htmlOut, bytes.html[b].data(), HtmlBytes);
      htmlOut += bytes.length[b];
    }
    html.resize(static_cast<std::size_t>(htmlOut - html.data()));
  }
  return raw.size();
}

void MemoConverter::Convert(std::string_view piece, std::string& html, std::string& plain) {
  std::string_view raw = piece;
  if (!held_.empty()) {
    joined_.assign(held_);
    joined_.append(piece);
    raw = joined_;
  }
  const std::size_t stop = ConvertSome(raw, false, html, plain);
  held_.assign(raw.substr(stop));
}

void MemoConverter::Finish(std::string& html, std::string& plain) {
  ConvertSome(held_, true, html, plain);
  held_.clear();
  if (inListing_) html += "</pre>";
  inListing_ = false;
}

void AppendMemoHtml(std::string& html, std::string_view raw) {
  MemoConverter converter;
  std::string plain;
  converter.Convert(raw, html, plain);
  converter.Finish(html, plain);
}

std::string MemoPlainText(std::string_view raw) {
  MemoConverter converter;
  std::string html, plain;
  plain.reserve(raw.size());
  converter.Convert(raw, html, plain);
  converter.Finish(html, plain);
  return plain;
}

}  // namespace kleinweb
