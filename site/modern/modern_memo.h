// Memo texts on the modern pages: the memo's bytes as UTF-8 HTML, its listings in <pre>.
#pragma once

#include <string>
#include <string_view>

#include "publish/page_output.h"
#include "walk/ad_window.h"
#include "walk/memo_state.h"

namespace kleinweb {

// Appends the bytes of the current ad's memo (at memoOffset) in front of its end byte 26 to `raw`. A
// memo file that runs out before the end byte is the run's failure, named as the memo file's read.
// Nothing is appended for an ad without a memo (memoOffset 0).
void ReadMemoBytes(MemoState& memo, PageOutput& page, const AdWindow& ad, std::string& raw);

// Appends the HTML of a memo's bytes (code page 437, without the end byte): characters mapped as on
// the classic pages, then written as UTF-8 and escaped; CR ends a line. CR "#PROGEIN" opens a listing,
// CR "#PROGAUS" closes it, each marker taking the byte behind it along; a listing is a <pre> whose lines
// keep their spaces, reachable by the keyboard (tabindex 0) since a wide one scrolls sideways. A
// listing still open at the memo's end is closed there, so that every memo is whole markup of its own.
void AppendMemoHtml(std::string& html, std::string_view raw);

// The plain text of a memo's bytes, as the search indexes it: characters mapped as on the pages
// (ISO-8859-1), CR (with the line feed of a CR LF) a line feed, the listing markers and the byte behind
// each gone.
std::string MemoPlainText(std::string_view raw);

}  // namespace kleinweb
