/*
 * Turns parameter text into numbers. Decimals are parsed with "." as the separator and give 0.0
 * when the text does not parse. Integers skip leading blanks, take an optional sign and the
 * leading digits, and are clamped to the int range.
 */
#include "work/parameter_text.h"

#include "platform/decimal_text.h"

#include <climits>

namespace quorvane {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Accumulates decimal digits, saturating instead of overflowing.
long long digitsValue(std::string_view digits)
{
    // The value is capped at INT_MAX + 1, so the long long never overflows and a negated cap gives
    // exactly INT_MIN.
    long long v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
    }
    return v;
}

} // namespace

std::string upperCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::optional<double> parseDecimal(std::string_view text) { return parseDecimalText(text, "."); }

double parameterNumber(std::string_view text) { return parseDecimal(text).value_or(0.0); }

// Tracing a few inputs: " -12" gives -12; "-12x" gives 12, because trailing text drops the sign;
// "abc" gives 0. "99999999999" saturates to INT_MAX, and "-99999999999" becomes -(INT_MAX + 1),
// which is INT_MIN.
int parameterInteger(std::string_view text)
{
    std::string_view s = text;
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    std::size_t n = 0;
    while (n < body.size() && isDigit(body[n]))
        ++n;
    long long v = digitsValue(body.substr(0, n));
    const bool whole = n > 0 && n == body.size();
    if (whole && negative)
        v = -v; // only a whole integer keeps its sign
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    return static_cast<int>(v);
}

} // namespace quorvane
