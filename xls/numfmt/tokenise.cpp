// Tokenising a number format: the code cut into its sections, each section into tokens.
#include "xls/numfmt/section.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace quorvane::xls::numfmt {

namespace {

// Lowers ASCII letters only. Any other character is returned unchanged.
char16_t lower(char16_t c) noexcept { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// `word` must be lower-case ASCII and `at` must not exceed s.size(). Only the characters of `s`
// are lowered before comparing.
bool startsWithNoCase(std::u16string_view s, std::size_t at, std::string_view word) noexcept
{
    if (s.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(s[at + i]) != static_cast<char16_t>(word[i]))
            return false;
    return true;
}

// The eight names map to 8..15. "ColorN" with N from 1 to 56, leading zeros allowed, maps to N +
// 7, so "Color10" gives 17. Non-digits, N = 0, N above 56 or a bare "Color" give -1.
int colorIndexOf(std::u16string_view name)
{
    static constexpr std::array<std::string_view, 8> Names = {"black", "white",  "red",     "green",
                                                              "blue",  "yellow", "magenta", "cyan"};
    for (std::size_t i = 0; i < Names.size(); ++i)
        if (name.size() == Names[i].size() && startsWithNoCase(name, 0, Names[i]))
            return 8 + static_cast<int>(i);
    if (startsWithNoCase(name, 0, "color") && name.size() > 5) {
        int n = 0;
        for (std::size_t i = 5; i < name.size(); ++i) {
            if (name[i] < u'0' || name[i] > u'9')
                return -1;
            n = n * 10 + (name[i] - u'0');
            if (n > 56)
                return -1;
        }
        return n >= 1 ? n + 7 : -1;
    }
    return -1;
}

// Reads one operator, with "<>" meaning not equal, then a number with spaces removed. Non-ASCII
// characters become '?' so that from_chars rejects them. The whole number must parse, otherwise
// cmp is reset to None. For example, ">=100" sets Ge with 100.
bool parseCondition(std::u16string_view c, Section& s)
{
    std::size_t i = 0;
    auto next = [&](char16_t ch) { return i < c.size() && c[i] == ch; };
    if (next(u'<')) {
        ++i;
        if (next(u'=')) {
            ++i;
            s.cmp = Cmp::Le;
        } else if (next(u'>')) {
            ++i;
            s.cmp = Cmp::Ne;
        } else
            s.cmp = Cmp::Lt;
    } else if (next(u'>')) {
        ++i;
        if (next(u'=')) {
            ++i;
            s.cmp = Cmp::Ge;
        } else
            s.cmp = Cmp::Gt;
    } else if (next(u'=')) {
        ++i;
        s.cmp = Cmp::Eq;
    } else {
        return false;
    }
    std::string num;
    for (; i < c.size(); ++i)
        if (c[i] != u' ')
            num.push_back(static_cast<char>(c[i] < 128 ? c[i] : '?'));
    double v = 0;
    const auto res = std::from_chars(num.data(), num.data() + num.size(), v);
    if (res.ec != std::errc() || res.ptr != num.data() + num.size()) {
        s.cmp = Cmp::None;
        return false;
    }
    s.condValue = v;
    return true;
}

// Text that follows a literal is appended to it, so a run of quoted, escaped and plain characters
// forms one Lit token.
void addLit(Section& s, std::u16string_view text)
{
    if (!s.tokens.empty() && s.tokens.back().kind == Tk::Lit)
        s.tokens.back().text += text;
    else
        s.tokens.push_back({Tk::Lit, std::u16string(text)});
}

// Fractional-second digits are recognised only right after one of these three codes.
bool isSecondsCode(const Token& t) noexcept
{
    return t.kind == Tk::Date && (t.text == u"s" || t.text == u"ss" || t.text == u"[s]");
}

} // namespace

namespace detail {

// Consumes the code from left to right, one construct at a time. Quoted text, escapes and plain
// characters become literals. Brackets set the colour or condition, or add a currency or
// elapsed-time token. Date letters, placeholders and punctuation each become their own token.
Section parseSection(std::u16string_view f)
{
    Section s;
    std::size_t i = 0;
    while (i < f.size()) {
        const char16_t c = f[i];
        // An unclosed quote takes the rest of the code, and i then moves past the end, which ends
        // the loop.
        if (c == u'"') {
            const std::size_t end = f.find(u'"', i + 1);
            const std::size_t stop = end == std::u16string_view::npos ? f.size() : end;
            addLit(s, f.substr(i + 1, stop - i - 1));
            i = stop + 1;
        } else if (c == u'\\') {
            if (i + 1 < f.size())
                addLit(s, f.substr(i + 1, 1));
            i += 2;
        } else if (c == u'_') {
            addLit(s, u" ");
            i += 2;
        } else if (c == u'*') {
            i += 2; // the fill character repeats to the cell width: no width in plain text
        } else if (c == u'[') {
            // An unclosed bracket is kept as literal text, and tokenising stops there.
            const std::size_t end = f.find(u']', i + 1);
            if (end == std::u16string_view::npos) {
                addLit(s, f.substr(i));
                break;
            }
            const std::u16string_view inner = f.substr(i + 1, end - i - 1);
            i = end + 1;
            if (inner.empty())
                continue;
            // Colour names are tried first, then conditions, then currency, then elapsed-time
            // codes.
            if (const int ci = colorIndexOf(inner); ci >= 0) {
                s.color = ci;
            } else if (inner[0] == u'<' || inner[0] == u'>' || inner[0] == u'=') {
                parseCondition(inner, s);
            } else if (inner[0] == u'$') {
                // [$sym-locale]: the currency symbol is shown, the locale id is not.
                const std::size_t dash = inner.find(u'-');
                // Shows the text between '$' and the first '-', or up to the end when there is no
                // '-'.
                addLit(s, inner.substr(1, dash == std::u16string_view::npos ? inner.size() - 1 : dash - 1));
            } else {
                const char16_t l = lower(inner[0]);
                // Only a run of one repeated letter counts. For example, "[hh]" becomes "[h]" with
                // width 2, while "[hm]" is dropped.
                const bool elapsed = (l == u'h' || l == u'm' || l == u's') &&
                                     std::all_of(inner.begin(), inner.end(),
                                                 [l](char16_t ch) { return lower(ch) == l; });
                if (elapsed) {
                    // "[h]" keeps its name; the letter count is the minimum width.
                    s.tokens.push_back({Tk::Date, u"[" + std::u16string(1, l) + u"]"});
                    s.tokens.back().width = static_cast<int>(inner.size());
                }
                // Other bracketed codes (calendar and locale switches) show nothing.
            }
        } else if (c == u'0' || c == u'#' || c == u'?') {
            s.tokens.push_back({Tk::Ph, std::u16string(1, c)});
            ++i;
        } else if (c >= u'1' && c <= u'9') {
            s.tokens.push_back({Tk::Digit, std::u16string(1, c)});
            ++i;
        } else if (c == u'.') {
            // Fractional seconds: "s.00".
            std::size_t j = i + 1;
            while (j < f.size() && f[j] == u'0')
                ++j;
            if (j > i + 1 && !s.tokens.empty() && isSecondsCode(s.tokens.back())) {
                s.subDigits = std::max(s.subDigits, static_cast<int>(j - i - 1));
                s.tokens.push_back({Tk::Date, u"." + std::u16string(j - i - 1, u'0')});
                i = j;
            } else {
                s.tokens.push_back({Tk::Dot, u"."});
                ++i;
            }
        } else if (c == u',') {
            s.tokens.push_back({Tk::Comma, u","});
            ++i;
        } else if (c == u'%') {
            s.tokens.push_back({Tk::Pct, u"%"});
            ++i;
        } else if ((c == u'E' || c == u'e') && i + 1 < f.size() && (f[i + 1] == u'+' || f[i + 1] == u'-')) {
            s.tokens.push_back({Tk::Exp, std::u16string{u'E', f[i + 1]}});
            i += 2;
        } else if (c == u'/') {
            s.tokens.push_back({Tk::Slash, u"/"});
            ++i;
        } else if (c == u'@') {
            s.tokens.push_back({Tk::At, u"@"});
            s.hasText = true;
            ++i;
        } else if (startsWithNoCase(f, i, "general")) {
            s.tokens.push_back({Tk::General, u"General"});
            i += 7;
        } else if (startsWithNoCase(f, i, "am/pm")) {
            s.tokens.push_back({Tk::Date, u"AM/PM"});
            s.hasAmPm = true;
            i += 5;
        } else if (startsWithNoCase(f, i, "a/p")) {
            s.tokens.push_back({Tk::Date, std::u16string{u'A', u'/', f[i]}});
            s.hasAmPm = true;
            i += 3;
        } else if (const char16_t l = lower(c);
                   l == u'y' || l == u'm' || l == u'd' || l == u'h' || l == u's' || l == u'e') {
            // Takes the whole run of one letter in either case. 'e' maps to "yyyy". 'y' maps to
            // "yy" for up to two letters, otherwise "yyyy". 'm' is capped at 5 letters, 'd' at 4,
            // and 'h' and 's' at 2. For example, "ddddd" gives "dddd".
            std::size_t j = i;
            while (j < f.size() && lower(f[j]) == l)
                ++j;
            const std::size_t n = j - i;
            std::u16string code;
            if (l == u'e')
                code = u"yyyy";
            else if (l == u'y')
                code = n <= 2 ? u"yy" : u"yyyy";
            else if (l == u'm')
                code = std::u16string(std::min<std::size_t>(n, 5), u'm');
            else if (l == u'd')
                code = std::u16string(std::min<std::size_t>(n, 4), u'd');
            else
                code = std::u16string(std::min<std::size_t>(n, 2), l);
            s.tokens.push_back({Tk::Date, code});
            i = j;
        } else {
            // Any other character is kept as literal text.
            addLit(s, f.substr(i, 1));
            ++i;
        }
    }

    // A single date code makes the whole section a date section.
    s.isDate = std::any_of(s.tokens.begin(), s.tokens.end(), [](const Token& t) { return t.kind == Tk::Date; });
    if (!s.isDate)
        return s;
    // In a date section number punctuation is literal, and "m"/"mm" next to hours or
    // seconds means minutes.
    for (Token& t : s.tokens)
        if (t.kind != Tk::Date && t.kind != Tk::Lit && t.kind != Tk::At && t.kind != Tk::General)
            t.kind = Tk::Lit;
    std::vector<std::size_t> dates;
    for (std::size_t k = 0; k < s.tokens.size(); ++k)
        if (s.tokens[k].kind == Tk::Date)
            dates.push_back(k);
    // Only "m" and "mm" are ambiguous; "mmm" and longer stay months. They become minutes when the
    // date code before them is an hour code or the one after them is a seconds code. For example,
    // "h:mm" and "mm:ss" give "MM", while "dd/mm/yy" keeps "mm".
    for (std::size_t di = 0; di < dates.size(); ++di) {
        Token& t = s.tokens[dates[di]];
        if (t.text != u"m" && t.text != u"mm")
            continue;
        const bool afterHour = di > 0 &&
                               (s.tokens[dates[di - 1]].text[0] == u'h' || s.tokens[dates[di - 1]].text == u"[h]");
        const bool beforeSecond = di + 1 < dates.size() && isSecondsCode(s.tokens[dates[di + 1]]);
        if (afterHour || beforeSecond)
            t.text = t.text == u"m" ? u"M" : u"MM"; // upper case: minutes
    }
    return s;
}

// Cuts at each ';' outside quotes and brackets. The character after '\', '_' or '*' is skipped, so
// an escaped ';' does not cut. There is always at least one part, and a trailing ';' yields an
// empty last part: "0;-0;" gives "0", "-0" and "".
std::vector<std::u16string_view> splitSections(std::u16string_view code)
{
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    bool quoted = false, bracket = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char16_t c = code[i];
        if (quoted) {
            quoted = c != u'"';
        } else if (bracket) {
            bracket = c != u']';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            bracket = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u';') {
            parts.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(code.substr(start));
    return parts;
}

} // namespace detail

} // namespace quorvane::xls::numfmt
