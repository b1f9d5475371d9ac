/*
 * Turns doubles into report text through shortest-digit conversion and string work. The money text
 * builds on the two other functions: it rounds to cents, formats, then takes that text apart into
 * sign, whole digits and decimals.
 */
#include "estimate_engine/report_format.hpp"

#include <charconv>
#include <cmath>

namespace brev::estimate {
namespace {

constexpr const char* kMinus = "\u2212";

}  // namespace

double round_to(double value, int digits) {
    const double factor = std::pow(10.0, digits);
    const double r = std::round(value * factor) / factor;
    // -0.0 equals 0.0, so -0.004 at two digits leaves here as plain 0 and brings no minus sign
    // into the text.
    return r == 0.0 ? 0.0 : r;
}

std::string format_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? std::string(kMinus) + "inf" : "inf";
    if (value == 0.0) return "0";
    char buf[400];
    // Fixed notation with the fewest digits that still read back exactly.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
    std::string digits(buf, r.ptr);
    return value < 0 ? kMinus + digits : digits;
}

std::string format_money(double value) {
    std::string text = format_number(round_to(value, 2));
    std::string sign;
    if (text.rfind(kMinus, 0) == 0) {
        sign = kMinus;
        text.erase(0, sign.size());
    }
    if (text.find('.') == std::string::npos) text += ".00";
    const auto point = text.find('.');
    std::string integer = text.substr(0, point);
    std::string decimals = text.substr(point + 1);
    if (decimals.size() == 1) decimals += "0";

    std::string grouped;
    for (std::size_t i = 0; i < integer.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: 1234567 has seven, so
        // before index 1 and index 4.
        if (i > 0 && (integer.size() - i) % 3 == 0) grouped += ',';
        grouped += integer[i];
    }
    return "$" + sign + grouped + "." + decimals;
}

}  // namespace brev::estimate
