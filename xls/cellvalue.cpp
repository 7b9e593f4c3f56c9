/*
 * Turns cell values into display text. Error codes map to fixed texts through a seven-entry table.
 * variantToText writes numbers in shortest exact form, and generalNumberText writes 15 significant
 * digits with a chosen separator. joinedText sends doubles to generalNumberText and every other
 * kind to variantToText.
 */
#include "xls/cellvalue.h"

#include <array>
#include <charconv>
#include <cstring>

namespace quorvane::xls {

namespace {
struct ErrorCode {
    std::uint8_t code;
    const char16_t* text;
};
constexpr std::array<ErrorCode, 7> errorCodes{{
    {0x00, u"#NULL!"},
    {0x07, u"#DIV/0!"},
    {0x0F, u"#VALUE!"},
    {0x17, u"#REF!"},
    {0x1D, u"#NAME?"},
    {0x24, u"#NUM!"},
    {0x2A, u"#N/A"},
}};
} // namespace

std::optional<std::u16string> knownErrorText(std::uint8_t code)
{
    for (const auto& e : errorCodes)
        if (e.code == code)
            return std::u16string(e.text);
    return std::nullopt;
}

// Unknown codes fall back to "#NULL!", so 0x01 reads the same as 0x00.
std::u16string errorText(std::uint8_t code) { return knownErrorText(code).value_or(u"#NULL!"); }

std::u16string variantToText(const CellVariant& v)
{
    struct Visitor {
        std::u16string operator()(std::monostate) const { return {}; }
        std::u16string operator()(double d) const
        {
            char buf[64];
            // Without a format, to_chars writes the shortest text that reads back to the same
            // double, well within 64 chars.
            auto res = std::to_chars(buf, buf + sizeof buf, d);
            return std::u16string(buf, res.ptr);
        }
        std::u16string operator()(const std::u16string& s) const { return s; }
        std::u16string operator()(bool b) const { return b ? u"TRUE" : u"FALSE"; }
        std::u16string operator()(const CellError& e) const { return e.text; }
    };
    return std::visit(Visitor{}, v);
}

std::u16string generalNumberText(double v, std::u16string_view decimalSeparator)
{
    // -0.0 == 0 holds, so assigning 0 turns negative zero into positive zero.
    if (v == 0)
        v = 0; // no "-0"
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::u16string out;
    for (const char* p = buf; p != res.ptr; ++p) {
        // Each '.' becomes the whole separator, e.g. 1.5 with u"," gives "1,5", while exponent
        // text such as "e-05" passes through unchanged.
        if (*p == '.')
            out += decimalSeparator;
        else
            out += static_cast<char16_t>(*p);
    }
    return out;
}

std::u16string joinedText(const CellVariant& v, std::u16string_view decimalSeparator)
{
    if (const double* d = std::get_if<double>(&v))
        return generalNumberText(*d, decimalSeparator);
    return variantToText(v);
}

} // namespace quorvane::xls
