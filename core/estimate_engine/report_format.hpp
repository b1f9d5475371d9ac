#pragma once
// Number texts of the estimate report.
#include <string>

namespace brev::estimate {

// Rounded half away from zero to `digits` decimals; a result of zero is +0.
double round_to(double value, int digits);

// Shortest text that reads back as the value, never exponential, no ".0" on
// whole values, a negative value led by U+2212: 1234.5, 1234, −0.25.
std::string format_number(double value);

// "$" with the amount rounded to cents, digits grouped in threes:
// $1,234,567.50, $0.00, $−123.00.
std::string format_money(double value);

}  // namespace brev::estimate
