// Samples from a CSV file, from a sheet of a workbook written by python3-xlwt
// (tests/fixtures/dating/README.md) and from text pasted from a spreadsheet, and
// the results written as CSV.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

#include <QLocale>

#include <gtest/gtest.h>

#include "dating/date_samples.h"
#include "dating/sample_sources.h"
#include "import/sheet_import.h"
#include "support/temp_dir.h"
#include "xls/xlsimport.h"

namespace quorvane::dating {

// Equality over name, ratio and error: two missing optionals match, a missing one never matches a
// present one, and present doubles must match exactly. It sits in the Sample's namespace so that
// argument-dependent lookup finds it when EXPECT_EQ compares vectors of samples.
bool operator==(const Sample& a, const Sample& b)
{
    return a.name == b.name && a.ratio == b.ratio && a.error == b.error;
}

// Lets gtest print a Sample in a failure message, with "-" for a missing ratio or error.
// std::to_string keeps six decimals, so two samples that differ further down can print alike.
void PrintTo(const Sample& s, std::ostream* os)
{
    *os << '{' << s.name << ", " << (s.ratio ? std::to_string(*s.ratio) : "-") << ", "
        << (s.error ? std::to_string(*s.error) : "-") << '}';
}

namespace {

constexpr std::nullopt_t none = std::nullopt;

/// What a number becomes through its 15-digit text, computed apart from the import.
double fifteen(double v)
{
    // "%.15g" keeps 15 significant digits and strtod reads back the nearest double, e.g.
    // 0.70912345678901234 becomes 0.709123456789012. The sheet case expects exactly this value,
    // not the full literal.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return std::strtod(buf, nullptr);
}

// Runs f and returns the message of the std::exception it throws, or an empty string when it
// returns, so an empty result means the call was accepted.
std::string refusal(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(SampleCsv, RecordsFollowTheQuotingRules)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::vector<std::string>> records;
    };
    const Case cases[] = {
        {"plain, blanks trimmed", "a, b ,c\n", {{"a", "b", "c"}}},
        {"quoted comma and quote", "\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
        {"line break inside quotes", "\"two\nlines\",2\r\n3,4", {{"two\nlines", "2"}, {"3", "4"}}},
        {"quoted blanks kept, around quotes dropped", "  \" a \"  ,b\r\n", {{" a ", "b"}}},
        {"empty fields", ",,\n\n", {{"", "", ""}, {""}}},
        {"unterminated quote runs to the end", "\"open,\n", {{"open,\n"}}},
    };
    // Each call of readCsvRecord fills fields with one record and returns false at the end. A
    // blank line still yields a record of one empty field, and a last line without a break is
    // still read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        std::vector<std::vector<std::string>> got;
        std::vector<std::string> fields;
        while (readCsvRecord(in, fields))
            got.push_back(fields);
        EXPECT_EQ(got, c.records);
    }
}

// Unlike the record reader, readSamplesCsv skips blank lines and matches the header's column names
// in any order and case.
TEST(SampleCsv, ReadsSamplesUnderTheirHeader)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        std::vector<Sample> samples;
        std::string refusal; ///< "%s" stands for the file's path
    };
    const Case cases[] = {
        {"the header of the command",
         "Sample,Ratio,Error\nS1,0.708123,0.000012\nS2,0.7091,\n",
         {{"S1", 0.708123, 0.000012}, {"S2", 0.7091, none}},
         ""},
        {"columns in any order and case, a byte order mark, CRLF, blank lines",
         "\xEF\xBB\xBF"
         "error,RATIO,sample\r\n1e-5,0.7085,\"Shell, 3\"\r\n\r\n,0.7,B\r\n",
         {{"Shell, 3", 0.7085, 1e-5}, {"B", 0.7, none}},
         ""},
        {"no Error column", "Sample,Ratio\nA,0.7\n", {{"A", 0.7, none}}, ""},
        {"a ratio that is no number is kept without one",
         "Sample,Ratio,Error\nA,n.d.,0.1\n,abc,\nB,,\n",
         {{"A", none, 0.1}, {"", none, none}, {"B", none, none}},
         ""},
        {"an error that is no number refuses the file",
         "Sample,Ratio,Error\nA,0.7,0.1\nB,0.7,approx.\n",
         {},
         "The error of sample \"B\" is not a number"},
        {"a missing Ratio column",
         "Sample,Value\nA,1\n",
         {},
         "The file %s has no header naming the columns Sample and Ratio"},
        {"an empty file", "", {}, "The file %s has no header naming the columns Sample and Ratio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("samples.csv");
        test::writeFile(path, c.text);
        std::vector<Sample> got;
        const std::string error = refusal([&] { got = readSamplesCsv(path); });
        // Only the first "%s" is replaced, by the path the case wrote to.
        std::string expected = c.refusal;
        if (const auto at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, path);
        // On a refusal the assignment to got never runs, so refused cases expect an empty list.
        EXPECT_EQ(error, expected);
        EXPECT_EQ(got, c.samples);
    }
    // A file that cannot be opened is refused with its path in the message.
    EXPECT_EQ(refusal([&] { readSamplesCsv(dir.file("missing.csv")); }),
              "Cannot read the file " + dir.file("missing.csv"));
}

TEST(SampleSheet, ReadsNameRatioAndErrorAsTheImportReadsCells)
{
    xls::TXLSAdapter adapter;
    xls::TXlsImport reader;
    reader.SetAdapter(&adapter);
    reader.OpenWorkbook(std::string(QUORVANE_TEST_FIXTURES) + "/dating/samples-xlwt.xls");
    reader.SetActiveSheet(1);

    // The samples of rows 2 to 9 when the name, ratio and error are read from columns 1, 2 and 3.
    // The range lists the first and last row, then the name, ratio and error columns.
    const std::vector<Sample> all = {
        {"Shell A", 0.708123, 0.000012}, {"12", fifteen(0.70912345678901234), 0.00002},
        {"Text ratio", 0.7085, 0.00001}, {"No ratio", none, 0.00001},
        {"Word ratio", none, none},      {"Padded", 0.7079, none},
        {"", 0.7081, 0.00003},
    };
    struct Case {
        const char* name;
        SheetImportRange range;
        std::vector<Sample> samples;
    };
    // The same samples read with the error column omitted. Both the case that omits it and the
    // case reaching the header row expect these.
    const std::vector<Sample> noErrors = [&] {
        std::vector<Sample> v = all;
        for (Sample& s : v)
            s.error.reset();
        return v;
    }();
    // The rows from -5 to 40 give the header row as a sample, then only the samples of rows 2 to
    // 9, so rows outside the sheet add nothing.
    const Case cases[] = {
        {"rows 2 to 9", {2, 9, 1, 2, 3}, all},
        // The header row read as a sample has no ratio; its error heading would refuse the sheet.
        {"beyond the data and below row 1",
         {-5, 40, 1, 2, OmittedColumn},
         [&] {
             std::vector<Sample> v = {{"Sample", none, none}};
             v.insert(v.end(), noErrors.begin(), noErrors.end());
             return v;
         }()},
        {"the header's error heading is no number", {1, 2, 1, 2, 3}, {}},
        {"error column omitted", {2, 9, 1, 2, OmittedColumn}, noErrors},
        {"name column omitted",
         {2, 3, OmittedColumn, 2, 3},
         {{"", 0.708123, 0.000012}, {"", fifteen(0.70912345678901234), 0.00002}}},
        {"a column past the sheet drops every row", {2, 9, 1, 300, 3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Sample> got;
        const std::string error = refusal([&] { got = readSamplesFromSheet(reader, c.range); });
        // Only the case starting at row 1 reads the header's error heading as a number, so it
        // alone expects the refusal. The case from row -5 also reaches the header, but it omits
        // the error column.
        EXPECT_EQ(error, c.range.fromRow == 1 ? "The error of sample \"Sample\" is not a number" : "");
        EXPECT_EQ(got, c.samples);
    }

    // The second sheet holds a sample "Bad" whose error cell is not a number, and it refuses the
    // read.
    reader.SetActiveSheet(2);
    EXPECT_EQ(refusal([&] {
                  readSamplesFromSheet(reader, {2, 3, 1, 2, 3});
              }),
              "The error of sample \"Bad\" is not a number");
}

TEST(SampleClipboard, TabSeparatedRowsInTheUsersLocale)
{
    struct Case {
        const char* name;
        const char* locale;
        std::string text;
        std::vector<Sample> samples;
        std::string refusal;
    };
    // Only a first row whose ratio is not a number is skipped as a header. A later row with a word
    // for a ratio is kept without one, while a word for an error refuses the text.
    const Case cases[] = {
        {"rows of a spreadsheet",
         "C",
         "S1\t0.708\t0.00001\r\nS2\t0.709\r\n",
         {{"S1", 0.708, 0.00001}, {"S2", 0.709, none}},
         ""},
        {"a header row is skipped", "C", "Sample\t87Sr/86Sr\tError\nS1\t0.708\t\n", {{"S1", 0.708, none}}, ""},
        {"decimal commas where the user writes them", "de_DE", "S1\t0,708\t0,00001\n", {{"S1", 0.708, 0.00001}}, ""},
        {"a comma that groups thousands makes no number",
         "en_GB",
         "S0\t0.7\nS1\t0,708\n",
         {{"S0", 0.7, none}, {"S1", none, none}},
         ""},
        {"names only, and blank lines", "C", "A\n\n\t\t\nB", {{"A", none, none}, {"B", none, none}}, ""},
        {"a word for a ratio after the first row", "C", "A\t0.7\nB\tn.d.\n", {{"A", 0.7, none}, {"B", none, none}}, ""},
        {"a word for an error", "C", "A\t0.7\tlarge\n", {}, "The error of sample \"A\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Sample> got;
        const std::string error = refusal([&] {
            // The locale decides the decimal separator. Under en_GB the comma in "0,708" yields no
            // number, while under de_DE it reads as 0.708.
            got = readSamplesFromClipboardText(c.text, QLocale(QString::fromLatin1(c.locale)));
        });
        EXPECT_EQ(error, c.refusal);
        EXPECT_EQ(got, c.samples);
    }
}

// Numbers are written with up to 17 significant digits, so 0.1 becomes 0.10000000000000001 and
// 13.0 becomes 13. A missing value is an empty field, and a text with a comma or quote is quoted
// with its quotes doubled.
TEST(DatedCsv, SeventeenDigitsEmptyFieldsEmptyAndQuotedTexts)
{
    const std::vector<DatedRow> rows = {
        {"S1", 0.1, none, 1, 12.5, 12.25, 13.0, ""},
        {"a,b \"c\"", 0.7, 1e-5, 2, none, 1.0 / 3, 2.0, "band only"},
        {"N", none, none, 0, none, none, none, "no ratio"},
    };
    std::ostringstream out;
    writeDatedCsv(out, rows);
    EXPECT_EQ(out.str(),
              "Sample,Ratio,Error,Solution,Age,AgeMin,AgeMax,Note\n"
              "S1,0.10000000000000001,,1,12.5,12.25,13,\n"
              "\"a,b \"\"c\"\"\",0.69999999999999996,1.0000000000000001e-05,2,,0.33333333333333331,2,band only\n"
              "N,,,0,,,,no ratio\n");
    // Every number reads back to the same double.
    EXPECT_EQ(std::strtod("0.33333333333333331", nullptr), 1.0 / 3);
}

} // namespace
} // namespace quorvane::dating
