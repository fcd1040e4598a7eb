// Memo texts on the modern pages: the memo's bytes as UTF-8 HTML, its listings in <pre>.
//
// A memo is read and converted in pieces (at most a read buffer's bytes, about 64 KB), so that a memo
// of any length takes bounded memory: the pieces' HTML and plain text are the same bytes as those of the
// memo converted whole, wherever the pieces are cut.
#pragma once

#include <string>
#include <string_view>

#include "publish/page_output.h"
#include "table/memo_file.h"
#include "walk/ad_window.h"
#include "walk/memo_state.h"

namespace kleinweb {

// The bytes of the current ad's memo (at memoOffset) in front of its end byte 26, piece by piece, each
// piece in page.readBuffer until the next read. A memo file that runs out before the end byte is the
// run's failure, named as the memo file's read. An ad without a memo (memoOffset 0) has no pieces.
class MemoPieceReader {
 public:
  MemoPieceReader(MemoState& memo, PageOutput& page, const AdWindow& ad);
  // The next piece, never empty; false at the memo's end.
  bool Next(std::string_view& piece);

 private:
  MemoState& memo_;
  PageOutput& page_;
  MemoReader reader_;
  bool done_;
};

// Converts a memo's bytes (code page 437, without the end byte) given in pieces:
// - HTML: characters mapped as on the classic pages, then written as UTF-8 and escaped; CR ends a line.
//   CR "#PROGEIN" opens a listing, CR "#PROGAUS" closes it, each marker taking the byte behind it along;
//   a listing is a <pre> whose lines keep their spaces, reachable by the keyboard (tabindex 0) since a
//   wide one scrolls sideways. A listing still open at the memo's end is closed there, so that every
//   memo is whole markup of its own.
// - plain text, as the search indexes it: characters mapped as on the pages (ISO-8859-1), CR (with the
//   line feed of a CR LF) a line feed, the listing markers and the byte behind each gone.
// A CR less than HeldBytes before a piece's end is held until the next piece shows what follows it.
class MemoConverter {
 public:
  // A CR, a marker's 8 further bytes, the byte behind it and a line feed.
  static constexpr std::size_t HeldBytes = 11;

  // Appends the HTML and the plain text of `piece` as far as they are decided.
  void Convert(std::string_view piece, std::string& html, std::string& plain);
  // The memo's end: converts what is held and closes an open listing. The converter is then ready for
  // the next memo.
  void Finish(std::string& html, std::string& plain);

 private:
  // Converts `raw` up to its end (`last`) or up to a CR that needs bytes behind `raw`; returns where it
  // stopped.
  std::size_t ConvertSome(std::string_view raw, bool last, std::string& html, std::string& plain);

  std::string held_;  // at most HeldBytes - 1 bytes, from a CR on
  std::string joined_;
  bool inListing_ = false;
};

// The HTML of a whole memo's bytes, as MemoConverter writes it.
void AppendMemoHtml(std::string& html, std::string_view raw);

// The plain text of a whole memo's bytes, as MemoConverter writes it.
std::string MemoPlainText(std::string_view raw);

}  // namespace kleinweb
