// A text shorter than sixteen bytes in one SSE2 register without reading a byte outside it: its first
// and its last Word (four or eight bytes, at most the text's length) side by side, the first from the
// register's byte 0, the last from its byte 8, zeros between and behind them. A scan of the register
// then looks at every byte of the text, some twice.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace kleinweb {

template <typename Word>
Word LoadWord(const void* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

template <typename Word>
__m128i WordRegister(Word word) {
  if constexpr (sizeof(Word) == 8) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&word));
  } else {
    return _mm_cvtsi32_si128(static_cast<int>(word));
  }
}

// The register of `head` and `tail`, the first and the last Word of a text.
template <typename Word>
__m128i ShortChunk(Word head, Word tail) {
  return _mm_unpacklo_epi64(WordRegister(head), WordRegister(tail));
}

// The register of the `size` bytes at `bytes`, sizeof(Word) <= size < 16.
template <typename Word>
__m128i ShortChunk(const void* bytes, std::size_t size) {
  return ShortChunk(LoadWord<Word>(bytes), LoadWord<Word>(static_cast<const char*>(bytes) + size - sizeof(Word)));
}

}  // namespace kleinweb
#endif
