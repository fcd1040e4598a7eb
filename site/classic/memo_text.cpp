// Memo text conversion.
//
// A memo is a run of code page 437 bytes in the memo file, starting at the first byte of the block the
// ad's MemoText names (memoOffset) and ending at the first byte 26. It is read into readBuffer as
// table/memo_file.h reads a memo, its span first (memoFirstRead, at most 4 KB) and then in growing blocks of
// up to BufferSize bytes; each byte is mapped to ISO-8859-1, then either held back because it may begin a
// listing marker, or turned into HTML and collected in writeBuffer, which goes to the page whenever it is
// (nearly) full and once more at the end of the memo. While nothing is held, a whole stretch of the block is
// converted in one loop (ConvertStretchWith), many bytes at a time: where the processor has AVX2, chunks of
// 64 bytes mapped and marked at once (ConvertStretchChunks), then thirty-two at once; with SSSE3 sixteen at
// once of every byte that becomes one byte, mapped on the way; elsewhere plain ASCII only. Held bytes and the
// bytes behind them go one by one (TestHeldBytes, EmitMemoByte) until nothing is held again.
//
// Listing markers: CR "#PROGEIN" opens a <PRE> listing, CR "#PROGAUS" closes it. A complete marker is
// replaced by "<PRE>" or "</PRE>" (or by nothing when the listing is already in that state) and the byte
// after it is skipped. Whether a listing is open belongs to the whole run, not to one memo.
#include "site/classic/memo_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The scans that map as they go need SSSE3 or AVX2, which x86-64 does not guarantee: each is built for
// its own (a target attribute) and taken only where the processor reports it.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define KLEINWEB_MEMO_SSSE3_SCAN 1
#include <immintrin.h>
#include <tmmintrin.h>
#endif

#include "publish/output_writer.h"
#include "table/memo_file.h"
#include "text/cp437_latin1.h"

namespace kleinweb {

namespace {

constexpr unsigned char CarriageReturn = 13;

constexpr std::size_t MarkerLength = 9;
constexpr unsigned char listingStartMarker[MarkerLength] = {CarriageReturn, '#', 'P', 'R', 'O', 'G', 'E', 'I', 'N'};
constexpr unsigned char listingEndMarker[MarkerLength] = {CarriageReturn, '#', 'P', 'R', 'O', 'G', 'A', 'U', 'S'};

static_assert(listingStartMarker[1] == listingEndMarker[1]);

constexpr std::string_view LineBreakHtml = "<BR>";
constexpr std::string_view LessThanHtml = "&#60;";
constexpr std::string_view GreaterThanHtml = "&#62;";
constexpr std::string_view ListingStartHtml = "<PRE>";
constexpr std::string_view ListingEndHtml = "</PRE>";

// "#" stays "#", and no other byte becomes it: a raw byte tells whether its mapped form is "#".
static_assert([] {
  for (int b = 0; b < 256; ++b) {
    if ((Cp437Latin1Map[b] == '#') != (b == '#')) return false;
  }
  return true;
}());

// What EmitMemoByte makes of a (mapped) byte.
enum ByteAction : unsigned char { Drop, Copy, LineBreak, LessThan, GreaterThan };

constexpr std::array<ByteAction, 256> byteActions = [] {
  std::array<ByteAction, 256> actions{};
  for (int b = 0; b < 256; ++b) {
    bool copied = b == 9 || b == 10 || (b >= 32 && b <= 126) || b >= 161;
    actions[b] = copied ? Copy : Drop;  // the other control bytes, 127 and 128 to 160 are dropped
  }
  actions[CarriageReturn] = LineBreak;
  actions['<'] = LessThan;
  actions['>'] = GreaterThan;
  return actions;
}();

// The two parts a memo's conversion works on.
struct MemoRun {
  MemoState& memo;
  PageOutput& page;
};

void Append(PageOutput& page, std::string_view piece) { WriteText(page, page.pageFile, piece, Buffered); }

// Reads the memo's next block into readBuffer (table/memo_file.h). False when the memo file delivers
// no more bytes. The first read of a memo takes its span (walk/memo_spans.h).
bool ReadNextBlock(MemoRun& run) {
  MemoState& memo = run.memo;
  const std::size_t got = memo.memoReader.ReadPiece(memo.memoFile, run.page.readBuffer.get(), BufferSize);
  memo.readCount = static_cast<std::uint16_t>(got);
  memo.readPos = 0;
  return got != 0;
}

// Takes the next memo byte (unmapped) into `b`, reading the next block when the current one is used up.
// False when the memo file delivers no more bytes.
bool TakeByte(MemoRun& run, unsigned char& b) {
  if (run.memo.readPos == run.memo.readCount && !ReadNextBlock(run)) return false;
  b = run.page.readBuffer.get()[run.memo.readPos];
  ++run.memo.readPos;
  return true;
}

bool IsWholeMarker(const ShortString& pending, const unsigned char (&marker)[MarkerLength]) {
  return pending.size() == MarkerLength && std::memcmp(pending.data(), marker, MarkerLength) == 0;
}

// A complete marker: switch the listing state, write its tag when the state changes, skip the byte
// after the marker. False when the memo ends with the skipped byte (byte 26 or no more bytes).
bool ReplaceMarker(MemoRun& run, bool opens) {
  run.memo.pendingText.clear();
  run.memo.pendingLength = 0;
  if (run.memo.inListing != opens) {
    run.memo.inListing = opens;
    Append(run.page, opens ? ListingStartHtml : ListingEndHtml);
  }
  unsigned char skipped = 0;
  if (!TakeByte(run, skipped)) return false;
  return skipped != MemoEndByte;
}

// Tests the held bytes after a new one was appended. Only the newest byte is compared, at its place in
// the held bytes, with the same place of both markers; while it fails the first held byte is emitted
// and the newest byte moves one place forward. False when a complete marker ended the memo.
bool TestHeldBytes(MemoRun& run) {
  ShortString& pending = run.memo.pendingText;
  while (!pending.empty()) {
    std::size_t n = pending.size();
    unsigned char newest = static_cast<unsigned char>(pending[n - 1]);
    bool matches = n <= MarkerLength && (newest == listingStartMarker[n - 1] || newest == listingEndMarker[n - 1]);
    if (matches) {
      if (IsWholeMarker(pending, listingStartMarker)) return ReplaceMarker(run, true);
      if (IsWholeMarker(pending, listingEndMarker)) return ReplaceMarker(run, false);
      return true;  // the beginning of a marker: keep holding
    }
    EmitMemoByte(run.page, static_cast<unsigned char>(pending[0]));
    pending.erase(0, 1);
    --run.memo.pendingLength;
  }
  return true;
}

// What a memo byte becomes when it is copied as it is once mapped (no marker begins with it, and
// nothing escapes or drops it), or 0 for every other byte: 0 itself is dropped, so it never stands for a
// copied byte.
constexpr std::array<unsigned char, 256> copiedAfterMapping = [] {
  std::array<unsigned char, 256> copied{};
  for (int b = 0; b < 256; ++b) copied[b] = byteActions[Cp437Latin1Map[b]] == Copy ? Cp437Latin1Map[b] : 0;
  return copied;
}();

// Plain bytes: printable ASCII other than "<" and ">", copied unchanged (the map leaves those bytes, and
// nothing escapes or drops them). Without SSE2 a word of eight is tested at once: a word of plain bytes
// is copied as it is; of a word with some other byte, the plain bytes in front of it.
using MemoWord = std::uint64_t;
constexpr std::size_t MemoWordSize = sizeof(MemoWord);
constexpr MemoWord EveryByte(unsigned char b) { return ~MemoWord{0} / 0xFF * b; }
constexpr MemoWord HighBits = EveryByte(0x80);

// The high bit of every byte of `word` below `bound` (at most 0x80) that has no such byte in front of
// it in the word's value: a borrow only runs on from a byte below the bound, so bytes behind the first
// one may be marked as well, bytes in front of it never.
constexpr MemoWord BytesBelow(MemoWord word, unsigned char bound) {
  return (word - EveryByte(bound)) & ~word & HighBits;
}

// Nonzero when `word` has a byte that is not plain; its lowest set bit lies in the first such byte.
constexpr MemoWord NotPlainBytes(MemoWord word) {
  return (word & HighBits)                                           // 128 and above
         | BytesBelow(word, 0x20)                                    // control bytes, tab and line ends too
         | BytesBelow(word ^ EveryByte(0x7F), 1)                     // 127
         | BytesBelow((word | EveryByte(0x02)) ^ EveryByte('>'), 1);  // "<" (0x3C) and ">" (0x3E)
}

// How many plain bytes come before the first other one, in memory order. Only where a word's lowest
// bits are its first byte; elsewhere 0, and the bytes go one by one.
constexpr std::size_t PlainBytesInFront(MemoWord notPlain) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(notPlain)) / 8;
  } else {
    return 0;
  }
}

// The word a load of these bytes gives: 'a' everywhere, `b` at `place`, and `c` at `later` when that
// lies inside the word.
constexpr MemoWord TestWord(unsigned char b, std::size_t place, unsigned char c, std::size_t later) {
  std::array<unsigned char, MemoWordSize> bytes{};
  bytes.fill('a');
  bytes[place] = b;
  if (later < MemoWordSize) bytes[later] = c;
  MemoWord word = 0;
  for (std::size_t i = MemoWordSize; i-- > 0;) {
    const bool little = std::endian::native == std::endian::little;
    word = (word << 8) | bytes[little ? i : MemoWordSize - 1 - i];
  }
  return word;
}

// The word test against copiedAfterMapping for every byte value in every place of a word, also with a
// byte that is not plain behind it. One check per place keeps each within the compilers' step limits.
constexpr bool WordTestHoldsAt(std::size_t place) {
  constexpr unsigned char others[] = {0, '<', 0xFF};
  for (int b = 0; b < 256; ++b) {
    const bool plain = b >= 0x20 && b <= 0x7E && b != '<' && b != '>';
    if (plain && copiedAfterMapping[b] != b) return false;
    for (unsigned char c : others) {
      for (std::size_t later : {place + 1, MemoWordSize}) {
        const MemoWord notPlain = NotPlainBytes(TestWord(static_cast<unsigned char>(b), place, c, later));
        const std::size_t first = plain ? later : place;
        if ((notPlain == 0) != (first == MemoWordSize)) return false;
        if (notPlain != 0 && std::endian::native == std::endian::little && PlainBytesInFront(notPlain) != first) {
          return false;
        }
      }
    }
  }
  return true;
}
static_assert(WordTestHoldsAt(0) && WordTestHoldsAt(1));
static_assert(WordTestHoldsAt(2) && WordTestHoldsAt(3));
static_assert(WordTestHoldsAt(4) && WordTestHoldsAt(5));
static_assert(WordTestHoldsAt(6) && WordTestHoldsAt(7));
static_assert(MemoWordSize == 8);

// The plain bytes in front of the first other one among the next PlainScanSize bytes at `in`, and those
// PlainScanSize bytes stored at `out` as they are (the caller keeps what it counts). Sixteen bytes at a
// time where SSE2 is there (every x86-64), else one word.
#if defined(__SSE2__)
constexpr std::size_t PlainScanSize = 16;

std::size_t ScanPlainBytes(const unsigned char* in, unsigned char* out) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  // Signed compares: 128 to 255 count as negative, so "below 32" takes them in with the control bytes,
  // and "above 126" is 127 alone.
  const __m128i controlOrHigh = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  const __m128i deleteByte = _mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x7E));
  const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
  const unsigned notPlain = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(controlOrHigh, deleteByte), angle)));
  return notPlain == 0 ? PlainScanSize : static_cast<std::size_t>(std::countr_zero(notPlain));
}
#else
constexpr std::size_t PlainScanSize = MemoWordSize;

std::size_t ScanPlainBytes(const unsigned char* in, unsigned char* out) {
  MemoWord word;
  std::memcpy(&word, in, MemoWordSize);
  std::memcpy(out, &word, MemoWordSize);
  const MemoWord notPlain = NotPlainBytes(word);
  return notPlain == 0 ? MemoWordSize : PlainBytesInFront(notPlain);
}
#endif

// Every byte the map changes becomes one byte, so the scan that maps may count each.
static_assert([] {
  for (int b = 0; b < 256; ++b) {
    if (Cp437Latin1Map[b] != b && copiedAfterMapping[b] != Cp437Latin1Map[b]) return false;
  }
  return true;
}());

#if defined(KLEINWEB_MEMO_SSSE3_SCAN)
// Sixteen-entry tables indexed by one half of a byte (a nibble), for the scan that maps. The bytes
// the map changes are split in two groups in which no two share a low nibble: for each group and low
// nibble, the high nibble of the byte that has it (0xFF where none does) and what the map adds to that
// byte (wrapping). A byte that stops the scan (it does not become exactly one byte) has a row bit in
// stopRowOfHigh[its high nibble] that is also set in stopRowsOfLow[its low nibble]: each high nibble
// whose sixteen bytes have any that stop gets its own bit, and there are at most eight such rows.
struct NibbleTables {
  std::array<std::array<unsigned char, 16>, 2> changedHigh;
  std::array<std::array<unsigned char, 16>, 2> added;
  std::array<unsigned char, 16> stopRowOfHigh;
  std::array<unsigned char, 16> stopRowsOfLow;
  bool fits;
};

constexpr NibbleTables nibbleTables = [] {
  NibbleTables t{};
  t.fits = true;
  for (auto& group : t.changedHigh) group.fill(0xFF);
  for (int b = 0; b < 256; ++b) {
    if (Cp437Latin1Map[b] == b) continue;
    const int low = b & 0x0F;
    const int group = t.changedHigh[0][low] == 0xFF ? 0 : 1;
    if (t.changedHigh[group][low] != 0xFF) t.fits = false;
    t.changedHigh[group][low] = static_cast<unsigned char>(b >> 4);
    t.added[group][low] = static_cast<unsigned char>(Cp437Latin1Map[b] - b);
  }
  int rows = 0;
  for (int high = 0; high < 16; ++high) {
    for (int low = 0; low < 16; ++low) {
      if (copiedAfterMapping[high * 16 + low] != 0) continue;
      if (t.stopRowOfHigh[high] == 0) {
        if (rows == 8) t.fits = false;
        t.stopRowOfHigh[high] = static_cast<unsigned char>(1u << (rows++ % 8));
      }
      t.stopRowsOfLow[low] = static_cast<unsigned char>(t.stopRowsOfLow[low] | t.stopRowOfHigh[high]);
    }
  }
  return t;
}();
static_assert(nibbleTables.fits);

// The tables as they stand in nibbleTables, and the byte they give for `b`: what the scan computes.
constexpr bool NibbleTablesHold() {
  const NibbleTables& t = nibbleTables;
  for (int b = 0; b < 256; ++b) {
    const int high = b >> 4;
    const int low = b & 0x0F;
    unsigned char added = 0;
    for (int group = 0; group < 2; ++group) {
      if (t.changedHigh[group][low] == high) added = static_cast<unsigned char>(added | t.added[group][low]);
    }
    if (static_cast<unsigned char>(b + added) != Cp437Latin1Map[b]) return false;
    const bool stops = (t.stopRowOfHigh[high] & t.stopRowsOfLow[low]) != 0;
    if (stops != (copiedAfterMapping[b] == 0)) return false;
  }
  return true;
}
static_assert(NibbleTablesHold());

constexpr std::size_t MappingScanSize = 16;

__m128i LoadTable(const std::array<unsigned char, 16>& table) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()));
}

// The bytes in front of the first one that does not become exactly one byte, among the next
// MappingScanSize bytes at `in`, and those bytes stored mapped at `out` (the caller keeps what it
// counts). Besides the plain bytes this counts tab, LF and every byte the map leaves or puts at 161 and
// above (the umlauts and sharp s): only CR, "<", ">", the dropped bytes and the end byte stop it.
[[gnu::target("ssse3")]] std::size_t ScanOneByteBytes(const unsigned char* in, unsigned char* out) {
  const NibbleTables& t = nibbleTables;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i lowNibbleMask = _mm_set1_epi8(0x0F);
  const __m128i low = _mm_and_si128(bytes, lowNibbleMask);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), lowNibbleMask);
  __m128i added = _mm_setzero_si128();
  for (std::size_t group = 0; group < 2; ++group) {
    const __m128i changed = _mm_cmpeq_epi8(_mm_shuffle_epi8(LoadTable(t.changedHigh[group]), low), high);
    added = _mm_or_si128(added, _mm_and_si128(changed, _mm_shuffle_epi8(LoadTable(t.added[group]), low)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(bytes, added));
  const __m128i rows = _mm_and_si128(_mm_shuffle_epi8(LoadTable(t.stopRowOfHigh), high),
                                     _mm_shuffle_epi8(LoadTable(t.stopRowsOfLow), low));
  const unsigned goesOn = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(rows, _mm_setzero_si128())));
  return static_cast<std::size_t>(std::countr_one(goesOn));
}

constexpr std::size_t WideMappingScanSize = 32;

[[gnu::target("avx2")]] __m256i LoadTableTwice(const std::array<unsigned char, 16>& table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// The 32 bytes at `in` stored mapped at `out`, and a bit for each of them that does not become exactly
// one byte (bit n for byte n), where the processor has AVX2: each half of a 32-byte register looks up
// its nibbles in its own copy of the tables.
[[gnu::target("avx2")]] std::uint32_t MapWideAndMarkStops(const unsigned char* in, unsigned char* out) {
  const NibbleTables& t = nibbleTables;
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i lowNibbleMask = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_and_si256(bytes, lowNibbleMask);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowNibbleMask);
  __m256i added = _mm256_setzero_si256();
  for (std::size_t group = 0; group < 2; ++group) {
    const __m256i changed =
        _mm256_cmpeq_epi8(_mm256_shuffle_epi8(LoadTableTwice(t.changedHigh[group]), low), high);
    const __m256i difference = _mm256_shuffle_epi8(LoadTableTwice(t.added[group]), low);
    added = _mm256_or_si256(added, _mm256_and_si256(changed, difference));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_add_epi8(bytes, added));
  const __m256i rows = _mm256_and_si256(_mm256_shuffle_epi8(LoadTableTwice(t.stopRowOfHigh), high),
                                        _mm256_shuffle_epi8(LoadTableTwice(t.stopRowsOfLow), low));
  const __m256i noStop = _mm256_cmpeq_epi8(rows, _mm256_setzero_si256());
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(noStop));
}

// ScanOneByteBytes over WideMappingScanSize bytes at once, where the processor has AVX2.
[[gnu::target("avx2")]] std::size_t ScanOneByteBytesWide(const unsigned char* in, unsigned char* out) {
  return static_cast<std::size_t>(std::countr_zero(MapWideAndMarkStops(in, out)));
}

[[gnu::target("avx2")]] void Copy64(const unsigned char* from, unsigned char* to) {
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), first);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), second);
}
#endif

// The HTML of a raw memo byte when nothing is held, as one eight-byte store: its first `length` bytes
// count, the rest is overwritten by what follows. A byte dropped has length 0. CR is "<BR>" here; the
// CR that may begin a marker and the end byte never get this far.
struct MemoPiece {
  std::array<unsigned char, 7> bytes;
  unsigned char length;
};
static_assert(sizeof(MemoPiece) == 8);

constexpr std::array<MemoPiece, 256> memoPieces = [] {
  std::array<MemoPiece, 256> pieces{};
  for (int b = 0; b < 256; ++b) {
    const unsigned char mapped = Cp437Latin1Map[b];
    std::string_view html;
    switch (byteActions[mapped]) {
      case Copy: pieces[b].bytes[0] = mapped; pieces[b].length = 1; continue;
      case Drop: continue;
      case LineBreak: html = LineBreakHtml; break;
      case LessThan: html = LessThanHtml; break;
      case GreaterThan: html = GreaterThanHtml; break;
    }
    for (std::size_t i = 0; i < html.size(); ++i) pieces[b].bytes[i] = static_cast<unsigned char>(html[i]);
    pieces[b].length = static_cast<unsigned char>(html.size());
  }
  return pieces;
}();
static_assert(Cp437Latin1Map[CarriageReturn] == CarriageReturn && memoPieces[CarriageReturn].length == 4);

// The most bytes one step of ConvertStretchWith puts into writeBuffer: the bytes of a scan (sixteen at
// the most), and the piece of the byte behind them.
constexpr std::size_t WidestScanSize = 32;
constexpr std::size_t LongestStep = WidestScanSize + sizeof(MemoPiece);
static_assert(PlainScanSize <= WidestScanSize);

// Why ConvertStretchWith stopped.
enum class StretchEnd { BlockUsed, MayBeginMarker, MemoEnded };

// Converts the block's bytes from readPos on while nothing is held: straight from readBuffer into
// writeBuffer, which goes to the page whenever fewer than LongestStep bytes of room are left. Stops at
// the end of the block, after the end byte, or in front of a CR that may begin a marker: one whose next
// byte is "#" (the second byte of both markers; the map leaves it and makes it of no other byte) or is
// not in the block yet. Any other CR ends a line: holding it would only release it as "<BR>" at the next
// byte, which then goes on as if nothing had been held.
//
// Each step copies the bytes its scan counts (when more than a whole scan's worth is left in the block)
// and then converts one byte of any kind through memoPieces, so that the only branch taken by the text
// is the rare stop.
#if defined(__GNUC__) || defined(__clang__)
#define KLEINWEB_MEMO_INLINE [[gnu::always_inline]] inline
#else
#define KLEINWEB_MEMO_INLINE inline
#endif

// Where a stretch conversion stands: its next byte in the block in readBuffer and its next place in
// writeBuffer, taken from readPos and writeFill and given back to them when it stops.
struct StretchPlace {
  explicit StretchPlace(MemoRun& of)
      : run(of),
        block(of.page.readBuffer.get()),
        in(block + of.memo.readPos),
        inEnd(block + of.memo.readCount),
        buffer(of.page.writeBuffer.get()),
        out(buffer + of.page.writeFill) {}

  // writeBuffer goes to the page first when fewer than `room` bytes are left behind `out`.
  KLEINWEB_MEMO_INLINE void MakeRoom(std::size_t room) {
    if (out <= buffer + (BufferSize - room)) return;
    run.page.writeFill = static_cast<std::uint16_t>(out - buffer);
    FlushWriteBuffer(run.page);
    out = buffer;
  }
  KLEINWEB_MEMO_INLINE StretchEnd Stop(StretchEnd stop) {
    run.page.writeFill = static_cast<std::uint16_t>(out - buffer);
    run.memo.readPos = static_cast<std::uint16_t>(in - block);
    return stop;
  }
  // The stop at the byte at `in`, the end byte or a CR that may begin a marker: in front of the CR,
  // which is held next; behind the end byte.
  KLEINWEB_MEMO_INLINE StretchEnd StopAt(unsigned char b) {
    if (b != MemoEndByte) return Stop(StretchEnd::MayBeginMarker);
    ++in;
    return Stop(StretchEnd::MemoEnded);
  }

  MemoRun& run;
  const unsigned char* const block;
  const unsigned char* in;
  const unsigned char* const inEnd;
  unsigned char* const buffer;
  unsigned char* out;
};

template <std::size_t ScanSize, std::size_t (*Scan)(const unsigned char*, unsigned char*)>
KLEINWEB_MEMO_INLINE StretchEnd ConvertStretchWith(MemoRun& run) {
  StretchPlace at(run);
  while (at.in < at.inEnd) {
    at.MakeRoom(LongestStep);
    // More than a scan left: at least one byte stays behind the bytes it counts.
    if (static_cast<std::size_t>(at.inEnd - at.in) > ScanSize) {
      const std::size_t counted = Scan(at.in, at.out);
      at.in += counted;
      at.out += counted;
    }
    const unsigned char b = *at.in;
    const unsigned char next = at.in + 1 < at.inEnd ? at.in[1] : listingStartMarker[1];
    const bool stops = (b == MemoEndByte) | ((b == CarriageReturn) & (next == listingStartMarker[1]));
    if (stops) [[unlikely]] return at.StopAt(b);
    std::memcpy(at.out, &memoPieces[b], sizeof(MemoPiece));
    at.out += memoPieces[b].length;
    ++at.in;
  }
  return at.Stop(StretchEnd::BlockUsed);
}

StretchEnd ConvertStretchPlain(MemoRun& run) {
  return ConvertStretchWith<PlainScanSize, ScanPlainBytes>(run);
}

#if defined(KLEINWEB_MEMO_SSSE3_SCAN)
static_assert(MappingScanSize <= WidestScanSize);

[[gnu::target("ssse3")]] StretchEnd ConvertStretchMapping(MemoRun& run) {
  return ConvertStretchWith<MappingScanSize, ScanOneByteBytes>(run);
}

[[gnu::target("avx2")]] StretchEnd ConvertStretchMappingWide(MemoRun& run) {
  return ConvertStretchWith<WideMappingScanSize, ScanOneByteBytesWide>(run);
}

// ConvertStretchWith over chunks of 64 bytes, where the processor has AVX2. The step of
// ConvertStretchWith waits for its scan's count before the next scan can start, about twenty cycles
// for every line's few dozen bytes. Here each chunk is mapped and its stops are marked first, all at
// once and whatever the chunk holds; its mapped bytes are stored in place, and each stop then puts its
// piece behind the bytes in front of it and stores the chunk's remaining mapped bytes again behind
// the piece. A chunk is taken only while more bytes of the block follow it, so the byte behind a CR
// is always in hand; the last 64 bytes or fewer go through ConvertStretchMappingWide.
constexpr std::size_t ChunkSize = 64;
// The most a chunk puts into writeBuffer, counting the mapped bytes stored behind its end: a reference
// of five bytes for each byte, then the 64 stored after the last.
constexpr std::size_t LongestChunkOutput = ChunkSize * LessThanHtml.size() + ChunkSize;
static_assert(LessThanHtml.size() == 5 && GreaterThanHtml.size() == 5 && LineBreakHtml.size() < 5);
static_assert(LongestChunkOutput >= ChunkSize * 5 + sizeof(MemoPiece));

[[gnu::target("avx2")]] StretchEnd ConvertStretchChunks(MemoRun& run) {
  StretchPlace place(run);
  const unsigned char*& in = place.in;
  unsigned char*& out = place.out;
  // The chunk mapped; its second half is room for the stores of its remaining bytes from any place.
  unsigned char mapped[2 * ChunkSize] = {};
  while (static_cast<std::size_t>(place.inEnd - in) > ChunkSize) {
    place.MakeRoom(LongestChunkOutput);
    std::uint64_t stops = MapWideAndMarkStops(in, mapped);
    stops |= std::uint64_t{MapWideAndMarkStops(in + 32, mapped + 32)} << 32;
    Copy64(mapped, out);
    std::size_t taken = 0;  // bytes of the chunk in writeBuffer, at and in front of `out`
    while (stops != 0) {
      const auto at = static_cast<std::size_t>(std::countr_zero(stops));
      stops &= stops - 1;
      out += at - taken;
      const unsigned char b = in[at];
      if (b == MemoEndByte || (b == CarriageReturn && in[at + 1] == listingStartMarker[1])) [[unlikely]] {
        in += at;
        return place.StopAt(b);
      }
      std::memcpy(out, &memoPieces[b], sizeof(MemoPiece));
      out += memoPieces[b].length;
      taken = at + 1;
      Copy64(mapped + taken, out);
    }
    out += ChunkSize - taken;
    in += ChunkSize;
  }
  place.Stop(StretchEnd::BlockUsed);
  return ConvertStretchMappingWide(run);
}

bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool ProcessorHasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
#endif

// The stretch conversions this build has, widest first, each where the processor runs it.
using StretchConversion = StretchEnd (*)(MemoRun&);

StretchConversion StretchConversionFor(MemoScan scan) {
  switch (scan) {
    case MemoScan::Widest:
#if defined(KLEINWEB_MEMO_SSSE3_SCAN)
      if (ProcessorHasAvx2()) return ConvertStretchChunks;
      if (ProcessorHasSsse3()) return ConvertStretchMapping;
#endif
      return ConvertStretchPlain;
    case MemoScan::Chunks64:
#if defined(KLEINWEB_MEMO_SSSE3_SCAN)
      if (ProcessorHasAvx2()) return ConvertStretchChunks;
#endif
      return nullptr;
    case MemoScan::Mapping32:
#if defined(KLEINWEB_MEMO_SSSE3_SCAN)
      if (ProcessorHasAvx2()) return ConvertStretchMappingWide;
#endif
      return nullptr;
    case MemoScan::Mapping16:
#if defined(KLEINWEB_MEMO_SSSE3_SCAN)
      if (ProcessorHasSsse3()) return ConvertStretchMapping;
#endif
      return nullptr;
    case MemoScan::Basic:
      return ConvertStretchPlain;
  }
  return nullptr;
}

StretchConversion convertStretch = StretchConversionFor(MemoScan::Widest);

}  // namespace

bool UseMemoScan(MemoScan scan) {
  const StretchConversion chosen = StretchConversionFor(scan);
  if (chosen == nullptr) return false;
  convertStretch = chosen;
  return true;
}

void EmitMemoByte(PageOutput& page, unsigned char b) {
  switch (byteActions[b]) {
    case Drop:
      return;
    case Copy:
      Append(page, std::string_view(reinterpret_cast<const char*>(&b), 1));
      return;
    case LineBreak:
      Append(page, LineBreakHtml);
      return;
    case LessThan:
      Append(page, LessThanHtml);
      return;
    case GreaterThan:
      Append(page, GreaterThanHtml);
      return;
  }
}

void ConvertMemo(MemoState& memo, PageOutput& page, const AdWindow& ad) {
  MemoRun run{memo, page};
  // memoOffset 0 is a blank or zero MemoText: block 0 is the memo file's header, not a memo. A negative
  // offset names no block either.
  if (ad.memoOffset <= 0 || !memo.memoFile.IsOpen() || !page.readBuffer || !page.writeBuffer) return;

  memo.memoReader.Start(memo.memoFile, ad.memoOffset, ad.memoFirstRead);
  memo.readPos = 0;
  memo.readCount = 0;
  page.writeFill = 0;
  memo.pendingLength = 0;
  memo.pendingText.clear();

  for (;;) {
    if (memo.readPos == memo.readCount && !ReadNextBlock(run)) break;
    if (memo.pendingText.empty()) {
      const StretchEnd stop = convertStretch(run);
      if (stop == StretchEnd::MemoEnded) break;
      if (stop == StretchEnd::BlockUsed) continue;
      // In front of a CR that may begin a marker: it is held.
    }
    const unsigned char raw = page.readBuffer.get()[memo.readPos];
    ++memo.readPos;
    memo.pendingText.push_back(static_cast<char>(Cp437Latin1Map[raw]));
    ++memo.pendingLength;
    const bool goesOn = TestHeldBytes(run);
    if (!goesOn || raw == MemoEndByte) break;
  }
  // Bytes still held (a memo cut off inside a possible marker) are dropped.
  FlushWriteBuffer(page);
}

}  // namespace kleinweb
