// Number formats: checked against a table rendered by an independent implementation
// (tests/fixtures/xls/numfmt/ssf-table.tsv) and against hand-checked cases for what
// that table cannot show (locale symbols, colours, the 1904 date system).
#include "xls/numfmt/numfmt.h"
#include "xls/text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace quorvane::xls::numfmt {
namespace {

// Converts the engine's UTF-16 text to UTF-8, so comparisons with narrow literals work and failure
// messages print readable text.
std::string u8(const std::u16string& s) { return toUtf8(s); }

// Splits on every tab and keeps empty fields, because the loop also closes a field at i == size.
// "a\t\tb" gives {"a", "", "b"}, and an empty line gives one empty field, which then fails the
// four-field check.
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i)
        if (i == line.size() || line[i] == '\t') {
            f.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    return f;
}

// Each fixture row holds a format code, a value kind, a value and the expected text. A mismatch
// adds a failure but does not stop the loop, so one run reports every row that disagrees.
TEST(NumberFormatOracle, AgreesWithIndependentRendererOnValuesTimesFormats)
{
    const std::string path = std::string(QUORVANE_TEST_FIXTURES) + "/xls/numfmt/ssf-table.tsv";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        const auto f = splitTabs(line);
        ASSERT_EQ(f.size(), 4u) << line;
        std::u16string code;
        // A leading '#' followed by a digit selects a built-in format by the index stoi reads from
        // the rest, so "#14" uses builtinFormat(14). Any other code, including a lone "#", is
        // taken as literal format text.
        if (f[0].size() > 1 && f[0][0] == '#' && f[0][1] >= '0' && f[0][1] <= '9')
            code = std::u16string(builtinFormat(std::stoi(f[0].substr(1))));
        else
            code = fromUtf8(f[0]);
        CellVariant v;
        if (f[1] == "n") {
            double d = 0;
            // from_chars reads in the locale-independent form, so "0.5" parses the same whatever
            // the process locale is.
            std::from_chars(f[2].data(), f[2].data() + f[2].size(), d);
            v = d;
        } else if (f[1] == "b") {
            // Only the exact text "TRUE" gives true; any other text gives false.
            v = f[2] == "TRUE";
        } else {
            v = fromUtf8(f[2]);
        }
        const std::string got = u8(formatValue(v, code).text);
        if (got != f[3])
            ADD_FAILURE() << f[0] << " with " << f[2] << ": [" << got << "], expected [" << f[3] << "]";
        ++rows;
    }
    // Guards against an empty fixture file letting the test pass without checking anything.
    EXPECT_GT(rows, 0);
}

// One value rendered with one format code, and the UTF-8 text expected from it.
struct Case {
    const char* name;
    double value;
    const char16_t* code;
    const char* expected;
};

TEST(NumberFormat, LocaleSymbolsReplaceTheCodesPointAndComma)
{
    // The expected texts show the first symbol is the decimal separator and the second the
    // grouping one: 1234567.891 with "#,##0.00" gives "1.234.567,89".
    const Symbols comma{u',', u'.'};
    const Case cases[] = {
        {"decimals", 1234.5, u"0.00", "1234,50"},
        {"grouping", 1234567.891, u"#,##0.00", "1.234.567,89"},
        {"general", 0.25, u"General", "0,25"},
        {"percent", 0.125, u"0.0%", "12,5%"},
        {"scientific", 12345, u"0.00E+00", "1,23E+04"},
        {"time keeps its point", 0.5 + 1.25 / 86400, u"hh:mm:ss.00", "12:00:01.25"},
    };
    for (const Case& c : cases) {
        // Names the failing case in gtest's output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(u8(formatValue(c.value, c.code, false, comma).text), c.expected);
    }
}

TEST(NumberFormat, ColoursComeFromTheChosenSection)
{
    // A colour of -1 means the chosen section names no colour, as the "positive none" row shows.
    const struct {
        const char* name;
        double value;
        const char16_t* code;
        int color;
    } cases[] = {
        {"negative red", -1, u"0;[Red]0", 10},
        {"positive none", 1, u"0;[Red]0", -1},
        {"palette number", 5, u"[Color12]0", 19},
        {"named blue", 5, u"[BLUE]0", 12},
        {"condition picks second", 150, u"[Red][<=100]0;[Blue][>100]0", 12},
        {"built-in 38 negative", -3, builtinFormat(38).data(), 10},
    };
    // In the conditional case, 150 fails [<=100], so the second section and its [Blue] are chosen;
    // that is why it expects the same index as "named blue".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatValue(c.value, c.code).colorIndex, c.color);
    }
}

TEST(NumberFormat, HandCheckedEdgeCases)
{
    // Worked examples: 2.25 days is 54 elapsed hours, and two scaling commas divide by 1000 twice
    // (12345678 gives 12.345678, shown as "12.3 M"). 59.9996 s rounds to 60 s, which carries into
    // "01:00". For 0.0625 with one-digit denominators, 1/9 is off by 0.0486, which beats 0 at
    // 0.0625. For 3.14159, 14/99 = 0.14141. Engineering exponents are multiples of three, so
    // 0.000123 becomes "123.0E-6".
    const Case cases[] = {
        // 1904 system is tested separately; these are the 1900 system.
        {"fictitious leap day", 60, u"yyyy-mm-dd", "1900-02-29"},
        {"day after it", 61, u"yyyy-mm-dd", "1900-03-01"},
        {"serial zero", 0, u"yyyy-mm-dd", "1900-01-00"},
        {"negative date", -1, u"yyyy-mm-dd", "########"},
        {"half away from zero on an exact tie", 0.125, u"0.00", "0.13"},
        {"exact binary below the tie", 1.005, u"0.00", "1.00"},
        {"rounds to zero shows no sign", -0.004, u"0.00", "0.00"},
        {"elapsed hours past a day", 2.25, u"[h]:mm", "54:00"},
        {"seconds round up into minutes", 59.9996 / 86400, u"mm:ss", "01:00"},
        {"mixed fraction", 5.75, u"# ?/?", "5 3/4"},
        {"improper fraction", 1.75, u"?/?", "7/4"},
        {"two scaling commas", 12345678, u"0.0,,\" M\"", "12.3 M"},
        {"literal before placeholders", 7, u"\"No. \"000", "No. 007"},
        {"escaped characters", 12, u"\\#0\\!", "#12!"},
        {"engineering exponent", 0.000123, u"##0.0E+0", "123.0E-6"},
        {"unknown bracket ignored", 3, u"[$-409]0.0", "3.0"},
        {"large general", 1e15, u"General", "1E+15"},
        {"nan", std::numeric_limits<double>::quiet_NaN(), u"General", "#NUM!"},
        // Rows the independent table leaves out because its renderer parts from the cell here.
        {"negative tie away from zero", -2.5, u"0", "-3"},
        {"best fraction approximation", 3.14159, u"# ?\?/?\?", "3 14/99"},
        {"closer ninth than zero", 0.0625, u"# ?/?", " 1/9"},
        {"built-in currency keeps its symbol", -1234.5, builtinFormat(7).data(), "($1,234.50)"},
        {"exponent width", 1234.5, u"0.0E-00", "1.2E03"},
        {"engineering mantissa carries", 9.99999, u"##0.0E+0", "10.0E+0"},
        {"digits beyond the placeholders", 123456789, u"000-000", "123456-789"},
        {"sign before literals", -1, u"000-000", "-000-001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(u8(formatValue(c.value, c.code).text), c.expected);
    }
}

TEST(NumberFormat, DateSystem1904StartsFourYearsLater)
{
    // The third argument set to true selects the 1904 system, where serial 0 is 1904-01-01.
    EXPECT_EQ(u8(formatValue(0.0, u"yyyy-mm-dd", true).text), "1904-01-01");
    EXPECT_EQ(u8(formatValue(1.5, u"yyyy-mm-dd hh:mm", true).text), "1904-01-02 12:00");
    // In the 1900 system, 1904-01-01 is serial 1462, which is the offset between the two systems.
    EXPECT_EQ(dateSerial(1904, 1, 1), 1462.0);
}

TEST(NumberFormat, NonNumbersIgnoreNumberSections)
{
    // Booleans, errors and empty cells ignore numeric sections. A string takes the fourth section
    // and that section's colour, so "x" gets [Red].
    EXPECT_EQ(u8(formatValue(true, u"0.00").text), "TRUE");
    EXPECT_EQ(u8(formatValue(false, u"\"t:\"@").text), "FALSE");
    EXPECT_EQ(u8(formatValue(CellError{u"#N/A"}, u"0.00").text), "#N/A");
    EXPECT_EQ(u8(formatValue(CellVariant{}, u"0.00").text), "");
    EXPECT_EQ(u8(formatValue(std::u16string(u"x"), u"0.00;0.00;0;[Red]@").text), "x");
    EXPECT_EQ(formatValue(std::u16string(u"x"), u"0.00;0.00;0;[Red]@").colorIndex, 10);
}

TEST(NumberFormat, BuiltInIndicesAndDateDetection)
{
    // Index 30 also gives "General", while 50 and -1 give an empty view.
    EXPECT_EQ(std::u16string(builtinFormat(0)), u"General");
    EXPECT_EQ(std::u16string(builtinFormat(30)), u"General");
    EXPECT_TRUE(builtinFormat(50).empty());
    EXPECT_TRUE(builtinFormat(-1).empty());
    EXPECT_TRUE(NumberFormat(builtinFormat(14)).isDateTime());
    EXPECT_TRUE(NumberFormat(builtinFormat(46)).isDateTime());
    EXPECT_FALSE(NumberFormat(builtinFormat(11)).isDateTime());
    // Quoted letters are literals, so "day" does not make a date format.
    EXPECT_FALSE(NumberFormat(u"\"day\"0").isDateTime());
}

} // namespace
} // namespace quorvane::xls::numfmt
