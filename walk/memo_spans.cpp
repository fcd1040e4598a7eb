#include "walk/memo_spans.h"

namespace kleinweb {

namespace {

constexpr std::int32_t MostSpanBlocks = static_cast<std::int32_t>(MemoFirstRead) / MemoBlockBytes;

}  // namespace

void MemoSpans::Clear() {
  spans_.clear();
  spans_.shrink_to_fit();
  lastOffset_ = 0;
}

void MemoSpans::Note(std::int32_t record, std::int64_t memoOffset) {
  if (record != static_cast<std::int32_t>(spans_.size()) + 1) return;
  if (!spans_.empty() && lastOffset_ > 0 && memoOffset > lastOffset_) {
    // Offsets are whole blocks; a span of more blocks than the first read takes is the first read.
    const std::int64_t blocks = (memoOffset - lastOffset_) / MemoBlockBytes;
    spans_.back() = static_cast<std::uint8_t>(blocks < MostSpanBlocks ? blocks : MostSpanBlocks);
  }
  spans_.push_back(0);
  lastOffset_ = memoOffset;
}

std::size_t MemoSpans::FirstRead(std::int32_t record) const {
  if (record < 1 || static_cast<std::size_t>(record) > spans_.size()) return MemoFirstRead;
  const std::uint8_t blocks = spans_[static_cast<std::size_t>(record) - 1];
  return blocks == 0 ? MemoFirstRead : std::size_t{blocks} * MemoBlockBytes;
}

}  // namespace kleinweb
