/*
 * Takes today's date from the system clock in local time, not UTC.
 */
#include "platform/local_date.h"
#include "platform/windows_wide.h"

namespace kleinweb {

LocalDate TodayLocal() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return LocalDate{now.wYear, now.wMonth, now.wDay};
}

}  // namespace kleinweb
