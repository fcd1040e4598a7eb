/*
 * Turns a memo into UTF-8 HTML in two steps: ReadMemoBytes collects the raw bytes up to the end
 * byte, and AppendMemoHtml converts them. Both append to the string they are given and do not
 * clear it.
 */
#include "run/modern_memo.h"

#include <algorithm>
#include <cstring>

#include "platform/io_status.h"
#include "run/memo_text.h"
#include "text/utf8_html.h"

namespace kleinweb {

namespace {

constexpr unsigned char MemoEndByte = 26;
constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
// Both markers begin with the CR, so one at the very start of a memo, with no CR before it, is
// plain text. They must keep the same length, because AppendMemoHtml skips either one by the
// length of ListingStart.
constexpr std::string_view ListingStart = "\r#PROGEIN";
constexpr std::string_view ListingEnd = "\r#PROGAUS";
constexpr std::size_t MemoReadGrowth = 4;

}  // namespace

void ReadMemoBytes(RunState& run, std::string& raw) {
  if (run.memoOffset <= 0 || !run.memoFile.IsOpen() || !run.readBuffer) return;
  run.memoFile.Seek(run.memoOffset);
  // Starts small and reads four times as much each round, up to BufferSize, which `readBuffer` has
  // to hold.
  std::size_t want = MemoFirstRead;
  for (;;) {
    const unsigned char* block = run.readBuffer.get();
    const std::size_t got = run.memoFile.Read(run.readBuffer.get(), want);
    // The file ended before an end byte came: the failure is recorded, and what was read so far
    // stays in `raw`.
    if (got == 0) {
      RecordIoFailure(IoErrorShortRead, run.memoFile.Path(), "Lesen");
      return;
    }
    const auto* end = static_cast<const unsigned char*>(std::memchr(block, MemoEndByte, got));
    raw.append(reinterpret_cast<const char*>(block), end ? static_cast<std::size_t>(end - block) : got);
    if (end) return;
    want = std::min<std::size_t>(want * MemoReadGrowth, BufferSize);
  }
}

void AppendMemoHtml(std::string& html, std::string_view raw) {
  bool inListing = false;
  std::string mapped;
  for (std::size_t at = 0; at < raw.size();) {
    if (raw[at] == CarriageReturn) {
      const std::string_view rest = raw.substr(at);
      const bool opens = rest.starts_with(ListingStart);
      if (opens || rest.starts_with(ListingEnd)) {
        // A tag is written only when the state changes, so a repeated start marker opens no second
        // <pre>.
        if (inListing != opens) html += opens ? "<pre>" : "</pre>";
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
    // A stretch up to the next CR, its characters mapped as the classic pages map them.
    const std::size_t next = std::min(raw.find(CarriageReturn, at), raw.size());
    mapped.clear();
    for (std::size_t i = at; i < next; ++i) {
      mapped += static_cast<char>(MapMemoChar(static_cast<unsigned char>(raw[i])));
    }
    AppendUtf8Html(html, mapped);
    at = next;
  }
  // Closes a listing whose end marker is absent, so that the <pre> does not run on into the rest
  // of the page.
  if (inListing) html += "</pre>";
}

}  // namespace kleinweb
