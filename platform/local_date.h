// Today's date in the local time zone, as the system clock has it.
#pragma once

namespace kleinweb {

struct LocalDate {
  int year = 0;   // 1997
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

LocalDate TodayLocal();

}  // namespace kleinweb
