#include "text/html_text.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kleinweb {

namespace {

// The bytes AppendHtmlText writes as references (kind 1), and those HoldsMarkupByte looks for (kind 1
// or 2), for the byte-by-byte scan where SSE2 is not there.
constexpr unsigned char Escaped = 1;
constexpr unsigned char Markup = Escaped | 2;
[[maybe_unused]] constexpr std::array<unsigned char, 256> byteKinds = [] {
  std::array<unsigned char, 256> kinds{};
  kinds['<'] = kinds['>'] = kinds['"'] = Escaped;
  kinds['&'] = 2;
  return kinds;
}();

// The position of the first byte of `text` of a kind in `kinds`, or text.size(): a text is scanned once,
// sixteen bytes at a time where SSE2 is there (every x86-64; the last bytes of a text are copied in
// front of zeros, which are of no kind), and its plain stretches are appended whole.
#if defined(__SSE2__)
unsigned KindsIn(const unsigned char* sixteen, unsigned char kinds) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen));
  // "<" (0x3C) and ">" (0x3E) differ only in bit 1; '<' again stands for no further byte.
  const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(chunk, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
  const __m128i quote = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'));
  const __m128i other = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(kinds == Markup ? '&' : '<'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(angle, quote), other)));
}

std::size_t FirstOfKind(std::string_view text, unsigned char kinds) {
  constexpr std::size_t Chunk = 16;
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = 0;
  for (; at + Chunk <= text.size(); at += Chunk) {
    if (const unsigned found = KindsIn(bytes + at, kinds); found != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(found));
    }
  }
  if (at == text.size()) return at;
  unsigned char last[Chunk] = {};
  std::memcpy(last, bytes + at, text.size() - at);
  const unsigned found = KindsIn(last, kinds);
  return found == 0 ? text.size() : at + static_cast<std::size_t>(std::countr_zero(found));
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
