// Memo texts: code page 437 text in the memo file, ended by byte 26, converted to HTML behind an ad block.
#pragma once

#include "publish/page_output.h"
#include "walk/ad_window.h"
#include "walk/memo_state.h"

namespace kleinweb {

// Converts the current ad's memo (at memoOffset) into pageFile through writeBuffer, counted into
// pageBytes. An ad whose memoOffset is 0 has no memo text (block 0 is the memo file's header).
void ConvertMemo(MemoState& memo, PageOutput& page, const AdWindow& ad);
// Appends the HTML form of one memo byte (already mapped) to writeBuffer.
void EmitMemoByte(PageOutput& page, unsigned char b);

// How ConvertMemo scans text: the widest way this processor has (what a run uses), chunks of 64 bytes
// mapped and marked at once, thirty-two or sixteen bytes at once mapped on the way, or plain bytes
// only (the way every processor this build is for has). Tests convert each way. False, and the way in
// use stays, where the processor or the build lacks the one asked for.
enum class MemoScan { Widest, Chunks64, Mapping32, Mapping16, Basic };
bool UseMemoScan(MemoScan scan);

}  // namespace kleinweb
