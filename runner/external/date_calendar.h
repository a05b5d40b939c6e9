#pragma once
// Date-times as scripts hold them: a real whose whole part counts days since
// 30 December 1899 and whose fraction is the time of day. Before that day the
// whole part is negative and the fraction still counts forwards from
// midnight: -1.25 is 29 December 1899, 06:00 (so -0.25 and 0.25 are the same
// moment). The calendar is the Gregorian one, extended backwards.
//
// Arithmetic works on milliseconds along one continuous line, where 0 is
// 30 December 1899 at midnight; a value converts to it rounded to the
// nearest millisecond.
#include <cstdint>
#include <optional>

namespace kx {

constexpr int64_t kMsPerDay = 86400000;
// Values further than this many days from the start day (about 137 million
// years) are out of range: the millisecond arithmetic then cannot overflow.
constexpr double kMaxDateDays = 5e10;

struct DateParts {
    int64_t year = 1899;
    int month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

bool leap_year(int64_t year);
int days_in_month(int64_t year, int month);  // month 1..12

// Days since 30 December 1899 of a calendar date (month 1..12, day 1..31).
int64_t days_from_date(int64_t year, int month, int day);
// A valid date in years 1 to 9999, and a valid time of day (hour 0..23,
// minute and second 0..59).
bool valid_date(int64_t year, int64_t month, int64_t day);
bool valid_time(int64_t hour, int64_t minute, int64_t second);

// The moment of a date-time value; none for NaN, infinities and values
// beyond kMaxDateDays.
std::optional<int64_t> datetime_to_ms(double value);
// The value of a moment (whole part the day, fraction the time of day).
double ms_to_datetime(int64_t ms);

DateParts decode_ms(int64_t ms);
// floor(ms / kMsPerDay): the day a moment falls in.
int64_t day_of_ms(int64_t ms);

// 1 for Sunday to 7 for Saturday.
int weekday_of_day(int64_t day);
// The ISO 8601 week (Monday first; week 1 holds the year's first Thursday).
int iso_week_of_day(int64_t day);
// 1 for 1 January.
int day_of_year(int64_t day);

// The moment moved by whole months, the day of the month clipped to the
// target month's last day and the time of day kept; none when out of range.
std::optional<int64_t> add_months(int64_t ms, int64_t months);
// ms + amount * unit, none on overflow or out of range.
std::optional<int64_t> add_units(int64_t ms, int64_t amount, int64_t unit_ms);

// The value on one continuous line, in days (unlike the value itself, which
// runs backwards within each day before the start day); for comparisons.
double continuous_days(double value);
// The time of day of a value, as a fraction of a day.
double time_fraction(double value);

}  // namespace kx
