// The sheet grid over workbooks that LibreOffice wrote (tests/fixtures/xls/grid): extent,
// sizes at a zoom, the layout written back, drawing, and editing in two locales.
#include "xls/grid/cellentry.h"
#include "xls/grid/sheetstyle.h"
#include "xls/grid/xlsgrid.h"
#include "xls/numfmt/numfmt.h"
#include "xls/text.h"

#include "support/packages.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>

#include <cmath>

namespace quorvane::xls {
namespace {

const std::string Fixtures = std::string(QUORVANE_TEST_FIXTURES) + "/xls/grid/";

std::string u8(const QString& s) { return s.toStdString(); }

// An import component with a workbook open, and a grid bound to it.
struct Loaded {
    explicit Loaded(const std::string& file)
    {
        import.SetAdapter(&adapter);
        import.OpenWorkbook(Fixtures + file);
        grid.SetXlsImport(&import);
        grid.resize(640, 400);
    }
    TWorkSheet& sheet()
    {
        auto* ws = dynamic_cast<TWorkSheet*>(import.File()->workbook().sheets().at(import.ActiveSheet() - 1).get());
        if (!ws)
            throw std::runtime_error("not a worksheet");
        return *ws;
    }
    TXLSAdapter adapter;
    TXlsImport import;
    TXlsGrid grid;
};

TEST(XlsGrid, ZoomIsLimitedAndReportsTheValueAsGiven)
{
    TXlsGrid grid;
    EXPECT_EQ(grid.Zoom(), 100);
    QSignalSpy spy(&grid, &TXlsGrid::ZoomChanged);
    const std::pair<int, int> cases[] = {{5, 10}, {500, 400}, {70, 70}, {10, 10}, {400, 400}};
    for (const auto& [given, stored] : cases) {
        SCOPED_TRACE(given);
        grid.SetZoom(given);
        EXPECT_EQ(grid.Zoom(), stored);
        ASSERT_FALSE(spy.isEmpty());
        EXPECT_EQ(spy.takeLast().at(0).toInt(), given);
    }
}

TEST(XlsGrid, LoadSheetWithoutAnOpenWorkbookDoesNothing)
{
    TXlsGrid unbound;
    unbound.LoadSheet();
    EXPECT_FALSE(unbound.IsLoaded());
    TXlsImport closed;
    TXlsGrid grid;
    grid.SetXlsImport(&closed);
    grid.LoadSheet();
    EXPECT_FALSE(grid.IsLoaded());
    grid.StoreLayout(); // nothing to store, nothing fails
}

TEST(XlsGrid, SizesFollowTheZoomFactor)
{
    Loaded l("lo-formulas.xls");
    grid::setColumnWidth(l.sheet(), 1, 2048); // 8 characters in column B
    l.grid.LoadSheet();
    l.grid.SetZoom(70);
    EXPECT_EQ(l.grid.ColumnPixels(2), 39);     // round(56 x 0.7)
    EXPECT_EQ(l.grid.HeaderColumnWidth(), 34); // round(48 x 0.7)
    EXPECT_EQ(l.grid.RowPixels(1), std::lround(l.sheet().defaultRowHeight / 15.0 * 0.7));
    EXPECT_EQ(l.grid.HeaderRowHeight(), l.grid.RowPixels(1));
    l.grid.SetZoom(200);
    EXPECT_EQ(l.grid.ColumnPixels(2), 112);
}

TEST(XlsGrid, ExtentCoversRowsOverflowingTextAndPictures)
{
    Loaded l("lo-styled.xls");
    l.grid.LoadSheet();
    ASSERT_TRUE(l.grid.IsLoaded());
    // Data rows to the last ROW record (row 9); columns to E, where the picture at E5
    // ends, and on to the column where the long text of A7 ends as the grid draws it
    // (how far that is depends on the fonts of the machine); one header row and one
    // header column.
    EXPECT_EQ(l.grid.RowCount(), 10);
    const QString longText = l.grid.CellText(7, 1);
    ASSERT_GT(longText.size(), 60);
    const int textEnd = 4 + QFontMetrics(l.grid.CellFont(7, 1)).horizontalAdvance(longText);
    int lastColumn = 1;
    for (int right = l.grid.ColumnPixels(1); right < textEnd; right += l.grid.ColumnPixels(++lastColumn)) {
    }
    EXPECT_EQ(l.grid.ColCount(), 1 + std::max(5, lastColumn));
    EXPECT_TRUE(l.grid.ShowGridLines());
    ASSERT_EQ(l.grid.Pictures().size(), 1u);
    EXPECT_EQ(l.grid.Pictures()[0].col1, 4);
    EXPECT_EQ(l.grid.Pictures()[0].row1, 4);
    EXPECT_EQ(l.grid.currentIndex().row(), 0);
    EXPECT_EQ(l.grid.currentIndex().column(), 0);

    // Narrow columns: the text of A7 now runs past E, and the grid widens to show it.
    Loaded narrow("lo-styled.xls");
    for (int c = 1; c <= 4; ++c)
        grid::setColumnWidth(narrow.sheet(), c, 512);
    narrow.grid.LoadSheet();
    EXPECT_GT(narrow.grid.ColCount(), 7);

    Loaded full("lo-styled.xls");
    full.grid.SetFullWorksheet(true);
    full.grid.LoadSheet();
    EXPECT_EQ(full.grid.RowCount(), 65537);
    EXPECT_EQ(full.grid.ColCount(), 257);
    EXPECT_EQ(full.grid.ColumnPixels(7), 0); // column G is hidden
}

TEST(XlsGrid, StoreLayoutWritesBackWhatTheUserResized)
{
    Loaded l("lo-formulas.xls");
    l.grid.LoadSheet();
    l.grid.SetZoom(70);
    const std::size_t colInfos = l.sheet().colInfos.size();
    const grid::ColumnSize before = grid::columnSize(l.sheet(), 0);
    l.grid.horizontalHeader()->resizeSection(2, 100); // column C
    l.grid.verticalHeader()->resizeSection(3, 40);    // row 4
    l.grid.StoreLayout();
    EXPECT_EQ(grid::columnSize(l.sheet(), 2).width, std::lround(100 * 256.0 / 7.0 / 0.7));
    EXPECT_EQ(grid::rowSize(l.sheet(), 3).height, std::lround(40 * 15 / 0.7));
    // Columns and rows left alone keep their sizes.
    EXPECT_EQ(grid::columnSize(l.sheet(), 0).width, before.width);
    EXPECT_EQ(grid::rowSize(l.sheet(), 0).height, l.sheet().defaultRowHeight);
    EXPECT_LE(l.sheet().colInfos.size(), colInfos + 2);
    // The zoom stores the layout first, so a resize survives a zoom change.
    l.grid.horizontalHeader()->resizeSection(1, 50);
    l.grid.SetZoom(100);
    EXPECT_EQ(l.grid.ColumnPixels(2), 71);  // 50 px at 70 % stored as 2612, shown as round(71.4)
    EXPECT_EQ(l.grid.ColumnPixels(3), 143); // 100 px at 70 % stored as 5224, shown as round(142.8)
}

TEST(XlsGrid, HeadersAndCellTexts)
{
    const std::pair<int, const char*> titles[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {256, "IV"}};
    for (const auto& [col, title] : titles)
        EXPECT_EQ(u8(TXlsGrid::ColumnTitle(col)), title);

    QLocale::setDefault(QLocale::c());
    Loaded l("lo-styled.xls");
    l.grid.LoadSheet();
    const struct {
        int row, col;
        const char* text;
    } cells[] = {
        {1, 1, "Quarterly figures"}, {3, 1, "1234.57"}, {3, 2, "1,234,567"}, {3, 3, "25.6%"},
        {3, 4, "2024-01-15"},        {3, 5, "-42.50"},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(u8(l.grid.CellText(c.row, c.col)), c.text);
    }
}

// Locale cases for the text a user accepts in a cell.
struct EntryCase {
    const char* name;
    const char* locale;
    const char* typed;
    enum { Number, Boolean, Date, Text } kind;
    double number;
    const char* code; // date-time format, or the text kept
};

TEST(CellEntry, AcceptedTextBecomesNumberBooleanDateOrTextInTwoLocales)
{
    const EntryCase cases[] = {
        {"plain number", "en_US", "1234.5", EntryCase::Number, 1234.5, ""},
        {"grouped number", "en_US", "1,234,567.25", EntryCase::Number, 1234567.25, ""},
        {"negative grouped", "en_US", "-1,234", EntryCase::Number, -1234, ""},
        {"misplaced group", "en_US", "12,34", EntryCase::Text, 0, "12,34"},
        {"group after the point", "en_US", "1.234,5", EntryCase::Text, 0, "1.234,5"},
        {"exponent", "en_US", "1.5e3", EntryCase::Number, 1500, ""},
        {"comma decimal", "de_DE", "1234,5", EntryCase::Number, 1234.5, ""},
        {"dot groups", "de_DE", "1.234.567,25", EntryCase::Number, 1234567.25, ""},
        {"point is no decimal", "de_DE", "1.5", EntryCase::Text, 0, "1.5"}, // not 15
        {"group off its place", "en_US", "1,2345", EntryCase::Text, 0, "1,2345"},
        {"boolean", "en_US", "true", EntryCase::Boolean, 1, ""},
        {"boolean upper", "de_DE", "FALSE", EntryCase::Boolean, 0, ""},
        {"short date", "en_US", "1/15/24", EntryCase::Date, 45306, "m/d/yy"},
        {"four-digit year", "en_US", "1/15/2024", EntryCase::Date, 45306, "m/d/yy"},
        {"date and time", "en_US", "1/15/24 1:30 PM", EntryCase::Date, 45306.5625, "m/d/yy h:mm AM/PM"},
        {"time only", "en_US", "1:30 PM", EntryCase::Date, 0.5625, "h:mm AM/PM"},
        {"german date", "de_DE", "15.01.24", EntryCase::Date, 45306, "dd.mm.yy"},
        {"german time", "de_DE", "13:30", EntryCase::Date, 0.5625, "hh:mm"},
        {"text", "de_DE", "Probe 7", EntryCase::Text, 0, "Probe 7"},
        {"infinity is text", "en_US", "inf", EntryCase::Text, 0, "inf"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const grid::Entry e = grid::interpretEntry(QString::fromUtf8(c.typed), QLocale(QString::fromLatin1(c.locale)));
        switch (c.kind) {
        case EntryCase::Number:
            ASSERT_TRUE(std::holds_alternative<double>(e));
            EXPECT_DOUBLE_EQ(std::get<double>(e), c.number);
            break;
        case EntryCase::Boolean:
            ASSERT_TRUE(std::holds_alternative<bool>(e));
            EXPECT_EQ(std::get<bool>(e), c.number != 0);
            break;
        case EntryCase::Date:
            ASSERT_TRUE(std::holds_alternative<grid::DateTimeEntry>(e));
            EXPECT_NEAR(std::get<grid::DateTimeEntry>(e).serial, c.number, 1e-9);
            EXPECT_EQ(u8(std::get<grid::DateTimeEntry>(e).formatCode), c.code);
            break;
        case EntryCase::Text:
            ASSERT_TRUE(std::holds_alternative<QString>(e));
            EXPECT_EQ(u8(std::get<QString>(e)), c.code);
            break;
        }
    }
}

TEST(XlsGrid, EditingStoresFormulasValuesAndDatesInTheSheet)
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    Loaded l("lo-formulas.xls");
    l.grid.LoadSheet();
    // A formula parses into tokens; its editor shows the formula text.
    l.grid.AcceptEdit(5, 1, QStringLiteral("=SUM(A1:C3)*2"));
    EXPECT_TRUE(l.sheet().cells.formula(4, 0));
    EXPECT_EQ(u8(l.grid.EditText(5, 1)), "=SUM(A1:C3)*2");
    // Text that fails to parse is a value, here text.
    l.grid.AcceptEdit(5, 2, QStringLiteral("=1+"));
    EXPECT_EQ(l.import.CellValue(5, 2), CellVariant(std::u16string(u"=1+")));
    // A number in the user's locale keeps the cell's format.
    l.grid.AcceptEdit(1, 1, QStringLiteral("1.234,5"));
    EXPECT_EQ(l.import.CellValue(1, 1), CellVariant(1234.5));
    EXPECT_EQ(u8(l.grid.CellText(1, 1)), "1234,5");
    l.grid.AcceptEdit(1, 2, QStringLiteral("wahr")); // not a boolean in any locale
    EXPECT_EQ(l.import.CellValue(1, 2), CellVariant(std::u16string(u"wahr")));
    l.grid.AcceptEdit(1, 3, QStringLiteral("true"));
    EXPECT_EQ(l.import.CellValue(1, 3), CellVariant(true));
    // A date gets the locale's short date format through a FORMAT record and an XF.
    l.grid.AcceptEdit(2, 1, QStringLiteral("15.01.24"));
    EXPECT_EQ(l.import.CellValue(2, 1), CellVariant(45306.0));
    EXPECT_EQ(u8(l.grid.CellText(2, 1)), "15.01.24");
    EXPECT_EQ(u8(l.grid.EditText(2, 1)), "15.01.24");
    QLocale::setDefault(QLocale::c());
}

TEST(XlsGrid, AnOpenEditorStartsWithTheFormulaAndIsCommittedByStoreLayout)
{
    QLocale::setDefault(QLocale::c());
    Loaded l("lo-formulas.xls");
    l.grid.LoadSheet();
    l.grid.show();
    const QModelIndex d1 = l.grid.model()->index(0, 3);
    l.grid.setCurrentIndex(d1);
    l.grid.edit(d1);
    auto* editor = l.grid.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(u8(editor->text()), "=1+2*3");
    editor->setText(QStringLiteral("2.5"));
    l.grid.StoreLayout(); // ends the edit, keeping what was typed
    EXPECT_EQ(l.import.CellValue(1, 4), CellVariant(2.5));
    EXPECT_FALSE(l.sheet().cells.formula(0, 3));
}

// The styled fixture drawn as a person sees it. Set QUORVANE_GRID_SHOT to a path to keep
// the picture; the checks below are loose so that fonts may differ between machines.
TEST(XlsGrid, DrawsTheStyledSheet)
{
    QLocale::setDefault(QLocale::c());
    Loaded l("lo-styled.xls");
    l.grid.resize(720, 320);
    l.grid.LoadSheet();
    l.grid.show();
    QApplication::processEvents();
    const QImage shot = l.grid.grab().toImage();
    if (const QByteArray keep = qgetenv("QUORVANE_GRID_SHOT"); !keep.isEmpty())
        shot.save(QString::fromLocal8Bit(keep));
    test::TempDir dir;
    ASSERT_TRUE(shot.save(QString::fromStdString(dir.path() + "/grid.png")));
    ASSERT_EQ(shot.size(), QSize(720, 320));

    const QPoint origin = l.grid.viewport()->mapTo(&l.grid, QPoint(0, 0));
    auto cellCentre = [&](int row, int col, int dx = 0) {
        const QRect r = l.grid.visualRect(l.grid.model()->index(row - 1, col - 1));
        return origin + QPoint(r.left() + (dx ? dx : r.width() / 2), r.center().y());
    };
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    // The merged title is filled yellow across A1:C1, even at its right end in C1.
    EXPECT_TRUE(near(shot.pixelColor(cellCentre(1, 3)), QColor(255, 255, 0))) << cellCentre(1, 3).x();
    // A9 is green behind its digit.
    EXPECT_TRUE(near(shot.pixelColor(cellCentre(9, 1, 3)), QColor(0, 255, 0)));
    // The picture: red in its left half, blue in its right.
    const grid::Picture& pic = l.grid.Pictures().at(0);
    const QRect e5 = l.grid.visualRect(l.grid.model()->index(pic.row1, pic.col1));
    const QPoint p0 = origin + e5.topLeft() + QPoint(e5.width() * pic.dx1 / 1024, e5.height() * pic.dy1 / 255);
    EXPECT_TRUE(near(shot.pixelColor(p0 + QPoint(8, 10)), QColor(255, 0, 0)));
    EXPECT_TRUE(near(shot.pixelColor(p0 + QPoint(50, 10)), QColor(0, 0, 255)));
    // Text in a data cell is dark on white somewhere in B3.
    const QRect b3 = l.grid.visualRect(l.grid.model()->index(2, 1)).translated(origin);
    bool dark = false;
    for (int x = b3.left(); x < b3.right() && !dark; ++x)
        for (int y = b3.top(); y < b3.bottom() && !dark; ++y)
            dark = qGray(shot.pixel(x, y)) < 100;
    EXPECT_TRUE(dark);
}

// xlwt-drawing.xls: hatched fills, diagonals, right-aligned text running on to the left
// and a text running past formatted blank cells (python3-xlrd reads the same XF fields).
TEST(XlsGrid, DrawsHatchesDiagonalsAndTextRunningOnBothWays)
{
    QLocale::setDefault(QLocale::c());
    Loaded l("xlwt-drawing.xls");
    const TWorkbookGlobals& g = l.import.File()->workbook().globals();
    const struct {
        int xf, pattern;
        bool down, up;
    } styles[] = {{17, 7, false, false}, {18, 9, false, false}, {19, 0, true, true}};
    for (const auto& st : styles) {
        SCOPED_TRACE(st.xf);
        const grid::CellStyle cs = grid::cellStyle(g, st.xf);
        EXPECT_EQ(cs.fillPattern, st.pattern);
        EXPECT_EQ(cs.diagonalDown, st.down);
        EXPECT_EQ(cs.diagonalUp, st.up);
    }
    EXPECT_EQ(grid::cellStyle(g, 17).fillFg, 10); // red on
    EXPECT_EQ(grid::cellStyle(g, 17).fillBg, 13); // yellow
    EXPECT_EQ(grid::cellStyle(g, 19).diagonal.colorIndex, 12);

    l.grid.resize(900, 300);
    l.grid.LoadSheet();
    // The formatted blanks after A5 do not stop its text: the grid widens past F.
    EXPECT_GT(l.grid.ColCount(), 7);
    l.grid.show();
    QApplication::processEvents();
    const QImage shot = l.grid.grab().toImage();
    if (const QByteArray keep = qgetenv("QUORVANE_GRID_SHOT2"); !keep.isEmpty())
        shot.save(QString::fromLocal8Bit(keep));
    const QPoint origin = l.grid.viewport()->mapTo(&l.grid, QPoint(0, 0));
    auto cell = [&](int row, int col) {
        return l.grid.visualRect(l.grid.model()->index(row - 1, col - 1)).translated(origin).adjusted(1, 1, -2, -2);
    };
    auto count = [&](QRect r, auto pred) {
        int n = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                n += pred(shot.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    auto yellow = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() < 60; };
    auto blue = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    auto dark = [](QColor c) { return qGray(c.rgb()) < 100; };
    // A hatch shows both of its colours; a solid fill would show one.
    EXPECT_GT(count(cell(1, 1), red), 10);
    EXPECT_GT(count(cell(1, 1), yellow), 10);
    // The diagonals of D1 cross in its middle.
    const QRect d1 = cell(1, 4);
    EXPECT_GT(count(QRect(d1.center() - QPoint(2, 2), QSize(5, 5)), blue), 0);
    // The right-aligned text of D3 reaches into the empty C3 to its left.
    EXPECT_GT(count(cell(3, 3), dark), 0);
}

} // namespace
} // namespace quorvane::xls

namespace quorvane::xls {
namespace {

const std::string Kinds = std::string(QUORVANE_TEST_FIXTURES) + "/kinds/";

TEST(XlsGrid, WorkbooksOfOtherKindsShowTheirFormats)
{
    // The Types sheet of tests/fixtures/kinds: each program's file shows what the Excel 97
    // workbook LibreOffice saved from it shows.
    struct Case {
        const char* file;
        double widthB; // characters
    };
    // Column B is 30 characters wide. An OpenDocument width is a length, shown at 96 pixels
    // an inch: LibreOffice wrote 2.9165 inches (40 characters of the grid), gnumeric 2.19 (30).
    const Case cases[] = {{"libreoffice-kinds.xls", 30}, {"libreoffice-kinds.xlsx", 30}, {"libreoffice-kinds.ods", 40},
                          {"openpyxl-kinds.xlsx", 30},   {"gnumeric-kinds.ods", 30},     {"gnumeric-kinds.xlsx", 30}};
    for (const auto& [file, widthB] : cases) {
        SCOPED_TRACE(file);
        TXLSAdapter adapter;
        TXlsImport import;
        import.SetAdapter(&adapter);
        import.OpenWorkbook(Kinds + file);
        import.SetActiveSheet(2);
        TXlsGrid grid;
        grid.SetXlsImport(&import);
        grid.resize(640, 400);
        grid.LoadSheet();
        const std::pair<int, const char*> shown[] = {{9, "2024-03-15"}, {10, "2024-03-15 13:30"}, {11, "13:30:15"},
                                                     {12, "12.50%"},    {13, "1,234.568"},        {14, "1.23E-04"},
                                                     {1, "Grüße Δ 🌍"}};
        for (const auto& [row, text] : shown)
            EXPECT_EQ(grid.CellText(row, 2).toStdString(), text) << "row " << row;
        // A formula's result, where the program stored it (openpyxl stores none).
        EXPECT_EQ(grid.CellText(8, 2).toStdString(), std::string(file) == "openpyxl-kinds.xlsx" ? "" : "abcd");
        const TWorkbook& wb = import.File()->workbook();
        const TWorkSheet& ws = *wb.sheets().at(1)->asWorksheet();
        EXPECT_TRUE(grid::cellStyle(wb.globals(), ws.cells.cell(14, 0).xf()).font.bold);
        EXPECT_TRUE(grid::cellStyle(wb.globals(), ws.cells.cell(14, 1).xf()).font.italic);
        const grid::CellStyle filled = grid::cellStyle(wb.globals(), ws.cells.cell(15, 0).xf());
        EXPECT_EQ(filled.fillPattern, 1);
        EXPECT_EQ(grid::paletteColor(wb.globals(), filled.fillFg), (grid::Rgb{0xFF, 0xFF, 0x00}));
        EXPECT_NEAR(grid::columnSize(ws, 1).width / 256.0, widthB, 1.0);
        EXPECT_EQ(grid.rowSpan(17, 0), 2) << "A18:C19 merged";
        EXPECT_EQ(grid.columnSpan(17, 0), 3);
    }
}

TEST(XlsGrid, ASheetPastTheExcel97RowsShowsEveryRow)
{
    // 150,001 rows: a header, 149,999 rows of 2.5 and a last row of 7 (an OpenDocument
    // spreadsheet repeats the rows for us).
    test::TempDir dir;
    const std::string path = dir.file("big.ods");
    test::writeBytes(
        path, test::makeZip(test::minimalOds(
                  "<table:table table:name=\"Big\"><table:table-row><table:table-cell office:value-type=\"string\">"
                  "<text:p>Age</text:p></table:table-cell></table:table-row>"
                  "<table:table-row table:number-rows-repeated=\"149999\"><table:table-cell "
                  "office:value-type=\"float\" office:value=\"2.5\"/></table:table-row>"
                  "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"7\"/>"
                  "</table:table-row></table:table>")));
    TXLSAdapter adapter;
    TXlsImport import;
    import.SetAdapter(&adapter);
    import.OpenWorkbook(path);
    TXlsGrid grid;
    grid.SetXlsImport(&import);
    grid.resize(640, 400);
    grid.LoadSheet();
    EXPECT_EQ(grid.RowCount(), 150002); // the header row and 150,001 sheet rows
    EXPECT_EQ(grid.CellText(150001, 1), "7");
    EXPECT_EQ(grid.CellText(70000, 1), "2.5");
    EXPECT_EQ(grid.model()->headerData(150000, Qt::Vertical).toString(), "150001");
    EXPECT_GT(grid.HeaderColumnWidth(), 48) << "room for six-digit row numbers";
    grid.scrollToBottom();
    EXPECT_FALSE(grid.grab().isNull());
    // A value typed past row 65536 is stored in the sheet, and read by the import.
    grid.AcceptEdit(150002, 1, QStringLiteral("1.5"));
    EXPECT_EQ(import.CellValue(150002, 1), CellVariant(1.5));
    for (const auto& [col, title] :
         {std::pair{1, "A"}, {26, "Z"}, {27, "AA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}})
        EXPECT_EQ(TXlsGrid::ColumnTitle(col).toStdString(), title);
}

} // namespace
} // namespace quorvane::xls
