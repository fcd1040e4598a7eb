/*
 * Gives today's date in the local time zone.
 */
#include <ctime>

#include "platform/local_date.h"

namespace kleinweb {

LocalDate TodayLocal() {
  const std::time_t now = std::time(nullptr);
  std::tm date{};
  localtime_r(&now, &date);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return LocalDate{date.tm_year + 1900, date.tm_mon + 1, date.tm_mday};
}

}  // namespace kleinweb
