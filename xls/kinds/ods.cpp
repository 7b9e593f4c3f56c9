// .ods: an OpenDocument spreadsheet (OASIS OpenDocument 1.2/1.3, part 3 for the package,
// part 1 for the content). The cells are in content.xml; the named cell styles and
// their number styles in styles.xml, the automatic ones in content.xml; the active
// sheet in settings.xml.
//
// Rows and cells may say they repeat: an empty row or cell repeated only moves on (the
// files end their sheets with rows repeated to the last row of the sheet), one that
// holds a value is copied, within the sheet's limits and the workbook's cell budget. A
// formatted empty cell is kept (for its fill and borders in the grid) only where it
// repeats a few times, not across whole rows or columns.
#include "xls/kinds/builder.h"
#include "xls/kinds/odsformat.h"
#include "xls/kinds/readers.h"
#include "xls/kinds/xml.h"
#include "xls/kinds/zip.h"

#include "xls/errors.h"
#include "xls/messages.h"
#include "xls/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

namespace quorvane::xls::kinds {

namespace {

// isOdsPackage compares only the start of the package's "mimetype" entry with this text, so bytes
// after it do not matter.
constexpr std::string_view OdsMimeType = "application/vnd.oasis.opendocument.spreadsheet";
// Formatted empty cells are kept while a cell element stands for at most this many.
constexpr long long MaxKeptBlanks = 16;

// Parses a decimal number with from_chars after dropping leading spaces and one '+', which
// from_chars itself would refuse; trailing blanks, an empty string or a partial parse give no
// value, so " +1.5" reads as 1.5 while "1.5 " does not.
std::optional<double> number(std::string_view s) noexcept
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return std::nullopt;
    return v;
}

// Reads a repeat or span count; a missing, malformed, out-of-range or below-1 value gives
// `absent`, so "0", "-3" and "" all count as 1 by default.
long long count(std::string_view s, long long absent = 1) noexcept
{
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() && v >= 1 ? v : absent;
}

// A length ("0.889in", "2.26cm", "12pt" ...) in inches.
std::optional<double> inches(std::string_view s) noexcept
{
    // A unit is found as a suffix and needs a number before it; a bare number or an unknown unit
    // gives no value. Example: "2.54cm" gives 2.54 / 2.54 = 1 inch, "12pt" gives 12 / 72 ≈ 0.167
    // inch.
    static constexpr std::pair<std::string_view, double> Units[] = {
        {"in", 1.0}, {"cm", 1 / 2.54}, {"mm", 1 / 25.4}, {"pt", 1 / 72.0}, {"pc", 1 / 6.0}, {"px", 1 / 96.0}};
    for (const auto& [unit, factor] : Units)
        if (s.size() > unit.size() && s.substr(s.size() - unit.size()) == unit)
            if (auto v = number(s.substr(0, s.size() - unit.size())))
                return *v * factor;
    return std::nullopt;
}

// Takes only the exact form "#RRGGBB" (hex digits of either case); colour names, short forms and
// anything with trailing text give no value.
std::optional<std::uint32_t> rgbOf(std::string_view s) noexcept
{
    if (s.size() != 7 || s[0] != '#')
        return std::nullopt;
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data() + 1, s.data() + 7, v, 16);
    if (ec != std::errc() || end != s.data() + 7)
        return std::nullopt;
    return v;
}

// Days from 1 January of year 1 (proleptic Gregorian) to a date.
long long dayNumber(long long y, int m, int d) noexcept
{
    // Shifting the year to begin in March puts 29 February at the end of a year, and doy counts
    // days from 1 March with the 153-day cycle of five months. Only differences of two results are
    // used in this file, so the day that counts as 0 cancels out. Example: 31 December 1899 gives
    // 305 and 1 January 1900 gives 306.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

// `days` is in dayNumber's count; `seconds` counts from midnight as written, the time zone having
// been dropped.
struct DateTime {
    long long days = 0; // day number
    double seconds = 0;
};

// xsd:date or xsd:dateTime: [-]yyyy-mm-dd[Thh:mm:ss[.f]][zone].
std::optional<DateTime> dateTimeOf(std::string_view s) noexcept
{
    // A leading '-' makes the year negative; it is taken off before the year is located.
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    // The first '-' ends the year, which must have at least four digits and be followed by
    // "-mm-dd"; for "2024-03-05" the dash is at 4 and the second dash at 7.
    const std::size_t dash = s.find('-');
    if (dash == std::string_view::npos || dash < 4 || s.size() < dash + 6 || s[dash + 3] != '-')
        return std::nullopt;
    long long y = 0;
    int m = 0, d = 0;
    // Each of year, month and day must be used up to its exact end by from_chars, so "2024-3-05"
    // and "2024-0x-05" are refused.
    if (std::from_chars(s.data(), s.data() + dash, y).ptr != s.data() + dash ||
        std::from_chars(s.data() + dash + 1, s.data() + dash + 3, m).ptr != s.data() + dash + 3 ||
        std::from_chars(s.data() + dash + 4, s.data() + dash + 6, d).ptr != s.data() + dash + 6)
        return std::nullopt;
    // Only ranges are checked here: month 1..12, day 1..31 and a year of at most a million, which
    // keeps dayNumber's arithmetic small.
    if (m < 1 || m > 12 || d < 1 || d > 31 || y > 1000000)
        return std::nullopt;
    DateTime dt;
    dt.days = dayNumber(negative ? -y : y, m, d);
    // With nothing after the date, the value is midnight of that day.
    std::string_view rest = s.substr(dash + 6);
    if (rest.empty())
        return dt;
    // A time needs at least "Thh:mm:ss", nine characters, with the colons at fixed places.
    if (rest.front() != 'T' || rest.size() < 9 || rest[3] != ':' || rest[6] != ':')
        return std::nullopt;
    int hh = 0, mm = 0;
    if (std::from_chars(rest.data() + 1, rest.data() + 3, hh).ptr != rest.data() + 3 ||
        std::from_chars(rest.data() + 4, rest.data() + 6, mm).ptr != rest.data() + 6)
        return std::nullopt;
    // Seconds, then an optional time zone ("Z", "+01:00"), which a cell's date ignores.
    std::string_view sec = rest.substr(7);
    // After the seconds, the first 'Z', '+' or '-' starts the zone, which is cut off; a fraction
    // such as "05.25" stays with the seconds.
    if (const std::size_t zone = sec.find_first_of("Z+-"); zone != std::string_view::npos)
        sec = sec.substr(0, zone);
    const auto ss = number(sec);
    if (!ss)
        return std::nullopt;
    // Hours and minutes are not range-checked; "T25:00:00" adds 90000 seconds, more than a day.
    dt.seconds = hh * 3600.0 + mm * 60.0 + *ss;
    return dt;
}

// xsd:duration as times use it: [-]P[nD]T[nH][nM][n[.f]S], in days.
std::optional<double> durationOf(std::string_view s) noexcept
{
    // A sign before 'P' negates the whole duration at the end.
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() != 'P')
        return std::nullopt;
    s.remove_prefix(1);
    double days = 0;
    bool time = false;
    // Each step reads a number and its unit letter; 'T' switches from date units to time units,
    // which is what tells months (M before T) from minutes (M after T).
    while (!s.empty()) {
        if (s.front() == 'T') {
            time = true;
            s.remove_prefix(1);
            continue;
        }
        std::size_t n = 0;
        while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '.'))
            ++n;
        // A number with no unit letter after it, or a unit with no number, makes the whole text
        // invalid.
        if (n == 0 || n == s.size())
            return std::nullopt;
        const auto v = number(s.substr(0, n));
        if (!v)
            return std::nullopt;
        const char unit = s[n];
        // Years count as 365 days and months as 30. Example: "PT12H30M" gives 12 / 24 + 30 / 1440
        // ≈ 0.5208 days, "P1DT6H" gives 1.25.
        if (!time && unit == 'D')
            days += *v;
        else if (!time && unit == 'Y')
            days += *v * 365;
        else if (!time && unit == 'M')
            days += *v * 30;
        else if (time && unit == 'H')
            days += *v / 24;
        else if (time && unit == 'M')
            days += *v / 1440;
        else if (time && unit == 'S')
            days += *v / 86400;
        else
            return std::nullopt;
        s.remove_prefix(n + 1);
    }
    return negative ? -days : days;
}

// --- styles ----------------------------------------------------------------

// What a style says, each property only where it says it (its parent gives the rest).
struct OdsStyle {
    // `parent` names the style whose properties fill the ones this style leaves unset; `dataStyle`
    // names the number style that gives the format code.
    std::string family, parent, dataStyle;
    std::optional<bool> bold, italic, underline, strikeOut, wrap, hidden;
    std::optional<std::u16string> fontName;
    std::optional<double> fontPoints;
    std::optional<std::uint32_t> colour;
    // The outer optional says whether the style sets a background at all; an empty inner value
    // means "transparent", so a child's transparent background stops resolved() from taking a
    // parent's colour.
    std::optional<std::optional<std::uint32_t>> background; // set: a colour, or transparent
    std::optional<int> hAlign, vAlign;
    std::optional<BorderSpec> left, right, top, bottom, diagonalDown, diagonalUp;
    // Column and row styles give lengths in inches here; ContentHandler turns them into width
    // units and twips.
    std::optional<double> width, height; // inches: column width, row height
};

// The words of a border may come in any order: a length gives the width in points, "#RRGGBB" the
// colour, any other word the line kind. Without a length the width is 0.01 pt, without a kind
// "solid", and without a colour it stays automatic.
BorderSpec borderOf(std::string_view s)
{
    // "0.74pt solid #000000", "none", "hidden".
    BorderSpec b;
    // An empty value, "none" or "hidden" leaves style 0, no line.
    if (s.empty() || s == "none" || s == "hidden")
        return b;
    double width = 0.01;
    std::string_view kind = "solid";
    std::size_t at = 0;
    while (at < s.size()) {
        // std::min turns npos into the end; a double space gives an empty word, which is skipped.
        const std::size_t space = std::min(s.find(' ', at), s.size());
        const std::string_view word = s.substr(at, space - at);
        if (auto w = inches(word))
            width = *w * 72; // points
        else if (auto c = rgbOf(word))
            b.colour = Colour::fromRgb(*c);
        else if (!word.empty())
            kind = word;
        at = space + 1;
    }
    if (kind == "none" || kind == "hidden")
        return b;
    // The width picks the heavier XF style. Example: "0.74pt solid #000000" gives 1 (thin) in
    // black, "1.5pt solid" gives 2 (medium), "2.5pt solid" gives 5 (thick), "1.2pt dashed" gives 8
    // (medium dashed). A kind not listed here is drawn as solid.
    if (kind == "double")
        b.style = 6;
    else if (kind == "dotted")
        b.style = 4;
    else if (kind == "dashed" || kind == "fine-dashed")
        b.style = width >= 1.1 ? 8 : 3;
    else if (kind == "dash-dot")
        b.style = width >= 1.1 ? 10 : 9;
    else if (kind == "dash-dot-dot")
        b.style = width >= 1.1 ? 12 : 11;
    else
        b.style = width >= 2.5 ? 5 : width >= 1.1 ? 2 : 1;
    return b;
}

// Collects cell, column, row and table styles, font faces and number styles from style
// declarations; readOds fills it from styles.xml, then ContentHandler adds content.xml's automatic
// styles to the same reader before the body.
class StyleReader {
public:
    // Keyed by style name; a later style with the same name replaces the earlier one. The default
    // style is kept under "<default>".
    std::map<std::string, OdsStyle> cellStyles, columnStyles, rowStyles, tableStyles;
    NumberStyles numberStyles;

    void start(std::string_view name, const XmlAttributes& a)
    {
        // Each event is offered first to the number styles; when they take it the other style code
        // never sees it.
        if (numberStyles.start(name, a))
            return;
        // Maps a face name to its family with single quotes removed, so "'Liberation Sans'"
        // becomes Liberation Sans.
        if (name == "font-face") {
            std::string family(a.get("font-family"));
            family.erase(std::remove(family.begin(), family.end(), '\''), family.end());
            if (!family.empty())
                fontFaces_[fromUtf8(a.get("name"))] = fromUtf8(family);
            return;
        }
        // A style begins; the properties that follow fill `current_` until its end tag. Naming a
        // default style "<default>" lets resolved() end every parent chain there.
        if (name == "style" || name == "default-style") {
            current_ = OdsStyle();
            current_.family = a.get("family");
            current_.parent = a.get("parent-style-name");
            current_.dataStyle = a.get("data-style-name");
            currentName_ = name == "default-style" ? std::string("<default>") : std::string(a.get("name"));
            inStyle_ = true;
            return;
        }
        // Property elements outside a style (page layouts and the like) are ignored.
        if (!inStyle_)
            return;
        if (name == "table-cell-properties") {
            if (const char* bg = a.find("background-color")) {
                if (std::string_view(bg) == "transparent")
                    current_.background = std::optional<std::uint32_t>();
                else if (auto c = rgbOf(bg))
                    current_.background = std::optional<std::uint32_t>(*c);
            }
            // "border" sets all four edges first; the per-edge attributes read after it override
            // single edges, so this order must stay.
            if (const char* all = a.find("border")) {
                const BorderSpec b = borderOf(all);
                current_.left = current_.right = current_.top = current_.bottom = b;
            }
            if (const char* v = a.find("border-left"))
                current_.left = borderOf(v);
            if (const char* v = a.find("border-right"))
                current_.right = borderOf(v);
            if (const char* v = a.find("border-top"))
                current_.top = borderOf(v);
            if (const char* v = a.find("border-bottom"))
                current_.bottom = borderOf(v);
            if (const char* v = a.find("diagonal-tl-br"))
                current_.diagonalDown = borderOf(v);
            if (const char* v = a.find("diagonal-bl-tr"))
                current_.diagonalUp = borderOf(v);
            if (const char* v = a.find("wrap-option"))
                current_.wrap = std::string_view(v) == "wrap";
            if (const char* v = a.find("vertical-align")) {
                const std::string_view va = v;
                // "top" gives 0 and "middle" 1; "bottom", "automatic" and any other value give 2,
                // bottom.
                current_.vAlign = va == "top" ? 0 : va == "middle" ? 1 : 2;
            }
        } else if (name == "paragraph-properties") {
            if (const char* v = a.find("text-align")) {
                const std::string_view t = v;
                // "center" gives 2, "end" or "right" 3, "justify" 5; "start", "left" and anything
                // else give 1, so a style that sets an alignment never gives 0 (general).
                current_.hAlign = t == "center" ? 2 : t == "end" || t == "right" ? 3 : t == "justify" ? 5 : 1;
            }
        } else if (name == "text-properties") {
            if (const char* v = a.find("font-weight"))
                current_.bold = std::string_view(v) == "bold" || (number(v).value_or(400) >= 600);
            if (const char* v = a.find("font-style"))
                current_.italic = std::string_view(v) == "italic" || std::string_view(v) == "oblique";
            if (const char* v = a.find("text-underline-style"))
                current_.underline = std::string_view(v) != "none";
            if (const char* v = a.find("text-line-through-style"))
                current_.strikeOut = std::string_view(v) != "none";
            if (const char* v = a.find("font-name"))
                current_.fontName = fromUtf8(v);
            // The size must be a length; a percentage has no unit in inches() and leaves the size
            // unset.
            if (const char* v = a.find("font-size"))
                if (auto in = inches(v))
                    current_.fontPoints = *in * 72;
            if (const char* v = a.find("color"))
                if (auto c = rgbOf(v))
                    current_.colour = *c;
        } else if (name == "table-column-properties") {
            if (const char* v = a.find("column-width"))
                current_.width = inches(v);
        } else if (name == "table-row-properties") {
            if (const char* v = a.find("row-height"))
                current_.height = inches(v);
        } else if (name == "table-properties") {
            // display="false" hides the sheet; any other value sets hidden to false explicitly.
            if (const char* v = a.find("display"))
                current_.hidden = std::string_view(v) == "false";
        }
    }

    void end(std::string_view name)
    {
        if (numberStyles.end(name))
            return;
        // The finished style is filed by family; styles of other families (paragraph, graphic ...)
        // are dropped.
        if (inStyle_ && (name == "style" || name == "default-style")) {
            inStyle_ = false;
            const std::string& family = current_.family;
            auto* target = family == "table-column" ? &columnStyles
                           : family == "table-row"  ? &rowStyles
                           : family == "table"      ? &tableStyles
                           : family == "table-cell" ? &cellStyles
                                                    : nullptr; // paragraph, graphic ... styles
            if (target)
                (*target)[currentName_] = std::move(current_);
        }
    }

    /// The family of a font face declared under a style name.
    std::u16string fontFamily(const std::u16string& name) const
    {
        const auto it = fontFaces_.find(name);
        // A name declared by no font face is taken as the family itself.
        return it == fontFaces_.end() ? name : it->second;
    }

    // Text inside style declarations only matters to the number styles.
    void text(std::string_view s) { numberStyles.characters(s); }

private:
    OdsStyle current_;
    std::string currentName_;
    bool inStyle_ = false;
    std::map<std::u16string, std::u16string> fontFaces_;
};

// Feeds styles.xml's events to the StyleReader; content.xml forwards its pre-body events itself,
// through ContentHandler.
class StylesPartHandler final : public XmlHandler {
public:
    explicit StylesPartHandler(StyleReader& r) : r_(r) {}
    void startElement(std::string_view name, const XmlAttributes& a) override { r_.start(name, a); }
    void endElement(std::string_view name) override { r_.end(name); }
    void characters(std::string_view s) override { r_.text(s); }

private:
    StyleReader& r_;
};

// --- content ---------------------------------------------------------------

class ContentHandler final : public XmlHandler {
public:
    // The StyleReader is shared: it already holds styles.xml and is filled further with
    // content.xml's automatic styles.
    ContentHandler(WorkbookBuilder& b, StyleReader& styles) : b_(b), styles_(styles) {}

    // Set by nullDate() when the document's null date is 1 January 1904; readOds passes it to
    // finish().
    bool date1904 = false;
    // Table names in document order, which readOds searches for the active sheet.
    std::vector<std::u16string> sheetNames;

    void startElement(std::string_view name, const XmlAttributes& a) override
    {
        // skip_ is the depth inside a skipped subtree: each start inside it adds one and each end
        // takes one off, so skipping ends with the closing tag of the element that began it.
        if (skip_ > 0) {
            ++skip_;
            return;
        }
        if (inCell_) {
            cellContent(name, a);
            return;
        }
        // Before office:body, content.xml holds font faces and automatic styles, so those events
        // go to the style reader; once the body starts, the flag stays set.
        if (!inBody_) {
            if (name == "body")
                inBody_ = true;
            else
                styles_.start(name, a);
            return;
        }
        // Covered cells, the ones under a merge, are read like cells so that col_ moves past them.
        if (name == "table-cell" || name == "covered-table-cell")
            startCell(a);
        else if (name == "table-row")
            startRow(a);
        else if (name == "table-column")
            column(a);
        else if (name == "table")
            startTable(a);
        else if (name == "null-date")
            nullDate(a.get("date-value"));
        else if (name == "shapes" || name == "named-expressions" || name == "database-ranges")
            skip_ = 1;
    }

    void endElement(std::string_view name) override
    {
        if (skip_ > 0) {
            --skip_;
            return;
        }
        if (inCell_) {
            if (name == "table-cell" || name == "covered-table-cell")
                endCell();
            else if (name == "p" || name == "h")
                inParagraph_ = false;
            return;
        }
        if (!inBody_) {
            styles_.end(name);
            return;
        }
        // Clearing ws_ when a table ends makes rows, columns and cells outside any table do
        // nothing.
        if (name == "table-row")
            endRow();
        else if (name == "table")
            ws_ = nullptr;
    }

    void characters(std::string_view s) override
    {
        // Text is kept only inside a paragraph of a cell whose text is collected, and stops at
        // four bytes per character of MaxText, the most UTF-8 that many characters take.
        if (inCell_ && collecting_ && inParagraph_ && skip_ == 0 &&
            text_.size() + s.size() <= WorkbookBuilder::MaxText * 4)
            text_.append(s);
        else if (!inBody_)
            styles_.text(s);
    }

private:
    // Thrown for values the file declares but cannot be read (a float without a number, a
    // malformed date or time), naming the file.
    [[noreturn]] void invalid() const { throw RecordError(formatMessage(msg::FileInvalid, b_.path().c_str())); }

    void nullDate(std::string_view v)
    {
        // Date cells take their serial from this day; cells read before the element use the
        // default, 30 December 1899. Any null date other than 1 January 1904 shifts the serials
        // but leaves date1904 false.
        if (auto d = dateTimeOf(v)) {
            nullDay_ = d->days;
            date1904 = d->days == dayNumber(1904, 1, 1);
        }
    }

    // --- formats ---

    // The style with its parents' properties where it says none.
    OdsStyle resolved(const std::string& name)
    {
        // Walks from the named cell style up through its parents; `take` only fills what is still
        // unset, so the nearest style that sets a property wins. The walk stops at a name that is
        // not a cell style, or after 32 steps, which also ends a cycle of parents.
        OdsStyle out;
        std::string at = name;
        std::string dataStyle;
        for (int depth = 0; depth < 32 && !at.empty(); ++depth) {
            const auto it = styles_.cellStyles.find(at);
            if (it == styles_.cellStyles.end())
                break;
            const OdsStyle& s = it->second;
            auto take = [](auto& into, const auto& from) {
                if (!into && from)
                    into = from;
            };
            take(out.bold, s.bold);
            take(out.italic, s.italic);
            take(out.underline, s.underline);
            take(out.strikeOut, s.strikeOut);
            take(out.wrap, s.wrap);
            take(out.fontName, s.fontName);
            take(out.fontPoints, s.fontPoints);
            take(out.colour, s.colour);
            take(out.background, s.background);
            take(out.hAlign, s.hAlign);
            take(out.vAlign, s.vAlign);
            take(out.left, s.left);
            take(out.right, s.right);
            take(out.top, s.top);
            take(out.bottom, s.bottom);
            take(out.diagonalDown, s.diagonalDown);
            take(out.diagonalUp, s.diagonalUp);
            if (out.dataStyle.empty())
                out.dataStyle = s.dataStyle;
            // A style without a parent continues to "<default>", and "<default>" continues to its
            // own parent. Example: "ce1" with parent "Default" goes to "Default", then to
            // "<default>", then ends.
            at = s.parent.empty() && at != "<default>" ? std::string("<default>") : s.parent;
        }
        return out;
    }

    std::uint16_t xfOf(const std::string& name)
    {
        // One XF per style name: each call to the builder adds a FONT and an XF record, so the
        // result is kept in xfs_ and an empty name is filed as "Default".
        const std::string key = name.empty() ? std::string("Default") : name;
        if (auto it = xfs_.find(key); it != xfs_.end())
            return it->second;
        const OdsStyle s = resolved(key);
        FontSpec f;
        // Unset properties take Liberation Sans, 10 points, regular; a face name is turned into
        // its family.
        f.name = styles_.fontFamily(s.fontName.value_or(u"Liberation Sans"));
        f.points = s.fontPoints.value_or(10.0);
        f.bold = s.bold.value_or(false);
        f.italic = s.italic.value_or(false);
        f.underline = s.underline.value_or(false);
        f.strikeOut = s.strikeOut.value_or(false);
        if (s.colour)
            f.colour = Colour::fromRgb(*s.colour);
        CellFormatSpec c;
        c.font = b_.font(f);
        // The data style gives a format code, and the builder gives equal codes one FORMAT index.
        c.numberFormat = b_.numberFormat(styles_.numberStyles.code(s.dataStyle));
        c.hAlign = s.hAlign.value_or(0);
        c.vAlign = s.vAlign.value_or(2);
        c.wrap = s.wrap.value_or(false);
        // A background that is set and not transparent becomes a solid fill in its colour; a
        // transparent one gives no fill.
        if (s.background && *s.background) {
            c.fillPattern = 1;
            c.fillFg = Colour::fromRgb(**s.background);
        }
        c.left = s.left.value_or(BorderSpec{});
        c.right = s.right.value_or(BorderSpec{});
        c.top = s.top.value_or(BorderSpec{});
        c.bottom = s.bottom.value_or(BorderSpec{});
        // The XF holds a single diagonal line, so when both diagonals are set both flags are on
        // and the line is the one of diagonalUp, written last.
        if (s.diagonalDown && s.diagonalDown->style) {
            c.diagonalDown = true;
            c.diagonal = *s.diagonalDown;
        }
        if (s.diagonalUp && s.diagonalUp->style) {
            c.diagonalUp = true;
            c.diagonal = *s.diagonalUp;
        }
        const std::uint16_t xf = b_.cellFormat(c);
        xfs_.emplace(key, xf);
        return xf;
    }

    // --- structure ---

    void startTable(const XmlAttributes& a)
    {
        // Each table becomes a worksheet; a table style with display="false" hides it.
        const std::u16string name = fromUtf8(a.get("name"));
        bool hidden = false;
        if (auto it = styles_.tableStyles.find(std::string(a.get("style-name"))); it != styles_.tableStyles.end())
            hidden = it->second.hidden.value_or(false);
        ws_ = &b_.addWorksheet(name, hidden ? SheetVisibility::Hidden : SheetVisibility::Visible);
        sheetNames.push_back(name);
        // 2158 is 8.43 × 256 rounded, in the grid's 1/256-character unit; 256 twips is 256 / 1440
        // ≈ 0.178 inch.
        ws_->defaultColumnWidth = 2158; // 8.43 characters
        ws_->defaultRowHeight = 256;    // 0.178 inch
        // Row, column and style positions start again for each sheet; the first row with a height
        // will set this sheet's default height.
        row_ = 0;
        nextColumn_ = 0;
        columnStyles_.clear();
        defaultHeightSet_ = false;
    }

    void column(const XmlAttributes& a)
    {
        if (!ws_)
            return;
        // nextColumn_ moves by the whole repeat even past the sheet's last column, so the columns
        // that follow keep their positions.
        const long long repeat = count(a.get("number-columns-repeated"));
        const long long first = nextColumn_;
        nextColumn_ += repeat;
        if (first >= ws_->columnLimit)
            return;
        const long long last = std::min<long long>(nextColumn_, ws_->columnLimit) - 1;
        const std::string cellStyle(a.get("default-cell-style-name"));
        // Each column's default cell style is remembered, for the first ColumnStyleSpan columns
        // only; endCell uses it for cells that name no style.
        for (long long c = first; c <= last && static_cast<std::size_t>(c) < ColumnStyleSpan; ++c) {
            if (columnStyles_.size() <= static_cast<std::size_t>(c))
                columnStyles_.resize(static_cast<std::size_t>(c) + 1);
            columnStyles_[static_cast<std::size_t>(c)] = cellStyle;
        }
        const std::string_view visibility = a.get("visibility");
        const bool hidden = visibility == "collapse" || visibility == "filter";
        std::optional<double> width;
        if (auto it = styles_.columnStyles.find(std::string(a.get("style-name"))); it != styles_.columnStyles.end())
            width = it->second.width;
        // A column with neither a width nor the hidden flag gets no COLINFO.
        if (!width && !hidden)
            return;
        // A width here is a length: shown at 96 pixels an inch, 7 pixels a character of the
        // grid's width unit, 256 units a character. (The programs differ in the length they
        // give a number of characters: LibreOffice writes 30 as 2.92 inches, gnumeric as 2.19.)
        const double units = width ? *width * 96.0 * 256.0 / 7.0 : ws_->defaultColumnWidth;
        const std::uint16_t xf = cellStyle.empty() || cellStyle == "Default" ? 0 : xfOf(cellStyle);
        // Rounded and clamped to 0..65535 before it is stored.
        b_.setColumns(*ws_, static_cast<int>(first), static_cast<int>(last),
                      static_cast<std::uint32_t>(std::clamp(std::lround(units), 0L, 65535L)), hidden, xf);
    }

    void startRow(const XmlAttributes& a)
    {
        // A missing or malformed repeat counts as one row; "collapse" and "filter" both hide the
        // row.
        rowRepeat_ = count(a.get("number-rows-repeated"));
        const std::string_view visibility = a.get("visibility");
        rowHidden_ = visibility == "collapse" || visibility == "filter";
        rowHeight_.reset();
        if (auto it = styles_.rowStyles.find(std::string(a.get("style-name"))); it != styles_.rowStyles.end())
            rowHeight_ = it->second.height;
        // The first row of a sheet whose style gives a height sets the sheet's default row height,
        // in twips clamped to 1..8190. Example: 0.178 inch gives 256 twips.
        if (rowHeight_ && !defaultHeightSet_ && ws_) {
            ws_->defaultRowHeight = static_cast<std::uint16_t>(std::clamp(std::lround(*rowHeight_ * 1440), 1L, 8190L));
            defaultHeightSet_ = true;
        }
        // The row's default cell style is the last fallback in endCell, after the cell's own style
        // and the column's.
        rowStyle_ = a.get("default-cell-style-name");
        col_ = 0;
        rowCells_.clear();
    }

    void endRow()
    {
        if (!ws_)
            return;
        // A row without kept cells writes nothing except ROW records for the first MaxKeptBlanks
        // copies of a hidden row; row_ still moves by the whole repeat, so a closing row repeated
        // a million times costs nothing.
        if (rowCells_.empty()) {
            if (rowHidden_ && row_ < ws_->rowLimit)
                for (long long k = 0; k < std::min<long long>(rowRepeat_, MaxKeptBlanks); ++k)
                    setRowFormat(row_ + k);
            row_ += rowRepeat_; // empty rows only move on, however many they say they are
            return;
        }
        // Whether the copies fit is known before any is made.
        b_.checkPosition(*ws_, row_ + rowRepeat_ - 1, 0);
        b_.reserveCells(rowCells_.size(), static_cast<std::size_t>(rowRepeat_));
        // Each copy gets its row format and every cell of the row, the cells already carrying
        // their columns.
        for (long long k = 0; k < rowRepeat_; ++k) {
            const long long r = row_ + k;
            setRowFormat(r);
            for (const auto& [col, slot] : rowCells_)
                b_.putCell(*ws_, static_cast<int>(r), slot);
        }
        // startCell recorded merges with rows counted from 0; here they are moved to the row's
        // first copy and added once, not once per copy.
        for (const CellRange& m : rowMerges_) {
            CellRange shifted = m;
            shifted.firstRow = static_cast<std::uint32_t>(row_);
            shifted.lastRow = static_cast<std::uint32_t>(row_ + (m.lastRow - m.firstRow));
            b_.addMergedRange(*ws_, shifted);
        }
        rowMerges_.clear();
        row_ += rowRepeat_;
    }

    void setRowFormat(long long r)
    {
        // Only rows that are hidden or have a height get a ROW record.
        if (!rowHidden_ && !rowHeight_)
            return;
        // A hidden row without its own height takes the sheet's default. The custom-height flag is
        // set only when the twips differ from it: 0.25 inch gives 360 twips, custom against a
        // default of 256.
        const double height = rowHeight_.value_or(ws_->defaultRowHeight / 1440.0);
        const auto twips = static_cast<std::uint16_t>(std::clamp(std::lround(height * 1440), 0L, 8190L));
        b_.setRow(*ws_, static_cast<int>(r), twips, rowHidden_, twips != ws_->defaultRowHeight);
    }

    void startCell(const XmlAttributes& a)
    {
        // Every per-cell field is reset here, since endCell reads them all.
        inCell_ = true;
        cellRepeat_ = count(a.get("number-columns-repeated"));
        styleName_ = a.get("style-name");
        formula_ = a.find("formula") != nullptr;
        text_.clear();
        paragraphs_ = 0;
        collecting_ = false;
        inParagraph_ = false;
        kind_ = Kind::Empty;
        value_ = 0;

        std::string_view type, calcextType;
        // Both value types share the local name "value-type" and are told apart by the "calcext:"
        // prefix of their qualified name.
        for (const XmlAttributes::Attribute& at : a) {
            // office:value-type, and LibreOffice's calcext:value-type beside it, which
            // alone tells an error result apart.
            if (at.name != "value-type")
                continue;
            if (at.qualified.substr(0, 8) == "calcext:")
                calcextType = at.value;
            else
                type = at.value;
        }
        // An error result, which only calcext marks, takes precedence over the office value type;
        // its text is collected and errorCodeOf turns it into a code.
        if (calcextType == "error") {
            kind_ = Kind::Error;
            collecting_ = true;
        } else if (type == "float" || type == "percentage" || type == "currency") {
            // Numbers, percentages and currency amounts all come from office:value; a missing or
            // unreadable value throws.
            const auto v = number(a.get("value"));
            if (!v)
                invalid();
            kind_ = Kind::Number;
            value_ = *v;
        } else if (type == "date") {
            const auto d = dateTimeOf(a.get("date-value"));
            if (!d)
                invalid();
            kind_ = Kind::Number;
            // The serial is whole days since the null date plus the fraction of the day. Example:
            // "1900-03-01T12:00:00" with the default null date gives 61.5.
            value_ = static_cast<double>(d->days - nullDay_) + d->seconds / 86400.0;
        } else if (type == "time") {
            // A time is a duration, read as a number of days: "PT36H" gives 1.5.
            const auto t = durationOf(a.get("time-value"));
            if (!t)
                invalid();
            kind_ = Kind::Number;
            value_ = *t;
        } else if (type == "boolean") {
            kind_ = Kind::Bool;
            // Only the exact text "true" is true.
            value_ = a.get("boolean-value") == "true" ? 1 : 0;
        } else if (type == "string") {
            // A formula whose result is one of the error texts is that error: writers
            // without an error value type (gnumeric) store errors so.
            kind_ = formula_ ? Kind::TextOrError : Kind::Text;
            // The string-value attribute is taken as the text when present; otherwise the text is
            // gathered from the cell's paragraphs.
            if (const char* s = a.find("string-value"))
                text_ = s;
            else
                collecting_ = true;
        }

        // A cell spanning more than one row or column records a merge with rows counted from 0 and
        // columns from col_, clipped to the sheet. Example: at column 2, spanning 2 rows and 3
        // columns, it gives rows 0..1 and columns 2..4.
        const long long rows = count(a.get("number-rows-spanned")), cols = count(a.get("number-columns-spanned"));
        if ((rows > 1 || cols > 1) && ws_ && col_ < ws_->columnLimit) {
            CellRange m;
            m.firstRow = 0;
            m.lastRow = static_cast<std::uint32_t>(std::min<long long>(rows, ws_->rowLimit) - 1);
            m.firstCol = static_cast<std::uint16_t>(col_);
            m.lastCol = static_cast<std::uint16_t>(std::min<long long>(col_ + cols, ws_->columnLimit) - 1);
            rowMerges_.push_back(m);
        }
    }

    void cellContent(std::string_view name, const XmlAttributes& a)
    {
        // Comments and drawings anchored in the cell are not its text.
        static constexpr std::string_view Skipped[] = {"annotation", "note",      "frame",  "custom-shape", "rect",
                                                       "line",       "ellipse",   "circle", "polygon",      "polyline",
                                                       "path",       "connector", "g",      "control",      "image",
                                                       "object",     "text-box"};
        // An annotation or drawing inside the cell is skipped whole, so its text never joins the
        // cell's.
        if (std::find(std::begin(Skipped), std::end(Skipped), name) != std::end(Skipped)) {
            skip_ = 1;
            return;
        }
        // Without collected text, or past the byte cap, child elements add nothing.
        if (!collecting_ || text_.size() > WorkbookBuilder::MaxText * 4)
            return; // past what a cell keeps
        if (name == "p" || name == "h") {
            // Paragraphs after the first are joined to it with a line break.
            if (paragraphs_++ > 0)
                text_.push_back('\n');
            inParagraph_ = true;
        } else if (name == "s" && inParagraph_) {
            // text:s stands for c spaces (one when c is missing), at most 1024 from one element.
            text_.append(static_cast<std::size_t>(std::min<long long>(count(a.get("c")), 1024)), ' ');
        } else if (name == "tab" && inParagraph_) {
            text_.push_back('\t');
        } else if (name == "line-break" && inParagraph_) {
            text_.push_back('\n');
        }
    }

    void endCell()
    {
        inCell_ = false;
        if (!ws_) {
            return;
        }
        // col_ moves by the whole repeat before anything is checked, so the next cell's column is
        // right even when this one is dropped.
        const long long first = col_;
        col_ += cellRepeat_;
        if (first >= ws_->columnLimit)
            return; // past the sheet's columns: only empty cells are met there
        CellSlot slot;
        bool keep = true;
        std::string style = styleName_;
        // The style falls back from the cell's own to the column's default and then to the row's
        // default.
        if (style.empty() && static_cast<std::size_t>(first) < columnStyles_.size())
            style = columnStyles_[static_cast<std::size_t>(first)];
        if (style.empty())
            style = rowStyle_;
        switch (kind_) {
        case Kind::Empty:
            // An empty cell is kept as a blank only when it names its own style other than
            // "Default" and stands for at most MaxKeptBlanks cells in all. Example: 4 columns in a
            // row repeated 3 times make 12 and are kept; 1024 columns are not.
            keep = !styleName_.empty() && styleName_ != "Default" && cellRepeat_ * rowRepeat_ <= MaxKeptBlanks;
            if (keep)
                slot = CellSlot::blank(0, xfOf(style));
            break;
        case Kind::Number: slot = CellSlot::numberCell(0, xfOf(style), value_); break;
        case Kind::Bool: slot = CellSlot::boolCell(0, xfOf(style), value_ != 0); break;
        case Kind::Text: slot = CellSlot::textCell(0, xfOf(style), b_.text(fromUtf8(text_))); break;
        case Kind::TextOrError: {
            const std::u16string text = fromUtf8(text_);
            if (const auto code = knownErrorCode(text))
                slot = CellSlot::errorCell(0, xfOf(style), *code);
            else
                slot = CellSlot::textCell(0, xfOf(style), b_.text(text));
            break;
        }
        case Kind::Error: slot = CellSlot::errorCell(0, xfOf(style), errorCodeOf(fromUtf8(text_))); break;
        }
        if (!keep)
            return;
        // A value repeated past the sheet's last column throws SheetTooLarge through
        // checkPosition.
        if (col_ > ws_->columnLimit)
            b_.checkPosition(*ws_, row_, col_ - 1); // a value repeated past the last column
        if (formula_)
            slot.flags |= CellSlot::Formula;
        // One copy of the slot is stored per repeated column, each with its own column number;
        // more cells in a row than the sheet has columns makes the file invalid.
        for (long long c = first; c < col_; ++c) {
            slot.col = static_cast<std::uint16_t>(c);
            rowCells_.emplace_back(c, slot);
            if (rowCells_.size() > static_cast<std::size_t>(ws_->columnLimit))
                invalid();
        }
    }

    enum class Kind { Empty, Number, Bool, Text, TextOrError, Error };
    // The most columns whose default cell style is remembered.
    static constexpr std::size_t ColumnStyleSpan = 16384;

    WorkbookBuilder& b_;
    StyleReader& styles_;
    // The XF index given to each style name, so that a style used again adds no records.
    std::map<std::string, std::uint16_t> xfs_;
    TWorkSheet* ws_ = nullptr;
    // The null date unless the document gives another.
    long long nullDay_ = dayNumber(1899, 12, 30);
    long long row_ = 0, col_ = 0, nextColumn_ = 0, rowRepeat_ = 1, cellRepeat_ = 1;
    bool rowHidden_ = false, defaultHeightSet_ = false;
    std::optional<double> rowHeight_;
    std::string rowStyle_, styleName_;
    std::vector<std::string> columnStyles_;
    // The current row's cells with their columns, copied into every repeat of the row in endRow.
    std::vector<std::pair<long long, CellSlot>> rowCells_;
    std::vector<CellRange> rowMerges_;
    bool inBody_ = false, inCell_ = false, collecting_ = false, inParagraph_ = false, formula_ = false;
    int paragraphs_ = 0;
    // Depth inside a skipped subtree; 0 when nothing is being skipped.
    int skip_ = 0;
    Kind kind_ = Kind::Empty;
    double value_ = 0;
    std::string text_;
};

// settings.xml: the name of the active sheet, and whether grid lines and headings show.
class SettingsHandler final : public XmlHandler {
public:
    // For each item the first value met is kept; later ones in the file leave it unchanged.
    std::string activeTable;
    std::optional<bool> showGrid, headings;

    void startElement(std::string_view name, const XmlAttributes& a) override
    {
        // The item's name selects what its text sets; its text is collected from here to its end
        // tag.
        if (name == "config-item") {
            item_ = a.get("name");
            text_.clear();
        }
    }
    void endElement(std::string_view name) override
    {
        if (name != "config-item")
            return;
        if (item_ == "ActiveTable" && activeTable.empty())
            activeTable = text_;
        else if (item_ == "ShowGrid" && !showGrid)
            showGrid = text_ == "true";
        else if (item_ == "HasColumnRowHeaders" && !headings)
            headings = text_ == "true";
        // Clearing the name stops the collection of text until the next item.
        item_.clear();
    }
    void characters(std::string_view s) override
    {
        // The collected text is capped near 1024 bytes.
        if (!item_.empty() && text_.size() < 1024)
            text_.append(s);
    }

private:
    std::string item_, text_;
};

// The manifest names an encryption for each part stored encrypted.
class ManifestHandler final : public XmlHandler {
public:
    bool encrypted = false;
    void startElement(std::string_view name, const XmlAttributes&) override
    {
        // Any encryption-data element marks the package as encrypted.
        if (name == "encryption-data")
            encrypted = true;
    }
    void endElement(std::string_view) override {}
    void characters(std::string_view) override {}
};

} // namespace

bool isOdsPackage(ZipArchive& zip)
{
    if (!zip.has("mimetype"))
        return false;
    // The whole "mimetype" entry is read and taken as raw bytes.
    const std::vector<std::uint8_t> type = zip.readAll("mimetype");
    const std::string_view t(reinterpret_cast<const char*>(type.data()), type.size());
    return t.substr(0, OdsMimeType.size()) == OdsMimeType;
}

void readOds(ZipArchive& zip, TWorkbook& book)
{
    // The builder empties the book first; the manifest is checked before any part is parsed, and
    // an encrypted package throws PasswordProtected.
    WorkbookBuilder b(book, zip.path());
    if (zip.has("META-INF/manifest.xml")) {
        ManifestHandler manifest;
        parseXmlPart(zip, "META-INF/manifest.xml", manifest);
        if (manifest.encrypted)
            throw RecordError(msg::PasswordProtected);
    }
    // styles.xml must be read before content.xml: the cells resolve their named styles and number
    // styles through this reader.
    StyleReader styles;
    if (zip.has("styles.xml")) {
        StylesPartHandler handler(styles);
        parseXmlPart(zip, "styles.xml", handler);
    }
    ContentHandler content(b, styles);
    parseXmlPart(zip, "content.xml", content);

    int active = 0;
    if (zip.has("settings.xml")) {
        SettingsHandler settings;
        parseXmlPart(zip, "settings.xml", settings);
        const std::u16string name = fromUtf8(settings.activeTable);
        // The active sheet is found by name; the last matching table wins, and with no match the
        // first sheet is active.
        for (std::size_t i = 0; i < content.sheetNames.size(); ++i)
            if (content.sheetNames[i] == name)
                active = static_cast<int>(i);
        // The view is set only when a setting is false, on every worksheet (other sheets fail the
        // cast); a setting that is missing counts as true.
        if (settings.showGrid == false || settings.headings == false)
            for (auto& sheet : book.sheets())
                if (auto* ws = dynamic_cast<TWorkSheet*>(sheet.get()))
                    b.setView(*ws, settings.showGrid.value_or(true), settings.headings.value_or(true));
    }
    // finish() comes last, when all sheets and cells are known.
    b.finish(active, content.date1904);
}

} // namespace quorvane::xls::kinds
