/*
 * Formats doubles with C's printf conversions and then rewrites their exponent part, and parses
 * them either by a lenient character scan that builds a canonical string for from_chars, or by a
 * strict check of one whole token. Non-finite values skip formatting and print as fixed words.
 */
#include "files/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kx {

namespace {

std::string special(double x) {
    if (std::isnan(x)) return "NAN";
    return x < 0 ? "-INF" : "INF";
}

// C's "1.5E+20" and "1E-05" as "1.5E20" and "1E-5".
std::string tidy_exponent(const char* s) {
    std::string out(s);
    const size_t e = out.find('E');
    if (e == std::string::npos) return out;
    std::string exp = out.substr(e + 1);
    const bool negative = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.erase(0, 1);
    const size_t nz = exp.find_first_not_of('0');
    // Leading zeros go and an all-zero exponent becomes "0", so "1E-05" gives "1E-5" and "1E+00"
    // gives "1E0".
    exp = nz == std::string::npos ? "0" : exp.substr(nz);
    return out.substr(0, e + 1) + (negative ? "-" : "") + exp;
}

}  // namespace

std::string fixed_text(double x) {
    if (!std::isfinite(x)) return special(x);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9E", x);  // 10 significant digits
    // Rounding first lets the exponent test see a carried digit: 9999999999.7 prints as
    // 1.000000000E+10, so it takes the scientific form.
    const double rounded = std::strtod(buf, nullptr);
    const int exponent = std::atoi(std::strchr(buf, 'E') + 1);
    if (exponent >= 10) {
        // %G keeps 10 digits and uses its E style because the exponent is at least the precision,
        // so 1e10 gives "1E+10", tidied to "1E10".
        std::snprintf(buf, sizeof buf, "%.10G", rounded);
        return tidy_exponent(buf);
    }
    // E.g. 12345.678912345 rounds to 12345.67891 and prints as "12345.6789".
    std::snprintf(buf, sizeof buf, "%.4f", rounded);
    return buf;
}

std::string general_text(double x) {
    if (!std::isfinite(x)) return special(x);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15G", x);
    std::string s = tidy_exponent(buf);
    // Negative zero prints as "-0" under %G and is folded to "0".
    return s == "-0" ? "0" : s;
}

double tolerant_real(std::string_view text) {
    std::string integer, fraction, exponent;
    bool negative = false, exp_negative = false;
    bool in_fraction = false, in_exponent = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            (in_exponent ? exponent : in_fraction ? fraction : integer) += c;
        } else if (c == '.' || c == ',') {
            // A second separator, or one after the exponent has started, ends the number.
            if (in_fraction || in_exponent) break;
            in_fraction = true;
        } else if (c == 'e' || c == 'E') {
            if (in_exponent) break;
            in_exponent = true;
        } else if (c == '-') {
            (in_exponent ? exp_negative : negative) ^= true;
        } else {
            // Blanks and "+" end the scan too, so " 5" reads as 0.
            break;
        }
    }
    // With no mantissa digits, as in "e5" or "", the result is 0.
    if (integer.empty() && fraction.empty()) return 0;
    // Exponents beyond any double saturate rather than wrap.
    if (exponent.size() > 6) exponent = "999999";
    const std::string canon = (integer.empty() ? "0" : integer) + "." + fraction + "e" +
                              (exp_negative ? "-" : "") + (exponent.empty() ? "0" : exponent);
    double v = 0;
    const auto r = std::from_chars(canon.data(), canon.data() + canon.size(), v);
    // from_chars leaves v untouched when the result is out of range, so it is set here: 0 for a
    // negative exponent, infinity otherwise, before the sign is applied.
    if (r.ec == std::errc::result_out_of_range) v = exp_negative ? 0.0 : HUGE_VAL;
    return negative ? -v : v;
}

bool parse_real_token(std::string_view token, double& out) {
    if (!token.empty() && token[0] == '+') token.remove_prefix(1);
    // After one leading "+" is dropped, a second "+" or nothing left is rejected.
    if (token.empty() || token[0] == '+') return false;
    // from_chars would read "inf" and "nan", which are no numbers here.
    for (char c : token)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'))
            return false;
    double v = 0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
    // The whole token must be consumed, so "1.5-" fails here; out is written only on success.
    if (r.ptr != token.data() + token.size()) return false;
    // E.g. "1e400" is rejected rather than saturated.
    if (r.ec == std::errc::result_out_of_range) return false;
    out = v;
    return true;
}

}  // namespace kx
