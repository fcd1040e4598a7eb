/*
 * Checks the string helpers for padding, removing a character, reading a number and copying bytes.
 * Mirrored helpers share a table: each row holds one input with the result expected from every
 * function under test, and one loop runs them all on it. SCOPED_TRACE puts the row's input into a
 * failure message, since the line number alone would not tell the rows apart. Long inputs have
 * tests of their own beside the tables.
 */
#include "text/string_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kleinweb {
namespace {

// The width is an 8-bit number, so 255 is the widest result a row can ask for.
struct PadCase {
  std::string text;
  char fill;
  std::uint8_t width;
  std::string left;   // PadLeft
  std::string right;  // PadRight
};

// PadLeft fills and cuts in front, PadRight fills and cuts behind: "abcdef" in width 3 gives "def"
// and "abc". A text of exactly the width comes back unchanged, and width 0 gives an empty text
// whatever the input.
TEST(PadTest, AlignsOrCutsToExactWidth) {
  const std::vector<PadCase> cases = {
      {"987", ' ', 2, "87", "98"},  // a number cut at the left keeps its last digits
      {"7", ' ', 3, "  7", "7  "},
      {"7", '0', 3, "007", "700"},
      {"abcdef", '.', 3, "def", "abc"},
      {"abc", '.', 3, "abc", "abc"},
      {"anything", ' ', 0, "", ""},
      {"", ' ', 0, "", ""},
      {"", '-', 80, std::string(80, '-'), std::string(80, '-')},
      {"x", ' ', 255, std::string(254, ' ') + "x", "x" + std::string(254, ' ')},
  };
  for (const PadCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" width " + std::to_string(c.width));
    EXPECT_EQ(PadLeft(c.text, c.fill, c.width), c.left);
    EXPECT_EQ(PadRight(c.text, c.fill, c.width), c.right);
  }
}

// Cutting 300 bytes to 255 drops 45 of them. The marks at both ends show which side lost them:
// PadLeft must still end in 'z', PadRight must still start with 'y'.
TEST(PadTest, LongTextIsCutToWidth) {
  std::string text(300, 'a');
  text.back() = 'z';
  text.front() = 'y';
  const ShortString left = PadLeft(text, ' ', 255);
  const ShortString right = PadRight(text, ' ', 255);
  // Asserted rather than expected, because back() and front() below need a text that is not empty.
  ASSERT_EQ(left.size(), 255u);
  ASSERT_EQ(right.size(), 255u);
  EXPECT_EQ(left.back(), 'z');
  EXPECT_EQ(right.front(), 'y');
}

// The three results differ in where the character goes: everywhere, only in the run at the end, or
// only in the run at the start. "00100" without '0' thus gives "1", "001" and "100".
struct CharCase {
  std::string text;
  char ch;
  std::string deleted;  // DeleteChar
  std::string trimmed;  // TrimRight
  std::string skipped;  // SkipLeading
};

TEST(CharRemovalTest, RemovesEverywhereAtEndOrAtStart) {
  const std::vector<CharCase> cases = {
      {"", ' ', "", "", ""},
      {"   ", ' ', "", "", ""},
      {"abc", ' ', "abc", "abc", "abc"},
      {" a b  ", ' ', "ab", " a b", "a b  "},
      {"150", '0', "15", "15", "150"},
      {"000", '0', "", "", ""},
      {"00100", '0', "1", "001", "100"},
      {"aaXaa", 'a', "X", "aaX", "Xaa"},
      // Bytes above 127 are characters like any other.
      {"\x84\x94\x84", '\x84', "\x94", "\x84\x94", "\x94\x84"},
  };
  for (const CharCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\" char '" + std::string(1, c.ch) + "'");
    EXPECT_EQ(DeleteChar(c.text, c.ch), c.deleted);
    EXPECT_EQ(TrimRight(c.text, c.ch), c.trimmed);
    EXPECT_EQ(SkipLeading(c.text, c.ch), c.skipped);
  }
}

// The body has 12 + 185 = 197 characters, so exactly the three blanks in front must go. The last
// two inputs make the skip run to the end of the text: 255 blanks leave nothing, 254 blanks leave
// the one character behind them.
TEST(CharRemovalTest, SkipLeadingOnLongTexts) {
  const std::string body = "Kleinanzeige" + std::string(185, 'x');
  EXPECT_EQ(SkipLeading("   " + body, ' '), body);
  EXPECT_EQ(SkipLeading("   " + body, ' ').size(), 197u);
  EXPECT_EQ(SkipLeading(std::string(255, ' '), ' '), "");
  EXPECT_EQ(SkipLeading(std::string(254, ' ') + "z", ' '), "z");
}

struct LongCase {
  std::string text;
  std::int32_t value;
};

// Decimal digits must fit the signed range, while hexadecimal digits fill the 32-bit pattern
// directly: "$80000000" is the smallest value and "$FFFFFFFF" is -1. A sign in front of "$" is
// applied to that result, which turns "-$FFFFFFFF" into 1.
TEST(TextToLongTest, ReadsDecimalAndHexadecimal) {
  constexpr std::int32_t Largest = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t Smallest = std::numeric_limits<std::int32_t>::min();
  const std::vector<LongCase> cases = {
      {"123", 123},
      {"1 2 3", 123},
      {"  - 5  ", -5},  // blanks are removed anywhere, also between sign and digits
      {"-5", -5},
      {"+5", 5},
      {"007", 7},
      {"0", 0},
      {"-0", 0},
      {"300", 300},
      {"2147483647", Largest},
      {"00000000000000002147483647", Largest},  // leading zeros never overflow
      {"-2147483648", Smallest},
      {"$1F", 31},
      {"$1f", 31},
      {"$aBcD", 0xABCD},
      {"-$1F", -31},
      {"+$10", 16},
      {"$7FFFFFFF", Largest},
      {"$80000000", Smallest},
      {"$FFFFFFFF", -1},
      {"$00000000FFFFFFFF", -1},  // leading zeros do not count as digits
      {"-$FFFFFFFF", 1},
      {"-$80000000", Smallest},  // negating the smallest value wraps to itself
      {"$ 1 F", 31},
      {"  - $ 1F  ", -31},
      {"        17", 17},  // a memo field's block number, aligned right
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(TextToLong(c.text), c.value);
  }
}

// Zero is also the value of the valid text "0", so a caller cannot tell bad input from it. A
// decimal one past either limit gives zero instead of wrapping, as does a ninth significant
// hexadecimal digit. Only blanks are skipped; a tab, a line feed or a zero byte spoils the whole
// text.
TEST(TextToLongTest, EverythingElseGivesZero) {
  const std::vector<std::string> texts = {
      "",
      "     ",
      "+",
      "-",
      "$",
      "-$",
      "2147483648",
      "-2147483649",
      "99999999999999999999999",
      "$100000000",
      "$FFFFFFFFF",
      "12a",
      "300KB",
      "abc",
      "1.5",
      "1e3",
      "5$",
      "$1G",
      "$-5",
      "--5",
      "- -5",
      "$  ",
      "-  ",
      "+-5",
      "5-",
      "1\t2",
      "\t5",
      "5\n",
      std::string("1\0" "2", 3),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE("text \"" + text + "\"");
    EXPECT_EQ(TextToLong(text), 0);
  }
}

// The source comes first and the destination second, the reverse of memcpy. The 0xEE filling on
// both sides of the four copied bytes shows any write outside the range.
TEST(CopyBytesTest, CopiesExactlyCountBytes) {
  std::array<std::uint8_t, 6> source = {1, 2, 3, 4, 5, 6};
  std::array<std::uint8_t, 8> destination{};
  destination.fill(0xEE);
  CopyBytes(source.data(), destination.data() + 1, 4);
  EXPECT_EQ(destination, (std::array<std::uint8_t, 8>{0xEE, 1, 2, 3, 4, 0xEE, 0xEE, 0xEE}));
  CopyBytes(source.data(), destination.data(), 0);
  EXPECT_EQ(destination[0], 0xEE);

  // 65535 is the largest count that fits 16 bits. Multiples of 7 cut to a byte repeat only after
  // 256 steps, so a copy shifted by a few bytes would not compare equal.
  std::vector<std::uint8_t> big(65535);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> copy(65535, 0);
  CopyBytes(big.data(), copy.data(), 65535);
  EXPECT_EQ(copy, big);
}

}  // namespace
}  // namespace kleinweb
