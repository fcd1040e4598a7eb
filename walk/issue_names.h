// The names of the issue a run converts.
#pragma once

#include <string>

#include "text/short_string.h"

namespace kleinweb {

struct IssueNames {
  std::string masterDir;   // parameter 1, always ending in "\"
  std::string issueName;   // parameter 2 until the derivation step, then the directory name (1997_01)
  ShortString issueYear;   // "1997"
  ShortString issueMonth;  // "01"
};

}  // namespace kleinweb
