// TXlsImport and TXLSFile: opening, sheet selection and cell values on a workbook
// written by xlwt (tests/fixtures/xls/queries.xls, see make-fixtures.py there) and on
// compound documents built here for the cases no peer writes.
#include "biff_builder.h"

#include "xls/errors.h"
#include "xls/text.h"
#include "xls/xlsimport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace quorvane::xls;
using namespace quorvane::xls::test;

namespace {

// QUORVANE_TEST_FIXTURES is a string literal, so it joins "/xls" at compile time.
const std::string fixtures = QUORVANE_TEST_FIXTURES "/xls";
const std::string queries = fixtures + "/queries.xls";

// Runs f and returns the message of the quorvane::Error it throws, or "(no error)" when it
// returns, so each test can compare exact engine texts; other exception types propagate and fail
// the test.
template <typename F>
std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const quorvane::Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Each test gets a fresh importer already linked to its adapter; members are destroyed in reverse
// order, so the importer goes before the adapter it points to.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override { imp.SetAdapter(&adapter); }
    TXLSAdapter adapter;
    TXlsImport imp;
};

} // namespace

TEST_F(ImportTest, SheetsAndTheStoredActiveSheet)
{
    imp.OpenWorkbook(queries);
    ASSERT_EQ(imp.SheetCount(), 3);
    EXPECT_EQ(imp.ActiveSheet(), 2); // saved with the second sheet active
    const std::u16string names[] = {u"Points", u"Types", u"Leer"};
    // Sheets are numbered from 1; SheetName answers for whichever sheet SetActiveSheet chose last.
    for (int i = 1; i <= 3; ++i) {
        imp.SetActiveSheet(i);
        EXPECT_EQ(imp.SheetName(), names[i - 1]);
    }
}

TEST_F(ImportTest, CellValuesAsXlwtWroteThem)
{
    imp.OpenWorkbook(queries);
    imp.SetActiveSheet(1);
    struct Case {
        int row, col;
        CellVariant value;
    };
    // Rows and columns are 1-based here. {} is the empty variant, expected for an error cell that
    // carries no text, for rows past the data, for a column with no cell record and for the corner
    // 65536,256, which shows the whole 65536 by 256 grid is accepted.
    const Case cases[] = {
        {1, 1, u"Age"},      {2, 1, 0.0},  {2, 2, 0.709175}, {2, 3, 1.2e-05}, {3, 1, 1.5},
        {5, 1, 123456789.0}, {5, 2, 1e10}, {5, 3, -7.0},     {4, 3, {}}, // an empty Error cell
        {6, 1, u"unknown"},  {7, 1, {}},                                 // beyond the used rows
        {2, 200, {}},                                                    // a column with no cell record
        {65536, 256, {}},                                                // the last cell of the sheet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        EXPECT_EQ(imp.CellValue(c.row, c.col), c.value);
    }
    imp.SetActiveSheet(2);
    EXPECT_EQ(imp.CellValue(1, 1), CellVariant(true));
    EXPECT_EQ(imp.CellValue(1, 2), CellVariant(false));
    EXPECT_EQ(imp.CellValue(3, 1), CellVariant(u"tab\there"));
    EXPECT_EQ(imp.CellValue(6, 1), CellVariant(fromUtf8("\u0394-\u03a9 \U0001d11e")));
    // A text of 9000 characters must come back whole and unchanged.
    EXPECT_EQ(imp.CellValue(7, 1), CellVariant(std::u16string(9000, u'x')));
    // xlwt stores formulas without a computed result (result type 3): empty.
    EXPECT_TRUE(isEmpty(imp.CellValue(2, 1)));
    // The file's own cell view still marks the cell as a formula, so the empty answer above comes
    // from the missing result and not from a missing cell.
    EXPECT_TRUE(imp.File()->cellValue(2, 1).isFormula);
    imp.SetActiveSheet(3);
    EXPECT_TRUE(isEmpty(imp.CellValue(1, 1)));
}

TEST_F(ImportTest, QueryErrors)
{
    // Every query before a successful open throws this text.
    EXPECT_EQ(errorOf([&] { imp.SheetCount(); }), "There is no open file");
    imp.OpenWorkbook(queries);
    struct Case {
        int row, col;
        const char* error;
    };
    // Each message shows the argument minus one, so valid rows are 1..65536 and columns 1..256:
    // row 0 reports -1 and row 65537 reports 65536. The INT_MIN case reports -2147483649, so the
    // subtraction is done in a wider type and does not wrap.
    const Case cases[] = {
        {0, 1, "Invalid Row (-1)"},
        {65537, 1, "Invalid Row (65536)"},
        {1, 0, "Invalid Column (-1)"},
        {1, 257, "Invalid Column (256)"},
        {-2147483647 - 1, 1, "Invalid Row (-2147483649)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(errorOf([&] { imp.CellValue(c.row, c.col); }), c.error);
    }
    // SetActiveSheet takes any number without complaint; the range check comes with the next
    // query, which reports the index minus one, -1 here and 3 for sheet 4.
    imp.SetActiveSheet(0);
    EXPECT_EQ(errorOf([&] { imp.SheetName(); }), "List index out of bounds (-1)");
    EXPECT_EQ(errorOf([&] { imp.CellValue(1, 1); }), "List index out of bounds (-1)");
    imp.SetActiveSheet(4);
    EXPECT_EQ(errorOf([&] { imp.CellValue(1, 1); }), "List index out of bounds (3)");
}

TEST_F(ImportTest, PathsAndFailedOpens)
{
    TempDir tmp;
    std::filesystem::copy_file(queries, tmp.file("book.xls"));
    imp.OpenWorkbook("  " + tmp.file("book") + " "); // blanks trimmed, ".xls" added
    EXPECT_EQ(imp.SheetCount(), 3);

    const std::string missing = tmp.file("nothing");
    EXPECT_EQ(errorOf([&] { imp.OpenWorkbook(missing); }), "Can't find the file \"" + missing + "\"");
    EXPECT_FALSE(imp.IsOpen()); // the first workbook was closed, the failed one freed
    EXPECT_EQ(errorOf([&] { imp.SheetCount(); }), "There is no open file");

    // A file that holds no workbook of any kind the engine reads.
    const std::string page = tmp.file("points.xls");
    // The unnamed ofstream is flushed and closed at the end of the statement, before the open
    // below reads the file.
    std::ofstream(page) << "<html><body><table><tr><td>1</td></tr></table></body></html>\n";
    // An HTML page is refused even though it carries the .xls extension, so the engine goes by
    // content.
    EXPECT_EQ(errorOf([&] { imp.OpenWorkbook(page); }), "The file \"" + page + "\" is invalid");
    // Text is a table: a CSV file opens as a sheet named after it.
    const std::string text = tmp.file("points.csv");
    std::ofstream(text) << "Age,Ratio\n1,2\n";
    EXPECT_EQ(errorOf([&] { imp.OpenWorkbook(text); }), "(no error)");
    EXPECT_EQ(imp.SheetCount(), 1);
    // The CSV sheet takes the file's stem, without its extension.
    EXPECT_EQ(imp.SheetName(), u"points");
    EXPECT_EQ(imp.CellValue(2, 2), CellVariant(2.0));

    // An importer with no adapter refuses to open, whatever the path.
    TXlsImport lonely;
    EXPECT_EQ(errorOf([&] { lonely.OpenWorkbook(queries); }), "There is no Adapter linked to the report");
    {
        TXLSAdapter shortLived;
        lonely.SetAdapter(&shortLived);
    }
    // Destroying the adapter cleared the importer's link, so Adapter() gives null rather than a
    // dangling pointer.
    EXPECT_EQ(lonely.Adapter(), nullptr);
}

TEST_F(ImportTest, SelectionMarks)
{
    imp.OpenWorkbook(queries);
    imp.SetActiveSheet(3);
    const TWorkbook& book = imp.File()->workbook();
    const ByteSpan w1 = book.globals().window1->body();
    // These are three 16-bit fields of the stored WINDOW1 body, read after sheet 3 was selected;
    // the test expects the stored globals to reflect that selection.
    EXPECT_EQ(getU16(w1.data() + 10), 2);
    EXPECT_EQ(getU16(w1.data() + 12), 0);
    EXPECT_EQ(getU16(w1.data() + 14), 1);
    // Selections in any order, repeats included, must leave both bits of 0x0600 set in the WINDOW2
    // flags of the active sheet only and cleared on every other worksheet.
    for (int selected : {3, 1, 1, 2}) {
        imp.SetActiveSheet(selected);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::to_string(selected) + "/" + std::to_string(i));
            const auto& ws = dynamic_cast<const TWorkSheet&>(*book.sheets()[i]);
            EXPECT_EQ(ws.window2->flags() & 0x0600, i == selected - 1 ? 0x0600 : 0);
        }
    }
}

TEST_F(ImportTest, ChartSheetStoragesAndStreamNames)
{
    TempDir tmp;
    Biff b;
    // Globals with a WINDOW1 whose stored tab is 5 and two bound sheets, the second of type 2; a
    // worksheet holding one NUMBER at A1; then a substream the reader keeps as the chart sheet.
    b.bof(0x0005).window1(5).boundSheet("Data").boundSheet("Chart", 2).eof();
    b.bof(0x0010).number(0, 0, 1.25).window2().eof();
    b.bof(0x0020).rec(0x1051, Bytes(8, 0)).eof();
    const Bytes summary{1, 2, 3};
    const std::string path = tmp.file("chart.xls");
    // Besides the Workbook and summary streams, the last three arguments add a storage
    // "_VBA_PROJECT_CUR" holding one stream "dir" with the bytes {9, 9}.
    ASSERT_TRUE(writeCompoundDocument(path, {{"Workbook", b.data}, {"\x05SummaryInformation", summary}},
                                      "_VBA_PROJECT_CUR", "dir", Bytes{9, 9}));
    imp.OpenWorkbook(path);
    EXPECT_EQ(imp.ActiveSheet(), 1); // stored tab 5 is beyond the two sheets
    EXPECT_EQ(imp.CellValue(1, 1), CellVariant(1.25));
    imp.SetActiveSheet(2);
    EXPECT_EQ(imp.SheetName(), u"Chart");
    EXPECT_TRUE(isEmpty(imp.CellValue(1, 1)));
    EXPECT_TRUE(isEmpty(imp.CellValue(0, 1))); // a chart sheet answers empty before any check

    // Every element but the Workbook stream is kept, storages with their elements.
    const TXlsStorageList& kept = imp.File()->storages();
    // The two kept elements are the summary stream and the VBA storage; the Workbook stream is
    // parsed and not kept.
    ASSERT_EQ(kept.size(), 2u);
    auto find = [&](const std::string& name) {
        return std::find_if(kept.begin(), kept.end(), [&](const TXlsStorage& s) { return s.name == name; });
    };
    ASSERT_NE(find("\x05SummaryInformation"), kept.end());
    EXPECT_EQ(find("\x05SummaryInformation")->bytes, summary);
    ASSERT_NE(find("_VBA_PROJECT_CUR"), kept.end());
    EXPECT_TRUE(find("_VBA_PROJECT_CUR")->isStorage);
    ASSERT_EQ(find("_VBA_PROJECT_CUR")->elements.size(), 1u);
    EXPECT_EQ(find("_VBA_PROJECT_CUR")->elements[0].bytes, (Bytes{9, 9}));

    // The same document from memory.
    auto file = adapter.createFile();
    file->connect();
    file->openBytes(readFile(path));
    EXPECT_EQ(file->sheetCount(), 2);

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Bytes>> streams;
        std::string error;
    };
    Biff biff5;
    // A BOF that announces version 0x0500, the Excel 5 form used in the cases below.
    biff5.bof(0x0005, 0x0500).eof();
    // Stream names are matched regardless of case, and BIFF8 records under the Excel 5 name "Book"
    // are read. Excel 5 records under "Book" get the same text as having no workbook stream at
    // all, while Excel 5 records under "Workbook" get the version error.
    const Case cases[] = {
        {"stream name in capitals", {{"WORKBOOK", b.data}}, ""},
        {"BIFF8 stream under the Excel 5 name", {{"Book", b.data}}, ""},
        {"Excel 5 workbook", {{"Book", biff5.data}}, "Error reading Excel records. File invalid"},
        {"no workbook stream", {{"WordDocument", Bytes(100, 0)}}, "Error reading Excel records. File invalid"},
        {"BIFF5 records in a Workbook stream",
         {{"Workbook", biff5.data}},
         "Template file is saved with an invalid Excel version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = tmp.file("case.xls");
        // Every case writes to the same path, so the previous case's document is removed first.
        std::filesystem::remove(p);
        ASSERT_TRUE(writeCompoundDocument(p, c.streams));
        const std::string error = errorOf([&] { imp.OpenWorkbook(p); });
        EXPECT_EQ(error, c.error.empty() ? "(no error)" : c.error);
        if (c.error.empty())
            EXPECT_TRUE(imp.File()->storages().empty());
    }
}

TEST_F(ImportTest, TemplateStoreTakesThePlaceOfTheFile)
{
    Biff b;
    b.globals({"FromStore"});
    b.bof(0x0010).number(1, 1, 2.5).eof();
    TXlsStorageList store;
    // A store entry gives name, storage flag, bytes and child elements; "WorkBook" in mixed case
    // is still taken as the workbook stream.
    store.push_back({"WorkBook", false, b.data, {}});
    store.push_back({"\x05SummaryInformation", false, {7}, {}});
    // With a template store set on the adapter, OpenWorkbook reads the store and ignores the path,
    // which names no existing file.
    adapter.SetTemplateStore(&store);
    imp.OpenWorkbook("/no/such/file.xls");
    EXPECT_EQ(imp.SheetName(), u"FromStore");
    EXPECT_EQ(imp.CellValue(2, 2), CellVariant(2.5));
    // As when reading a file, the workbook entry is not kept among the storages while the summary
    // entry is.
    ASSERT_EQ(imp.File()->storages().size(), 1u);
    EXPECT_EQ(imp.File()->storages()[0].bytes, (Bytes{7}));
    store.erase(store.begin());
    // With the workbook entry gone, the store is still used in place of the file: the open fails
    // with the no-workbook text rather than a file-not-found text for "x".
    EXPECT_EQ(errorOf([&] { imp.OpenWorkbook("x"); }), "Error reading Excel records. File invalid");
}
