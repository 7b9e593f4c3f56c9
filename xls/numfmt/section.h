#pragma once
// A number format's parsed sections: the tokens of each and what it asks for, shared by
// the tokeniser, the renderers and NumberFormat. Internal to xls/numfmt.
#include "xls/numfmt/numfmt.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::xls::numfmt {

namespace detail {

enum class Tk {
    Lit,   // text shown as is
    Ph,    // digit placeholder '0', '#', '?'
    Digit, // a literal digit 1..9 (a fixed denominator after '/')
    Dot,
    Comma,
    Pct,
    Exp, // "E+" or "E-"
    Slash,
    At,
    General,
    Date, // date/time code, text holds its canonical form
};

struct Token {
    Tk kind = Tk::Lit;
    std::u16string text;
    int width = 1; // minimum digits of an elapsed-time code
};

enum class Cmp { None, Lt, Le, Gt, Ge, Eq, Ne };

struct Section {
    std::vector<Token> tokens;
    int color = -1;
    Cmp cmp = Cmp::None;
    double condValue = 0;
    bool isDate = false;
    bool hasAmPm = false;
    bool hasText = false;
    int subDigits = 0;

    bool matches(double v) const noexcept
    {
        switch (cmp) {
        case Cmp::Lt: return v < condValue;
        case Cmp::Le: return v <= condValue;
        case Cmp::Gt: return v > condValue;
        case Cmp::Ge: return v >= condValue;
        case Cmp::Eq: return v == condValue;
        case Cmp::Ne: return v != condValue;
        case Cmp::None: return false;
        }
        return false;
    }
};

/// Tokenising (tokenise.cpp): one section's code to tokens, and a code cut at the ";"
/// that separate its sections.
Section parseSection(std::u16string_view f);
std::vector<std::u16string_view> splitSections(std::u16string_view code);

/// Rendering (render_number.cpp, render_date.cpp): a value through one section.
std::u16string renderGeneralSection(const Section& s, double v, const Symbols& sym);
std::u16string renderNumber(const Section& s, double a, const Symbols& sym);
std::u16string renderText(const Section& s, const std::u16string& text);
std::u16string renderDate(const Section& s, double serial);

} // namespace detail

using detail::Cmp;
using detail::parseSection;
using detail::renderDate;
using detail::renderGeneralSection;
using detail::renderNumber;
using detail::renderText;
using detail::Section;
using detail::splitSections;
using detail::Tk;
using detail::Token;

} // namespace quorvane::xls::numfmt
