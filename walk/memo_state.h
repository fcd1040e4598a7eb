// The memo state of a run: the memo file, the spans noted for its memos, and where the conversion of
// the current memo stands. readBuffer (publish/page_output.h) holds the block read last, readCount
// bytes of it, of which readPos are converted; pendingText holds the bytes that may begin a listing
// marker. Whether a listing is open belongs to the whole run, not to one memo.
#pragma once

#include <cstdint>

#include "platform/byte_file.h"
#include "table/memo_file.h"
#include "text/short_string.h"
#include "walk/memo_spans.h"

namespace kleinweb {

struct MemoState {
  ByteFile memoFile;
  MemoSpans memoSpans;  // noted while the index is built
  MemoReader memoReader;
  std::uint16_t readCount = 0;
  std::uint16_t readPos = 0;
  ShortString pendingText;
  std::uint8_t pendingLength = 0;
  bool inListing = false;
};

}  // namespace kleinweb
