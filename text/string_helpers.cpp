/*
 * Builds new texts from byte views and reads 32-bit integers out of them, keeping no state between
 * calls. The text functions return owned results and count bytes, not characters. TextToLong moves
 * a single index over blanks, sign and marker, then one of two digit loops finishes the number;
 * the digit helpers report a foreign byte as -1. Malformed or out-of-range text gives the same 0
 * as a real zero, so a caller cannot tell them apart.
 */
#include "text/string_helpers.h"

#include <cstring>
#include <limits>

namespace kleinweb {

namespace {

constexpr char Blank = ' ';
constexpr char HexMarker = '$';
// Held in 64 bits so that adding one for the negative limit does not overflow.
constexpr std::int64_t LargestLong = std::numeric_limits<std::int32_t>::max();
// The magnitude a minus sign may carry: one more than the largest positive value.
constexpr std::int64_t LargestNegatedLong = LargestLong + 1;
constexpr int HexDigitBits = 4;
constexpr std::uint64_t LargestHexPattern = std::numeric_limits<std::uint32_t>::max();

int DecimalDigitValue(char ch) { return (ch >= '0' && ch <= '9') ? ch - '0' : -1; }

int HexDigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

}  // namespace

ShortString PadLeft(std::string_view text, char fill, std::uint8_t width) {
  // Testing first keeps the unsigned subtraction from wrapping. With width 3 and fill '0', "7"
  // gives "007" and "1234" gives "234".
  if (width >= text.size()) {
    ShortString result(width - text.size(), fill);
    result.append(text);
    return result;
  }
  return ShortString(text.substr(text.size() - width));
}

ShortString PadRight(std::string_view text, char fill, std::uint8_t width) {
  if (width >= text.size()) {
    ShortString result(text);
    result.append(width - text.size(), fill);
    return result;
  }
  return ShortString(text.substr(0, width));
}

ShortString DeleteChar(std::string_view text, char ch) {
  ShortString result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != ch) result.push_back(c);
  }
  return result;
}

ShortString TrimRight(std::string_view text, char ch) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ch) --end;
  return ShortString(text.substr(0, end));
}

ShortString SkipLeading(std::string_view text, char ch) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ch) ++start;
  return ShortString(text.substr(start));
}

// Blanks count nowhere, not even between digits or behind the sign: the scan steps over them where it
// reads, so that reading a field's number copies nothing.
std::int32_t TextToLong(std::string_view text) {
  std::size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < text.size() && text[at] == Blank) ++at;
  };
  skipBlanks();

  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
    skipBlanks();
  }

  if (at < text.size() && text[at] == HexMarker) {
    ++at;
    skipBlanks();
    if (at == text.size()) return 0;
    // Leading zeros do not count; the significant digits may fill all 32 bits.
    std::uint64_t pattern = 0;
    for (; at < text.size(); ++at) {
      if (text[at] == Blank) continue;
      int digit = HexDigitValue(text[at]);
      if (digit < 0) return 0;
      pattern = (pattern << HexDigitBits) | static_cast<std::uint64_t>(digit);
      // Checked after each digit, so the pattern has at most 32 bits before a shift and 36 after
      // it. "$FFFFFFFF" gives -1, "$100000000" gives 0.
      if (pattern > LargestHexPattern) return 0;
    }
    // The bit pattern is a two's complement number; negating it wraps like 32-bit arithmetic.
    std::uint32_t bits = static_cast<std::uint32_t>(pattern);
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }

  if (at == text.size()) return 0;
  const std::int64_t limit = negative ? LargestNegatedLong : LargestLong;
  std::int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] == Blank) continue;
    int digit = DecimalDigitValue(text[at]);
    if (digit < 0) return 0;
    magnitude = magnitude * 10 + digit;
    // Stopping at the first excess keeps the product within 64 bits however long the text is.
    // "-2147483648" passes, "2147483648" gives 0.
    if (magnitude > limit) return 0;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

void CopyBytes(const void* source, void* destination, std::uint16_t count) {
  // memcpy requires valid pointers even for zero bytes, so an empty copy returns before reaching
  // it.
  if (count == 0) return;
  std::memcpy(destination, source, count);
}

std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (const std::string_view piece : pieces) joined += piece;
  return joined;
}

std::string LowerHex(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up would give a negative index without the cast. 0xAB
    // splits into 10 and 11, written "ab".
    hex += Digits[static_cast<unsigned char>(c) >> 4];
    hex += Digits[static_cast<unsigned char>(c) & 0x0F];
  }
  return hex;
}

}  // namespace kleinweb
