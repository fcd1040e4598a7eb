// FormatWhole writes whole numbers itself: its text must be what the picture gives for every number,
// at and around the bound of the direct path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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

}  // namespace
}  // namespace kleinweb
