// Decimal number text to double, correctly rounded on every platform. Used for JSON numbers and
// for float literals in queries.
#pragma once

#include <optional>
#include <string_view>

namespace tessark {

// The double nearest to the decimal number `text`, ties to even: an optional '-', digits with
// an optional '.' (at least one digit before or after it) and an optional exponent ('e' or 'E',
// an optional sign, digits). Values beyond the largest double give infinity, values below half
// the smallest give zero, both with the text's sign. Any other text gives nullopt.
//
// The reading is exact integer arithmetic: the standard library's own conversion is off by one
// unit in the last place for some inputs on 32-bit x86, whose x87 registers round twice.
std::optional<double> read_decimal(std::string_view text);

}  // namespace tessark
