/*
 * Turns seconds since 1970 into UTC date-and-time text: whole days become a Gregorian date by
 * 400-year eras, and the rest of the day becomes the clock time.
 */
#include "core/utc_text.h"

#include <cstdio>

std::string utcText(std::uint64_t seconds) {
  // Days since 1970 to a date of the proleptic Gregorian calendar, by eras of 400 years.
  const std::uint64_t days = seconds / 86400;
  const std::uint64_t rest = seconds % 86400;
  const std::uint64_t shifted = days + 719468;  // from 0000-03-01
  const std::uint64_t era = shifted / 146097;
  const std::uint64_t dayOfEra = shifted - era * 146097;
  // Years here start on March 1, so the leap day ends a year; for seconds 0, dayOfEra 135080 gives
  // yearOfEra 369 of era 4.
  const std::uint64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::uint64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const std::uint64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  // Month indexes 10 and 11 are January and February, which fall in the next calendar year, hence
  // the +1 below.
  const std::uint64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const std::uint64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04llu-%02llu-%02llu %02llu:%02llu:%02llu UTC",
                static_cast<unsigned long long>(year), static_cast<unsigned long long>(month),
                static_cast<unsigned long long>(day), static_cast<unsigned long long>(rest / 3600),
                static_cast<unsigned long long>(rest / 60 % 60),
                static_cast<unsigned long long>(rest % 60));
  return text;
}
