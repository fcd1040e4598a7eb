#include "text/number_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kleinweb {
namespace {

const std::string Whole = "\xF8";

struct PictureCase {
  std::string picture;
  char fill;
  double number;
  std::string expected;
};

std::string Describe(const PictureCase& c) {
  std::string picture;
  for (char ch : c.picture) picture += (ch == '\xF8') ? std::string("<F8>") : std::string(1, ch);
  char number[64];
  std::snprintf(number, sizeof number, "%.17g", c.number);
  return "picture \"" + picture + "\" fill '" + std::string(1, c.fill) + "' number " + number;
}

void ExpectAll(const std::vector<PictureCase>& cases) {
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(Describe(c));
    EXPECT_EQ(FormatNumber(c.picture, c.fill, c.number), c.expected);
  }
}

TEST(FormatNumberTest, IntegerTextDropsTheFraction) {
  ExpectAll({
      {Whole, ' ', 0, "0"},
      {Whole, ' ', 1, "1"},
      {Whole, ' ', 7, "7"},
      {Whole, ' ', 250, "250"},
      {Whole, ' ', 65535, "65535"},
      {Whole, ' ', 0.4, "0"},
      {Whole, ' ', 12.5, "12"},
      {Whole, ' ', 99.6, "99"},
      {Whole, ' ', 100, "100"},
      {Whole, ' ', -1, "-1"},
      {Whole, ' ', -42, "-42"},
      {Whole, ' ', -0.4, "-0"},  // a negative number keeps its minus sign, even with integer part 0
      {Whole, '*', 5, "5"},      // the fill only matters for # positions
  });
}

TEST(FormatNumberTest, RoundsToElevenSignificantDigitsFirst) {
  ExpectAll({
      // Within the rounding below the next whole number: that number.
      {Whole, ' ', 28.999999999999, "29"},
      {Whole, ' ', 28.99999999999, "29"},
      {Whole, ' ', 28.9999999999, "29"},
      // Eleven significant digits are kept as they are.
      {Whole, ' ', 28.999999999, "28"},
      {Whole, ' ', 0.99999999999, "0"},      // 11 decimals below 1
      {Whole, ' ', 0.999999999996, "1"},     // the 12th decimal rounds up into the integer
      {Whole, ' ', 99999999999.4, "99999999999"},
      {Whole, ' ', 99999999999.5, "100000000000"},  // carry adds a digit
      {Whole, ' ', -28.999999999999, "-29"},         // rounding is on the magnitude
      // Large whole numbers.
      {Whole, ' ', 2147483647.0, "2147483647"},
      {Whole, ' ', -2147483648.0, "-2147483648"},
      {Whole, ' ', 4294967295.0, "4294967295"},
      {Whole, ' ', 99999999999.0, "99999999999"},
      {Whole, ' ', 123456789012.0, "123456789010"},  // places past the 11th significant digit are 0
      {Whole, ' ', 123456789015.0, "123456789020"},  // half rounds up
      {Whole, ' ', 123456789014.9, "123456789010"},  // only the first dropped digit decides
      {Whole, ' ', 999999999995.0, "1000000000000"},
      {Whole, ' ', 1e15, "1000000000000000"},
  });
}

TEST(FormatNumberTest, FractionText) {
  ExpectAll({
      {Whole + ".~", ' ', 12.5, "12.5"},
      {Whole + ".~", ' ', 3, "3."},
      {Whole + ".~", ' ', 0.4, "0.4"},  // trailing zeros of the 11 decimals are dropped
      {Whole + ".~", ' ', 1234567.891234567, "1234567.8912"},  // 11 significant digits in all
      {Whole + ".~", ' ', 2.0 / 3.0, "0.66666666667"},
      {Whole + ".~", ' ', 0.000000000004, "0."},
      {Whole + ".~", ' ', 0.000000000006, "0.00000000001"},
      {"~", ' ', 0.125, "125"},
      {"~", ' ', 7, ""},
      {"~ ~", ' ', 0.5, "5 ~"},  // only the first one is replaced
      {Whole + " " + Whole, ' ', 3, "3 \xF8"},
  });
}

TEST(FormatNumberTest, SignPositions) {
  ExpectAll({
      {"+#####", ' ', 42, "+   42"},
      {"+#####", ' ', -42, "-   42"},
      {"+#####", ' ', 0, "+    0"},
      {"-###", ' ', 5, "   5"},
      {"-###", ' ', -5, "-  5"},
      {"###", ' ', -5, " -5"},     // without a sign position the minus stays with the digits
      {"###-", ' ', -5, "  5-"},   // the sign position may stand anywhere
      {"a+b+", ' ', -1, "a-b+"},   // only the first + is a sign position
      {"a-b-", ' ', 1, "a b-"},    // only the first - is a sign position
      {"-+", ' ', 1, "-+"},        // a + wins over an earlier -
      {"-+", ' ', -1, "--"},
      {"+" + Whole, ' ', -7, "-7"},
      {"+" + Whole, ' ', 7, "+7"},
  });
}

TEST(FormatNumberTest, DigitPositions) {
  ExpectAll({
      {"##", ' ', 987, "87"},            // the integer text keeps its last digits
      {"#####", '0', 42, "00042"},
      {"###", '#', 5, "##5"},            // fill characters are not taken for positions
      {"#,###.@@", ' ', 1234.5, "1,234.50"},
      {"#.@@", ' ', 2.999, "2.99"},      // the fraction is cut, not rounded
      {"#.@@", ' ', 2, "2.00"},
      {"#.**", ' ', 2.5, "2.5"},
      {"#.**", ' ', 2, "2."},
      {"#.***", ' ', 0.125, "0.125"},
      {"#.****", ' ', 0.125, "0.125"},
      {"#.@*", ' ', 0.5, "0.50"},        // with an @ the fraction keeps its zeros for * too
      {"##.@", ' ', -2.5, "-2.5"},
      {"#.@", ' ', -2.5, "2.5"},         // the minus is cut off with the leading digits
      {"*", ' ', 3, ""},
      {"x*y", ' ', 3, "xy"},
      {"#.@@@@@@@@@@@", ' ', 0.1, "0.10000000000"},
      {"@@@@@@@@@@@@", ' ', 0.5, "500000000000"},  // past the 11 digits a fixed position shows 0
      {Whole + " = ##", ' ', 5, "5 =  5"},
      {"Seite " + Whole, ' ', 3, "Seite 3"},
      {"Seite " + Whole + ".htm", ' ', 12, "Seite 12.htm"},
  });
}

TEST(FormatNumberTest, PictureWithoutPlaceholdersStays) {
  ExpectAll({
      {"", ' ', 3, ""},
      {"abc", ' ', 3, "abc"},
      {"Gr\x94\xE1" "e", ' ', -3, "Gr\x94\xE1" "e"},
  });
}

TEST(FormatNumberTest, ResultIsCutAt255Bytes) {
  EXPECT_EQ(FormatNumber(std::string(300, 'x'), ' ', 1), std::string(255, 'x'));
  EXPECT_EQ(FormatNumber(std::string(250, 'x') + Whole, ' ', 123456), std::string(250, 'x') + "12345");
  const ShortString huge = FormatWhole(1e300);
  ASSERT_EQ(huge.size(), 255u);
  EXPECT_EQ(huge.substr(0, 1), "1");
  EXPECT_EQ(huge.find_first_not_of('0', 1), std::string::npos);
}

TEST(FormatWholeTest, PercentagesOfTheProgressLine) {
  EXPECT_EQ(FormatWhole(1.0 / 250.0 * 100.0), "0");
  EXPECT_EQ(FormatWhole(249.0 / 250.0 * 100.0), "99");
  EXPECT_EQ(FormatWhole(250.0 / 250.0 * 100.0), "100");
  EXPECT_EQ(FormatWhole(2.0 / 3.0 * 100.0), "66");
  // Computed in floating point a quotient can land just below its whole value (29 / 100 * 100 does);
  // the rounding lifts it back, so every percentage is the exact whole-number part.
  for (std::int64_t count = 1; count <= 400; ++count) {
    for (std::int64_t record = 1; record <= count; ++record) {
      const double percent = static_cast<double>(record) / static_cast<double>(count) * 100.0;
      const std::string expected = std::to_string(record * 100 / count);
      if (FormatWhole(percent) != expected) {
        ADD_FAILURE() << record << " of " << count << " gives " << FormatWhole(percent);
        return;
      }
    }
  }
}

// Whole numbers of more than 11 digits, rounded half up to 11 significant digits by integer arithmetic.
TEST(FormatWholeTest, LargeWholeNumbersMatchIntegerRounding) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<std::int64_t> value(0, (std::int64_t{1} << 53) - 1);
  for (int i = 0; i < 2000; ++i) {
    const std::int64_t n = value(random) >> (random() % 40);
    std::int64_t scale = 1;
    while (n / scale >= 100000000000) scale *= 10;  // n / scale has 11 digits at most
    const std::int64_t rounded = scale == 1 ? n : (n / scale + (n % scale >= scale / 2 ? 1 : 0)) * scale;
    SCOPED_TRACE(n);
    ASSERT_EQ(FormatWhole(static_cast<double>(n)), std::to_string(rounded));
    ASSERT_EQ(FormatWhole(-static_cast<double>(n)), n == 0 ? "0" : "-" + std::to_string(rounded));
  }
}

TEST(FormatWholeTest, NotANumberAndInfinityAreNamed) {
  EXPECT_EQ(FormatWhole(std::numeric_limits<double>::infinity()), "Inf");
  EXPECT_EQ(FormatWhole(-std::numeric_limits<double>::infinity()), "-Inf");
  EXPECT_EQ(FormatWhole(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(FormatWholeTest, TinyAndSubnormalValues) {
  EXPECT_EQ(FormatNumber(Whole + ".@@", ' ', std::numeric_limits<double>::denorm_min()), "0.00");
  EXPECT_EQ(FormatNumber(Whole + ".~", ' ', std::numeric_limits<double>::min()), "0.");
  EXPECT_EQ(FormatNumber(Whole + ".~", ' ', -std::numeric_limits<double>::denorm_min()), "-0.");
}

}  // namespace
}  // namespace kleinweb
