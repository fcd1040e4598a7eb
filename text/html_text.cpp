#include "text/html_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kleinweb {

namespace {

// The bytes AppendHtmlText writes as references (kind 1), and those HoldsMarkupByte looks for (kind 1
// or 2), for the byte-by-byte scan of very short texts, and of every text where SSE2 is not there.
constexpr unsigned char Escaped = 1;
constexpr unsigned char Markup = Escaped | 2;
constexpr std::array<unsigned char, 256> byteKinds = [] {
  std::array<unsigned char, 256> kinds{};
  kinds['<'] = kinds['>'] = kinds['"'] = Escaped;
  kinds['&'] = 2;
  return kinds;
}();

// The position of the first byte of `text` of a kind in `kinds`, or text.size(): a text is scanned once,
// sixteen bytes at a time where SSE2 is there (every x86-64), and its plain stretches are appended whole.
// A text's last bytes are read by loads that end at its last byte and overlap bytes already found
// plain, so that no byte outside the text is read and no copy is made: a hit in such a load lies at or
// behind the first byte not yet scanned.
#if defined(__SSE2__)
unsigned KindsIn(__m128i chunk, unsigned char kinds) {
  // "<" (0x3C) and ">" (0x3E) differ only in bit 1; '<' again stands for no further byte.
  const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(chunk, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
  const __m128i quote = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'));
  const __m128i other = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(kinds == Markup ? '&' : '<'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(angle, quote), other)));
}

__m128i Load16(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

template <typename Word>
__m128i LoadWord(const unsigned char* at) {
  if constexpr (sizeof(Word) == 8) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
  } else {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return _mm_cvtsi32_si128(static_cast<int>(word));
  }
}

// A text shorter than sixteen bytes and of at least sizeof(Word): its first and its last Word side by
// side in one register (zeros behind them are of no kind).
template <typename Word>
std::size_t FirstOfKindInShort(const unsigned char* bytes, std::size_t size, unsigned char kinds) {
  constexpr unsigned width = sizeof(Word);
  const unsigned found =
      KindsIn(_mm_unpacklo_epi64(LoadWord<Word>(bytes), LoadWord<Word>(bytes + size - width)), kinds);
  constexpr unsigned headBits = (1u << width) - 1;
  if ((found & headBits) != 0) return static_cast<std::size_t>(std::countr_zero(found));
  const unsigned tail = (found >> 8) & headBits;
  return tail == 0 ? size : size - width + static_cast<std::size_t>(std::countr_zero(tail));
}

std::size_t FirstOfKind(std::string_view text, unsigned char kinds) {
  constexpr std::size_t Chunk = 16;
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  if (size < Chunk) {
    if (size >= 8) return FirstOfKindInShort<std::uint64_t>(bytes, size, kinds);
    if (size >= 4) return FirstOfKindInShort<std::uint32_t>(bytes, size, kinds);
    std::size_t at = 0;
    while (at < size && (byteKinds[bytes[at]] & kinds) == 0) ++at;
    return at;
  }
  std::size_t at = 0;
  for (; at + Chunk <= size; at += Chunk) {
    if (const unsigned found = KindsIn(Load16(bytes + at), kinds); found != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(found));
    }
  }
  if (at == size) return at;
  const std::size_t last = size - Chunk;
  const unsigned found = KindsIn(Load16(bytes + last), kinds);
  return found == 0 ? size : last + static_cast<std::size_t>(std::countr_zero(found));
}
#else
std::size_t FirstOfKind(std::string_view text, unsigned char kinds) {
  std::size_t at = 0;
  while (at < text.size() && (byteKinds[static_cast<unsigned char>(text[at])] & kinds) == 0) ++at;
  return at;
}
#endif

}  // namespace

void AppendHtmlText(std::string& html, std::string_view text) {
  for (;;) {
    const std::size_t plain = FirstOfKind(text, Escaped);
    html.append(text.data(), plain);
    if (plain == text.size()) return;
    switch (text[plain]) {
      case '<': html.append(LessThanReference); break;
      case '>': html.append(GreaterThanReference); break;
      default: html.append(QuoteReference); break;
    }
    text.remove_prefix(plain + 1);
  }
}

bool HoldsMarkupByte(std::string_view text) { return FirstOfKind(text, Markup) < text.size(); }

}  // namespace kleinweb
