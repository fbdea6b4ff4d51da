/*
 * Builds JSON number text from the shortest round-trip digits that to_chars writes in scientific
 * form. The digits are then laid out by decimal exponent: plain notation, padded when needed, or
 * scientific.
 */
#include "json/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace brask::json {

std::string number_text(double value) {
    if (!std::isfinite(value)) return "null";
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form: [-]d[.ddd]e±XX.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits(text.substr(0, e));
    // Drops the point: "1.5e-07" leaves the digits "15".
    if (digits.size() > 1) digits.erase(1, 1);  // the point
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    const int count = static_cast<int>(digits.size());

    // For 100.0, to_chars writes "1e+02": digits "1", exponent 2, count 1, which gives "1" + "00"
    // + ".0".
    if (exponent >= 0 && exponent < 16) {
        if (count <= exponent + 1) {
            out += digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0') + ".0";
        } else {
            // For 20.35928143712575, the exponent is 1, so the point goes after two digits.
            out += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + '.' +
                   digits.substr(static_cast<std::size_t>(exponent + 1));
        }
    } else if (exponent < 0 && exponent >= -5) {
        // For 0.0001, to_chars writes "1e-04", which gives "0." + "000" + "1".
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        // For 1.5e-7, this gives "1.5e-7"; for 1e21, a single digit gives "1e21".
        out += digits.substr(0, 1);
        if (count > 1) out += '.' + digits.substr(1);
        out += 'e' + std::to_string(exponent);
    }
    return out;
}

}  // namespace brask::json
