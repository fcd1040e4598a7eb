// FormatWhole writes whole numbers itself: its text must be what the picture gives for every number,
// at and around the bound of the direct path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <string>
#include <vector>

#include "text/number_format.h"

namespace kleinweb {
namespace {

TEST(FormatWholeDirect, GivesWhatThePictureGives) {
  const std::string picture(1, PictureIntegerText);
  const double numbers[] = {0.0,  -0.0,  1.0,   -1.0,  7.0,    10.0,   250.0,   -250.0, 1e6,  1234567.0,
                            99999999999.0, -99999999999.0, 1e11, -1e11, 1e11 + 1.0, 123456789012.0,
                            9007199254740993.0, 1e300, 0.5, -0.5, 66.66666666666667, 99.99999999999999,
                            99999999999.5, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  for (double number : numbers) {
    SCOPED_TRACE(number);
    EXPECT_EQ(FormatWhole(number), FormatNumber(picture, ' ', number));
  }
  for (double base : {1.0, 3.0, 7.0}) {
    for (double n = base; n < 2e11; n *= 3.7) {
      const double whole = std::floor(n);
      EXPECT_EQ(FormatWhole(whole), FormatNumber(picture, ' ', whole)) << whole;
      EXPECT_EQ(FormatWhole(-whole), FormatNumber(picture, ' ', -whole)) << -whole;
    }
  }
}

// Numbers with a fraction are written directly too while the rounding leaves their whole part alone:
// fractions just below and above the place where the rounding carries, for every number of whole
// digits, and the percentages of progress lines.
TEST(FormatWholeDirect, FractionsGiveWhatThePictureGives) {
  const std::string picture(1, PictureIntegerText);
  std::vector<double> numbers;
  for (int digits = 1; digits <= 11; ++digits) {
    const double whole = std::pow(10.0, digits - 1) * 3.0 - 1.0;  // 2, 29, 299, ...
    const double step = std::pow(10.0, -(11 - digits));              // the last place the rounding keeps
    for (double away : {0.3, 0.49, 0.5, 0.51, 0.9, 1.0, 1.01, 1.5, 2.0, 50.0}) {
      numbers.push_back(whole + 1.0 - away * step);
      numbers.push_back(std::nextafter(whole + 1.0 - away * step, 0.0));
      numbers.push_back(std::nextafter(whole + 1.0 - away * step, 1e300));
    }
    numbers.push_back(whole + 0.5);
    numbers.push_back(whole + 1e-12);
  }
  for (double away : {1e-13, 4e-12, 5e-12, 6e-12, 1e-11, 1e-10, 2e-10}) numbers.push_back(1.0 - away);
  for (int count : {3, 7, 250, 99999, 1000000}) {
    for (int done = 0; done <= count; done += 1 + count / 997) {
      numbers.push_back(static_cast<double>(done) / static_cast<double>(count) * 100.0);
    }
  }
  std::uint64_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
    numbers.push_back(std::pow(10.0, unit * 12.0 - 1.0));                       // 0.1 to 10^11
  }
  for (double number : numbers) {
    EXPECT_EQ(FormatWhole(number), FormatNumber(picture, ' ', number)) << std::setprecision(17) << number;
    EXPECT_EQ(FormatWhole(-number), FormatNumber(picture, ' ', -number)) << std::setprecision(17) << -number;
  }
}

// AppendWhole appends FormatWhole's text of a whole number: exact digits below the bound, the
// picture's rounding at and beyond it, whatever the text held before.
TEST(FormatWholeDirect, AppendWholeAppendsWhatFormatWholeGives) {
  const std::int64_t numbers[] = {0,           1,           -1,           9,
                                  10,          2147483647,  -2147483648,  99999999999,
                                  -99999999999, 100000000000, -100000000000, 123456789012345,
                                  std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};
  for (std::int64_t number : numbers) {
    SCOPED_TRACE(number);
    std::string text = "page ";
    AppendWhole(text, number);
    EXPECT_EQ(text, "page " + FormatWhole(static_cast<double>(number)));
  }
}

}  // namespace
}  // namespace kleinweb
