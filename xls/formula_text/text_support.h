#pragma once
// What the parsing and the printing of formula text share: letter case, the error
// constants and the operator texts, and the failure. Internal to xls/formula_text.
#include "xls/formula_text/formula_text.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane::xls::formula::detail {

inline char16_t upper(char16_t c) noexcept { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

inline bool equalNoCase(std::u16string_view a, std::u16string_view b) noexcept
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return upper(x) == upper(y); });
}

inline constexpr std::array<std::pair<std::uint8_t, std::u16string_view>, 7> Errors = {{
    {0x00, u"#NULL!"},
    {0x07, u"#DIV/0!"},
    {0x0F, u"#VALUE!"},
    {0x17, u"#REF!"},
    {0x1D, u"#NAME?"},
    {0x24, u"#NUM!"},
    {0x2A, u"#N/A"},
}};

// Binary operator tokens 0x03..0x11 and their texts.
inline constexpr std::array<std::u16string_view, 15> BinaryText = {u"+", u"-",  u"*", u"/",  u"^", u"&", u"<", u"<=",
                                                                   u"=", u">=", u">", u"<>", u" ", u",", u":"};

[[noreturn]] inline void fail(const std::string& what) { throw FormulaTextError(what); }

inline std::u16string widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

} // namespace quorvane::xls::formula::detail
