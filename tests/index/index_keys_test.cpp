// Index keys: decimal text to double key bytes, the key comparisons and the search key of a text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "index/index_file.h"
#include "platform/files.h"
#include "platform/status.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

// Checks the eight-byte keys of numeric indexes, the two key comparisons and the search key made
// from a text. FromText runs the conversion under test, FromDouble builds the expected bytes from
// a double, and both meet in a Key8, which holds byte 0 as the lowest. The tests go from fixed
// tables through random texts to an index in memory, where the keys must also put the entries in
// value order.
struct Key8 {
  unsigned char b[8] = {};
  // Compares bytes and not values, so -0 and 0 are different keys here although they are equal as
  // doubles.
  bool operator==(const Key8& other) const { return std::memcmp(b, other.b, 8) == 0; }
};

// Bytes 7 down to 0, as hexadecimal pairs: "3F F0 00 00 00 00 00 00".
std::string Hex(const Key8& k) {
  std::string out;
  char pair[4];
  // Starts at byte 7 so that sign and exponent stand at the left: 1.0 prints as "3F F0 00 ...".
  for (int i = 7; i >= 0; --i) {
    std::snprintf(pair, sizeof pair, "%02X", k.b[i]);
    out += pair;
    if (i) out += ' ';
  }
  return out;
}

// The conversion returns the position of the last character it skipped, counted from 1, or 0 when
// it skipped none. A caller that passes no pointer ignores it.
Key8 FromText(const std::string& text, std::int16_t* error = nullptr) {
  Key8 k;
  std::int16_t e = DoubleFromText(text, k.b);
  if (error) *error = e;
  return k;
}

// Shifting takes the bytes out lowest first whatever the byte order of the host. For 1.0 the bits
// are 0x3FF0000000000000, so b[7] becomes 0x3F, b[6] 0xF0 and the rest 0.
Key8 FromDouble(double d) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  Key8 k;
  for (int i = 0; i < 8; ++i) k.b[i] = static_cast<unsigned char>(bits >> (8 * i));
  return k;
}

// GoogleTest finds this by argument-dependent lookup, so a failed comparison of two keys shows
// their hexadecimal bytes.
void PrintTo(const Key8& k, std::ostream* os) { *os << Hex(k); }

TEST(DoubleFromTextTest, BytesOfEveryKindOfText) {
  struct Case {
    std::string text;
    const char* bytes;  // 7 down to 0
    int error;
  } cases[] = {
      {"1", "3F F0 00 00 00 00 00 00", 0},
      {"10", "40 24 00 00 00 00 00 00", 0},
      {"-2.5", "C0 04 00 00 00 00 00 00", 0},
      {"0.1", "3F B9 99 99 99 99 99 9A", 0},
      {"1e-5", "3E E4 F8 B5 88 E3 68 F1", 0},
      {"  12.50", "40 29 00 00 00 00 00 00", 0},  // right-aligned as in a numeric field
      {"1E3", "40 8F 40 00 00 00 00 00", 0},
      {"1.5E+2", "40 62 C0 00 00 00 00 00", 0},
      {"5-", "C0 14 00 00 00 00 00 00", 0},   // a later sign overrides, wherever it stands
      {"-+5", "40 14 00 00 00 00 00 00", 0},
      {"1,5", "40 2E 00 00 00 00 00 00", 2},  // the comma is skipped and reported
      {" 1x2y", "40 28 00 00 00 00 00 00", 5},  // only the last stray position is kept
      {"", "00 00 00 00 00 00 00 00", 0},
      {"      ", "00 00 00 00 00 00 00 00", 0},
      {"0", "00 00 00 00 00 00 00 00", 0},
      {"000.000", "00 00 00 00 00 00 00 00", 0},
      {"-0", "80 00 00 00 00 00 00 00", 0},
      {"-", "80 00 00 00 00 00 00 00", 0},
      {"9007199254740993", "43 40 00 00 00 00 00 01", 0},   // 2^53 + 1: the exact tie rounds up
      {"-43634.7634e15", "C4 02 EC 6E 91 00 D9 BB", 0},     // a tie, away from zero
      {"18014398509481983", "43 50 00 00 00 00 00 00", 0},  // 2^54 - 1: the carry raises the exponent
      {"2.5e-1", "3F D0 00 00 00 00 00 00", 0},
      {"1e-307", "00 31 FA 18 2C 40 C6 0D", 0},
      {"1.7976931348623157e308", "7F EF FF FF FF FF FF FF", 0},
      // Beyond the double range: the largest finite magnitude, or zero.
      {"1e309", "7F EF FF FF FF FF FF FF", 0},
      {"-1E400", "FF EF FF FF FF FF FF FF", 0},
      {"1e99999999", "7F EF FF FF FF FF FF FF", 0},
      {"1e-400", "00 00 00 00 00 00 00 00", 0},
      {"-1e-99999", "80 00 00 00 00 00 00 00", 0},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a position that was not handed back would show up.
    std::int16_t error = -1;
    Key8 k = FromText(c.text, &error);
    EXPECT_EQ(Hex(k), c.bytes) << "'" << c.text << "'";
    EXPECT_EQ(error, c.error) << "'" << c.text << "'";
  }
}

TEST(DoubleFromTextTest, DigitsBeyondTheWorkingNumberAreDropped) {
  std::string ones(80, '1');
  EXPECT_EQ(FromText(ones + ".5"), FromText(ones));
  EXPECT_EQ(FromText(ones), FromDouble(std::strtod(ones.c_str(), nullptr)));
  // The 1 stands 81 places behind the point, far below the spacing of doubles near 1, so dropping
  // it cannot change the key.
  EXPECT_EQ(FromText("1." + std::string(80, '0') + "1"), FromText("1"));
  // The first dropped digit rounds up: 80 nines give the key of 10^80.
  std::string nines(80, '9');
  EXPECT_EQ(FromText(nines), FromDouble(1e80));
  // Dropped digits before the point still count as places.
  EXPECT_EQ(FromText(ones + "000000"), FromDouble(std::strtod((ones + "000000").c_str(), nullptr)));
}

// Random decimal texts of ordinary magnitude against the C library, which rounds to nearest with ties
// to even. The two may differ only where the decimal value lies exactly halfway between two doubles:
// there the key takes the one of larger magnitude. (Such ties occur even with few digits, for large
// values: 43634.7634e15 is 5326509204101562.5 units of 2^13.)
TEST(DoubleFromTextTest, AgreesWithTheCLibraryExceptThatTiesRoundAway) {
  // The midpoint of two neighbouring doubles needs 54 significant bits, one more than a double
  // has. In a plain double it would be rounded to one of the two and no tie could be recognised.
  static_assert(std::numeric_limits<long double>::digits >= 64, "the tie check needs a wider type");
  for (std::uint32_t seed : {1u, 20240601u, 777u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int ties = 0;
    for (int round = 0; round < 3000; ++round) {
      int significant = 1 + static_cast<int>(rng() % 17);
      // Ranges from 0 to the number of digits: 0 gives "0.123", the full number gives "123"
      // without a point.
      int pointAt = static_cast<int>(rng() % static_cast<std::uint32_t>(significant + 1));
      std::string digits;
      // The first digit is 1 to 9, so the text has as many significant digits as were drawn.
      for (int i = 0; i < significant; ++i) digits += static_cast<char>('0' + (i == 0 ? 1 + rng() % 9 : rng() % 10));
      std::string text(rng() % 3 == 0 ? rng() % 4 : 0, ' ');
      if (rng() % 2) text += '-';
      if (pointAt == 0) text += "0";
      text += digits.substr(0, static_cast<std::size_t>(pointAt));
      if (pointAt < significant) text += "." + digits.substr(static_cast<std::size_t>(pointAt));
      if (rng() % 2) text += (rng() % 2 ? "E" : "e") + std::to_string(static_cast<int>(rng() % 61) - 30);
      // Only the library gets the text without its leading blanks; the conversion under test has
      // to skip them itself.
      std::string trimmed = text.substr(text.find_first_not_of(' '));

      double nearest = std::strtod(trimmed.c_str(), nullptr);
      Key8 ours = FromText(text);
      // Equal bytes settle the round. What follows runs only for a difference, which must prove to
      // be a tie.
      if (ours == FromDouble(nearest)) continue;
      std::uint64_t bits = 0;
      for (int i = 7; i >= 0; --i) bits = (bits << 8) | ours.b[i];
      double oursValue = std::bit_cast<double>(bits);
      long double exact = std::strtold(trimmed.c_str(), nullptr);
      long double midpoint = (static_cast<long double>(nearest) + static_cast<long double>(oursValue)) / 2;
      ASSERT_EQ(exact, midpoint) << "'" << text << "' is no tie, yet gives " << Hex(ours);
      ASSERT_GT(std::fabs(oursValue), std::fabs(nearest)) << "'" << text << "'";
      // The key must be the direct neighbour of the library's result, not a double further away.
      ASSERT_EQ(std::nextafter(nearest, oursValue), oursValue) << "'" << text << "'";
      ++ties;
    }
    // Bounds the rounds that pass through the tie exception to fewer than 100 of the 3000 for each
    // seed.
    EXPECT_LT(ties, 100);
  }
}

TEST(CompareKeysTest, DoublesOrderByValueNegativeZeroFirst) {
  const char* ascending[] = {"-1e300", "-2.5", "-1", "-0.001", "-0", "0", "1e-300", "0.5", "1", "10", "1e300"};
  // Runs through both orders of each pair and each text against itself, so the signs must also be
  // symmetric.
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      Key8 a = FromText(ascending[i]), b = FromText(ascending[j]);
      int expected = i < j ? -1 : (i == j ? 0 : 1);
      EXPECT_EQ(CompareDouble(a.b, b.b), expected) << ascending[i] << " vs " << ascending[j];
    }
  }
  // Two spellings of the same value must give equal keys.
  EXPECT_EQ(CompareDouble(FromText("1.50").b, FromText("15e-1").b), 0);
}

// "\xE1" must come after "\x30"; a comparison of signed characters would turn that round. "B"
// against "AZZZ" shows that the first differing byte decides before the length does.
TEST(CompareKeysTest, TextsOrderByUnsignedBytesShorterFirst) {
  struct Case {
    std::string a, b;
    int expected;
  } cases[] = {
      {"AB", "ABC", -1}, {"ABC", "AB", 1}, {"ABC", "ABC", 0}, {"", "", 0}, {"", "A", -1},
      {"\x30", "\xE1", -1}, {"\xE1", "\x30", 1}, {"A\x80", "A\x7F", 1}, {"B", "AZZZ", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareText(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

class MakeKeyTest : public ::testing::Test {
 protected:
  MemoryFileSystem fs;
  std::unique_ptr<IndexFile> index = std::make_unique<IndexFile>();
};

TEST_F(MakeKeyTest, CharacterKeysArePaddedOrCutOnlyWithExactKeys) {
  ASSERT_TRUE(IndexCreate(fs, *index, "K.NDX", "K", 5, 'C').IsOk());
  EXPECT_FALSE(index->exactKeys);
  EXPECT_EQ(MakeKey(*index, "ABC"), "ABC");
  // Without exact keys even a text longer than the key length of 5 comes back uncut.
  EXPECT_EQ(MakeKey(*index, "ABCDEFG"), "ABCDEFG");
  index->exactKeys = true;
  EXPECT_EQ(MakeKey(*index, "ABC"), "ABC  ");
  EXPECT_EQ(MakeKey(*index, "ABCDEFG"), "ABCDE");
  EXPECT_EQ(MakeKey(*index, ""), "     ");
  IndexClose(*index);
}

TEST_F(MakeKeyTest, NumericKeysAreTheEightDoubleBytesWhateverExactKeysSays) {
  ASSERT_TRUE(IndexCreate(fs, *index, "N.NDX", "N", 16, 'N').IsOk());
  for (bool exact : {false, true}) {
    index->exactKeys = exact;
    // The comma is skipped, so the text reads as 15 and not as 1.5.
    ShortString key = MakeKey(*index, " 1,5");
    ASSERT_EQ(key.size(), 8u);
    Key8 k;
    std::memcpy(k.b, key.data(), 8);
    EXPECT_EQ(k, FromDouble(15.0));
  }
  IndexClose(*index);
}

TEST_F(MakeKeyTest, NumericIndexWalksInValueOrder) {
  ASSERT_TRUE(IndexCreate(fs, *index, "N.NDX", "Preis", 0, 'D').IsOk());
  const char* texts[] = {"  12.50", "-3", "1e2", "0", "-0", "12.5", "100", "7", "-2.5E1", "0.01"};
  // Records count from 1, because 0 is the answer for "nothing found".
  for (int i = 0; i < 10; ++i) IndexAdd(*index, texts[i], i + 1);
  // -25 (9), -3 (2), -0 (5), 0 (4), 0.01 (10), 7 (8), 12.5 (1, 6), 100 (3, 7)
  const int expected[] = {9, 2, 5, 4, 10, 8, 1, 6, 3, 7};
  std::int32_t r = IndexMove(*index, MoveFirst);
  for (int e : expected) {
    EXPECT_EQ(r, e);
    // The move after the last expected entry has its answer left unchecked; it is there to set
    // atEnd.
    r = IndexMove(*index, MoveNext);
  }
  EXPECT_TRUE(index->atEnd);
  // Records 3 ("1e2") and 7 ("100") have equal keys, and the search answers the one added first.
  EXPECT_EQ(IndexFind(*index, "100.0"), 3);
  // A miss answers 0 but leaves the position on the first larger key, here 100 of record 3. That
  // is why the next move gives record 7.
  EXPECT_EQ(IndexFind(*index, "50"), 0);
  EXPECT_EQ(IndexMove(*index, MoveNext), 7);
  IndexClose(*index);
}

}  // namespace
}  // namespace kleinweb
