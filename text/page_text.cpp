#include "text/page_text.h"

#include <algorithm>
#include <utility>

namespace kleinweb {

namespace {

// The storage a page text starts with: room for an ad's block with its longest fields.
constexpr std::size_t FirstCapacity = 4096;

}  // namespace

void PageText::Grow(std::size_t most) {
  const std::size_t capacity = std::max({capacity_ * 2, size_ + most, FirstCapacity});
  std::unique_ptr<char[]> bytes(new char[capacity]);
  if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

}  // namespace kleinweb
