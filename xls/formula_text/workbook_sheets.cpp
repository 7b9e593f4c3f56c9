// The sheets, defined names and external names a formula refers to, read from and
// added to a workbook's globals.
#include "xls/formula_text/formula_text.h"
#include "xls/formula_text/text_support.h"

#include "xls/records.h"
#include "xls/workbook.h"

#include <array>

namespace quorvane::xls::formula {

using namespace detail;

std::optional<std::u16string> WorkbookSheets::sheetPrefix(std::uint16_t ixti) const
{
    const TReferences& refs = wb_->globals().references;
    if (ixti >= refs.externSheets.size())
        return std::nullopt;
    const ExternSheetRef& e = refs.externSheets[ixti];
    const std::optional<std::uint16_t> self = refs.internalSupBook();
    const TBoundSheetList& bound = wb_->globals().boundSheets;
    if (!self || e.supBook != *self || e.firstSheet >= bound.size() || e.lastSheet >= bound.size())
        return std::nullopt;
    std::u16string name = bound.name(e.firstSheet);
    if (e.lastSheet != e.firstSheet)
        name += u":" + bound.name(e.lastSheet);
    return name;
}

std::optional<std::uint16_t> WorkbookSheets::externSheetOf(std::u16string_view sheetName)
{
    TWorkbookGlobals& g = wb_->globals();
    std::optional<std::uint16_t> sheet;
    for (std::size_t i = 0; i < g.boundSheets.size(); ++i)
        if (equalNoCase(g.boundSheets.name(i), sheetName))
            sheet = static_cast<std::uint16_t>(i);
    if (!sheet)
        return std::nullopt;
    std::optional<std::uint16_t> self = g.references.internalSupBook();
    if (self) {
        for (std::size_t i = 0; i < g.references.externSheets.size(); ++i) {
            const ExternSheetRef& e = g.references.externSheets[i];
            if (e.supBook == *self && e.firstSheet == *sheet && e.lastSheet == *sheet)
                return static_cast<std::uint16_t>(i);
        }
    } else {
        // The workbook's own SUPBOOK goes first: external ones keep their order after it,
        // so every existing entry moves up by one.
        std::array<std::uint8_t, 4> body{};
        putU16(body.data(), static_cast<std::uint16_t>(g.boundSheets.size()));
        putU16(body.data() + 2, SupBookInternal);
        g.references.records.insert(g.references.records.begin(),
                                    createRecord(rid::SupBook, ByteSpan(body.data(), body.size())));
        for (ExternSheetRef& e : g.references.externSheets)
            ++e.supBook;
        self = 0;
    }
    g.references.externSheets.push_back({*self, *sheet, *sheet});
    g.references.hasExternSheet = true;
    return static_cast<std::uint16_t>(g.references.externSheets.size() - 1);
}

namespace {

constexpr std::array<std::u16string_view, 14> BuiltInNames = {
    u"Consolidate_Area", u"Auto_Open",       u"Auto_Close",   u"Extract",         u"Database",
    u"Criteria",         u"Print_Area",      u"Print_Titles", u"Recorder",        u"Data_Form",
    u"Auto_Activate",    u"Auto_Deactivate", u"Sheet_Title",  u"_FilterDatabase",
};

struct NameEntry {
    std::u16string text;
    std::uint16_t sheet = 0; // 0 for a name of the whole workbook, else sheet + 1
};

// NAME: options (0x0020 built-in), shortcut, name length, formula length, two unused
// fields, the sheet (itab, 0 for the whole workbook), four text lengths, then the name
// (a flags byte, 8- or 16-bit characters) and its formula.
std::optional<NameEntry> nameOf(const TBaseRecord& r)
{
    const ByteSpan b = r.body();
    if (b.size() < 15)
        return std::nullopt;
    const std::size_t chars = b[3];
    const bool wide = b[14] & 0x01;
    if (!fits(b, 15, chars * (wide ? 2 : 1)))
        return std::nullopt;
    NameEntry e;
    e.sheet = getU16(b.data() + 8);
    for (std::size_t c = 0; c < chars; ++c)
        e.text.push_back(wide ? static_cast<char16_t>(getU16(b.data() + 15 + 2 * c)) : b[15 + c]);
    if ((getU16(b.data()) & 0x0020) && e.text.size() == 1 && e.text[0] < BuiltInNames.size())
        e.text = BuiltInNames[e.text[0]];
    return e;
}

} // namespace

std::optional<std::u16string> WorkbookSheets::definedName(std::uint16_t index) const
{
    const RecordList& names = wb_->globals().names;
    if (index < 1 || index > names.size())
        return std::nullopt;
    const std::optional<NameEntry> e = nameOf(*names[index - 1u]);
    if (!e)
        return std::nullopt;
    return e->text;
}

std::optional<std::uint16_t> WorkbookSheets::definedNameIndex(std::u16string_view name) const
{
    const RecordList& names = wb_->globals().names;
    for (std::size_t i = 0; i < names.size() && i < 0xFFFF; ++i) {
        const std::optional<NameEntry> e = nameOf(*names[i]);
        if (e && e->sheet == 0 && equalNoCase(e->text, name))
            return static_cast<std::uint16_t>(i + 1);
    }
    return std::nullopt;
}

std::optional<std::u16string> WorkbookSheets::externName(std::uint16_t ixti, std::uint16_t index) const
{
    const TReferences& refs = wb_->globals().references;
    if (ixti >= refs.externSheets.size())
        return std::nullopt;
    const std::uint16_t book = refs.externSheets[ixti].supBook;
    if (refs.internalSupBook() == book)
        return definedName(index);
    // EXTERNNAME records follow the SUPBOOK they belong to: options, four bytes, then the
    // name with an 8-bit count and a flags byte.
    int supBook = -1;
    std::uint16_t seen = 0;
    for (const auto& r : refs.records) {
        if (r->id() == rid::SupBook) {
            ++supBook;
            continue;
        }
        if (supBook != book || r->id() != rid::ExternName || ++seen != index)
            continue;
        const ByteSpan b = r->body();
        if (b.size() < 8)
            return std::nullopt;
        const std::size_t chars = b[6];
        const bool wide = b[7] & 0x01;
        if (!fits(b, 8, chars * (wide ? 2 : 1)))
            return std::nullopt;
        std::u16string text;
        for (std::size_t c = 0; c < chars; ++c)
            text.push_back(wide ? static_cast<char16_t>(getU16(b.data() + 8 + 2 * c)) : b[8 + c]);
        return text;
    }
    return std::nullopt;
}

} // namespace quorvane::xls::formula
