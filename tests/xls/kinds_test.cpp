// Workbooks of other kinds (.xlsx, .ods, .csv) in the engine's model: the same content
// gives the same cells as the Excel 97 workbook LibreOffice saved from it, whatever
// program wrote the file (tests/fixtures/kinds, made by LibreOffice, gnumeric, openpyxl
// and SheetJS); the kind comes from the content; CSV conventions; sheets larger than an
// Excel 97 sheet; hostile files refused with their texts.
#include "support/packages.h"
#include "support/temp_dir.h"

#include "xls/errors.h"
#include "xls/kinds/readers.h"
#include "xls/kinds/xml.h"
#include "xls/messages.h"
#include "xls/text.h"
#include "xls/xlsimport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

using namespace quorvane::xls;
using quorvane::test::ZipEntry;

namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) { return std::string(QUORVANE_TEST_FIXTURES) + "/kinds/" + name; }

using quorvane::test::TempDir;

using Cells = std::map<std::pair<int, int>, CellVariant>;

/// The non-blank cells of the named sheet, 1-based positions.
Cells cellsOf(const TWorkbook& book, const std::u16string& sheet)
{
    const auto& bound = book.globals().boundSheets;
    for (std::size_t i = 0; i < bound.size(); ++i) {
        if (bound.name(i) != sheet)
            continue;
        Cells out;
        const TWorkSheet* ws = book.sheets().at(i)->asWorksheet();
        for (int r = 0; ws && r < ws->cells.rowCount(); ++r)
            for (const CellRef& c : ws->cells.row(r))
                if (!isEmpty(c.value()))
                    out[{r + 1, c.col() + 1}] = c.value();
        return out;
    }
    ADD_FAILURE() << "no sheet " << toUtf8(sheet);
    return {};
}

struct Opened {
    explicit Opened(const std::string& path)
    {
        file->connect();
        file->openFile(path);
    }
    const TWorkbook& book() const { return file->workbook(); }
    std::vector<std::u16string> sheetNames() const { return book().globals().boundSheets.names(); }
    TXLSAdapter adapter;
    std::unique_ptr<TXLSFile> file = adapter.createFile();
};

// The writers other than LibreOffice's Excel 97 filter keep 15 significant digits.
double fifteen(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return std::strtod(buf, nullptr);
}

std::string shown(const CellVariant& v)
{
    return toUtf8(variantToText(v)) + " (kind " + std::to_string(v.index()) + ")";
}

// Whether `got` is what the Excel 97 workbook's `want` is in another kind. `typeless`: a
// CSV file, whose texts that read as numbers are numbers. LibreOffice keeps booleans as
// numbers of a boolean format in some kinds.
bool sameCell(const CellVariant& want, const CellVariant& got, bool typeless)
{
    if (const bool* b = std::get_if<bool>(&want)) {
        const double* d = std::get_if<double>(&got);
        return got == want || (d && *d == (*b ? 1.0 : 0.0));
    }
    if (const double* w = std::get_if<double>(&want)) {
        const double* g = std::get_if<double>(&got);
        return g && fifteen(*w) == fifteen(*g);
    }
    if (typeless && std::holds_alternative<std::u16string>(want) && std::holds_alternative<double>(got))
        return toUtf8(std::get<std::u16string>(want)) == toUtf8(variantToText(got));
    return got == want;
}

} // namespace

TEST(WorkbookKinds, SameCellsAsTheExcel97WorkbookOfTheSameContent)
{
    const Opened reference(fixture("libreoffice-kinds.xls"));
    struct Case {
        const char* file;
        std::vector<std::u16string> sheets;
        bool typeless = false;
        bool formulasWithResults = true; // openpyxl stores formulas without their results
    };
    const std::vector<std::u16string> all{u"Points", u"Types", u"Hidden", u"Leer"};
    const Case cases[] = {
        {"libreoffice-kinds.xlsx", all},
        {"libreoffice-kinds.ods", all},
        {"gnumeric-kinds.xlsx", all},
        {"gnumeric-kinds.ods", all},
        {"openpyxl-kinds.xlsx", all, false, false},
        {"sheetjs-points.xlsx", {u"Points"}, false, false},
        {"sheetjs-points.ods", {u"Points"}, false, false},
        {"libreoffice-kinds.csv", {u"libreoffice-kinds"}, true},
        {"libreoffice-semicolon.csv", {u"libreoffice-semicolon"}, true},
        {"libreoffice-tab.csv", {u"libreoffice-tab"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Opened other(fixture(c.file));
        ASSERT_EQ(other.sheetNames(), c.sheets);
        for (std::size_t s = 0; s < c.sheets.size(); ++s) {
            const std::u16string name = reference.sheetNames().at(s);
            SCOPED_TRACE(toUtf8(name));
            const Cells want = cellsOf(reference.book(), name);
            const Cells got = cellsOf(other.book(), c.sheets[s]);
            for (const auto& [at, value] : want) {
                SCOPED_TRACE("row " + std::to_string(at.first) + " column " + std::to_string(at.second));
                const auto it = got.find(at);
                const bool formulaResult = name == u"Types" && at.second == 2 && at.first >= 6 && at.first <= 8;
                const bool errorRatio = name == u"Points" && at == std::make_pair(12, 2); // =NA()
                if (!c.formulasWithResults && (formulaResult || errorRatio)) {
                    EXPECT_EQ(it, got.end()) << "a formula stored without its result has none";
                    continue;
                }
                ASSERT_NE(it, got.end()) << "missing " << shown(value);
                EXPECT_TRUE(sameCell(value, it->second, c.typeless))
                    << shown(value) << " read as " << shown(it->second);
            }
            EXPECT_EQ(got.size(), want.size() - (c.formulasWithResults ? 0
                                                                       : (name == u"Types"    ? 3
                                                                          : name == u"Points" ? 1
                                                                                              : 0)));
        }
    }
}

TEST(WorkbookKinds, HiddenAndEmptySheetsAreListedAsInAnExcel97Workbook)
{
    // (gnumeric's .xlsx export drops the hidden state, its .ods keeps it.)
    for (const char* file : {"libreoffice-kinds.xls", "libreoffice-kinds.xlsx", "libreoffice-kinds.ods",
                             "gnumeric-kinds.ods", "openpyxl-kinds.xlsx"}) {
        SCOPED_TRACE(file);
        const Opened o(fixture(file));
        const auto& bound = o.book().globals().boundSheets;
        ASSERT_EQ(bound.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(bound.record(i).visibility(), i == 2 ? 1 : 0) << toUtf8(bound.name(i));
        EXPECT_TRUE(cellsOf(o.book(), u"Leer").empty());
        EXPECT_EQ(o.file->activeSheet(), 1);
    }
}

TEST(WorkbookKinds, DatesOfThe1904DateSystem)
{
    // 15 March 2024 is day 43904 counted from 1 January 1904.
    for (const char* file : {"libreoffice-1904.xls", "openpyxl-1904.xlsx", "libreoffice-1904.ods"}) {
        SCOPED_TRACE(file);
        const Opened o(fixture(file));
        const Cells cells = cellsOf(o.book(), u"Dates");
        EXPECT_EQ(cells.at({1, 2}), CellVariant(43904.0));
        const T1904Record* d = o.book().globals().date1904;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(getU16(d->body().data()), 1);
    }
}

TEST(WorkbookKinds, KindComesFromTheContentNotTheName)
{
    TempDir dir;
    struct Case {
        const char* from;
        const char* as;
        kinds::WorkbookKind kind;
    };
    const Case cases[] = {
        {"libreoffice-kinds.xlsx", "looks-like.xls", kinds::WorkbookKind::Xlsx},
        {"libreoffice-kinds.ods", "looks-like.xlsx", kinds::WorkbookKind::Ods},
        {"libreoffice-kinds.csv", "looks-like.ods", kinds::WorkbookKind::Csv},
        {"libreoffice-kinds.xls", "looks-like.csv", kinds::WorkbookKind::Xls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.as);
        fs::copy_file(fixture(c.from), dir.file(c.as));
        std::ifstream in(dir.file(c.as), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kinds::workbookKind(bytes), c.kind);
        const Opened original(fixture(c.from)), renamed(dir.file(c.as));
        const std::u16string first = original.sheetNames().front();
        EXPECT_EQ(cellsOf(renamed.book(), renamed.sheetNames().front()), cellsOf(original.book(), first));
    }
}

TEST(WorkbookKinds, CsvConventions)
{
    struct Case {
        const char* name;
        std::string bytes;
        Cells expected;
    };
    using V = CellVariant;
    auto text = [](const char16_t* s) { return V(std::u16string(s)); };
    const Case cases[] = {
        {"comma, decimal point",
         "Age,Ratio\n1.5,0.7091\n-2,1e-3\n",
         {{{1, 1}, text(u"Age")},
          {{1, 2}, text(u"Ratio")},
          {{2, 1}, V(1.5)},
          {{2, 2}, V(0.7091)},
          {{3, 1}, V(-2.0)},
          {{3, 2}, V(0.001)}}},
        {"semicolon with decimal commas",
         "Age;Ratio\r\n1,5;0,7091\r\n2;1,25E-3\r\n",
         {{{1, 1}, text(u"Age")},
          {{1, 2}, text(u"Ratio")},
          {{2, 1}, V(1.5)},
          {{2, 2}, V(0.7091)},
          {{3, 1}, V(2.0)},
          {{3, 2}, V(0.00125)}}},
        {"semicolon with decimal points",
         "a;b\n1.5;2.5\n",
         {{{1, 1}, text(u"a")}, {{1, 2}, text(u"b")}, {{2, 1}, V(1.5)}, {{2, 2}, V(2.5)}}},
        {"semicolon: a grouped number stays text",
         "a;b\n1.234,5;0,5\n",
         {{{1, 1}, text(u"a")}, {{1, 2}, text(u"b")}, {{2, 1}, text(u"1.234,5")}, {{2, 2}, V(0.5)}}},
        {"tab", "x\ty\n3\t4\n", {{{1, 1}, text(u"x")}, {{1, 2}, text(u"y")}, {{2, 1}, V(3.0)}, {{2, 2}, V(4.0)}}},
        {"quotes: delimiters, quotes and a line break inside",
         "a,b\n\"1,5\",\"say \"\"hi\"\"\nnow\"\n",
         {{{1, 1}, text(u"a")}, {{1, 2}, text(u"b")}, {{2, 1}, text(u"1,5")}, {{2, 2}, text(u"say \"hi\"\nnow")}}},
        {"a quoted number is a number", "\"2.5\",x\n", {{{1, 1}, V(2.5)}, {{1, 2}, text(u"x")}}},
        {"empty fields leave cells empty", "1,,3\n,,\n4\n", {{{1, 1}, V(1.0)}, {{1, 3}, V(3.0)}, {{3, 1}, V(4.0)}}},
        {"blanks around a number", " 7 ,+5,.5\n", {{{1, 1}, V(7.0)}, {{1, 2}, V(5.0)}, {{1, 3}, V(0.5)}}},
        {"booleans and errors",
         "TRUE,false,#N/A,#DIV/0!,#nope\n",
         {{{1, 1}, V(true)},
          {{1, 2}, V(false)},
          {{1, 3}, V(CellError{u"#N/A"})},
          {{1, 4}, V(CellError{u"#DIV/0!"})},
          {{1, 5}, text(u"#nope")}}},
        {"UTF-8 with its byte-order mark",
         "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
         "e,1\n",
         {{{1, 1}, text(u"Grüße")}, {{1, 2}, V(1.0)}}},
        {"Latin-1",
         "Gr\xFC\xDF"
         "e,\x80"
         "5\n",
         {{{1, 1}, text(u"Grüße")}, {{1, 2}, text(u"€5")}}},
        {"UTF-16 with its byte-order mark",
         std::string("\xFF\xFE"
                     "a\0,\0"
                     "2\0\n\0",
                     10),
         {{{1, 1}, text(u"a")}, {{1, 2}, V(2.0)}}},
        {"no line break at the end", "1,2", {{{1, 1}, V(1.0)}, {{1, 2}, V(2.0)}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("sheet name.csv");
        std::ofstream(path, std::ios::binary) << c.bytes;
        const Opened o(path);
        ASSERT_EQ(o.sheetNames(), std::vector<std::u16string>{u"sheet name"});
        EXPECT_EQ(cellsOf(o.book(), u"sheet name"), c.expected);
    }
}

TEST(WorkbookKinds, SheetsLargerThanAnExcel97SheetAllows)
{
    TempDir dir;
    const int rows = 70000;
    std::string repeated =
        "<table:table table:name=\"Big\"><table:table-row><table:table-cell office:value-type=\"string\">"
        "<text:p>Age</text:p></table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"" +
        std::to_string(rows) +
        "\">"
        "<table:table-cell office:value-type=\"float\" office:value=\"2.5\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"978506\"><table:table-cell/></table:table-row>"
        "</table:table>";
    quorvane::test::writeBytes(dir.file("big.xlsx"),
                               quorvane::test::makeZip(quorvane::test::minimalXlsx(
                                   {quorvane::test::sheetXml(quorvane::test::numberRows(rows))})));
    quorvane::test::writeBytes(dir.file("big.ods"), quorvane::test::makeZip(quorvane::test::minimalOds(repeated)));
    for (const char* name : {"big.xlsx", "big.ods"}) {
        SCOPED_TRACE(name);
        TXLSAdapter adapter;
        TXlsImport imp;
        imp.SetAdapter(&adapter);
        imp.OpenWorkbook(dir.file(name));
        imp.SetActiveSheet(1);
        EXPECT_EQ(imp.RowLimit(), 1048576);
        const double last = std::string(name) == "big.xlsx" ? 70000.0 : 2.5;
        EXPECT_EQ(imp.CellValue(rows + 1, 1), CellVariant(last));
        EXPECT_TRUE(isEmpty(imp.CellValue(rows + 2, 1)));
        EXPECT_TRUE(isEmpty(imp.CellValue(1048576, 16384)));
        try {
            imp.CellValue(1048577, 1);
            ADD_FAILURE() << "read past the last row";
        } catch (const QueryError& e) {
            EXPECT_STREQ(e.what(), "Invalid Row (1048576)");
        }
        try {
            imp.CellValue(1, 16385);
            ADD_FAILURE() << "read past the last column";
        } catch (const QueryError& e) {
            EXPECT_STREQ(e.what(), "Invalid Column (16384)");
        }
    }
    // An Excel 97 sheet keeps its own limits.
    TXLSAdapter adapter;
    TXlsImport xls;
    xls.SetAdapter(&adapter);
    xls.OpenWorkbook(fixture("libreoffice-kinds.xls"));
    EXPECT_EQ(xls.RowLimit(), 65536);
    EXPECT_THROW(xls.CellValue(65537, 1), QueryError);
}

namespace {

// A package whose part lies about its size: the directory says `claimed` bytes for an
// entry that inflates to far more (both the local header and the central directory).
std::vector<std::uint8_t> lyingSize(std::vector<std::uint8_t> zip, const std::string& entry, std::uint32_t claimed)
{
    for (std::size_t i = 0; i + 46 < zip.size(); ++i) {
        const std::uint32_t sig = getU32(zip.data() + i);
        if (sig == 0x04034b50 && i + 30 + entry.size() <= zip.size() && getU16(zip.data() + i + 26) == entry.size() &&
            std::equal(entry.begin(), entry.end(), zip.begin() + static_cast<std::ptrdiff_t>(i + 30)))
            putU32(zip.data() + i + 22, claimed);
        if (sig == 0x02014b50 && i + 46 + entry.size() <= zip.size() && getU16(zip.data() + i + 28) == entry.size() &&
            std::equal(entry.begin(), entry.end(), zip.begin() + static_cast<std::ptrdiff_t>(i + 46)))
            putU32(zip.data() + i + 24, claimed);
    }
    return zip;
}

std::string billionLaughs()
{
    // Ten entities, each ten of the one before: the last would be ten billion characters.
    std::string dtd = "<!DOCTYPE worksheet [<!ENTITY a0 \"ha\">";
    for (int k = 1; k < 10; ++k) {
        dtd += "<!ENTITY a" + std::to_string(k) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&a" + std::to_string(k - 1) + ";";
        dtd += "\">";
    }
    return "<?xml version=\"1.0\"?>" + dtd + "]>" +
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
           "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&a9;</t></is></c></row></sheetData></worksheet>";
}

// Whether `text` is `pattern` with its "%s" and "%d" filled in.
bool fills(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> pieces{""};
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
            pieces.emplace_back();
            ++i;
        } else {
            pieces.back() += pattern[i];
        }
    }
    if (pieces.size() == 1)
        return text == pattern;
    if (text.rfind(pieces.front(), 0) != 0)
        return false;
    std::size_t at = pieces.front().size();
    for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
        const std::size_t found = text.find(pieces[k], at);
        if (found == std::string::npos)
            return false;
        at = found + pieces[k].size();
    }
    const std::string& last = pieces.back();
    return text.size() >= at + last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0;
}

} // namespace

TEST(WorkbookKinds, HostileFilesAreRefusedWithTheirTexts)
{
    using namespace quorvane::test;
    TempDir dir;
    const auto xlsx = [](const std::string& sheetData, const std::string& before = {}) {
        return makeZip(minimalXlsx({sheetXml(sheetData, before)}));
    };
    const auto ods = [](const std::string& tables) { return makeZip(minimalOds(tables)); };
    const std::string oneRow = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    std::vector<ZipEntry> missingSheet = minimalXlsx({sheetXml(oneRow)});
    missingSheet.erase(missingSheet.begin() + 2); // xl/worksheets/sheet1.xml
    std::vector<ZipEntry> noWorkbook = minimalXlsx({sheetXml(oneRow)});
    noWorkbook.erase(noWorkbook.end() - 2); // xl/workbook.xml
    std::vector<ZipEntry> noContent = minimalOds("");
    noContent.erase(noContent.begin() + 1);
    std::vector<ZipEntry> notAWorkbook = minimalXlsx({sheetXml(oneRow)});
    notAWorkbook[1].content = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                              "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                              "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    notAWorkbook.push_back({"word/document.xml", "<document><body/></document>"});
    const std::string spaces(std::size_t{40} << 20, ' ');
    const std::string value = "<table:table-cell office:value-type=\"float\" office:value=\"1\"";

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error; // "%s" stands for the file's path
    };
    std::vector<Case> cases;
    cases.push_back({"a part inflating far past its compressed size",
                     xlsx(oneRow + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>" + spaces + "</t></is></c></row>"),
                     msg::ExpandsTooFar});
    cases.push_back({"a part inflating past the size it declares",
                     lyingSize(xlsx(oneRow + "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"), "xl/worksheets/sheet1.xml",
                               80),
                     msg::ExpandsTooFar});
    cases.push_back({"entities declared in a document type", makeZip(minimalXlsx({billionLaughs()})),
                     msg::DocumentTypeRefused});
    cases.push_back({"a sheet claiming 2,000,000 rows", xlsx(oneRow, "<dimension ref=\"A1:C2000000\"/>"),
                     msg::SheetTooLarge});
    cases.push_back({"row 1,048,577", xlsx("<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>"),
                     msg::SheetTooLarge});
    cases.push_back({"column 16,385", xlsx("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"), msg::SheetTooLarge});
    cases.push_back({"a missing sheet part", makeZip(missingSheet), msg::PartMissing});
    cases.push_back({"a missing workbook part", makeZip(noWorkbook), msg::PartMissing});
    cases.push_back({"a sheet part cut short", makeZip(minimalXlsx({sheetXml(oneRow).substr(0, 150)})),
                     msg::PartDamaged});
    cases.push_back({"a shared string past the table", xlsx("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row>"),
                     msg::FileInvalid});
    cases.push_back({"a number that is no number", xlsx("<row r=\"1\"><c r=\"A1\"><v>abc</v></c></row>"),
                     msg::FileInvalid});
    cases.push_back({"a package of another document", makeZip(notAWorkbook), msg::FileInvalid});
    cases.push_back({"an OpenDocument spreadsheet without content", makeZip(noContent), msg::PartMissing});
    cases.push_back({"a value in 2,000,000 rows",
                     ods("<table:table table:name=\"T\"><table:table-row table:number-rows-repeated=\"2000000\">" +
                         value + "/></table:table-row></table:table>"),
                     msg::SheetTooLarge});
    cases.push_back({"a value in 20,000 columns",
                     ods("<table:table table:name=\"T\"><table:table-row>" + value +
                         " table:number-columns-repeated=\"20000\"/></table:table-row></table:table>"),
                     msg::SheetTooLarge});
    cases.push_back({"a value in every cell of the largest sheet",
                     ods("<table:table table:name=\"T\"><table:table-row table:number-rows-repeated=\"1048576\">" +
                         value + " table:number-columns-repeated=\"16384\"/></table:table-row></table:table>"),
                     msg::TooManyCells});
    cases.push_back({"a CSV line of 16,385 fields", std::vector<std::uint8_t>(16385 * 2, ','), msg::SheetTooLarge});
    cases.push_back({"binary data", std::vector<std::uint8_t>{0x00, 0x01, 0x02, 0xFF, 0x10, 0x00}, msg::FileInvalid});
    cases.push_back({"a zip cut short", std::vector<std::uint8_t>{'P', 'K', 3, 4, 20, 0, 0, 0}, msg::FileInvalid});
    cases.push_back({"an empty file", std::vector<std::uint8_t>{}, msg::FileInvalid});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("hostile.xlsx");
        writeBytes(path, c.bytes);
        TXLSAdapter adapter;
        TXlsImport imp;
        imp.SetAdapter(&adapter);
        std::string error = "(opened)";
        try {
            imp.OpenWorkbook(path);
        } catch (const quorvane::Error& e) {
            error = e.what();
        }
        EXPECT_FALSE(imp.IsOpen());
        EXPECT_TRUE(fills(error, c.error)) << error;
    }
}

TEST(WorkbookKinds, EncryptedWorkbooksOfEveryKindArePasswordProtected)
{
    // poi-encrypted.xlsx: a compound document holding the encrypted package;
    // libreoffice-encrypted.ods: a zip package whose parts are encrypted.
    for (const char* file : {"poi-encrypted.xlsx", "libreoffice-encrypted.ods"}) {
        SCOPED_TRACE(file);
        TXLSAdapter adapter;
        TXlsImport imp;
        imp.SetAdapter(&adapter);
        try {
            imp.OpenWorkbook(fixture(file));
            ADD_FAILURE() << "opened";
        } catch (const quorvane::Error& e) {
            EXPECT_STREQ(e.what(), msg::PasswordProtected);
        }
        EXPECT_FALSE(imp.IsOpen());
    }
}

TEST(WorkbookKinds, EntitiesAreRefusedWhetherThePartIsParsedWholeOrStreamed)
{
    struct Counter final : kinds::XmlHandler {
        int elements = 0;
        void startElement(std::string_view, const kinds::XmlAttributes&) override { ++elements; }
        void endElement(std::string_view) override {}
        void characters(std::string_view) override {}
    };
    const std::string text = billionLaughs();
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "streamed" : "whole");
        Counter counter;
        try {
            kinds::parseXml(std::vector<char>(text.begin(), text.end()), "f.xlsx", "p.xml", counter, stream);
            ADD_FAILURE() << "parsed";
        } catch (const RecordError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The file \"f.xlsx\" is refused: its part \"p.xml\" declares a document type or entities");
        }
        EXPECT_EQ(counter.elements, 0) << "nothing of the part is used";
    }
}
