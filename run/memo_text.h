// Memo texts: code page 437 text in the memo file, ended by byte 26, converted to HTML behind an ad block.
#pragma once

#include "run/run_state.h"

namespace kleinweb {

// The first read of a memo: most memos end within it.
inline constexpr std::size_t MemoFirstRead = 4096;

// Converts the current ad's memo (at memoOffset) into pageFile through writeBuffer, counted into
// pageBytes. An ad whose memoOffset is 0 has no memo text (block 0 is the memo file's header).
void ConvertMemo(RunState& run);
// The HTML of a memo that lies whole among the first n bytes of `block` (its end byte there) and in
// which no listing marker can begin (no CR followed by "#"): what ConvertMemo writes for it, in any
// listing state. True with its `length` bytes at `html`; false for any other memo, and when the HTML
// would take more than `room` bytes. Touches no run state: the reading threads convert memos ahead.
bool ConvertWholeMemo(const unsigned char* block, std::size_t n, unsigned char* html, std::size_t room,
                      std::size_t& length);
// Appends the HTML form of one memo byte (already mapped) to writeBuffer.
void EmitMemoByte(RunState& run, unsigned char b);
// The fourteen-character map from code page 437 to ISO-8859-1 used for memo texts.
unsigned char MapMemoChar(unsigned char b);

}  // namespace kleinweb
