#include "text/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "text/string_helpers.h"

namespace kleinweb {

namespace {

constexpr char SignPlus = '+';
constexpr char SignMinus = '-';
constexpr char PictureFractionText = '~';
constexpr char PictureIntegerDigit = '#';
constexpr char PictureFractionDigit = '@';
constexpr char PictureOptionalDigit = '*';
constexpr char Blank = ' ';
constexpr std::string_view PositionPlaceholders = "#@*";

// The number is written with this many digits after the point: values of 1 or more rounded to this many
// significant digits, smaller ones to this many decimal places.
constexpr std::size_t SignificantDigits = 11;
constexpr std::size_t FractionDigits = 11;

// Whole numbers below this bound have at most 11 digits and need no rounding at all.
constexpr double ExactWholeBound = 1e11;
// The same bound for AppendWhole's integers, and room for their digits.
constexpr std::int64_t ExactIntegerBound = 100'000'000'000;
constexpr std::size_t WholeDigitsRoom = 24;
// Numbers with a fraction below this bound keep at least one fraction digit in the rounding.
constexpr double FractionlessBound = 1e10;

// A double is m * 2^e with a 53-bit m; its exact decimal expansion needs at most 53 - exponent fraction
// digits (exponent as frexp gives it), and never more than 1074 (the smallest subnormal is 2^-1074).
constexpr int MantissaBits = 53;
constexpr int MostFractionDigits = 1074;
// 309 integer digits of the largest double, the point, 1074 fraction digits, and room to spare.
constexpr std::size_t ExpansionBufferSize = 1500;

// The integer digits and exactly FractionDigits fraction digits of a magnitude (>= 0).
struct RoundedMagnitude {
  std::string integerDigits;
  std::string fractionDigits;
};

RoundedMagnitude NonFiniteMagnitude(double magnitude) {
  return RoundedMagnitude{std::isnan(magnitude) ? "NaN" : "Inf", std::string()};
}

// Rounds half up on the exact binary value of `magnitude`: digits are taken from its exact decimal
// expansion, so the first dropped digit decides and no earlier rounding can carry into the kept ones.
RoundedMagnitude RoundMagnitude(double magnitude) {
  if (!std::isfinite(magnitude)) return NonFiniteMagnitude(magnitude);

  if (magnitude < ExactWholeBound && magnitude == std::floor(magnitude)) {
    std::array<char, 32> digits{};
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                   static_cast<std::int64_t>(magnitude));
    (void)ec;  // an 11-digit integer always fits
    return RoundedMagnitude{std::string(digits.data(), end), std::string(FractionDigits, '0')};
  }

  int exponent = 0;
  std::frexp(magnitude, &exponent);
  const int precision = std::clamp(MantissaBits - exponent, 0, MostFractionDigits);
  std::array<char, ExpansionBufferSize> expansion{};
  auto [end, ec] = std::to_chars(expansion.data(), expansion.data() + expansion.size(), magnitude,
                                 std::chars_format::fixed, precision);
  (void)ec;  // the buffer holds every double's full expansion
  const std::string_view exact(expansion.data(), static_cast<std::size_t>(end - expansion.data()));

  const std::size_t pointAt = exact.find('.');
  std::string digits(exact.substr(0, pointAt));
  std::size_t integerLength = digits.size();
  if (pointAt != std::string_view::npos) digits.append(exact.substr(pointAt + 1));

  // A magnitude below 1 has the integer digit 0, which counts as kept.
  const std::size_t kept = magnitude >= 1.0 ? SignificantDigits : integerLength + FractionDigits;
  if (digits.size() < kept + 1) digits.resize(kept + 1, '0');
  const bool roundUp = digits[kept] >= '5';
  digits.resize(kept);
  if (roundUp) {
    std::size_t at = kept;
    bool carry = true;
    while (carry && at > 0) {
      --at;
      if (digits[at] == '9') {
        digits[at] = '0';
      } else {
        ++digits[at];
        carry = false;
      }
    }
    if (carry) {
      digits.insert(digits.begin(), '1');
      ++integerLength;
    }
  }

  RoundedMagnitude result;
  if (integerLength <= digits.size()) {
    result.integerDigits = digits.substr(0, integerLength);
    result.fractionDigits = digits.substr(integerLength);
  } else {
    // Places beyond the 11th significant digit are written as 0.
    result.integerDigits = digits;
    result.integerDigits.append(integerLength - digits.size(), '0');
  }
  result.fractionDigits.resize(FractionDigits, '0');
  return result;
}

// `text` aligned right in `width` characters: fill in front, or only its last `width` characters.
std::string AlignRight(const std::string& text, char fill, std::size_t width) {
  if (text.size() >= width) return text.substr(text.size() - width);
  std::string aligned(width - text.size(), fill);
  aligned += text;
  return aligned;
}

void ReplaceFirst(ShortString& work, char placeholder, const std::string& replacement) {
  const std::size_t at = work.find(placeholder);
  if (at != ShortString::npos) work.replace(at, 1, replacement);
}

}  // namespace

ShortString FormatNumber(std::string_view picture, char fill, double number) {
  ShortString work(picture);
  const bool negative = number < 0.0;

  bool signShown = false;
  std::size_t signAt = work.find(SignPlus);
  if (signAt == ShortString::npos) signAt = work.find(SignMinus);
  if (signAt != ShortString::npos) {
    if (negative) {
      work[signAt] = SignMinus;
      signShown = true;
    } else if (work[signAt] == SignMinus) {
      work[signAt] = Blank;
    }
  }

  RoundedMagnitude rounded = RoundMagnitude(std::fabs(number));
  std::string integerText = std::move(rounded.integerDigits);
  if (negative && !signShown) integerText.insert(integerText.begin(), SignMinus);
  std::string fractionText = std::move(rounded.fractionDigits);
  if (work.find(PictureFractionDigit) == ShortString::npos) fractionText = TrimRight(fractionText, '0');

  ReplaceFirst(work, PictureIntegerText, integerText);
  ReplaceFirst(work, PictureFractionText, fractionText);

  if (work.find_first_of(PositionPlaceholders) != ShortString::npos) {
    const auto digitPositions =
        static_cast<std::size_t>(std::count(work.begin(), work.end(), PictureIntegerDigit));
    const std::string aligned = AlignRight(integerText, fill, digitPositions);
    std::size_t integerUsed = 0;
    std::size_t fractionUsed = 0;
    std::size_t at = 0;
    while (at < work.size()) {
      const char placeholder = work[at];
      if (placeholder == PictureIntegerDigit) {
        work[at] = aligned[integerUsed++];
      } else if (placeholder == PictureFractionDigit) {
        // Past the fraction text's digits a fixed position shows 0, as further decimals would.
        work[at] = fractionUsed < fractionText.size() ? fractionText[fractionUsed] : '0';
        ++fractionUsed;
      } else if (placeholder == PictureOptionalDigit) {
        if (fractionUsed < fractionText.size()) {
          work[at] = fractionText[fractionUsed++];
        } else {
          work.erase(at, 1);
          continue;
        }
      }
      ++at;
    }
  }

  if (work.size() > ShortStringMaxLength) work.resize(ShortStringMaxLength);
  return work;
}

// Whether the rounding to SignificantDigits leaves the whole part of `magnitude` (0 <= magnitude < 10^10)
// alone: true when its fraction stays below 1 - 10^-(11 - d), d the whole part's digits (1 for a
// magnitude below 1). The fraction rounds up into the whole part only from 1 - 0.5 * 10^-(11 - d) on
// (from 1 - 0.5 * 10^-11 below 1), so the margin is far wider than any error of the bounds below.
bool FractionKeepsWholePart(double magnitude, double whole) {
  constexpr std::array<double, 10> fractionBound = {1 - 1e-10, 1 - 1e-9, 1 - 1e-8, 1 - 1e-7, 1 - 1e-6,
                                                    1 - 1e-5,  1 - 1e-4, 1 - 1e-3, 1 - 1e-2, 1 - 1e-1};
  std::size_t digits = 1;
  for (double power = 10.0; whole >= power; power *= 10.0) ++digits;
  return magnitude - whole < fractionBound[digits - 1];
}

ShortString FormatWhole(double number) {
  // A number below 10^11 whose rounding leaves its whole part alone comes out of the picture as the
  // whole part's plain digits, a minus sign in front when it is negative (negative zero is not; a
  // negative fraction above -1 is "-0"): written here directly, since the program formats several per
  // ad (the progress line's percentage has a fraction). Everything else goes through the picture.
  const double magnitude = std::fabs(number);
  if (magnitude < ExactWholeBound) {
    const double whole = std::floor(magnitude);
    const bool exact = magnitude == whole;
    if (exact || (magnitude < FractionlessBound && FractionKeepsWholePart(magnitude, whole))) {
      std::array<char, 32> digits{};
      char* begin = digits.data();
      if (number < 0.0) *begin++ = SignMinus;
      auto [end, ec] = std::to_chars(begin, digits.data() + digits.size(), static_cast<std::int64_t>(whole));
      (void)ec;  // an 11-digit integer always fits
      return ShortString(digits.data(), end);
    }
  }
  return FormatNumber(std::string_view(&PictureIntegerText, 1), Blank, number);
}

void AppendWhole(std::string& text, std::int64_t number) {
  // Below 10^11 the digits are exact: the plain integer text. Larger ones are rounded as FormatWhole
  // rounds them.
  if (number <= -ExactIntegerBound || number >= ExactIntegerBound) {
    text += FormatWhole(static_cast<double>(number));
    return;
  }
  std::array<char, WholeDigitsRoom> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), number);
  (void)ec;  // a 12-character text always fits
  text.append(digits.data(), end);
}

void AppendWhole(PageText& text, std::int64_t number) {
  if (number <= -ExactIntegerBound || number >= ExactIntegerBound) {
    text.Append(FormatWhole(static_cast<double>(number)));
    return;
  }
  char* const room = text.Room(WholeDigitsRoom);
  auto [end, ec] = std::to_chars(room, room + WholeDigitsRoom, number);
  (void)ec;
  text.Commit(static_cast<std::size_t>(end - room));
}

}  // namespace kleinweb
