// Index keys: the search key of a key text, decimal text to an 8-byte double, and the comparisons.
//
// Character keys are keyLength bytes of text, stored padded with blanks. Numeric keys (key type "N"
// or "D") are IEEE 754 doubles in little-endian byte order.
//
// DoubleFromText works on a number of 64 cells W1..W64, each an 8-bit value that normally holds one
// hexadecimal digit, W1 the most significant. W1..W63 hold 252 bits; W64 stays 0 and only feeds zeros
// into shifts. Digits are multiplied in while W1 is 0 (about 75 significant digits); later digits are
// dropped, the first of them rounding W63 up when it is 5 or more. The decimal exponent is then worked
// off by dividing or multiplying by ten, keeping the number shifted so that W1 is not 0, and the 52
// fraction bits are taken after the leading 1, rounded up when the next bit is 1 (a tie rounds away
// from zero). The cell arithmetic is deliberately that of 8-bit cells.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "index/index_file.h"
#include "index/index_layout.h"

namespace kleinweb {

using namespace index_layout;

namespace {

constexpr int Cells = 64;
constexpr int NumberCells = 63;            // W1..W63 hold the number
constexpr int FractionCells = 13;          // W1..W13: the 52 fraction bits
constexpr int RoundingCell = 14;           // W14: the 4 bits after them
constexpr std::int32_t NumberBits = 252;   // 63 cells of 4 bits
constexpr std::int32_t ExponentBias = 1023;
constexpr std::int32_t MaxBiasedExponent = 2046;  // the largest of a finite double
constexpr std::size_t MaxTextLength = 255;         // a key text is a ShortString
// A decimal exponent beyond this gives a value far outside the double range whatever the digits say,
// so it stops growing there (a 16-bit field would otherwise wrap round to a small or negative one).
constexpr std::int16_t ExponentLimit = 9999;
constexpr unsigned char SignBit = 0x08;    // bit 3 of the top exponent digit
constexpr unsigned char Blank = 0x20;

// W[1]..W[64]; W[0] is not used, so that the cell numbers read as they are counted.
struct WorkingNumber {
  std::uint8_t w[Cells + 1];

  static std::uint8_t Cell(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

  bool Zero() const {
    for (int k = 1; k <= NumberCells; ++k) {
      if (w[k] != 0) return false;
    }
    return true;
  }
  // W63 := W63 * 10 + digit, then each cell takes the carry of the one below it.
  void TimesTenPlus(int digit) {
    w[63] = Cell(w[63] * 10 + digit);
    for (int k = 62; k >= 1; --k) {
      w[k] = Cell(w[k] * 10 + w[k + 1] / 16);
      w[k + 1] = Cell(w[k + 1] % 16);
    }
  }
  // Long division by ten, the remainder dropped.
  void DivideByTen() {
    for (int k = 1; k <= 62; ++k) {
      w[k + 1] = Cell((w[k] % 10) * 16 + w[k + 1]);
      w[k] = Cell(w[k] / 10);
    }
    w[63] = Cell(w[63] / 10);
  }
  void ShiftLeft() {
    for (int k = 1; k <= 63; ++k) w[k] = w[k + 1];
  }
  // Returns the digit that falls out of W63.
  int ShiftRight() {
    int out = w[63];
    for (int k = 63; k >= 2; --k) w[k] = w[k - 1];
    w[1] = 0;
    return out;
  }
  // Adds 1 to cell `k` and carries upward; returns true when the carry ran out of W1.
  bool IncrementFrom(int k) {
    w[k] = Cell(w[k] + 1);
    while (w[k] > 15) {
      w[k] = Cell(w[k] % 16);
      if (k == 1) return true;
      --k;
      w[k] = Cell(w[k] + 1);
    }
    return false;
  }
  // Doubles the number; returns true when a 1 is carried out of W1.
  bool Double() {
    for (int k = 1; k <= 63; ++k) w[k] = Cell(w[k] * 2);
    bool carryOut = false;
    for (int k = 1; k <= 63; ++k) {
      if (w[k + 1] > 15) w[k] = Cell(w[k] + 1);
      if (k == 1 && w[1] > 15) carryOut = true;
      w[k] = Cell(w[k] % 16);
    }
    return carryOut;
  }
};

std::int16_t Wrap16(std::int32_t value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value)); }

}  // namespace

std::int16_t DoubleFromText(std::string_view text, unsigned char key[8]) {
  WorkingNumber n{};
  std::int16_t decimalExponent = 0;  // D
  std::int16_t fractionDigits = 0;   // F
  bool negative = false;
  bool exponentNegative = false;
  bool inFraction = false;
  bool inExponent = false;
  bool firstDropped = true;
  std::int16_t errorPosition = 0;

  std::size_t length = std::min(text.size(), MaxTextLength);
  std::size_t i = 0;
  while (i < length && static_cast<unsigned char>(text[i]) == Blank) ++i;
  for (; i < length; ++i) {
    char c = text[i];
    if (c == '+') {
      if (inExponent) exponentNegative = false;
      else negative = false;
    } else if (c == '-') {
      if (inExponent) exponentNegative = true;
      else negative = true;
    } else if (c >= '0' && c <= '9') {
      int digit = c - '0';
      if (inFraction) fractionDigits = Wrap16(fractionDigits + 1);
      if (inExponent) {
        std::int32_t grown = static_cast<std::int32_t>(decimalExponent) * 10 + digit;
        decimalExponent = static_cast<std::int16_t>(std::min<std::int32_t>(grown, ExponentLimit));
      } else if (n.w[1] == 0) {
        n.TimesTenPlus(digit);
      } else {
        // The number is full: the digit is dropped. The first one dropped rounds; no carry is made
        // here, so W63 may hold 16.
        if (firstDropped && digit >= 5) n.w[63] = WorkingNumber::Cell(n.w[63] + 1);
        firstDropped = false;
        fractionDigits = Wrap16(fractionDigits - 1);
      }
    } else if (c == '.') {
      inFraction = true;
    } else if (c == 'E' || c == 'e') {
      inExponent = true;
      inFraction = false;
    } else {
      errorPosition = static_cast<std::int16_t>(i + 1);
    }
  }
  // Computed in 32 bits: with the exponent limit and at most 255 digits it cannot overflow.
  std::int32_t d = exponentNegative ? -static_cast<std::int32_t>(decimalExponent) : decimalExponent;
  d -= fractionDigits;

  unsigned exponentBits = 0;  // X1 X2 X3
  if (!n.Zero()) {
    std::int32_t b = NumberBits;
    while (d < 0) {
      while (n.w[1] == 0) {
        n.ShiftLeft();
        b -= 4;
      }
      n.DivideByTen();
      ++d;
    }
    while (d > 0) {
      if (n.w[1] != 0) {
        int out = n.ShiftRight();
        b += 4;
        if (out >= 8) n.IncrementFrom(63);
      }
      n.TimesTenPlus(0);
      --d;
    }
    while (n.w[1] == 0) {
      n.ShiftLeft();
      b -= 4;
    }
    bool leadingOne = false;
    while (!leadingOne) {
      --b;
      leadingOne = n.Double();
    }
    if (n.w[RoundingCell] >= 8 && n.IncrementFrom(FractionCells)) {
      for (int k = 1; k <= FractionCells; ++k) n.w[k] = 0;
      ++b;
    }
    std::int32_t biased = b + ExponentBias;
    if (biased > MaxBiasedExponent) {
      // Too large for a double: the largest finite magnitude keeps the order of keys.
      biased = MaxBiasedExponent;
      for (int k = 1; k <= FractionCells; ++k) n.w[k] = 15;
    } else if (biased < 1) {
      // Too small for a normal double: zero.
      biased = 0;
      for (int k = 1; k <= FractionCells; ++k) n.w[k] = 0;
    }
    exponentBits = static_cast<unsigned>(biased) & 0xFFFu;
  }
  unsigned x1 = (exponentBits >> 8) & 0xFu;
  unsigned x2 = (exponentBits >> 4) & 0xFu;
  unsigned x3 = exponentBits & 0xFu;
  if (negative) x1 |= SignBit;
  const std::uint8_t* w = n.w;
  auto pair = [](unsigned high, unsigned low) { return static_cast<unsigned char>(((high & 0xFu) << 4) | (low & 0xFu)); };
  key[0] = pair(w[12], w[13]);
  key[1] = pair(w[10], w[11]);
  key[2] = pair(w[8], w[9]);
  key[3] = pair(w[6], w[7]);
  key[4] = pair(w[4], w[5]);
  key[5] = pair(w[2], w[3]);
  key[6] = pair(x3, w[1]);
  key[7] = pair(x1, x2);
  return errorPosition;
}

int CompareDouble(const unsigned char a[8], const unsigned char b[8]) {
  constexpr unsigned char NegativeFrom = 0x80;
  bool aNegative = a[7] >= NegativeFrom;
  bool bNegative = b[7] >= NegativeFrom;
  if (aNegative != bNegative) return aNegative ? -1 : 1;
  int result = 0;
  for (int byte = 7; byte >= 0; --byte) {
    if (a[byte] != b[byte]) {
      result = a[byte] < b[byte] ? -1 : 1;
      break;
    }
  }
  return aNegative ? -result : result;
}

int CompareText(std::string_view a, std::string_view b) {
  std::size_t common = std::min(a.size(), b.size());
  int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);  // memcmp compares as unsigned
  if (bytes != 0) return bytes < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

namespace {

void BuildKey(const IndexFile& index, std::string_view text, ShortString& key) {
  if (NumericKeys(index)) {
    unsigned char bytes[8];
    DoubleFromText(text, bytes);
    key.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return;
  }
  key.assign(text.data(), text.size());
  if (index.exactKeys) key.resize(static_cast<std::size_t>(KeyLength(index)), static_cast<char>(Blank));
}

}  // namespace

ShortString MakeKey(IndexFile& index, const ShortString& text) {
  ShortString key;
  BuildKey(index, text, key);
  return key;
}

void index_layout::PrepareSearchKey(IndexFile& index, std::string_view text) {
  BuildKey(index, text, index.searchKey);
}

// The entry's key (entryKey) against the search key. An entry holds only keyLength key bytes, so a
// character search key longer than that is compared over its first keyLength bytes: it finds the
// entry stored from the same text, which was cut to keyLength.
int CompareKeys(IndexFile& index) {
  if (NumericKeys(index)) {
    unsigned char a[8] = {};
    unsigned char b[8] = {};
    std::memcpy(a, index.entryKey.data(), std::min<std::size_t>(index.entryKey.size(), sizeof a));
    std::memcpy(b, index.searchKey.data(), std::min<std::size_t>(index.searchKey.size(), sizeof b));
    return CompareDouble(a, b);
  }
  std::string_view search = index.searchKey;
  std::size_t keyLength = static_cast<std::size_t>(KeyLength(index));
  if (search.size() > keyLength) search = search.substr(0, keyLength);
  return CompareText(index.entryKey, search);
}

}  // namespace kleinweb
