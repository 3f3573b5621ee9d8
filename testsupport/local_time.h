#pragma once
// Dates for tests that set or compare file times: seconds since the epoch of a local date and
// time, summer time as the zone has it on that day.
#include <cstdint>
#include <ctime>

namespace kav::testing {

inline std::int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace kav::testing
