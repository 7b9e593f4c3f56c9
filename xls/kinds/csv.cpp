// CSV: delimited text as a workbook of one sheet, named after the file.
//
// The text is UTF-8 (with or without a byte-order mark), UTF-16 with a byte-order mark,
// or else Latin-1 (with the Windows code page's characters at 0x80..0x9F, as files saved
// on Windows have them). Records end at a line break outside quotes; a field in double
// quotes may hold delimiters, line breaks and doubled quotes (RFC 4180).
//
// The delimiter is found from the first records: a tab or a semicolon that splits every
// one of them into the same number of fields (more than one) wins over the comma, which
// decimal commas would make look like a delimiter too; otherwise the candidate that
// splits the most records alike. A file delimited by tabs or semicolons takes the comma
// as its decimal separator when its fields show decimal commas ("0,7091") at least as
// often as decimal points; a comma-delimited file has decimal points.
//
// A field is a number when it is one in that convention (sign, digits, the decimal
// separator, an exponent; blanks around it allowed, no thousands separators), TRUE or
// FALSE in any letter case a boolean, one of the seven error texts ("#N/A" ...) an
// error, and text otherwise; an empty field leaves its cell empty.
#include "xls/kinds/builder.h"
#include "xls/kinds/readers.h"

#include "xls/errors.h"
#include "xls/messages.h"
#include "xls/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <map>

namespace quorvane::xls::kinds {

namespace {

// Windows-1252 at 0x80..0x9F (0 where it has no character: those bytes stay Latin-1).
constexpr std::array<char16_t, 32> Windows1252High = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool validUtf8(ByteSpan b) noexcept
{
    std::size_t i = 0;
    while (i < b.size()) {
        const std::uint8_t c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        std::uint32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            min = 0x10000;
        } else {
            return false;
        }
        if (b.size() - i <= n)
            return false;
        std::uint32_t v = c & (0x3Fu >> n);
        for (std::size_t k = 1; k <= n; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
            v = (v << 6) | (b[i + k] & 0x3Fu);
        }
        if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::u16string decodeText(ByteSpan b)
{
    if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool little = b[0] == 0xFF;
        std::u16string out;
        out.reserve(b.size() / 2);
        for (std::size_t i = 2; i + 1 < b.size(); i += 2)
            out.push_back(static_cast<char16_t>(little ? b[i] | (b[i + 1] << 8) : (b[i] << 8) | b[i + 1]));
        return out;
    }
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        b = b.subspan(3);
    if (validUtf8(b))
        return fromUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    std::u16string out;
    out.reserve(b.size());
    for (std::uint8_t c : b) {
        const char16_t high = c >= 0x80 && c < 0xA0 ? Windows1252High[c - 0x80] : 0;
        out.push_back(high ? high : static_cast<char16_t>(c));
    }
    return out;
}

// Splits text into records of fields.
class Splitter {
public:
    Splitter(const std::u16string& text, char16_t delimiter) : t_(text), d_(delimiter) {}

    /// The next record's fields; false at the end.
    bool next(std::vector<std::u16string>& fields)
    {
        fields.clear();
        if (at_ >= t_.size())
            return false;
        std::u16string field;
        for (;;) {
            field.clear();
            if (at_ < t_.size() && t_[at_] == u'"') {
                ++at_;
                for (;;) {
                    if (at_ >= t_.size())
                        break;
                    const char16_t c = t_[at_++];
                    if (c == u'"') {
                        if (at_ < t_.size() && t_[at_] == u'"') {
                            field.push_back(u'"');
                            ++at_;
                            continue;
                        }
                        break;
                    }
                    field.push_back(c);
                }
            }
            // Unquoted text, or what follows a closing quote, up to the delimiter or the end of the line.
            while (at_ < t_.size() && t_[at_] != d_ && t_[at_] != u'\n' && t_[at_] != u'\r')
                field.push_back(t_[at_++]);
            fields.push_back(field);
            if (at_ < t_.size() && t_[at_] == d_) {
                ++at_;
                continue;
            }
            if (at_ < t_.size() && t_[at_] == u'\r')
                ++at_;
            if (at_ < t_.size() && t_[at_] == u'\n')
                ++at_;
            return true;
        }
    }

private:
    const std::u16string& t_;
    char16_t d_;
    std::size_t at_ = 0;
};

constexpr std::size_t SampleRecords = 64;

char16_t findDelimiter(const std::u16string& text)
{
    struct Score {
        char16_t delimiter;
        std::size_t alike = 0, records = 0, fields = 0;
    };
    std::vector<Score> scores;
    for (char16_t d : {u'\t', u';', u','}) {
        Splitter s(text, d);
        std::vector<std::u16string> fields;
        std::map<std::size_t, std::size_t> counts;
        std::size_t records = 0;
        while (records < SampleRecords && s.next(fields)) {
            if (fields.size() == 1 && fields[0].empty())
                continue; // an empty line
            ++counts[fields.size()];
            ++records;
        }
        Score sc{d};
        sc.records = records;
        for (const auto& [n, k] : counts)
            if (k > sc.alike || (k == sc.alike && n > sc.fields)) {
                sc.alike = k;
                sc.fields = n;
            }
        scores.push_back(sc);
    }
    for (const Score& sc : scores) // tab, then semicolon: every record split alike
        if (sc.delimiter != u',' && sc.fields > 1 && sc.records > 0 && sc.alike == sc.records)
            return sc.delimiter;
    const Score* best = nullptr;
    for (const Score& sc : scores) {
        if (sc.fields <= 1)
            continue;
        if (!best || sc.alike > best->alike || (sc.alike == best->alike && sc.delimiter == u','))
            best = &sc;
    }
    return best ? best->delimiter : u',';
}

std::u16string_view trimBlanks(std::u16string_view s) noexcept
{
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t'))
        s.remove_suffix(1);
    return s;
}

// Whether `s` is a number written with decimal separator `decimal`; its value in `out`.
bool parseNumber(std::u16string_view s, char16_t decimal, double& out)
{
    s = trimBlanks(s);
    if (s.empty() || s.size() > 400)
        return false;
    std::string ascii;
    ascii.reserve(s.size());
    std::size_t i = 0;
    if (s[i] == u'+' || s[i] == u'-') {
        if (s[i] == u'-')
            ascii.push_back('-');
        ++i;
    }
    std::size_t digits = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++digits)
        ascii.push_back(static_cast<char>(s[i]));
    if (i < s.size() && s[i] == decimal) {
        ascii.push_back('.');
        for (++i; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++digits)
            ascii.push_back(static_cast<char>(s[i]));
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ascii.push_back('e');
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
            ascii.push_back(static_cast<char>(s[i++]));
        std::size_t exponent = 0;
        for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++exponent)
            ascii.push_back(static_cast<char>(s[i]));
        if (exponent == 0)
            return false;
    }
    if (i != s.size())
        return false;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), out);
    return ec == std::errc() && end == ascii.data() + ascii.size();
}

char16_t findDecimal(const std::u16string& text, char16_t delimiter)
{
    if (delimiter == u',')
        return u'.';
    Splitter s(text, delimiter);
    std::vector<std::u16string> fields;
    std::size_t commas = 0, points = 0;
    double v = 0;
    for (std::size_t records = 0; records < 4 * SampleRecords && s.next(fields); ++records)
        for (const std::u16string& f : fields) {
            if (f.find(u',') != std::u16string::npos && parseNumber(f, u',', v))
                ++commas;
            else if (f.find(u'.') != std::u16string::npos && parseNumber(f, u'.', v))
                ++points;
        }
    return commas > 0 && commas >= points ? u',' : u'.';
}

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = a[i] >= u'a' && a[i] <= u'z' ? static_cast<char16_t>(a[i] - 32) : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

std::u16string sheetNameOf(const std::string& path)
{
    std::u16string name = fromUtf8(std::filesystem::path(path).stem().string());
    return name.empty() ? std::u16string(u"Sheet1") : name;
}

} // namespace

void readCsv(ByteSpan bytes, const std::string& path, TWorkbook& book)
{
    WorkbookBuilder b(book, path);
    const std::u16string text = decodeText(bytes);
    const char16_t delimiter = findDelimiter(text);
    const char16_t decimal = findDecimal(text, delimiter);

    b.font(FontSpec{});
    b.cellFormat(CellFormatSpec{});
    TWorkSheet& ws = b.addWorksheet(sheetNameOf(path), SheetVisibility::Visible);
    Splitter s(text, delimiter);
    std::vector<std::u16string> fields;
    long long row = 0;
    for (; s.next(fields); ++row) {
        b.checkPosition(ws, row, static_cast<long long>(fields.size()) - 1);
        for (std::size_t c = 0; c < fields.size(); ++c) {
            const std::u16string& f = fields[c];
            if (f.empty())
                continue;
            const auto col = static_cast<std::uint16_t>(c);
            double v = 0;
            CellSlot slot;
            if (parseNumber(f, decimal, v))
                slot = CellSlot::numberCell(col, 0, v);
            else if (equalsIgnoringCase(f, u"TRUE") || equalsIgnoringCase(f, u"FALSE"))
                slot = CellSlot::boolCell(col, 0, f.size() == 4);
            else if (const auto code = knownErrorCode(f))
                slot = CellSlot::errorCell(col, 0, *code);
            else
                slot = CellSlot::textCell(col, 0, b.text(f));
            b.putCell(ws, static_cast<int>(row), slot);
        }
    }
    b.finish(0, false);
}

} // namespace quorvane::xls::kinds
