#include "platform/local_time.h"

#include <locale.h>
#include <time.h>

#include <climits>

#include "platform/western_text.h"

namespace kx {

CalendarFields local_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    CalendarFields f;
    f.year = int64_t(t.tm_year) + 1900;
    f.month = t.tm_mon + 1;
    f.day = t.tm_mday;
    f.hour = t.tm_hour;
    f.minute = t.tm_min;
    // A leap second reads as the last second of its minute.
    f.second = t.tm_sec > 59 ? 59 : t.tm_sec;
    f.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    f.weekday = t.tm_wday;
    f.year_day = t.tm_yday;
    return f;
}

namespace {

// Whether text is UTF-8 with at least one character beyond ASCII. The time
// category's own code set is not at hand (it need not be LC_CTYPE's); text in
// an 8-bit set almost never reads as UTF-8.
bool multibyte_utf8(const std::string& s) {
    bool wide = false;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80             ? 0
                          : (c & 0xE0) == 0xC0 ? 1
                          : (c & 0xF0) == 0xE0 ? 2
                          : (c & 0xF8) == 0xF0 ? 3
                                               : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0xC0) != 0x80)
                return false;
        wide = wide || extra > 0;
        i += static_cast<size_t>(extra) + 1;
    }
    return wide;
}

}  // namespace

RegionalFormats::RegionalFormats() {
    locale_t loc = newlocale(LC_TIME_MASK, "", locale_t(0));
    if (!loc) loc = newlocale(LC_TIME_MASK, "C", locale_t(0));
    m_locale = loc;
}

RegionalFormats::~RegionalFormats() {
    if (m_locale) freelocale(static_cast<locale_t>(m_locale));
}

std::string RegionalFormats::format(const char* pattern, const CalendarFields& f) const {
    tm t{};
    // Years that do not fit the field have no regional form.
    if (f.year - 1900 < INT_MIN || f.year - 1900 > INT_MAX) return std::string();
    t.tm_year = static_cast<int>(f.year - 1900);
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    t.tm_wday = f.weekday;
    t.tm_yday = f.year_day;
    t.tm_isdst = -1;
    char buf[256];
    const size_t n = m_locale
                         ? strftime_l(buf, sizeof buf, pattern, &t, static_cast<locale_t>(m_locale))
                         : strftime(buf, sizeof buf, pattern, &t);
    const std::string text(buf, n);
    return multibyte_utf8(text) ? western_from_utf8(text) : text;
}

std::string RegionalFormats::date(const CalendarFields& f) const {
    return format("%x", f);
}

std::string RegionalFormats::time(const CalendarFields& f) const {
    return format("%X", f);
}

}  // namespace kx
