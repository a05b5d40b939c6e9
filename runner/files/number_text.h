#pragma once
// Numbers as the file functions write and read them. The decimal separator
// is always ".": files written on one machine read back on any other.
#include <string>
#include <string_view>

namespace kx {

// file_text_write_real: fixed notation with 4 decimals after rounding to 10
// significant digits; scientific when the integer part needs more digits.
std::string fixed_text(double x);
// ini_write_real: the shortest general form with up to 15 significant
// digits ("0.1", "1E20", "1E-5").
std::string general_text(double x);
// ini_read_real's tolerant rule: "." or "," for the fraction, "e" or "E"
// for the exponent, each "-" flipping a sign, anything else ending the number.
double tolerant_real(std::string_view text);
// One whole number token as file_text_read_real reads it: optional sign,
// digits with "." as separator, optional exponent. False when it is not one.
bool parse_real_token(std::string_view token, double& out);

}  // namespace kx
