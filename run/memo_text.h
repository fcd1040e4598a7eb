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

// How ConvertMemo scans text: the widest way this processor has (what a run uses), or the way every
// processor this build is for has, so that tests convert both ways. True when the chosen way is one of
// its own (Widest where the processor has no wider way than Basic is false).
enum class MemoScan { Widest, Basic };
bool UseMemoScan(MemoScan scan);

}  // namespace kleinweb
