// Rendering numbers: the decimal digits of a double rounded on its exact binary value, and
// a number shown through a section (General, decimal, scientific, fraction) or as General.
#include "xls/numfmt/section.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace quorvane::xls::numfmt {

namespace {

// Decimal digits of a double, rounded half away from zero on its exact binary value.

struct Fixed {
    std::string intDigits;  // no leading zeros; empty when the integer part is 0
    std::string fracDigits; // exactly the number of decimals asked for
};

// Rounds the decimal digit string `digits` (all digits, no point) at `keep` digits,
// looking at the digits after it: half away from zero. Returns true on a carry out of
// the leftmost digit (the kept digits then all read 0).
bool roundDigits(std::string& digits, std::size_t keep)
{
    // Only the first dropped digit decides the rounding. Digits >= '5' round up. With `keep` at or
    // past the end, the string is left as it is and false is returned. For example, "1995" kept at
    // 3 gives "200", and "999" kept at 2 gives "00" and returns true.
    bool up = keep < digits.size() && digits[keep] >= '5';
    digits.resize(std::min(keep, digits.size()));
    // The carry walks leftwards from the last kept digit, turning each 9 into 0, until a digit
    // below 9 takes the increment.
    for (std::size_t i = digits.size(); up && i-- > 0;) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            up = false;
        }
    }
    return up;
}

// Enough decimals beyond the ones kept that the rounding digit is decided by the exact
// binary value, not by a correctly rounded shorter form.
constexpr int GuardDigits = 25;
// Caps the decimals asked for, so `decimals + GuardDigits` digits after the point stay within the
// buffer below.
constexpr int MaxDecimals = 30;

// Writes absV in fixed notation with GuardDigits extra decimals, then rounds that digit string
// once at the requested length. The 400-character buffer holds the largest finite double: 309
// integer digits, the point and 55 decimals.
Fixed toFixed(double absV, int decimals)
{
    decimals = std::clamp(decimals, 0, MaxDecimals);
    std::array<char, 400> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), absV, std::chars_format::fixed,
                                   decimals + GuardDigits);
    std::string s(buf.data(), res.ptr);
    const std::size_t point = s.find('.');
    std::string intPart = s.substr(0, point);
    // The point is removed so that a carry from the decimals can run on into the integer digits.
    std::string all = intPart + (point == std::string::npos ? std::string() : s.substr(point + 1));
    // For example, 0.125 at 2 decimals gives all = "0125000…" and keep = 3. The dropped '5' rounds
    // it to "013", so intDigits is empty and fracDigits is "13".
    const std::size_t keep = intPart.size() + static_cast<std::size_t>(decimals);
    if (roundDigits(all, keep))
        all.insert(all.begin(), '1');
    Fixed f;
    // Splitting from the right end keeps fracDigits exactly `decimals` long even after a carry
    // added a leading '1'. For example, 9.996 at 2 decimals becomes "1000", split as "10" and
    // "00".
    f.intDigits = all.substr(0, all.size() - static_cast<std::size_t>(decimals));
    f.fracDigits = all.substr(all.size() - static_cast<std::size_t>(decimals));
    // to_chars writes "0" for values below 1. Stripping makes such an integer part empty, as Fixed
    // promises.
    const std::size_t nz = f.intDigits.find_first_not_of('0');
    f.intDigits = nz == std::string::npos ? std::string() : f.intDigits.substr(nz);
    return f;
}

// absV = d.ddd × 10^exponent with `sig` significant digits (rounded as above).
struct Scientific {
    std::string digits; // sig digits
    int exponent = 0;
};

// `sig` is clamped to 1..30. Zero gets `sig` zeros and exponent 0. Any other value goes through
// to_chars in scientific form with GuardDigits extra digits, which are then rounded to `sig`
// digits.
Scientific toScientific(double absV, int sig)
{
    Scientific r;
    sig = std::clamp(sig, 1, 30);
    if (absV == 0) {
        r.digits.assign(static_cast<std::size_t>(sig), '0');
        return r;
    }
    std::array<char, 80> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), absV, std::chars_format::scientific,
                                   sig - 1 + GuardDigits);
    std::string s(buf.data(), res.ptr);
    const std::size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    // Leaves only the mantissa digits: one before the point and sig - 1 + GuardDigits after it.
    mant.erase(std::remove(mant.begin(), mant.end(), '.'), mant.end());
    // The exponent text after 'e' carries its sign, for example "+05" or "-03".
    int exponent = std::stoi(s.substr(e + 1));
    // A carry out of the first digit turns "999" into "000". The '1' inserted in front and the
    // digit popped off keep the length at `sig`, and the exponent goes up by one. For example,
    // 9.996 at 3 digits becomes "100" with exponent 1.
    if (roundDigits(mant, static_cast<std::size_t>(sig))) {
        mant.insert(mant.begin(), '1');
        mant.pop_back();
        ++exponent;
    }
    r.digits = mant;
    r.exponent = exponent;
    return r;
}

// Only text with a point is trimmed, so "100" stays as it is, "2.500" becomes "2.5" and "3.000"
// becomes "3".
std::string stripTrailingZeros(std::string s)
{
    if (s.find('.') == std::string::npos)
        return s;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// Rounds to `decimals` and then drops the zeros that rounding leaves at the end. For example,
// 0.125 at 2 decimals gives "0.13", and 2.004 at 2 gives "2".
std::string fixedText(double absV, int decimals)
{
    Fixed f = toFixed(absV, decimals);
    std::string s = f.intDigits.empty() ? "0" : f.intDigits;
    if (!f.fracDigits.empty())
        s += "." + f.fracDigits;
    return stripTrailingZeros(s);
}

// The exponent gets an explicit sign and at least two digits. For example, 123456789 at 6 digits
// gives digits "123457" with exponent 8, shown as "1.23457E+08".
std::string scientificText(double absV, int sig)
{
    Scientific sc = toScientific(absV, sig);
    std::string m = sc.digits.substr(0, 1);
    if (sc.digits.size() > 1)
        m += "." + sc.digits.substr(1);
    m = stripTrailingZeros(m);
    const int e = std::abs(sc.exponent);
    return m + (sc.exponent < 0 ? "E-" : "E+") + (e < 10 ? "0" : "") + std::to_string(e);
}

// Integer digit count of absV (>= 1), or the negative count of zeros after the point.
int decimalExponent(double absV) { return toScientific(absV, 15).exponent; }

// Chooses a form by the exponent from decimalExponent: e >= 11 is scientific, e == 10 an integer,
// 0..9 gives 9 - e decimals so digits and point take 11 characters, and -1..-4 gives 9 decimals.
// Anything smaller tries 12 decimals. For example, 123.456789012 has e = 2 and shows "123.456789".
std::string generalAbs(double a)
{
    // The fixed form fits in 11 characters; past that six significant digits in
    // scientific form, as a spreadsheet cell of standard width shows them.
    constexpr std::size_t Width = 11;
    if (a == 0)
        return "0";
    const int e = decimalExponent(a);
    if (e >= 11)
        return scientificText(a, 6);
    if (e == 10)
        return fixedText(a, 0);
    if (e >= 0)
        return fixedText(a, 9 - e);
    if (e >= -4)
        return fixedText(a, 9);
    // For e <= -5, 0.00001 gives "0.00001", which fits. 0.0000123456 needs 12 characters, so it
    // falls to "1.23456E-05".
    std::string fixed = fixedText(a, 12);
    if (fixed.size() <= Width && fixed != "0")
        return fixed;
    return scientificText(a, 6);
}

// Each ASCII char is widened to UTF-16 unchanged, except '.', which becomes the locale decimal
// symbol.
std::u16string applySymbols(std::string_view s, const Symbols& sym)
{
    std::u16string out;
    out.reserve(s.size());
    for (char c : s)
        out.push_back(c == '.' ? sym.decimal : static_cast<char16_t>(c));
    return out;
}

// Fills the placeholders of an integer part with `digits` (leading zeros dropped):
// digits beyond the placeholders go with the first one, missing ones become "0", " " or
// nothing by placeholder. `group` inserts the group symbol every three digits.
std::vector<std::u16string> fillInteger(const std::vector<char16_t>& ph, const std::string& digits, bool group,
                                        const Symbols& sym)
{
    // Worked example: placeholders "##0" with digits "12345" and grouping on. The first cell takes
    // the overflow digits '1' and '2' (positions 4 and 3) plus its own '3'. A group symbol follows
    // '2' at position 3, so the cells read "12,3", "4", "5". With no digits, only a '0'
    // placeholder yields "0".
    const std::size_t k = ph.size(), n = digits.size();
    std::vector<std::u16string> out(k);
    // Position j counts from the right, 0-based.
    auto cellAt = [&](std::size_t j, char16_t type) -> std::u16string {
        if (j < n)
            return std::u16string(1, static_cast<char16_t>(digits[n - 1 - j]));
        if (type == u'0')
            return u"0";
        if (type == u'?')
            return u" ";
        return {};
    };
    auto withGroup = [&](std::size_t j, std::u16string cell) {
        if (group && j > 0 && j % 3 == 0 && !cell.empty())
            cell += cell == u" " ? u' ' : sym.group;
        return cell;
    };
    for (std::size_t i = 0; i < k; ++i) {
        const std::size_t j = k - 1 - i;
        std::u16string cell;
        if (i == 0)
            for (std::size_t x = n; x > k; --x)
                cell += withGroup(x - 1, cellAt(x - 1, u'0'));
        cell += withGroup(j, cellAt(j, ph[i]));
        out[i] = cell;
    }
    return out;
}

// The three vectors hold token indices of the integer, decimal and exponent placeholders, in token
// order. `dot` and `exp` are the first Dot before any Exp and the first Exp. `pct` counts the '%'
// tokens.
struct NumberLayout {
    std::vector<std::size_t> intPh, fracPh, expPh;
    std::size_t dot = std::string::npos, exp = std::string::npos;
    bool group = false;
    int scale = 0; // divisions by 1000
    int pct = 0;
};

// The first pass finds the exponent, the decimal point and the percent count. The second pass
// sorts placeholders by whether they come after the exponent, after the point, or neither. The
// third pass reads the commas before the exponent.
NumberLayout layoutOf(const Section& s)
{
    NumberLayout L;
    const auto& t = s.tokens;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == Tk::Exp && L.exp == std::string::npos)
            L.exp = i;
        if (t[i].kind == Tk::Dot && L.dot == std::string::npos && L.exp == std::string::npos)
            L.dot = i;
        if (t[i].kind == Tk::Pct)
            ++L.pct;
    }
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Tk::Ph)
            continue;
        if (L.exp != std::string::npos && i > L.exp)
            L.expPh.push_back(i);
        else if (L.dot != std::string::npos && i > L.dot)
            L.fracPh.push_back(i);
        else
            L.intPh.push_back(i);
    }
    // A comma between integer placeholders groups; one after the last placeholder of
    // the integer part (or of the decimals) divides by 1000.
    const std::size_t partEnd = L.exp != std::string::npos ? L.exp : t.size();
    for (std::size_t i = 0; i < partEnd; ++i) {
        if (t[i].kind != Tk::Comma)
            continue;
        // A comma before the point looks for placeholders only up to the point. One in the
        // decimals between placeholders neither groups nor scales. For example, "#,##0" groups,
        // "0,," has two trailing commas and divides by 10^6, and "0.0," divides by 1000.
        const std::size_t limit = (L.dot != std::string::npos && i < L.dot) ? L.dot : partEnd;
        bool phBefore = false, phAfter = false;
        for (std::size_t j = 0; j < i; ++j)
            phBefore = phBefore || t[j].kind == Tk::Ph;
        for (std::size_t j = i + 1; j < limit; ++j)
            phAfter = phAfter || t[j].kind == Tk::Ph;
        if (phBefore && phAfter && (L.dot == std::string::npos || i < L.dot))
            L.group = true;
        else if (phBefore && !phAfter)
            ++L.scale;
    }
    return L;
}

std::u16string renderDecimal(const Section& s, double a, const Symbols& sym)
{
    const NumberLayout L = layoutOf(s);
    const auto& t = s.tokens;
    std::vector<char16_t> intTypes, fracTypes;
    // Each placeholder token holds one character, '0', '#' or '?', and that character is its type.
    for (std::size_t i : L.intPh)
        intTypes.push_back(t[i].text[0]);
    for (std::size_t i : L.fracPh)
        fracTypes.push_back(t[i].text[0]);

    std::string intDigits, fracDigits;
    std::string expText;
    bool expNegative = false;
    if (L.exp != std::string::npos) {
        // Mantissa with as many integer digits as '0' placeholders ask (at least one);
        // with a '#' in the integer part the exponent is a multiple of their count.
        const int k = std::max<int>(1, static_cast<int>(intTypes.size()));
        // Engineering form needs a '#' and at least two integer placeholders. k is the integer
        // placeholder count, and the exponent is floored to a multiple of k.
        const bool engineering = std::find(intTypes.begin(), intTypes.end(), u'#') != intTypes.end() &&
                                 intTypes.size() > 1;
        int exponent = 0;
        if (a != 0) {
            exponent = decimalExponent(a);
            if (engineering) {
                int e = exponent;
                // The mod is floored for negative exponents. With k = 3, e = 4 gives 3 and e = -1
                // gives -3.
                e = e >= 0 ? e - e % k : e - ((e % k) + k) % k;
                exponent = e;
            }
        }
        // Engineering mantissas carry the digits the exponent dropped. For example, 12345 under
        // "##0.0E+0" has exponent 4, floored to 3, so intCount is 2 and sig is 3. Digits "123"
        // then show as "12.3E+3". Zero uses decimalExponent(1) = 0, so intCount is 1.
        const int intCount = engineering ? 1 + (decimalExponent(a == 0 ? 1 : a) - exponent) : 1;
        int sig = intCount + static_cast<int>(fracTypes.size());
        Scientific sc = toScientific(a, sig);
        // The unrounded exponent is compared with the one after rounding to `sig` digits, and a
        // difference means the rounding carried. For example, 999.96 under "##0.0E+0" rounds to
        // "1000" with exponent 3. The exponent becomes 3, ic becomes 1 and the output is "1.0E+3".
        if (a != 0 && sc.exponent != decimalExponent(a)) {
            // Rounding carried into a new digit (9.99 -> 10.0): step the exponent.
            exponent = engineering ? sc.exponent - ((sc.exponent % k) + k) % k : sc.exponent;
        }
        const int ic = a == 0 ? 1 : (engineering ? 1 + sc.exponent - exponent : 1);
        intDigits = sc.digits.substr(0, static_cast<std::size_t>(ic));
        fracDigits = sc.digits.substr(static_cast<std::size_t>(ic));
        // Pads with '0', or cuts, to exactly one digit per decimal placeholder.
        fracDigits.resize(fracTypes.size(), '0');
        // A zero mantissa leaves intDigits empty, so the integer placeholders decide whether "0"
        // shows.
        const std::size_t nz = intDigits.find_first_not_of('0');
        intDigits = nz == std::string::npos ? std::string() : intDigits.substr(nz);
        expNegative = exponent < 0;
        // Only the magnitude goes into the exponent digits. The sign is written at the Exp token.
        expText = std::to_string(std::abs(exponent));
    } else {
        // Each '%' multiplies by 100 and each scaling comma divides by 1000. For example, 0.1234
        // under "0.0%" is rounded as 12.34 at 1 decimal, giving "12" and "3".
        double scaled = a * std::pow(100.0, L.pct) / std::pow(1000.0, L.scale);
        Fixed f = toFixed(scaled, static_cast<int>(fracTypes.size()));
        intDigits = f.intDigits;
        fracDigits = f.fracDigits;
    }

    const std::vector<std::u16string> intCells = fillInteger(intTypes, intDigits, L.group, sym);
    // Decimals: trailing zeros under '#' vanish and under '?' become blanks.
    std::vector<std::u16string> fracCells(fracTypes.size());
    // Scans the decimals from the right. While only zeros under '#' or '?' have been seen, they
    // are dropped or blanked. The first nonzero digit, or the first '0' placeholder, ends that.
    // For example, 1.5 under "0.0##" gives "5", "", "".
    bool trailing = true;
    for (std::size_t i = fracTypes.size(); i-- > 0;) {
        const char d = fracDigits[i];
        if (trailing && d == '0' && fracTypes[i] != u'0') {
            fracCells[i] = fracTypes[i] == u'?' ? u" " : u"";
        } else {
            trailing = false;
            fracCells[i] = std::u16string(1, static_cast<char16_t>(d));
        }
    }
    std::vector<std::u16string> expCells;
    {
        std::vector<char16_t> expTypes;
        for (std::size_t i : L.expPh)
            expTypes.push_back(t[i].text[0]);
        // A zero exponent passes no digits, so '#' exponent placeholders show nothing and a '0'
        // shows "0".
        expCells = fillInteger(expTypes, expText == "0" ? std::string() : expText, false, sym);
    }

    std::u16string out;
    std::size_t ii = 0, fi = 0, ei = 0;
    const bool noIntPh = intTypes.empty();
    // Walks the tokens in order. The counters ii, fi and ei step through their index lists, which
    // are ascending, as each placeholder is met.
    for (std::size_t i = 0; i < t.size(); ++i) {
        const Token& tok = t[i];
        switch (tok.kind) {
        case Tk::Ph:
            if (ii < L.intPh.size() && L.intPh[ii] == i)
                out += intCells[ii++];
            else if (fi < L.fracPh.size() && L.fracPh[fi] == i)
                out += fracCells[fi++];
            else if (ei < L.expPh.size() && L.expPh[ei] == i)
                out += expCells[ei++];
            break;
        case Tk::Dot:
            if (i == L.dot) {
                // With no integer placeholders, the integer digits still appear before the point.
                // For example, 12.5 under ".00" gives "12.50", and 0.5 gives ".50".
                if (noIntPh)
                    out += std::u16string(intDigits.begin(), intDigits.end());
                out += sym.decimal;
            } else {
                // A second Dot, or one after the exponent, still shows the decimal symbol.
                out += sym.decimal;
            }
            break;
        case Tk::Comma: {
            // Grouping and scaling commas show nothing; one before any placeholder is text.
            bool phBefore = false;
            // Shows the group symbol only when no placeholder comes before the comma.
            for (std::size_t j = 0; j < i && !phBefore; ++j)
                phBefore = t[j].kind == Tk::Ph;
            if (!phBefore)
                out += sym.group;
            break;
        }
        // tok.text[1] is the sign written in the format. "E-" shows '-' only for negative
        // exponents, and "E+" always shows a sign.
        case Tk::Exp:
            out += u'E';
            if (expNegative)
                out += u'-';
            else if (tok.text[1] == u'+')
                out += u'+';
            break;
        case Tk::Pct: out += u'%'; break;
        // These kinds have no meaning in a number and show nothing.
        case Tk::At:
        case Tk::General:
        case Tk::Date: break;
        // Literals, fixed digits and slashes that are not fractions appear as written.
        default: out += tok.text;
        }
    }
    return out;
}

// Best rational approximation p/q of x (0 <= x < 1) with q <= maxDen (continued
// fractions, then the best semiconvergent).
std::pair<long long, long long> approximate(double x, long long maxDen)
{
    // (p0, q0) and (p1, q1) are the previous two convergents, seeded with 0/1 and 1/0. Each term a
    // = floor(r) gives the next one. When the next denominator would pass maxDen, the largest
    // semiconvergent within maxDen is compared with p1/q1. For example, 0.3 with maxDen 9 returns
    // 2/7 rather than 1/3.
    long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double r = x;
    for (int iter = 0; iter < 64; ++iter) {
        const double fl = std::floor(r);
        const long long a = static_cast<long long>(fl);
        const long long q2 = q0 + a * q1;
        if (q2 > maxDen) {
            const long long k = q1 == 0 ? 0 : (maxDen - q0) / q1;
            const long long ps = p0 + k * p1, qs = q0 + k * q1;
            if (q1 != 0 && std::abs(x - static_cast<double>(ps) / static_cast<double>(qs)) <
                               std::abs(x - static_cast<double>(p1) / static_cast<double>(q1)))
                return {ps, qs};
            return {p1, q1};
        }
        const long long p2 = p0 + a * p1;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        const double frac = r - fl;
        // Stops once the remainder vanishes or the convergent matches x to within 1e-15.
        if (frac < 1e-12 || std::abs(x - static_cast<double>(p1) / static_cast<double>(q1)) < 1e-15)
            break;
        r = 1.0 / frac;
    }
    return {p1, q1};
}

std::u16string renderFraction(const Section& s, std::size_t slash, double a, const Symbols& sym)
{
    const auto& t = s.tokens;
    // Numerator: the placeholders right before the slash; integer part: placeholders
    // before them, separated by a literal.
    std::size_t numStart = slash;
    // Only the run of placeholders directly before the slash is the numerator. Every placeholder
    // before that run belongs to the integer part.
    while (numStart > 0 && t[numStart - 1].kind == Tk::Ph)
        --numStart;
    std::vector<std::size_t> intPh;
    for (std::size_t i = 0; i < numStart; ++i)
        if (t[i].kind == Tk::Ph)
            intPh.push_back(i);
    std::size_t denEnd = slash + 1;
    std::string fixedDen;
    while (denEnd < t.size() && (t[denEnd].kind == Tk::Ph || t[denEnd].kind == Tk::Digit)) {
        if (t[denEnd].kind == Tk::Digit || (t[denEnd].text[0] == u'0' && !fixedDen.empty()))
            fixedDen.push_back(static_cast<char>(t[denEnd].text[0]));
        ++denEnd;
    }
    std::vector<char16_t> numTypes, denTypes, intTypes;
    for (std::size_t i = numStart; i < slash; ++i)
        numTypes.push_back(t[i].text[0]);
    for (std::size_t i = slash + 1; i < denEnd; ++i)
        denTypes.push_back(t[i].kind == Tk::Ph ? t[i].text[0] : u'0');
    for (std::size_t i : intPh)
        intTypes.push_back(t[i].text[0]);

    const bool withInt = !intPh.empty();
    double whole = withInt ? std::floor(a) : 0;
    const double frac = a - whole;
    long long num = 0, den = 1;
    if (!fixedDen.empty()) {
        den = std::stoll(fixedDen);
        // A fixed denominator rounds the numerator. For example, 0.3 under "# ?/8" gives 2.4,
        // rounded to 2, so "2/8".
        num = static_cast<long long>(std::llround(frac * static_cast<double>(den)));
    } else {
        long long maxDen = 1;
        for (std::size_t i = 0; i < denTypes.size(); ++i)
            maxDen *= 10;
        maxDen -= 1;
        std::tie(num, den) = approximate(frac, std::max<long long>(1, maxDen));
        if (!withInt) {
            // No integer part: the whole value goes into the numerator.
            auto pq = approximate(frac - std::floor(frac), std::max<long long>(1, maxDen));
            num = pq.first + static_cast<long long>(std::floor(a)) * pq.second;
            den = pq.second;
        }
    }
    // An approximation can round up to 1/1. For example, 0.99 under "# ?/?" approximates to 1/1,
    // which is carried into the whole part so the value shows as "1".
    if (withInt && num == den) {
        whole += 1;
        num = 0;
    }

    // A zero whole part passes no digits, so placeholders alone decide what the integer shows.
    const std::string wholeDigits = whole == 0 ? std::string() : fixedText(whole, 0);
    const bool zeroFrac = num == 0;
    std::vector<std::u16string> intCells = fillInteger(intTypes, wholeDigits, false, sym);
    if (withInt && wholeDigits.empty() && zeroFrac && !intCells.empty() && intCells.back().empty())
        intCells.back() = u"0"; // a value of 0 still shows its integer digit
    // Without an integer part a zero numerator still shows its digit ("0/1").
    const std::string numDigits = num == 0 ? (withInt ? std::string() : std::string("0")) : std::to_string(num);
    const std::vector<std::u16string> numCells = fillInteger(numTypes, numDigits, false, sym);
    std::vector<std::u16string> denCells;
    {
        // The denominator is padded on the right.
        const std::string d = std::to_string(den);
        denCells.assign(denTypes.size(), u"");
        for (std::size_t i = 0; i < denTypes.size(); ++i) {
            if (i < d.size())
                denCells[i] = std::u16string(1, static_cast<char16_t>(d[i]));
            else
                denCells[i] = denTypes[i] == u'0' ? u"0" : denTypes[i] == u'?' ? u" " : u"";
        }
        if (d.size() > denTypes.size() && !denCells.empty())
            denCells.back() += std::u16string(d.begin() + static_cast<std::ptrdiff_t>(denTypes.size()), d.end());
    }

    std::u16string out;
    std::size_t ii = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const Token& tok = t[i];
        // Each token in the fraction becomes a single space whatever it would have shown. So 3
        // under "# ?/?" ends in three spaces.
        if (withInt && zeroFrac && i >= numStart && i < denEnd) {
            // A whole number blanks its fraction out, keeping the width.
            out += u' ';
            continue;
        }
        // The literal that separates the integer part from the fraction is replaced by as many
        // spaces as it has characters.
        if (withInt && zeroFrac && i > intPh.back() && i < numStart && tok.kind == Tk::Lit) {
            out += std::u16string(tok.text.size(), u' ');
            continue;
        }
        // Placeholders and digits outside the integer, numerator and denominator print their own
        // character.
        if (tok.kind == Tk::Ph || tok.kind == Tk::Digit) {
            if (ii < intPh.size() && intPh[ii] == i)
                out += intCells[ii++];
            else if (i >= numStart && i < slash)
                out += numCells[i - numStart];
            else if (i > slash && i < denEnd)
                out += denCells[i - slash - 1];
            else
                out += tok.text;
        } else if (tok.kind == Tk::Slash) {
            out += u'/';
        } else if (tok.kind == Tk::Dot) {
            out += sym.decimal;
        } else if (tok.kind == Tk::Comma) {
            out += sym.group;
        } else if (tok.kind == Tk::Lit || tok.kind == Tk::Pct) {
            out += tok.text;
        }
    }
    return out;
}

} // namespace

namespace detail {

// Each General token becomes generalNumber(v) and At tokens are dropped. Dot and Comma become the
// locale symbols, and every other token prints its text.
std::u16string renderGeneralSection(const Section& s, double v, const Symbols& sym)
{
    std::u16string out;
    for (const Token& t : s.tokens) {
        if (t.kind == Tk::General)
            out += generalNumber(v, sym);
        else if (t.kind == Tk::Lit || t.kind == Tk::Digit)
            out += t.text;
        else if (t.kind == Tk::At)
            continue;
        else
            out += t.kind == Tk::Dot     ? std::u16string(1, sym.decimal)
                   : t.kind == Tk::Comma ? std::u16string(1, sym.group)
                                         : t.text;
    }
    return out;
}

// Chooses the renderer in a fixed order: any General token wins; otherwise the first slash with a
// placeholder just before it and a placeholder or digit just after makes a fraction; otherwise the
// decimal renderer runs. For example, "# ?/?" is a fraction, while "0/" is decimal with a literal
// slash.
std::u16string renderNumber(const Section& s, double a, const Symbols& sym)
{
    if (std::any_of(s.tokens.begin(), s.tokens.end(), [](const Token& t) { return t.kind == Tk::General; }))
        return renderGeneralSection(s, a, sym);
    for (std::size_t i = 0; i < s.tokens.size(); ++i) {
        if (s.tokens[i].kind != Tk::Slash)
            continue;
        const bool before = i > 0 && s.tokens[i - 1].kind == Tk::Ph;
        const bool after = i + 1 < s.tokens.size() &&
                           (s.tokens[i + 1].kind == Tk::Ph || s.tokens[i + 1].kind == Tk::Digit);
        if (before && after)
            return renderFraction(s, i, a, sym);
    }
    return renderDecimal(s, a, sym);
}

// '@' becomes the text. Number tokens print their raw format characters, not the locale symbols.
// Exp, General and Date tokens print nothing.
std::u16string renderText(const Section& s, const std::u16string& text)
{
    std::u16string out;
    for (const Token& t : s.tokens) {
        if (t.kind == Tk::At)
            out += text;
        else if (t.kind == Tk::Lit || t.kind == Tk::Digit || t.kind == Tk::Ph || t.kind == Tk::Dot ||
                 t.kind == Tk::Comma || t.kind == Tk::Pct || t.kind == Tk::Slash)
            out += t.text;
    }
    return out;
}

} // namespace detail

// NaN and infinities both give "#NUM!". Other values are rendered from their magnitude, and a
// negative value gets '-' unless its text is exactly "0".
std::u16string generalNumber(double v, const Symbols& symbols)
{
    if (std::isnan(v))
        return u"#NUM!";
    if (std::isinf(v))
        return u"#NUM!";
    std::u16string s = applySymbols(generalAbs(std::fabs(v)), symbols);
    if (v < 0 && s != u"0")
        s.insert(s.begin(), u'-');
    return s;
}

} // namespace quorvane::xls::numfmt
