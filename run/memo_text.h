// Memo texts: code page 437 text in the memo file, ended by byte 26, converted to HTML behind an ad block.
#pragma once

#include "run/run_state.h"

namespace kleinweb {

// Converts the current ad's memo (at memoOffset) into pageFile through writeBuffer, counted into
// pageBytes. An ad whose memoOffset is 0 has no memo text (block 0 is the memo file's header).
void ConvertMemo(RunState& run);
// Appends the HTML form of one memo byte (already mapped) to writeBuffer.
void EmitMemoByte(RunState& run, unsigned char b);
// The fourteen-character map from code page 437 to ISO-8859-1 used for memo texts.
unsigned char MapMemoChar(unsigned char b);

}  // namespace kleinweb
