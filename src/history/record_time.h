#pragma once

// The times of the history's records as the operator reads them: UTC,
// which is what a record holds, on every platform alike.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/board_numbers.h"

namespace dorvex {

struct UtcDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1-12
  unsigned day = 1;    // 1-31
};

// The date of the day `days` after 1970-01-01 (the proleptic Gregorian
// calendar, by whole eras of 400 years).
constexpr UtcDate utcDateOfDay(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<unsigned>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(shifted < 10 ? shifted + 3 : shifted - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The day of `time` (seconds since 1970), counted from 1970-01-01.
constexpr std::int64_t dayOfTime(std::int64_t time) {
  return (time >= 0 ? time : time - (kSecondsADay - 1)) / kSecondsADay;
}

// The day counted from 1970-01-01 of the date `year`-`month`-`day` (the
// inverse of utcDateOfDay).
constexpr std::int64_t dayOfDate(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The day of the night `night` ("2026-12-24"), counted from 1970-01-01:
// nothing where it is not a date of the calendar from 1970 to 9999.
constexpr std::optional<std::int64_t> dayOfNight(std::string_view night) {
  if (night.size() != 10 || night[4] != '-' || night[7] != '-') return std::nullopt;
  std::int64_t fields[3] = {0, 0, 0};
  for (std::size_t i = 0, field = 0; i < night.size(); ++i) {
    if (i == 4 || i == 7) {
      ++field;
      continue;
    }
    if (night[i] < '0' || night[i] > '9') return std::nullopt;
    fields[field] = fields[field] * 10 + (night[i] - '0');
  }
  const std::int64_t year = fields[0];
  const auto month = static_cast<unsigned>(fields[1]);
  const auto day = static_cast<unsigned>(fields[2]);
  if (year < 1970 || month < 1 || month > 12 || day < 1) return std::nullopt;
  const std::int64_t number = dayOfDate(year, month, day);
  const UtcDate date = utcDateOfDay(number);
  if (date.month != month || date.day != day) return std::nullopt;  // 2027-02-30
  return number;
}

// "2026-12-24".
inline std::string utcDateText(std::int64_t time) {
  const UtcDate date = utcDateOfDay(dayOfTime(time));
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(date.year),
                date.month, date.day);
  return text;
}

// "2026-12-24 04:30 UTC".
inline std::string utcTimeText(std::int64_t time) {
  const std::int64_t seconds = time - dayOfTime(time) * kSecondsADay;
  char text[16];
  std::snprintf(text, sizeof text, " %02d:%02d UTC", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60));
  return utcDateText(time) + text;
}

static_assert(utcDateOfDay(0).year == 1970 && utcDateOfDay(0).day == 1);
static_assert(utcDateOfDay(20811).year == 2026 && utcDateOfDay(20811).month == 12 &&
              utcDateOfDay(20811).day == 24);
static_assert(utcDateOfDay(11016).month == 2 && utcDateOfDay(11016).day == 29);  // 2000-02-29
static_assert(dayOfDate(2026, 12, 24) == 20811 && dayOfDate(1970, 1, 1) == 0);
static_assert(dayOfNight("2000-02-29") == 11016 && !dayOfNight("2027-02-29") &&
              !dayOfNight("5000-37-99") && !dayOfNight("1969-12-31") && !dayOfNight("2026-1-24"));

}  // namespace dorvex
