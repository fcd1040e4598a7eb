#include "run/issue_name.h"

#include <cstdint>
#include <string_view>

#include "text/html_text.h"

namespace kleinweb {

namespace {

constexpr std::size_t YearLength = 4;
constexpr std::size_t MonthLength = 2;
constexpr std::int64_t YearBack = 6;
constexpr std::int64_t MonthBack = 1;

// The characters of `text` from the 1-based position `start` on, at most `count`: a start below 1 counts
// as 1, and a piece running past the end is cut there.
std::string CopyPiece(const std::string& text, std::int64_t start, std::size_t count) {
  if (start < 1) start = 1;
  const auto from = static_cast<std::size_t>(start - 1);
  if (from >= text.size()) return {};
  return text.substr(from, count);
}

bool HasSeparator(std::string_view text) { return text.find_first_of("\\/") != std::string_view::npos; }

// A byte that would change a line of index.html or bku.htm (a control byte), or what an address built
// of the name points to ("#" starts a fragment, "?" a query, "%" an escape).
bool HoldsUnsafeAddressByte(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || c == '#' || c == '?' || c == '%') return true;
  }
  return false;
}

// Whether a year or month can name the issue directory and its entries.
bool UsableNamePiece(std::string_view piece) {
  return !HasSeparator(piece) && !HoldsMarkupByte(piece) && !HoldsUnsafeAddressByte(piece);
}

}  // namespace

bool YearAndMonthOfIssue(const std::string& issueName, std::string& year, std::string& month) {
  const auto length = static_cast<std::int64_t>(issueName.size());
  year = CopyPiece(issueName, length - YearBack, YearLength);
  month = CopyPiece(issueName, length - MonthBack, MonthLength);
  return year.size() == YearLength && month.size() == MonthLength && UsableNamePiece(year) &&
         UsableNamePiece(month);
}

}  // namespace kleinweb
