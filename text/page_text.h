// A piece of a page while it is put together: bytes appended behind each other in storage that is kept
// from one piece to the next, so that once it has grown to the largest piece, putting one together
// allocates nothing. The appends are inline, so the bytes of a text whose length the compiler knows
// (a literal) go in as a few stores, without a call.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace kleinweb {

class PageText {
 public:
  void Clear() { size_ = 0; }
  std::size_t Size() const { return size_; }
  std::string_view View() const { return {bytes_.get(), size_}; }

  void Append(std::string_view text) {
    char* const at = Room(text.size());
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    size_ += text.size();
  }
  void Append(char c) {
    *Room(1) = c;
    ++size_;
  }
  PageText& operator+=(std::string_view text) {
    Append(text);
    return *this;
  }
  PageText& operator+=(char c) {
    Append(c);
    return *this;
  }

  // Where at least `most` further bytes may be written behind the text; Commit(n) then makes the first
  // n of them (n at most `most`) part of it. Any other append or Room in between loses them.
  char* Room(std::size_t most) {
    if (capacity_ - size_ < most) Grow(most);
    return bytes_.get() + size_;
  }
  void Commit(std::size_t n) { size_ += n; }

 private:
  // Storage for at least `most` bytes behind the text, the text kept.
  void Grow(std::size_t most);

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kleinweb
