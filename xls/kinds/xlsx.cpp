// .xlsx: an Office Open XML spreadsheet package (ECMA-376 Part 1, SpreadsheetML). The
// parts are found through the package's relationships: _rels/.rels names the workbook
// part, whose own relationships name its sheets, shared strings, styles and theme.
#include "xls/kinds/builder.h"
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

// --- small readers of attribute values -------------------------------------

std::string_view trimmed(std::string_view s) noexcept
{
    // Only ASCII space, tab, line feed and carriage return are trimmed, at both ends.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::optional<long long> wholeNumber(std::string_view s) noexcept
{
    s = trimmed(s);
    long long v = 0;
    // After trimming, the whole text must be a base-10 integer: "12abc", "+5" and "" give nullopt.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::optional<double> decimalNumber(std::string_view s) noexcept
{
    s = trimmed(s);
    // std::from_chars rejects a leading "+", so one is dropped first: "+1.5" reads as 1.5, while
    // "++1" still fails.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return std::nullopt;
    return v;
}

// xsd:boolean, and the "on" some writers use.
bool truth(std::string_view s, bool absent = false) noexcept
{
    // An empty value gives the caller's default; any text other than "1", "true" or "on" is false,
    // "0", "false" and "yes" alike.
    if (s.empty())
        return absent;
    return s == "1" || s == "true" || s == "on";
}

// A cell reference "AB12": 0-based column and row; a part left out is nullopt. More
// than three letters or more than seven digits can name no cell of a sheet.
struct CellPosition {
    std::optional<long long> row, col;
    bool valid = true;
};

CellPosition cellPosition(std::string_view s) noexcept
{
    // Letters count in bijective base 26, case ignored: "AB12" gives col 1×26+2−1 = 27 and row 11;
    // "C" alone gives col 2 and no row.
    CellPosition p;
    s = trimmed(s);
    std::size_t i = 0;
    long long col = 0;
    while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) {
        col = col * 26 + ((s[i] | 0x20) - 'a' + 1);
        if (++i > 3)
            col = std::numeric_limits<int>::max() / 2; // past every sheet
    }
    if (i > 0)
        p.col = col - 1;
    // A "$" is skipped only after the letters: "A$1" reads as A1, while "$A1" is left without
    // letters and without digits after the "$", so it is invalid.
    if (i < s.size() && s[i] == '$')
        ++i;
    if (i < s.size()) {
        long long row = 0;
        std::size_t digits = 0;
        // Digits past the tenth are counted but not added, and such a row is pushed past every
        // sheet; characters after the digits make the reference invalid.
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            if (++digits <= 10)
                row = row * 10 + (s[i] - '0');
        if (digits == 0 || i != s.size())
            p.valid = false;
        else
            p.row = digits > 10 ? std::numeric_limits<int>::max() / 2 : row - 1;
    }
    // With neither letters nor a row, as for an empty string, the reference is invalid.
    if (i == 0 && !p.row)
        p.valid = false;
    return p;
}

// Text of SpreadsheetML strings: characters it cannot carry in XML are written _xHHHH_.
std::u16string decodedText(const std::string& utf8)
{
    std::u16string s = fromUtf8(utf8);
    // Text without "_x" is returned as converted, without the scan.
    if (s.find(u"_x") == std::u16string::npos)
        return s;
    std::u16string out;
    out.reserve(s.size());
    auto hex = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Exactly four hex digits between "_x" and "_" are replaced by that one UTF-16 unit:
        // "a_x000D_b" gives a, U+000D, b, while "_xZZZZ_" stays as written.
        if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
            int v = 0;
            bool ok = true;
            for (std::size_t k = 2; k < 6 && ok; ++k) {
                const int d = hex(s[i + k]);
                ok = d >= 0;
                v = v * 16 + d;
            }
            if (ok) {
                out.push_back(static_cast<char16_t>(v));
                // Six more, plus the loop's own step, pass the seven characters of the escape.
                i += 6;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// --- relationships ---------------------------------------------------------

struct Relationship {
    std::string type; // the last step of the type URI: "worksheet", "styles" ...
    std::string target;
};

class RelationshipsHandler final : public XmlHandler {
public:
    explicit RelationshipsHandler(std::string source) : source_(std::move(source)) {}
    std::map<std::string, Relationship> byId;

    void startElement(std::string_view name, const XmlAttributes& a) override
    {
        // External targets are not parts of the package and are left out; a repeated Id replaces
        // the earlier entry.
        if (name != "Relationship" || a.get("TargetMode") == "External")
            return;
        std::string_view type = a.get("Type");
        // The type keeps only what follows its last "/", for example "worksheet" from a
        // relationship type URI.
        if (const auto slash = type.rfind('/'); slash != std::string_view::npos)
            type.remove_prefix(slash + 1);
        byId[std::string(a.get("Id"))] = {std::string(type), resolvePartName(source_, a.get("Target"))};
    }
    void endElement(std::string_view) override {}
    void characters(std::string_view) override {}

private:
    std::string source_;
};

// The relationships of `part` (from its _rels folder), none when it has no such part.
std::map<std::string, Relationship> relationshipsOf(ZipArchive& zip, const std::string& part)
{
    const std::size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    // For "xl/workbook.xml" this is "xl/_rels/workbook.xml.rels"; the empty part name gives the
    // package's own "_rels/.rels".
    const std::string rels = folder + "_rels/" + file + ".rels";
    RelationshipsHandler handler(part);
    if (!zip.has(rels))
        return {};
    parseXmlPart(zip, rels, handler);
    return handler.byId;
}

// --- workbook --------------------------------------------------------------

struct SheetEntry {
    std::u16string name;
    SheetVisibility visibility = SheetVisibility::Visible;
    std::string relationship;
};

class WorkbookHandler final : public XmlHandler {
public:
    std::vector<SheetEntry> sheets;
    bool date1904 = false;
    int activeTab = 0;
    bool isWorkbook = false;
    int depth = 0;

    void startElement(std::string_view name, const XmlAttributes& a) override
    {
        // Only the root element decides isWorkbook; depth counts open elements, so this test runs
        // once.
        if (depth++ == 0)
            isWorkbook = name == "workbook";
        if (name == "sheet") {
            SheetEntry e;
            e.name = fromUtf8(a.get("name"));
            const std::string_view state = a.get("state");
            e.visibility = state == "hidden"       ? SheetVisibility::Hidden
                           : state == "veryHidden" ? SheetVisibility::VeryHidden
                                                   : SheetVisibility::Visible;
            // The sheet's relationship Id, looked up later in the workbook part's relationships.
            e.relationship = a.get("id");
            sheets.push_back(std::move(e));
        } else if (name == "workbookPr") {
            date1904 = truth(a.get("date1904"));
        } else if (name == "workbookView") {
            // An activeTab that does not parse keeps 0; others are clamped to 0..65535.
            if (auto v = wholeNumber(a.get("activeTab")))
                activeTab = static_cast<int>(std::clamp<long long>(*v, 0, 65535));
        }
    }
    void endElement(std::string_view) override { --depth; }
    void characters(std::string_view) override {}
};

// --- theme -----------------------------------------------------------------

// The colours of the theme's colour scheme, in the order cells name them: background 1
// and text 1 (the scheme's lt1 and dk1, swapped), background 2 and text 2, the six
// accents, the two hyperlink colours.
class ThemeHandler final : public XmlHandler {
public:
    // Used as they stand for any slot the theme part leaves out, or when there is no theme part.
    std::array<std::uint32_t, 12> colours{0xFFFFFF, 0x000000, 0xEEECE1, 0x1F497D, 0x4F81BD, 0xC0504D,
                                          0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080};

    void startElement(std::string_view name, const XmlAttributes& a) override
    {
        static constexpr std::string_view Scheme[] = {"dk1",     "lt1",     "dk2",     "lt2",
                                                      "accent1", "accent2", "accent3", "accent4",
                                                      "accent5", "accent6", "hlink",   "folHlink"};
        if (name == "clrScheme") {
            inScheme_ = true;
            return;
        }
        if (!inScheme_)
            return;
        // i ^ 1 swaps the first two pairs, dk1 → 1, lt1 → 0, dk2 → 3, lt2 → 2, while the accents
        // and hyperlinks keep their places.
        for (std::size_t i = 0; i < 12; ++i)
            if (name == Scheme[i])
                slot_ = static_cast<int>(i < 4 ? (i ^ 1) : i);
        if (slot_ >= 0 && (name == "srgbClr" || name == "sysClr")) {
            // sysClr carries its colour in lastClr rather than val.
            const std::string_view v = name == "srgbClr" ? a.get("val") : a.get("lastClr");
            std::uint32_t rgb = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), rgb, 16);
            // Only exactly six hex digits are taken; anything else keeps the default.
            if (ec == std::errc() && end == v.data() + v.size() && v.size() == 6)
                colours[static_cast<std::size_t>(slot_)] = rgb;
            // Clearing the slot means only the first colour element after a scheme name is used.
            slot_ = -1;
        }
    }
    void endElement(std::string_view name) override
    {
        if (name == "clrScheme")
            inScheme_ = false;
    }
    void characters(std::string_view) override {}

private:
    bool inScheme_ = false;
    int slot_ = -1;
};

// A theme colour made lighter (tint > 0) or darker (tint < 0) through its luminance.
std::uint32_t tinted(std::uint32_t rgb, double tint)
{
    // A zero or non-finite tint returns the colour untouched; other tints are clamped to −1..1.
    if (tint == 0 || !std::isfinite(tint))
        return rgb;
    tint = std::clamp(tint, -1.0, 1.0);
    // The colour goes to hue, saturation and lightness, only lightness is changed, and then it
    // goes back to RGB.
    double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double h = 0, s = 0, l = (mx + mn) / 2;
    if (mx != mn) {
        const double d = mx - mn;
        s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
        if (mx == r)
            h = (g - b) / d + (g < b ? 6 : 0);
        else if (mx == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        h /= 6;
    }
    // Negative tints scale lightness toward 0 and positive ones move it toward 1: black with tint
    // 0.5 goes from l = 0 to 0.5, a grey, and comes out as 0x808080, since 127.5 rounds to 128.
    l = tint < 0 ? l * (1 + tint) : l * (1 - tint) + tint;
    auto channel = [&](double t) {
        const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
        const double p = 2 * l - q;
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 0.5)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    // With no saturation every channel equals the lightness.
    if (s == 0)
        r = g = b = l;
    else {
        r = channel(h + 1.0 / 3);
        g = channel(h);
        b = channel(h - 1.0 / 3);
    }
    auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// --- styles ----------------------------------------------------------------

Colour colourOf(const XmlAttributes& a, const ThemeHandler& theme)
{
    // Tried in the order auto, rgb, theme, indexed: an rgb that does not parse gives automatic at
    // once, while a theme out of range falls through to indexed.
    if (truth(a.get("auto")))
        return Colour::automatic();
    if (const char* rgb = a.find("rgb")) {
        std::string_view v = rgb;
        // An eight-digit value carries alpha in front: "FFFF0000" gives 0xFF0000.
        if (v.size() == 8)
            v.remove_prefix(2); // alpha
        std::uint32_t value = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value, 16);
        if (ec == std::errc() && end == v.data() + v.size())
            return Colour::fromRgb(value);
        return Colour::automatic();
    }
    // Theme slots 0 to 11 index ThemeHandler's colours with the tint applied; a missing tint is 0.
    if (auto t = wholeNumber(a.get("theme")); t && *t >= 0 && *t < 12) {
        const double tint = decimalNumber(a.get("tint")).value_or(0.0);
        return Colour::fromRgb(tinted(theme.colours[static_cast<std::size_t>(*t)], tint));
    }
    // Indexed values run from 0 to 0x7E; anything else is automatic.
    if (auto i = wholeNumber(a.get("indexed")); i && *i >= 0 && *i < 0x7F)
        return Colour::indexed(static_cast<int>(*i));
    return Colour::automatic();
}

int borderStyleOf(std::string_view s)
{
    static constexpr std::string_view Styles[] = {
        "none",         "thin",    "medium",        "dashed",     "dotted",           "thick",       "double", "hair",
        "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};
    // The style is its position in the list; an unknown or missing name gives 0, "none".
    for (std::size_t i = 0; i < std::size(Styles); ++i)
        if (s == Styles[i])
            return static_cast<int>(i);
    return 0;
}

int fillPatternOf(std::string_view s)
{
    static constexpr std::string_view Patterns[] = {
        "none",     "solid",     "mediumGray",   "darkGray",    "lightGray",       "darkHorizontal", "darkVertical",
        "darkDown", "darkUp",    "darkGrid",     "darkTrellis", "lightHorizontal", "lightVertical",  "lightDown",
        "lightUp",  "lightGrid", "lightTrellis", "gray125",     "gray0625"};
    // Likewise the pattern is its list position, and 0 ("none") when unknown or missing.
    for (std::size_t i = 0; i < std::size(Patterns); ++i)
        if (s == Patterns[i])
            return static_cast<int>(i);
    return 0;
}

int hAlignOf(std::string_view s)
{
    if (s == "left")
        return 1;
    if (s == "center")
        return 2;
    if (s == "right")
        return 3;
    if (s == "fill")
        return 4;
    // justify and distributed share 5; "general", unknown and missing values give 0.
    if (s == "justify" || s == "distributed")
        return 5;
    if (s == "centerContinuous")
        return 6;
    return 0;
}

int vAlignOf(std::string_view s)
{
    if (s == "top")
        return 0;
    if (s == "center")
        return 1;
    if (s == "justify" || s == "distributed")
        return 3;
    // Missing, "bottom" and unknown values give 2, the same default XfEntry holds.
    return 2;
}

struct XfEntry {
    int numFmt = 0, font = 0, fill = 0, border = 0;
    int hAlign = 0, vAlign = 2;
    bool wrap = false;
};

struct FillEntry {
    int pattern = 0;
    Colour fg, bg;
};

struct BorderEntry {
    BorderSpec left, right, top, bottom, diagonal;
    bool up = false, down = false;
};

class StylesHandler final : public XmlHandler {
public:
    explicit StylesHandler(const ThemeHandler& theme) : theme_(theme) {}

    std::vector<std::pair<int, std::u16string>> numFmts;
    std::vector<FontSpec> fonts;
    std::vector<FillEntry> fills;
    std::vector<BorderEntry> borders;
    std::vector<XfEntry> xfs;
    std::vector<std::uint32_t> indexedColours;

    void startElement(std::string_view name, const XmlAttributes& a) override
    {
        // list_ records the open list; dxfs and cellStyleXfs are tracked but have no branch below,
        // so their fonts, fills, borders and xfs never reach these lists.
        if (name == "fonts" || name == "fills" || name == "borders" || name == "cellXfs" || name == "dxfs" ||
            name == "cellStyleXfs" || name == "indexedColors" || name == "numFmts") {
            list_ = name;
            return;
        }
        if (list_ == "numFmts" && name == "numFmt") {
            // Ids are clamped to −1..0x10000; a numFmt without a readable id is skipped.
            if (auto id = wholeNumber(a.get("numFmtId")))
                numFmts.emplace_back(static_cast<int>(std::clamp<long long>(*id, -1, 0x10000)),
                                     fromUtf8(a.get("formatCode")));
        } else if (list_ == "fonts") {
            fontElement(name, a);
        } else if (list_ == "fills") {
            fillElement(name, a);
        } else if (list_ == "borders") {
            borderElement(name, a);
        } else if (list_ == "cellXfs") {
            if (name == "xf") {
                XfEntry x;
                // Missing or unreadable ids give 0; buildStyles checks font, fill and border ids
                // against their lists.
                x.numFmt = static_cast<int>(wholeNumber(a.get("numFmtId")).value_or(0));
                x.font = static_cast<int>(wholeNumber(a.get("fontId")).value_or(0));
                x.fill = static_cast<int>(wholeNumber(a.get("fillId")).value_or(0));
                x.border = static_cast<int>(wholeNumber(a.get("borderId")).value_or(0));
                xfs.push_back(x);
            } else if (name == "alignment" && !xfs.empty()) {
                xfs.back().hAlign = hAlignOf(a.get("horizontal"));
                xfs.back().vAlign = vAlignOf(a.get("vertical"));
                xfs.back().wrap = truth(a.get("wrapText"));
            }
        } else if (list_ == "indexedColors" && name == "rgbColor") {
            const Colour c = colourOf(a, theme_);
            // A non-RGB entry is kept as 0, so later entries keep their index.
            indexedColours.push_back(c.kind == Colour::Kind::Rgb ? c.rgb : 0);
        }
    }
    void endElement(std::string_view name) override
    {
        // Closing an edge clears edge_, so a later color element cannot land on it.
        if (name == list_)
            list_ = {};
        if (name == "left" || name == "right" || name == "top" || name == "bottom" || name == "diagonal")
            edge_ = nullptr;
    }
    void characters(std::string_view) override {}

private:
    void fontElement(std::string_view name, const XmlAttributes& a)
    {
        if (name == "font") {
            fonts.emplace_back();
            // Each font starts as Calibri at 11 points, kept when sz or name is missing.
            fonts.back().name = u"Calibri";
            fonts.back().points = 11;
            return;
        }
        if (fonts.empty())
            return;
        FontSpec& f = fonts.back();
        // A flag element without val is on, so <b/> means bold; <u/> also underlines, since only
        // val "none" turns it off; an unreadable sz gives 11.
        const auto flag = [&] { return truth(a.get("val"), true); };
        if (name == "b")
            f.bold = flag();
        else if (name == "i")
            f.italic = flag();
        else if (name == "strike")
            f.strikeOut = flag();
        else if (name == "u")
            f.underline = a.get("val") != "none";
        else if (name == "sz")
            f.points = decimalNumber(a.get("val")).value_or(11.0);
        else if (name == "name" || name == "rFont")
            f.name = fromUtf8(a.get("val"));
        else if (name == "color")
            f.colour = colourOf(a, theme_);
    }

    void fillElement(std::string_view name, const XmlAttributes& a)
    {
        if (name == "fill") {
            fills.emplace_back();
        } else if (fills.empty()) {
            return;
        } else if (name == "patternFill") {
            fills.back().pattern = fillPatternOf(a.get("patternType"));
        } else if (name == "fgColor") {
            fills.back().fg = colourOf(a, theme_);
        } else if (name == "bgColor") {
            fills.back().bg = colourOf(a, theme_);
        } else if (name == "gradientFill") {
            fills.back().pattern = 1; // shown solid in its first colour
            // Set until the first color element, which becomes the foreground; later gradient
            // stops leave it alone.
            gradient_ = true;
        } else if (name == "color" && gradient_) {
            fills.back().fg = colourOf(a, theme_);
            gradient_ = false;
        }
    }

    void borderElement(std::string_view name, const XmlAttributes& a)
    {
        if (name == "border") {
            borders.emplace_back();
            borders.back().up = truth(a.get("diagonalUp"));
            borders.back().down = truth(a.get("diagonalDown"));
            return;
        }
        if (borders.empty())
            return;
        BorderEntry& b = borders.back();
        // start and end are taken as left and right.
        BorderSpec* edge = name == "left" || name == "start"  ? &b.left
                           : name == "right" || name == "end" ? &b.right
                           : name == "top"                    ? &b.top
                           : name == "bottom"                 ? &b.bottom
                           : name == "diagonal"               ? &b.diagonal
                                                              : nullptr;
        if (edge) {
            edge->style = borderStyleOf(a.get("style"));
            // edge_ keeps the open edge, so its nested color element sets that edge's colour.
            edge_ = edge;
        } else if (name == "color" && edge_) {
            edge_->colour = colourOf(a, theme_);
        }
    }

    const ThemeHandler& theme_;
    std::string_view list_;
    BorderSpec* edge_ = nullptr;
    bool gradient_ = false;
};

// Makes the workbook's formats into records: XF i is the workbook's cell format i.
void buildStyles(WorkbookBuilder& b, const StylesHandler& s)
{
    // Entries 8 to 63 replace the 56-colour palette, but only when at least 64 are given; fewer
    // leave the builder's palette as it is.
    if (s.indexedColours.size() >= 64) {
        std::array<std::uint32_t, 56> palette{};
        std::copy(s.indexedColours.begin() + 8, s.indexedColours.begin() + 64, palette.begin());
        b.setPalette(palette);
    }
    for (const auto& [id, code] : s.numFmts)
        b.defineNumberFormat(id, code);
    // fonts maps a position in the styles part to the font index the builder returns; with no
    // fonts at all one Calibri 11 is made, so every xf has a font.
    std::vector<int> fonts;
    for (const FontSpec& f : s.fonts)
        fonts.push_back(b.font(f));
    if (fonts.empty()) {
        FontSpec f;
        f.name = u"Calibri";
        f.points = 11;
        fonts.push_back(b.font(f));
    }
    for (const XfEntry& x : s.xfs) {
        CellFormatSpec f;
        // A font id outside the list falls back to the first font; fill and border ids outside
        // theirs leave the spec's defaults.
        f.font = x.font >= 0 && x.font < static_cast<int>(fonts.size()) ? fonts[static_cast<std::size_t>(x.font)]
                                                                        : fonts.front();
        f.numberFormat = x.numFmt;
        f.hAlign = x.hAlign;
        f.vAlign = x.vAlign;
        f.wrap = x.wrap;
        if (x.fill >= 0 && x.fill < static_cast<int>(s.fills.size())) {
            const FillEntry& fill = s.fills[static_cast<std::size_t>(x.fill)];
            f.fillPattern = fill.pattern;
            f.fillFg = fill.fg;
            f.fillBg = fill.bg;
        }
        if (x.border >= 0 && x.border < static_cast<int>(s.borders.size())) {
            const BorderEntry& e = s.borders[static_cast<std::size_t>(x.border)];
            f.left = e.left;
            f.right = e.right;
            f.top = e.top;
            f.bottom = e.bottom;
            f.diagonal = e.diagonal;
            f.diagonalUp = e.up;
            f.diagonalDown = e.down;
        }
        b.cellFormat(f);
    }
}

// --- shared strings --------------------------------------------------------

class SharedStringsHandler final : public XmlHandler {
public:
    explicit SharedStringsHandler(WorkbookBuilder& b) : builder_(b) {}
    std::vector<std::uint32_t> entries;

    void startElement(std::string_view name, const XmlAttributes&) override
    {
        // Each si starts afresh; its t runs are joined, except those under rPh, whose nesting
        // phonetic_ counts.
        if (name == "si") {
            text_.clear();
            inItem_ = true;
        } else if (name == "rPh") {
            ++phonetic_;
        } else if (name == "t" && inItem_ && phonetic_ == 0) {
            collecting_ = true;
        }
    }
    void endElement(std::string_view name) override
    {
        if (name == "t") {
            collecting_ = false;
        } else if (name == "rPh") {
            --phonetic_;
        } else if (name == "si") {
            // Every si gives one entry, even an empty one, so an entry's position is the index
            // that a cell of type s names.
            entries.push_back(builder_.listText(decodedText(text_)));
            inItem_ = false;
        }
    }
    void characters(std::string_view s) override
    {
        if (collecting_) {
            // The cap is MaxText × 4 bytes of UTF-8; a chunk that would pass it is dropped whole,
            // while a later shorter one may still fit.
            if (text_.size() + s.size() > WorkbookBuilder::MaxText * 4)
                return; // past what a cell keeps
            text_.append(s);
        }
    }

private:
    WorkbookBuilder& builder_;
    std::string text_;
    bool inItem_ = false, collecting_ = false;
    int phonetic_ = 0;
};

// --- worksheets ------------------------------------------------------------

class SheetHandler final : public XmlHandler {
public:
    SheetHandler(WorkbookBuilder& b, TWorkSheet& ws, const std::vector<std::uint32_t>& strings, std::size_t xfCount)
        : b_(b), ws_(ws), strings_(strings), xfCount_(xfCount)
    {
        // Widths are in 1/256 of a character (8.43 × 256 ≈ 2158) and heights in twentieths of a
        // point (15 × 20 = 300); sheetFormatPr may replace both.
        ws_.defaultColumnWidth = 2158; // 8.43 characters
        ws_.defaultRowHeight = 300;    // 15 points
    }

    void startElement(std::string_view name, const XmlAttributes& a) override
    {
        // Names of one to three letters are settled inside the switch and return; only longer
        // names reach the tests after it.
        switch (name.size()) {
        case 1:
            // A v element starts a fresh value; t text is taken only inside an inline string and
            // outside phonetic runs.
            if (name == "c")
                startCell(a);
            else if (name == "v")
                collecting_ = true, text_.clear();
            else if (name == "f")
                formula_ = true;
            else if (name == "t" && inline_ && phonetic_ == 0)
                collecting_ = true;
            return;
        case 2:
            if (name == "is") {
                // The t runs of an inline string are joined into text_, which is cleared here.
                inline_ = true;
                text_.clear();
            }
            return;
        case 3:
            if (name == "row")
                startRow(a);
            else if (name == "col")
                column(a);
            else if (name == "rPh")
                ++phonetic_;
            return;
        default: break;
        }
        // The remaining elements are merged ranges, the claimed dimension, default sizes and the
        // view, whose grid lines and headers default to shown.
        if (name == "mergeCell")
            merge(a.get("ref"));
        else if (name == "dimension")
            dimension(a.get("ref"));
        else if (name == "sheetFormatPr")
            sheetFormat(a);
        else if (name == "sheetView")
            b_.setView(ws_, truth(a.get("showGridLines"), true), truth(a.get("showRowColHeaders"), true));
    }

    void endElement(std::string_view name) override
    {
        // Ending v or an inline string marks the cell as having a value; endCell decides its kind.
        if (name.size() == 1) {
            if (name == "c")
                endCell();
            else if (name == "v")
                collecting_ = false, hasValue_ = true;
            else if (name == "t")
                collecting_ = false;
        } else if (name == "is") {
            inline_ = false;
            hasValue_ = true;
        } else if (name == "rPh") {
            --phonetic_;
        }
    }

    void characters(std::string_view s) override
    {
        if (collecting_ && text_.size() + s.size() <= WorkbookBuilder::MaxText * 4)
            text_.append(s);
    }

private:
    [[noreturn]] void invalid() const { throw RecordError(formatMessage(msg::FileInvalid, b_.path().c_str())); }

    void startRow(const XmlAttributes& a)
    {
        // A given r is 1-based, so "5" gives row 4; a value that does not parse or is below 1
        // makes the file invalid, and without r the row follows the previous one.
        if (const char* r = a.find("r")) {
            const auto n = wholeNumber(r);
            if (!n)
                invalid();
            row_ = *n - 1;
            if (row_ < 0)
                invalid();
        } else {
            ++row_;
        }
        b_.checkPosition(ws_, row_, 0);
        // Cells without r in this row start from column A, as col_ is incremented first.
        col_ = -1;
        const bool hidden = truth(a.get("hidden"));
        const bool custom = truth(a.get("customHeight"));
        // Only hidden or custom-height rows are recorded: ht in points becomes twentieths, 30 →
        // 600, and a missing ht keeps the default height.
        if (hidden || custom) {
            const double points = decimalNumber(a.get("ht")).value_or(ws_.defaultRowHeight / 20.0);
            b_.setRow(ws_, static_cast<int>(row_),
                      static_cast<std::uint16_t>(std::clamp(std::lround(points * 20), 0L, 8190L)), hidden, custom);
        }
    }

    void startCell(const XmlAttributes& a)
    {
        if (const char* r = a.find("r")) {
            const CellPosition p = cellPosition(r);
            // r must name a column; its row part is optional, and without it the current row
            // stays.
            if (!p.valid || !p.col)
                invalid();
            if (p.row)
                row_ = *p.row;
            col_ = *p.col;
        } else {
            ++col_;
        }
        // A cell met before any row goes to row 0.
        if (row_ < 0)
            row_ = 0;
        b_.checkPosition(ws_, row_, col_);
        const std::string_view t = a.get("t");
        // An empty t is 'n'; inlineStr and str become 'i' and 'r'; other types keep their first
        // letter, so "s", "b", "e" and "d" select the branches of endCell.
        type_ = t.empty() ? 'n' : t == "inlineStr" ? 'i' : t == "str" ? 'r' : t[0];
        const auto s = wholeNumber(a.get("s")).value_or(0);
        // Style 0 and indexes past the xfs built give format 0.
        xf_ = s > 0 && static_cast<std::size_t>(s) < xfCount_ ? static_cast<std::uint16_t>(s) : 0;
        formula_ = false;
        hasValue_ = false;
        text_.clear();
    }

    void endCell()
    {
        const auto col = static_cast<std::uint16_t>(col_);
        CellSlot slot;
        if (hasValue_ && type_ == 'n' && trimmed(text_).empty())
            hasValue_ = false; // <v/>: a formula never calculated
        if (!hasValue_) {
            if (xf_ == 0 && !formula_)
                return; // nothing to keep
            slot = CellSlot::blank(col, xf_);
        } else {
            switch (type_) {
            case 's': {
                const auto index = wholeNumber(text_);
                // A shared-string index must name an existing entry, else the whole file is
                // invalid.
                if (!index || *index < 0 || static_cast<std::size_t>(*index) >= strings_.size())
                    invalid();
                slot = CellSlot::textCell(col, xf_, strings_[static_cast<std::size_t>(*index)]);
                break;
            }
            case 'r':
            case 'i': slot = CellSlot::textCell(col, xf_, b_.text(decodedText(text_))); break;
            // Booleans go through truth, so "1" is true and "0" false.
            case 'b': slot = CellSlot::boolCell(col, xf_, truth(trimmed(text_))); break;
            case 'e': slot = CellSlot::errorCell(col, xf_, errorCodeOf(fromUtf8(trimmed(text_)))); break;
            case 'd': {
                const auto serial = isoDateSerial(trimmed(text_));
                if (!serial)
                    invalid();
                slot = CellSlot::numberCell(col, xf_, *serial);
                break;
            }
            // Unknown type letters land here too and must hold a number.
            default: {
                const auto v = decimalNumber(text_);
                if (!v)
                    invalid();
                slot = CellSlot::numberCell(col, xf_, *v);
                break;
            }
            }
        }
        // Only the fact of a formula is kept; the f element's text is never collected.
        if (formula_)
            slot.flags |= CellSlot::Formula;
        b_.putCell(ws_, static_cast<int>(row_), slot);
    }

    // A date of a cell of type "d": yyyy-mm-dd, with an optional Thh:mm[:ss[.fff]] part.
    std::optional<double> isoDateSerial(std::string_view s) const
    {
        int y = 0, m = 0, d = 0, hh = 0, mm = 0;
        double ss = 0;
        auto number = [&](std::size_t at, std::size_t n, int& out) {
            if (at + n > s.size())
                return false;
            const auto [end, ec] = std::from_chars(s.data() + at, s.data() + at + n, out);
            return ec == std::errc() && end == s.data() + at + n;
        };
        // Fields sit at fixed offsets: "yyyy-mm-dd" takes exactly ten characters, a time needs
        // "Thh:mm" at 10 to 15, and seconds follow a ':' at 16.
        if (!number(0, 4, y) || s.size() < 10 || s[4] != '-' || !number(5, 2, m) || s[7] != '-' || !number(8, 2, d))
            return std::nullopt;
        if (s.size() > 10) {
            if (s[10] != 'T' || !number(11, 2, hh) || s.size() < 16 || s[13] != ':' || !number(14, 2, mm))
                return std::nullopt;
            if (s.size() > 16) {
                if (s[16] != ':')
                    return std::nullopt;
                std::string_view rest = s.substr(17);
                // A trailing Z is accepted only after seconds; "hh:mmZ" fails the ':' test, and
                // other offsets fail decimalNumber.
                while (!rest.empty() && (rest.back() == 'Z'))
                    rest.remove_suffix(1);
                const auto v = decimalNumber(rest);
                if (!v)
                    return std::nullopt;
                ss = *v;
            }
        }
        if (m < 1 || m > 12 || d < 1 || d > 31)
            return std::nullopt;
        // The time adds a fraction of a day: 06:30 adds (6×3600 + 30×60) / 86400 = 0.2708…
        return serialOfDate(y, m, d, false) + (hh * 3600.0 + mm * 60.0 + ss) / 86400.0;
    }

    void column(const XmlAttributes& a)
    {
        const auto first = wholeNumber(a.get("min")), last = wholeNumber(a.get("max"));
        // min and max are 1-based and inclusive; a missing, unreadable or reversed pair is
        // ignored.
        if (!first || !last || *first < 1 || *last < *first)
            return;
        b_.checkPosition(ws_, 0, *last - 1);
        // The width is in characters and is stored ×256, so 10 gives 2560; a missing width keeps
        // the default.
        const double width = decimalNumber(a.get("width")).value_or(ws_.defaultColumnWidth / 256.0);
        const auto s = wholeNumber(a.get("style")).value_or(0);
        const auto xf = s > 0 && static_cast<std::size_t>(s) < xfCount_ ? static_cast<std::uint16_t>(s)
                                                                        : std::uint16_t{0};
        b_.setColumns(ws_, static_cast<int>(*first - 1), static_cast<int>(*last - 1),
                      static_cast<std::uint32_t>(std::clamp(width * 256.0, 0.0, 65535.0)), truth(a.get("hidden")), xf);
    }

    void merge(std::string_view ref)
    {
        const std::size_t colon = ref.find(':');
        if (colon == std::string_view::npos)
            return;
        const CellPosition a = cellPosition(ref.substr(0, colon)), z = cellPosition(ref.substr(colon + 1));
        // Both corners need a row and a column; otherwise the merge is ignored.
        if (!a.valid || !z.valid || !a.row || !a.col || !z.row || !z.col)
            return;
        // Both corners are checked against the sheet before the narrowing casts; min and max then
        // order "B3:A1" as A1:B3.
        b_.checkPosition(ws_, *z.row, *z.col);
        b_.checkPosition(ws_, *a.row, *a.col);
        CellRange r;
        r.firstRow = static_cast<std::uint32_t>(std::min(*a.row, *z.row));
        r.lastRow = static_cast<std::uint32_t>(std::max(*a.row, *z.row));
        r.firstCol = static_cast<std::uint16_t>(std::min(*a.col, *z.col));
        r.lastCol = static_cast<std::uint16_t>(std::max(*a.col, *z.col));
        b_.addMergedRange(ws_, r);
    }

    // The range the sheet claims to use: a claim past the sheet's limits is refused
    // before any row is read.
    void dimension(std::string_view ref)
    {
        const std::size_t colon = ref.find(':');
        // The end corner, or the one reference given: "A1:D20" checks row 19, column 3; an invalid
        // reference is ignored.
        const CellPosition z = cellPosition(colon == std::string_view::npos ? ref : ref.substr(colon + 1));
        if (z.valid)
            b_.checkPosition(ws_, z.row.value_or(0), z.col.value_or(0));
    }

    void sheetFormat(const XmlAttributes& a)
    {
        // A row height in points becomes twentieths, clamped to 1..8190.
        if (auto h = decimalNumber(a.get("defaultRowHeight")))
            ws_.defaultRowHeight = static_cast<std::uint16_t>(std::clamp(std::lround(*h * 20), 1L, 8190L));
        // Without defaultColWidth the width is baseColWidth plus 5/7 of a character: 8 gives (8 +
        // 0.714) × 256 = 2230 after truncation.
        if (auto w = decimalNumber(a.get("defaultColWidth")))
            ws_.defaultColumnWidth = static_cast<std::uint32_t>(std::clamp(*w * 256, 0.0, 65535.0));
        else if (auto base = decimalNumber(a.get("baseColWidth")))
            ws_.defaultColumnWidth = static_cast<std::uint32_t>(std::clamp((*base + 5.0 / 7.0) * 256, 0.0, 65535.0));
    }

    WorkbookBuilder& b_;
    TWorkSheet& ws_;
    const std::vector<std::uint32_t>& strings_;
    std::size_t xfCount_;
    // Both start at −1, so the first implicit row or column increments to 0.
    long long row_ = -1, col_ = -1;
    char type_ = 'n';
    std::uint16_t xf_ = 0;
    bool formula_ = false, hasValue_ = false, collecting_ = false, inline_ = false;
    int phonetic_ = 0;
    std::string text_;
};

std::string officeDocument(ZipArchive& zip)
{
    // The package's root relationships name the workbook part; "xl/workbook.xml" is assumed when
    // none does.
    for (const auto& [id, rel] : relationshipsOf(zip, ""))
        if (rel.type == "officeDocument")
            return rel.target;
    return "xl/workbook.xml";
}

} // namespace

void readXlsx(ZipArchive& zip, TWorkbook& book)
{
    WorkbookBuilder b(book, zip.path());
    // The order matters: the theme comes before the styles that resolve theme colours, the styles
    // before the sheets that take xfCount, and the shared strings before the cells that index
    // them.
    const std::string workbookPart = officeDocument(zip);
    WorkbookHandler workbook;
    parseXmlPart(zip, workbookPart, workbook);
    // A main part whose root element is not workbook makes the file invalid.
    if (!workbook.isWorkbook)
        throw StorageError(formatMessage(msg::FileInvalid, zip.path().c_str()));
    const auto rels = relationshipsOf(zip, workbookPart);
    auto partOfType = [&](std::string_view type) -> std::string {
        for (const auto& [id, rel] : rels)
            if (rel.type == type)
                return rel.target;
        return {};
    };

    ThemeHandler theme;
    // The theme part must also exist in the zip; otherwise the default colours stay.
    if (const std::string part = partOfType("theme"); !part.empty() && zip.has(part))
        parseXmlPart(zip, part, theme);
    StylesHandler styles(theme);
    if (const std::string part = partOfType("styles"); !part.empty())
        parseXmlPart(zip, part, styles);
    buildStyles(b, styles);
    // Cell style indexes at or past this count fall back to format 0 in the sheets.
    const std::size_t xfCount = book.globals().xfs.size();

    SharedStringsHandler strings(b);
    if (const std::string part = partOfType("sharedStrings"); !part.empty())
        parseXmlPart(zip, part, strings);

    // Sheets are added in the workbook's order; an Id with no relationship makes the read fail
    // with PartMissing.
    for (const SheetEntry& e : workbook.sheets) {
        const auto rel = rels.find(e.relationship);
        if (rel == rels.end())
            throw StorageError(formatMessage(msg::PartMissing, zip.path().c_str(), e.relationship.c_str()));
        const std::string& type = rel->second.type;
        // Chart and macro sheets are added under their own type codes, without their parts being
        // read.
        if (type == "chartsheet") {
            b.addOtherSheet(e.name, e.visibility, 0x02);
        } else if (type == "xlMacrosheet" || type == "xlIntlMacrosheet") {
            b.addOtherSheet(e.name, e.visibility, 0x01);
        } else if (type == "worksheet") {
            TWorkSheet& ws = b.addWorksheet(e.name, e.visibility);
            SheetHandler sheet(b, ws, strings.entries, xfCount);
            parseXmlPart(zip, rel->second.target, sheet);
        } else {
            b.addOtherSheet(e.name, e.visibility, 0x00); // a dialog sheet: no cells
        }
    }
    // The active tab and date system found in the workbook part are applied once every sheet is
    // read.
    b.finish(workbook.activeTab, workbook.date1904);
}

} // namespace quorvane::xls::kinds
