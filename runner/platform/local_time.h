#pragma once
// The wall clock in the user's time zone, and dates and times written the
// way the user's regional settings write them.
#include <cstdint>
#include <string>

namespace kx {

struct CalendarFields {
    int64_t year = 1970;
    int month = 1, day = 1;  // 1-based
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int weekday = 4;   // 0 Sunday .. 6 Saturday
    int year_day = 0;  // 0 for 1 January
};

// Now, in local time (the TZ variable, else the system's zone).
CalendarFields local_now();

// The user's short date and time forms, from the locale that LC_ALL,
// LC_TIME or LANG name (the first one set); the C locale's when none is set
// or the named one is not installed. Texts come in the Western code page.
class RegionalFormats {
public:
    RegionalFormats();
    ~RegionalFormats();
    RegionalFormats(const RegionalFormats&) = delete;
    RegionalFormats& operator=(const RegionalFormats&) = delete;

    std::string date(const CalendarFields& f) const;
    std::string time(const CalendarFields& f) const;

private:
    std::string format(const char* pattern, const CalendarFields& f) const;
    void* m_locale = nullptr;  // a locale_t
};

}  // namespace kx
