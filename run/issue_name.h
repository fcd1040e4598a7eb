// The year and the month at the end of an issue's name, as every run derives them: "c:\kartex\1997-01"
// gives 1997 and 01, and the issue directory 1997_01.
#pragma once

#include <string>

namespace kleinweb {

// The year is the four characters from position length - 6 (1-based), the month the last two. True
// when both have their full lengths and hold neither "\" nor "/" (they name a directory), nor a byte a
// page would have to write as a reference (the overview page's entries have a fixed length), nor a
// byte below 32, 127, "#", "?" or "%" (the overview pages keep one entry a line, and the links to the
// issue and the search's hits are addresses built of the name as it stands).
bool YearAndMonthOfIssue(const std::string& issueName, std::string& year, std::string& month);

}  // namespace kleinweb
