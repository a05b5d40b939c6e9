/*
 * Converts script date-time reals to and from one continuous millisecond line whose 0 is midnight
 * on 30 December 1899, and does calendar arithmetic on it. Whole days go through the era
 * arithmetic counted from 1970 and are shifted by kStartDay1970, so day 0 is the start day.
 * decode_ms, add_months and the week functions first split a moment with day_of_ms and then work
 * on whole days. Results that would fall beyond kMaxDateDays come back empty.
 */
#include "external/date_calendar.h"

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

// 30 December 1899 counted from 1 January 1970.
constexpr int64_t kStartDay1970 = -25569;

// Rounds towards negative infinity, where C++ division truncates: floor_div(-1, 86400000) is -1,
// the day before, not 0.
int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1 January 1970 of a Gregorian date, and back (the usual era
// arithmetic: 400 years are 146097 days, years starting in March).
int64_t days_from_civil(int64_t y, int m, int d) {
    // January and February count as the last months of the previous year, so a leap day ends its
    // counting year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Callers pass day + kStartDay1970: day 0 becomes -25569, which gives 1899-12-30.
void civil_from_days(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

bool day_in_range(int64_t day) {
    return day >= -kMaxDateDays && day <= kMaxDateDays;
}

}  // namespace

bool leap_year(int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int days_in_month(int64_t year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && leap_year(year)) return 29;
    return kDays[(month - 1) % 12];
}

int64_t days_from_date(int64_t year, int month, int day) {
    return days_from_civil(year, month, day) - kStartDay1970;
}

bool valid_date(int64_t year, int64_t month, int64_t day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= days_in_month(year, static_cast<int>(month));
}

bool valid_time(int64_t hour, int64_t minute, int64_t second) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

// The fraction always counts forwards from the truncated day: -1.25 gives day -1 and time 0.25, so
// -86400000 + 21600000 = -64800000, 06:00 on 29 December. -0.25 truncates to day 0 and gives the
// same moment as 0.25.
std::optional<int64_t> datetime_to_ms(double value) {
    if (!std::isfinite(value) || std::fabs(value) > kMaxDateDays) return std::nullopt;
    const double day = std::trunc(value);
    const double time = std::fabs(value - day);
    // Ties go to even, as every rounding of the language does.
    return static_cast<int64_t>(day) * kMsPerDay +
           static_cast<int64_t>(std::nearbyint(time * double(kMsPerDay)));
}

int64_t day_of_ms(int64_t ms) {
    return floor_div(ms, kMsPerDay);
}

// Before the start day the fraction is subtracted so the whole part stays the day: -64800000 gives
// day -1 and time 0.25, so -1.25.
double ms_to_datetime(int64_t ms) {
    const int64_t day = day_of_ms(ms);
    const double time = double(ms - day * kMsPerDay) / double(kMsPerDay);
    return day >= 0 ? double(day) + time : double(day) - time;
}

// The floored day keeps t in [0, kMsPerDay), so every part below comes out non-negative.
DateParts decode_ms(int64_t ms) {
    DateParts p;
    const int64_t day = day_of_ms(ms);
    civil_from_days(day + kStartDay1970, p.year, p.month, p.day);
    int64_t t = ms - day * kMsPerDay;
    p.millisecond = static_cast<int>(t % 1000);
    t /= 1000;
    p.second = static_cast<int>(t % 60);
    t /= 60;
    p.minute = static_cast<int>(t % 60);
    p.hour = static_cast<int>(t / 60);
    return p;
}

int weekday_of_day(int64_t day) {
    // The start day was a Saturday.
    const int64_t k = (day + 6) % 7;
    // C++ % can be negative for days before the start: day -1 gives 5, so 6 (Friday); day -7 gives
    // -1, corrected to 6, so 7 (Saturday).
    return static_cast<int>(k < 0 ? k + 7 : k) + 1;
}

int day_of_year(int64_t day) {
    int64_t y;
    int m, d;
    civil_from_days(day + kStartDay1970, y, m, d);
    return static_cast<int>(day - days_from_date(y, 1, 1)) + 1;
}

int iso_week_of_day(int64_t day) {
    // Sunday (1) maps to 7 and Monday (2) to 1. day - iso_weekday + 4 is the Thursday of the same
    // ISO week.
    const int iso_weekday = (weekday_of_day(day) + 5) % 7 + 1;  // Monday 1 .. Sunday 7
    // The week belongs to the year that holds its Thursday.
    return (day_of_year(day - iso_weekday + 4) - 1) / 7 + 1;
}

std::optional<int64_t> add_months(int64_t ms, int64_t months) {
    const DateParts p = decode_ms(ms);
    int64_t total;
    // Months are counted from year 0 as year * 12 + month - 1. Going back one month from January
    // 2000: 23999, which floor_div splits into 1999 and December.
    if (__builtin_add_overflow(p.year * 12 + (p.month - 1), months, &total)) return std::nullopt;
    const int64_t year = floor_div(total, 12);
    // Far beyond the range in any case; keeps the day arithmetic in bounds.
    if (year > int64_t(1) << 40 || year < -(int64_t(1) << 40)) return std::nullopt;
    const int month = static_cast<int>(total - year * 12) + 1;
    const int day = std::min(p.day, days_in_month(year, month));
    const int64_t days = days_from_date(year, month, day);
    if (!day_in_range(days)) return std::nullopt;
    // The remainder of ms within its day carries the time of day over unchanged.
    return days * kMsPerDay + (ms - day_of_ms(ms) * kMsPerDay);
}

std::optional<int64_t> add_units(int64_t ms, int64_t amount, int64_t unit_ms) {
    int64_t step, out;
    if (__builtin_mul_overflow(amount, unit_ms, &step) || __builtin_add_overflow(ms, step, &out))
        return std::nullopt;
    if (!day_in_range(day_of_ms(out))) return std::nullopt;
    return out;
}

// -1.25 becomes -1 + 0.25 = -0.75, its place on the millisecond line, so values compare in time
// order.
double continuous_days(double value) {
    if (value >= 0) return value;
    const double day = std::trunc(value);
    return day + std::fabs(value - day);
}

double time_fraction(double value) {
    return std::fabs(value - std::trunc(value));
}

}  // namespace kx
