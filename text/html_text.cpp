#include "text/html_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/short_chunk.h"

#if defined(__GNUC__) || defined(__clang__)
#define KLEINWEB_SCAN_INLINE [[gnu::always_inline]] inline
#define KLEINWEB_SCAN_APART [[gnu::noinline]]
#else
#define KLEINWEB_SCAN_INLINE inline
#define KLEINWEB_SCAN_APART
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
//
// With Store, every byte loaded is also stored at its place behind `out`: the bytes in front of the one
// found, and perhaps some behind it, never beyond the text's length. The bytes in front are then the
// text's own, whatever the caller makes of the rest.
#if defined(__SSE2__)
unsigned KindsIn(__m128i chunk, unsigned char kinds) {
  // "<" (0x3C) and ">" (0x3E) differ only in bit 1; '<' again stands for no further byte.
  const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(chunk, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
  const __m128i quote = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'));
  const __m128i other = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(kinds == Markup ? '&' : '<'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(angle, quote), other)));
}

__m128i Load16(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
void Store16(unsigned char* at, __m128i chunk) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), chunk); }

// A text shorter than sixteen bytes and of at least sizeof(Word): its first and its last Word side by
// side in one register (zeros behind them are of no kind).
template <bool Store, typename Word>
KLEINWEB_SCAN_INLINE std::size_t FirstOfKindInShort(const unsigned char* bytes, std::size_t size, unsigned char kinds,
                               unsigned char* out) {
  constexpr unsigned width = sizeof(Word);
  const Word head = LoadWord<Word>(bytes);
  const Word tail = LoadWord<Word>(bytes + size - width);
  if constexpr (Store) {
    std::memcpy(out, &head, width);
    std::memcpy(out + size - width, &tail, width);
  }
  const unsigned found = KindsIn(ShortChunk(head, tail), kinds);
  constexpr unsigned headBits = (1u << width) - 1;
  if ((found & headBits) != 0) return static_cast<std::size_t>(std::countr_zero(found));
  const unsigned tailFound = (found >> 8) & headBits;
  return tailFound == 0 ? size : size - width + static_cast<std::size_t>(std::countr_zero(tailFound));
}

template <bool Store>
KLEINWEB_SCAN_INLINE std::size_t FirstOfKind(std::string_view text, unsigned char kinds, unsigned char* out) {
  constexpr std::size_t Chunk = 16;
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  if (size < Chunk) {
    if (size >= 8) return FirstOfKindInShort<Store, std::uint64_t>(bytes, size, kinds, out);
    if (size >= 4) return FirstOfKindInShort<Store, std::uint32_t>(bytes, size, kinds, out);
    std::size_t at = 0;
    for (; at < size && (byteKinds[bytes[at]] & kinds) == 0; ++at) {
      if constexpr (Store) out[at] = bytes[at];
    }
    return at;
  }
  std::size_t at = 0;
  for (; at + Chunk <= size; at += Chunk) {
    const __m128i chunk = Load16(bytes + at);
    if constexpr (Store) Store16(out + at, chunk);
    if (const unsigned found = KindsIn(chunk, kinds); found != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(found));
    }
  }
  if (at == size) return at;
  const std::size_t last = size - Chunk;
  const __m128i chunk = Load16(bytes + last);
  if constexpr (Store) Store16(out + last, chunk);
  const unsigned found = KindsIn(chunk, kinds);
  return found == 0 ? size : last + static_cast<std::size_t>(std::countr_zero(found));
}
#else
template <bool Store>
KLEINWEB_SCAN_INLINE std::size_t FirstOfKind(std::string_view text, unsigned char kinds, unsigned char* out) {
  std::size_t at = 0;
  for (; at < text.size() && (byteKinds[static_cast<unsigned char>(text[at])] & kinds) == 0; ++at) {
    if constexpr (Store) out[at] = static_cast<unsigned char>(text[at]);
  }
  return at;
}
#endif

std::string_view ReferenceOf(char escaped) {
  switch (escaped) {
    case '<': return LessThanReference;
    case '>': return GreaterThanReference;
    default: return QuoteReference;
  }
}

constexpr std::size_t LongestReference = 5;
static_assert(LessThanReference.size() <= LongestReference && GreaterThanReference.size() <= LongestReference &&
              QuoteReference.size() <= LongestReference);

}  // namespace

void AppendHtmlText(std::string& html, std::string_view text) {
  for (;;) {
    const std::size_t plain = FirstOfKind<false>(text, Escaped, nullptr);
    html.append(text.data(), plain);
    if (plain == text.size()) return;
    html.append(ReferenceOf(text[plain]));
    text.remove_prefix(plain + 1);
  }
}

namespace {

// The rest of AppendHtmlText from the first byte written as a reference, at `out` in the room asked
// for at `start`. Apart, so that the common text without such a byte takes a short way.
KLEINWEB_SCAN_APART void AppendFromReference(PageText& html, unsigned char* start, unsigned char* out,
                                           std::string_view text) {
  for (;;) {
    const std::string_view reference = ReferenceOf(text.front());
    std::memcpy(out, reference.data(), reference.size());
    out += reference.size();
    text.remove_prefix(1);
    const std::size_t plain = FirstOfKind<true>(text, Escaped, out);
    out += plain;
    if (plain == text.size()) break;
    text.remove_prefix(plain);
  }
  html.Commit(static_cast<std::size_t>(out - start));
}

}  // namespace

void AppendHtmlText(PageText& html, std::string_view text) {
  // Room for every byte written as a reference; the scan stores the plain bytes as it goes.
  auto* const start = reinterpret_cast<unsigned char*>(html.Room(text.size() * LongestReference));
  const std::size_t plain = FirstOfKind<true>(text, Escaped, start);
  if (plain == text.size()) {
    html.Commit(plain);
    return;
  }
  AppendFromReference(html, start, start + plain, text.substr(plain));
}

bool HoldsMarkupByte(std::string_view text) { return FirstOfKind<false>(text, Markup, nullptr) < text.size(); }

}  // namespace kleinweb
