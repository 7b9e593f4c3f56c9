#pragma once
// The one rule for what text is a decimal number: an optional sign, digits with at
// most one decimal separator, and an optional exponent. Group separators, "inf",
// "nan", hexadecimal and trailing text are not numbers. The calculations read their
// parameters with a decimal point; table fields take the user's decimal separator.
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

/// The value of `text` (blanks and tabs around it skipped) when it has the shape
/// above, with `decimalSeparator` (UTF-8, "." or "," or another one of a locale) as
/// the only separator allowed between the digits. A value beyond the double range
/// gives an infinity of its sign, one too small gives a zero of its sign; callers that
/// keep only finite numbers check the result.
std::optional<double> parseDecimalText(std::string_view text, std::string_view decimalSeparator = ".");

/// A number in the fewest digits that read back as the same double, in fixed
/// notation (scientific only below 1e-9 or from 1e15 on), with `decimalPoint`.
/// Tables written for other programs and copied grid cells hold their numbers so.
std::string shortestDecimal(double value, char decimalPoint = '.');

} // namespace quorvane
