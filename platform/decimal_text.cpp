#include "platform/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace quorvane {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::optional<double> parseDecimalText(std::string_view text, std::string_view decimalSeparator)
{
    std::string_view s = text;
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    if (decimalSeparator.empty())
        decimalSeparator = ".";

    // The shape is checked first: from_chars alone would also take "inf", "nan" and
    // stop silently before trailing text. The text is copied on the way with a decimal
    // point in place of the separator.
    std::string plain;
    plain.reserve(s.size());
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i; // from_chars takes no plus sign; the minus is put back below
    }
    // `magnitude` follows the decimal exponent of the leading significant digit, so
    // that a value out of the double's range goes to the right end of it.
    std::size_t mantissaDigits = 0;
    long long magnitude = 0;
    bool significant = false;
    while (i < s.size() && isDigit(s[i])) {
        significant = significant || s[i] != '0';
        magnitude += significant ? 1 : 0;
        plain += s[i++], ++mantissaDigits;
    }
    if (s.substr(i).starts_with(decimalSeparator)) {
        i += decimalSeparator.size();
        plain += '.';
        while (i < s.size() && isDigit(s[i])) {
            magnitude -= significant ? 0 : 1;
            significant = significant || s[i] != '0';
            plain += s[i++], ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        plain += s[i++];
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negativeExponent = s[i] == '-';
            plain += s[i++];
        }
        std::size_t expDigits = 0;
        long long exponent = 0;
        while (i < s.size() && isDigit(s[i])) {
            exponent = std::min(exponent * 10 + (s[i] - '0'), 1000000000LL); // saturates
            plain += s[i++], ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
        magnitude += negativeExponent ? -exponent : exponent;
    }
    if (i != s.size())
        return std::nullopt;

    double value = 0.0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (ec == std::errc::result_out_of_range)
        value = magnitude > 0 ? HUGE_VAL : 0.0; // the nearest the type holds
    else if (ec != std::errc() || end != plain.data() + plain.size())
        return std::nullopt;
    return negative ? -value : value;
}

std::string shortestDecimal(double value, char decimalPoint)
{
    char buf[400];
    const double magnitude = std::fabs(value);
    const bool fixed = magnitude == 0.0 || (magnitude >= 1e-9 && magnitude < 1e15);
    const auto res = fixed ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                           : std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, res.ptr);
    std::replace(text.begin(), text.end(), '.', decimalPoint);
    return text;
}

} // namespace quorvane
