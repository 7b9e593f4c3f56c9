// NumberFormat: a format code's sections and the section each value is shown through,
// and the built-in format codes.
#include "xls/numfmt/numfmt.h"
#include "xls/numfmt/section.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace quorvane::xls::numfmt {

std::u16string_view builtinFormat(int index) noexcept
{
    static constexpr std::array<std::u16string_view, 50> Codes = {
        u"General",
        u"0",
        u"0.00",
        u"#,##0",
        u"#,##0.00",
        u"\"$\"#,##0_);\\(\"$\"#,##0\\)",
        u"\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)",
        u"\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)",
        u"\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)",
        u"0%",
        u"0.00%",
        u"0.00E+00",
        u"# ?/?",
        u"# ?\?/?\?",
        u"m/d/yy",
        u"d-mmm-yy",
        u"d-mmm",
        u"mmm-yy",
        u"h:mm AM/PM",
        u"h:mm:ss AM/PM",
        u"h:mm",
        u"h:mm:ss",
        u"m/d/yy h:mm",
        u"General",
        u"General",
        u"General",
        u"General",
        u"General",
        u"General",
        u"General",
        u"General",
        u"General",
        u"General",
        u"General",
        u"General",
        u"General",
        u"General",
        u"#,##0 ;(#,##0)",
        u"#,##0 ;[Red](#,##0)",
        u"#,##0.00;(#,##0.00)",
        u"#,##0.00;[Red](#,##0.00)",
        u"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)",
        u"_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)",
        u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)",
        u"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)",
        u"mm:ss",
        u"[h]:mm:ss",
        u"mmss.0",
        u"##0.0E+0",
        u"@",
    };
    // An index outside the table gives an empty view, which CellFormatter::formatCode turns into
    // General. The "General" entries inside the table fill indices that have no fixed code.
    if (index < 0 || index >= static_cast<int>(Codes.size()))
        return {};
    return Codes[static_cast<std::size_t>(index)];
}

NumberFormat::NumberFormat(std::u16string_view code) : code_(code)
{
    for (std::u16string_view part : splitSections(code))
        sections_.push_back(parseSection(part));
    // Sections past the fourth are dropped. Example: "0.00;@" has two sections and the second
    // holds "@", so textSection_ is 1 and one number section remains.
    if (sections_.size() > 4)
        sections_.resize(4);
    // The text section: the fourth, or the last of fewer when it holds "@".
    if (sections_.size() == 4)
        textSection_ = 3;
    else if (sections_.back().hasText)
        textSection_ = static_cast<int>(sections_.size()) - 1;
}

NumberFormat::~NumberFormat() = default;
NumberFormat::NumberFormat(NumberFormat&&) noexcept = default;
NumberFormat& NumberFormat::operator=(NumberFormat&&) noexcept = default;

bool NumberFormat::isDateTime() const noexcept { return !sections_.empty() && sections_[0].isDate; }

// Non-numbers are handled first: empty gives an empty result, and booleans and errors print as
// text with no colour (-1). Text goes through the text section when there is one and is shown
// unchanged otherwise.
Rendered NumberFormat::format(const CellVariant& value, bool date1904, const Symbols& symbols) const
{
    if (std::holds_alternative<std::monostate>(value))
        return {};
    if (const bool* b = std::get_if<bool>(&value))
        return {*b ? u"TRUE" : u"FALSE", -1};
    if (const CellError* e = std::get_if<CellError>(&value))
        return {e->text, -1};
    if (const std::u16string* text = std::get_if<std::u16string>(&value)) {
        if (textSection_ < 0)
            return {*text, -1};
        const Section& s = sections_[static_cast<std::size_t>(textSection_)];
        return {renderText(s, *text), s.color};
    }

    const double v = std::get<double>(value);
    // The text section does not count among the number sections.
    const int numberSections = static_cast<int>(sections_.size()) - (textSection_ >= 0 ? 1 : 0);
    if (numberSections <= 0) {
        // Only a text section: numbers show as General.
        return {generalNumber(v, symbols), -1};
    }
    // Which section: positive, negative, zero; or by the conditions of the first two.
    const Section* sec = &sections_[0];
    // Clamps the index, so with "0;(0)" a zero falls back to the last number section that exists.
    const auto at = [&](int i) -> const Section& {
        return sections_[static_cast<std::size_t>(std::min(i, numberSections - 1))];
    };
    // A condition on either of the first two sections switches to matching by condition. With
    // "[>100]0.0;[<0](0);0", the value 50 matches neither and takes the third section. With
    // "[>100]0.0;0", the value 50 takes section 1, because that section has no condition.
    const bool conditional = sections_[0].cmp != Cmp::None || (numberSections > 1 && sections_[1].cmp != Cmp::None);
    if (conditional) {
        if (sections_[0].matches(v))
            sec = &sections_[0];
        else if (numberSections > 1 && sections_[1].matches(v))
            sec = &sections_[1];
        else if (numberSections > 2)
            sec = &sections_[2];
        else if (numberSections > 1 && sections_[1].cmp == Cmp::None)
            sec = &sections_[1];
        else
            sec = &sections_[0];
    } else if (numberSections >= 2) {
        // Example: with "0;(0)", the value -3 takes section 1 and 0 takes section 0.
        sec = v > 0 ? &at(0) : v < 0 ? &at(1) : (numberSections >= 3 ? &at(2) : &at(0));
    }
    // With more than one number section the sign belongs to the section's text.
    const bool showSign = numberSections == 1 && v < 0;
    // A 1904-system value is moved 1462 days on to 1900 counting.
    const double serial = date1904 ? v + 1462 : v;

    Rendered r;
    r.colorIndex = sec->color;
    if (sec->isDate) {
        // A negative serial has no date; a negative section shows the magnitude.
        const double magnitude = std::fabs(v);
        // With a single section, a negative value stays negative here, and renderDate then shows
        // hashes.
        r.text = renderDate(*sec, showSign ? serial : (date1904 ? magnitude + 1462 : magnitude));
        return r;
    }
    if (std::any_of(sec->tokens.begin(), sec->tokens.end(), [](const Token& t) { return t.kind == Tk::General; })) {
        // "General" carries its own sign, in place among the section's literals.
        r.text = renderGeneralSection(*sec, showSign ? v : std::fabs(v), symbols);
        return r;
    }
    // The digits are rendered from the magnitude, and any sign is added afterwards.
    r.text = renderNumber(*sec, std::fabs(v), symbols);
    if (showSign) {
        // A value that rounds to zero shows no minus sign.
        const bool anyDigit = std::any_of(r.text.begin(), r.text.end(),
                                          [](char16_t c) { return c >= u'1' && c <= u'9'; });
        if (anyDigit)
            r.text.insert(r.text.begin(), u'-');
    }
    return r;
}

Rendered formatValue(const CellVariant& value, std::u16string_view code, bool date1904, const Symbols& symbols)
{
    // Parses code on every call; keep a NumberFormat to reuse one parsed code.
    return NumberFormat(code).format(value, date1904, symbols);
}

} // namespace quorvane::xls::numfmt
