// The import window driven offscreen on the workbooks of tests/fixtures/import,
// with the open dialog answered by the scripted dialog service.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/settings/settings_store.h"
#include "import/sheet_import.h"
#include "import/window/sheet_import_window.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/panel_status_bar.h"
#include "spline/calc_fixture.h"
#include "support/modal_guard.h"
#include "support/scripted_dialogs.h"
#include "support/window_checks.h"
#include "work/nspl.h"
#include "xls/grid/sheetstyle.h"
#include "xls/grid/xlsgrid.h"

namespace quorvane {
namespace {

// The fixtures folder comes from the QUORVANE_TEST_FIXTURES macro. Besides building workbook
// paths, it is compared with the stored import path once a fixture has been opened.
const QString FixtureFolder = QStringLiteral(QUORVANE_TEST_FIXTURES "/import");
// Joins the folder and a Latin-1 file name with a single '/', so callers pass only the bare file
// name.
QString workbook(const char* name) { return FixtureFolder + '/' + QString::fromLatin1(name); }

// Each test starts from cleared settings and zeroed import numbers, with the five entry fields
// seeded. The tests compare later stored values with these seeds: "2", "3", "A", "B" and "C".
class SheetImportWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing first keeps settings from an earlier test out of this one. The seeded keys
        // below are then the only ones set.
        settingsStore().clear();
        importNumbers() = {};
        SettingsStore& s = settingsStore();
        s.setText(key::InternalFiles, tables.internal);
        // The trailing slash matters because the asked initial folder is compared with exactly
        // this path plus "/".
        s.setText(key::DataImportPath, tables.dir.path() + "/");
        // The seeded To row "3" is what a window keeps when no workbook is opened, and what Cancel
        // leaves stored.
        s.setText(key::FromRow, "2");
        s.setText(key::ToRow, "3");
        s.setText(key::XColumn, "A");
        s.setText(key::YColumn, "B");
        s.setText(key::YErrColumn, "C");
    }
    void TearDown() override
    {
        // Cleared again so the next test, or another suite sharing the store, sees no leftovers.
        settingsStore().clear();
        importNumbers() = {};
    }
    /// A window shown as the callers show it, its open dialog answered with `file` (or cancelled).
    std::unique_ptr<TfmSheetImport> open(std::optional<QString> file)
    {
        // The answer must be queued before the window is made and shown, because by the time open
        // returns the dialog has already been asked once. std::nullopt stands for a cancelled
        // dialog.
        dialogs.openAnswers.push_back(file);
        auto w = std::make_unique<TfmSheetImport>(tables.dm);
        // The open dialog offers this name as its file name. The first test checks for "SeaRaw" in
        // the asked options.
        w->OpenDialogSprdSheet.fileName = QStringLiteral("SeaRaw");
        w->show();
        return w;
    }
    // Fills the five edit fields in the order from row, to row, X, Y and error column. Cases pass
    // their entries through this helper unchanged.
    static void setEntries(TfmSheetImport& w, const char* from, const char* to, const char* x, const char* y,
                           const char* err)
    {
        w.eFromRow->setText(QString::fromLatin1(from));
        w.eToRow->setText(QString::fromLatin1(to));
        w.eX->setText(QString::fromLatin1(x));
        w.eY->setText(QString::fromLatin1(y));
        w.eYerr->setText(QString::fromLatin1(err));
    }
    // Returns the tab captions in tab order, for comparison with a workbook's sheet names.
    static QStringList tabs(const TfmSheetImport& w)
    {
        QStringList out;
        for (int i = 0; i < w.TabControlTabs->count(); ++i)
            out << w.TabControlTabs->tabText(i);
        return out;
    }

    // Supplies the data module handed to every window, the folder stored as the import path, and
    // the text stored under InternalFiles.
    test::BoundTables tables;
    // Queued answers are taken one per open request. The asked options land in openAsked and the
    // shown messages in shown.
    test::ScriptedDialogs dialogs;
};

TEST_F(SheetImportWindow, OpeningAWorkbookListsItsSheetsAndFindsTheLastRow)
{
    // Both fixtures hold the same sheets, so every expectation below must hold for each of them.
    for (const char* file : {"xlwt-import.xls", "sheetjs-import.xls"}) {
        SCOPED_TRACE(file);
        auto w = open(workbook(file));
        EXPECT_EQ(w->windowTitle(), "Import spreadsheet");
        // Exactly one ask per file, because the loop clears openAsked at its end.
        ASSERT_EQ(dialogs.openAsked.size(), 1u);
        const ui::FileDialogOptions& asked = dialogs.openAsked[0];
        EXPECT_EQ(asked.fileName, "SeaRaw");
        EXPECT_EQ(asked.initialFolder.toStdString(), tables.dir.path() + "/");
        EXPECT_EQ(asked.defaultSuffix, "xls");
        // After a file is chosen, the stored import path becomes that file's folder with a
        // trailing slash.
        EXPECT_EQ(settingsStore().text(key::DataImportPath), FixtureFolder.toStdString() + "/");

        const QStringList sheets{"Points", "NoError", "Row2Empty", "Wide"};
        EXPECT_EQ(tabs(*w), sheets);
        ASSERT_EQ(w->cbSheetName->count(), 4);
        EXPECT_EQ(w->cbSheetName->itemText(3), "Wide");
        EXPECT_FALSE(w->cbSheetName->isEditable());
        EXPECT_EQ(w->TabControlTabs->currentIndex(), 0);
        EXPECT_EQ(w->cbSheetName->currentIndex(), 0);
        // ActiveSheet counts from 1 while the tab and list indexes count from 0, so index 0 is
        // sheet 1.
        EXPECT_EQ(w->XlsImport1().ActiveSheet(), 1);
        for (QWidget* shown : {w->TabControl, static_cast<QWidget*>(w->bbImport),
                               static_cast<QWidget*>(w->gbDefineFields), static_cast<QWidget*>(w->gbDefineRows)})
            EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
        EXPECT_EQ(w->eFromRow->text(), "2");
        EXPECT_EQ(w->eToRow->text(), "9"); // the word of row 4 counts, the empty age of row 10 ends it
        EXPECT_EQ(w->sbFindLastRow->toolTip(), "Find end of file");
        // Resets what this iteration changed, so the next file again sees one ask, zeroed import
        // numbers and the seeded initial folder.
        dialogs.openAsked.clear();
        importNumbers() = {};
        settingsStore().setText(key::DataImportPath, tables.dir.path() + "/");
    }
}

TEST_F(SheetImportWindow, CancelledOpenDialogShowsOnlyCancelOpenAndTheSheetList)
{
    // With the dialog cancelled no workbook is loaded. Only the controls for opening another file
    // stay visible.
    auto w = open(std::nullopt);
    for (QWidget* hidden : {w->TabControl, static_cast<QWidget*>(w->bbImport), static_cast<QWidget*>(w->gbDefineFields),
                            static_cast<QWidget*>(w->gbDefineRows)})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    for (QWidget* shown : {static_cast<QWidget*>(w->bbCancel), static_cast<QWidget*>(w->bbOpenSheet),
                           static_cast<QWidget*>(w->gbDefineTabSheet), static_cast<QWidget*>(w->sbSheet)})
        EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
    // No sheet was searched for its last row, so the To row keeps the seeded "3".
    EXPECT_EQ(w->eToRow->text(), "3");
    // A cancelled dialog does not move the stored import path.
    EXPECT_EQ(settingsStore().text(key::DataImportPath), tables.dir.path() + "/");
}

TEST_F(SheetImportWindow, ChangingTheSheetByEitherSelectorMovesTheOther)
{
    struct Case {
        const char* name;
        bool byTab;
        int position;
        // Seeds importNumbers().toRow before the switch, standing in for an earlier import in the
        // same session.
        int toRowBefore;
        const char* toRowShown;
    };
    // NoError shows its own last row, 100, whichever selector is used. For Row2Empty the shown To
    // row is the seeded value: 0 with no import yet, 40 after one to row 40.
    const Case cases[] = {
        {"tab to NoError", true, 1, 0, "100"},
        {"list to NoError", false, 1, 0, "100"},
        {"row 2 empty, no import yet", false, 2, 0, "0"},
        {"row 2 empty after an import to row 40", true, 2, 40, "40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = open(workbook("xlwt-import.xls"));
        importNumbers().toRow = c.toRowBefore;
        if (c.byTab)
            w->TabControlTabs->setCurrentIndex(c.position);
        else
            w->cbSheetName->setCurrentIndex(c.position);
        EXPECT_EQ(w->TabControlTabs->currentIndex(), c.position);
        EXPECT_EQ(w->cbSheetName->currentIndex(), c.position);
        // The reader's active sheet follows the selectors, one higher than the 0-based position.
        EXPECT_EQ(w->XlsImport1().ActiveSheet(), c.position + 1);
        EXPECT_EQ(w->eToRow->text(), c.toRowShown);
        // Zeroed so the next case's seed is the only To row in play.
        importNumbers() = {};
    }
}

TEST_F(SheetImportWindow, OkImportsAndClosesWithOk)
{
    auto w = open(workbook("sheetjs-import.xls"));
    // The X column is typed as " a ", with spaces and in lower case, to show how it is stored.
    setEntries(*w, "2", "13", " a ", "b", "C");
    QTest::mouseClick(w->bbImport, Qt::LeftButton);
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_FALSE(w->isVisible());
    // Rows 2 to 13 are entered, but only 6 rows reach cdsSeaRaw and 5 reach cdsDeltaT.
    EXPECT_EQ(tables.dm.cdsSeaRaw.rowCount(), 6);
    EXPECT_EQ(tables.dm.cdsDeltaT.rowCount(), 5);
    // After a successful import the first status panel is left empty.
    EXPECT_EQ(w->sbSheet->panelText(0), "");
    // The stored column is upper-cased, but its surrounding spaces are kept: " a " becomes " A ".
    EXPECT_EQ(settingsStore().text(key::XColumn), " A ");
    // The To row is kept as entered (13), not as the count of imported rows.
    EXPECT_EQ(importNumbers().toRow, 13);
    // No message of any kind is shown on success.
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(SheetImportWindow, TheToRowCarriesOverToTheNextWindow)
{
    {
        auto w = open(workbook("xlwt-import.xls"));
        w->cbSheetName->setCurrentIndex(1); // NoError, ages in rows 2 to 100
        setEntries(*w, "2", "500", "A", "B", "C");
        QTest::mouseClick(w->bbImport, Qt::LeftButton);
        EXPECT_EQ(tables.dm.cdsSeaRaw.rowCount(), 99); // rows 101 to 500 are empty
    }
    // importNumbers() is not reset between these two windows. The 500 entered in the first one is
    // therefore what the new window shows for NoError.
    auto next = open(workbook("sheetjs-import.xls"));
    next->cbSheetName->setCurrentIndex(1);
    EXPECT_EQ(next->eToRow->text(), "500");
}

TEST_F(SheetImportWindow, RefusedEntriesKeepTheWindowOpenButAreStored)
{
    struct Case {
        const char* name;
        const char* entries[5];
        const char* shown;
    };
    const Case cases[] = {
        {"from row", {"two", "13", "A", "B", "C"}, "Incorrect value entered for From row"},
        {"to row", {"2", "", "A", "B", "C"}, "Incorrect value entered for To row"},
        {"rows", {"9", "8", "A", "B", "C"}, "Incorrect values entered for rows to import"},
        {"empty column", {"2", "13", "A", "", "C"}, "Range check error"}, // the default error display
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the messages so each case sees only its own.
        dialogs.shown.clear();
        // One existing row shows that a refused import neither adds rows nor empties the table.
        test::appendRows(tables.dm.cdsSeaRaw, {{1, 2, 3}});
        auto w = open(workbook("xlwt-import.xls"));
        setEntries(*w, c.entries[0], c.entries[1], c.entries[2], c.entries[3], c.entries[4]);
        QTest::mouseClick(w->bbImport, Qt::LeftButton);
        // Exactly one message is expected, with the text of that case's refusal.
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{c.shown});
        EXPECT_TRUE(w->isVisible());
        EXPECT_NE(w->result(), QDialog::Accepted);
        EXPECT_EQ(tables.dm.cdsSeaRaw.rowCount(), 1); // nothing imported
        // The entries are stored even though the import was refused. The From row is stored
        // upper-cased, so "two" is kept as "TWO".
        EXPECT_EQ(settingsStore().text(key::FromRow), QString::fromLatin1(c.entries[0]).toUpper().toStdString());
        // The To row is stored exactly as typed, including the empty entry of the "to row" case.
        EXPECT_EQ(settingsStore().text(key::ToRow), c.entries[1]);
        // Emptied so the next case again starts from the single seeded row.
        tables.dm.cdsSeaRaw.emptyTable();
    }
}

TEST_F(SheetImportWindow, CancelStoresNothing)
{
    auto w = open(workbook("xlwt-import.xls"));
    // Every field differs from the seeds, so any value stored by Cancel would show up below.
    setEntries(*w, "5", "6", "z", "y", "x");
    QTest::mouseClick(w->bbCancel, Qt::LeftButton);
    EXPECT_EQ(w->result(), QDialog::Rejected);
    EXPECT_FALSE(w->isVisible());
    const SettingsStore& s = settingsStore();
    EXPECT_EQ(s.text(key::FromRow), "2");
    EXPECT_EQ(s.text(key::ToRow), "3");
    EXPECT_EQ(s.text(key::XColumn), "A");
    EXPECT_EQ(s.text(key::YColumn), "B");
    EXPECT_EQ(s.text(key::YErrColumn), "C");
}

TEST_F(SheetImportWindow, TheCallersProcedurePlacesShowsStoresAndSetsNSpl)
{
    struct Case {
        const char* name;
        const char* entries[5];
        bool ok;
        int rows;
        int nspl;
    };
    // Rows 2 to 3 give 2 rows. Row 4 alone is dropped because its Age is a word, leaving 0. Cancel
    // leaves the single seeded row.
    const Case cases[] = {
        {"rows 2 to 3", {"2", "3", "A", "B", "C"}, true, 2, 4},
        {"every row dropped", {"4", "4", "A", "B", "C"}, true, 0, DefaultNSpl},
        {"cancelled", {"2", "3", "A", "B", "C"}, false, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables.dm.cdsSeaRaw.emptyTable();
        test::appendRows(tables.dm.cdsSeaRaw, {{1, 2, 3}});
        // The keys under which the window named "Sheet" keeps its left, top, height and width.
        const PositionKeys k = positionKeys("Sheet");
        SettingsStore& s = settingsStore();
        s.setInteger(k.left, 40);
        s.setInteger(k.top, 50);
        s.setInteger(k.height, 430);
        // The seeded size must already be applied when the window turns modal; placedSize is
        // checked against 610 × 430.
        s.setInteger(k.width, 610);
        // The seed 7 never survives. The expected values pair 2 rows with 4, the untouched 1 row
        // with 2, and 0 rows with DefaultNSpl, cancel included.
        NSpl() = 7;
        // Queued directly because openSheetImport builds the window itself rather than going
        // through open().
        dialogs.openAnswers.push_back(workbook("xlwt-import.xls"));
        dialogs.openAsked.clear();
        QSize placedSize;
        // The procedure runs the window modally and blocks, so the window is driven from this
        // callback once it shows. answered() confirms the callback ran.
        test::ModalGuard guard([&](QWidget* modal) {
            auto* w = qobject_cast<TfmSheetImport*>(modal);
            ASSERT_NE(w, nullptr);
            placedSize = w->size();
            w->move(70, 80); // the position stored back on OK
            setEntries(*w, c.entries[0], c.entries[1], c.entries[2], c.entries[3], c.entries[4]);
            QTest::mouseClick(c.ok ? w->bbImport : w->bbCancel, Qt::LeftButton);
        });
        // The file name passed here replaces the window's own preset. The asked name is checked to
        // be "MovAv".
        const int result = openSheetImport(nullptr, tables.dm, QString::fromLatin1(text::MovAvImportFileName));
        EXPECT_TRUE(guard.answered());
        EXPECT_EQ(result, c.ok ? QDialog::Accepted : QDialog::Rejected);
        ASSERT_EQ(dialogs.openAsked.size(), 1u);
        EXPECT_EQ(dialogs.openAsked[0].fileName, "MovAv");
        EXPECT_EQ(placedSize, QSize(610, 430));
        EXPECT_EQ(tables.dm.cdsSeaRaw.rowCount(), c.rows);
        EXPECT_EQ(NSpl(), c.nspl);
        // The new position, 70 by 80, is stored only on OK. After Cancel the seeded 40 and 50
        // remain.
        EXPECT_EQ(s.integer(k.left), c.ok ? 70 : 40);
        EXPECT_EQ(s.integer(k.top), c.ok ? 80 : 50);
    }
}

// ---- the sheet grid ------------------------------------------------------------------
// xlwt-layout.xls: sheet Narrow (A 2048 and B 4096 wide, row 3 600 twips high, three
// points) and sheet Broad (A 6144, B 8192, row 2 600 twips, four points); Ratio is
// formatted "0.000". At 70 % a width w shows as round(w / (256 / 7) * 0.7) pixels and a
// height h as round(h / 15 * 0.7).

xls::TWorkSheet& sheetOf(TfmSheetImport& w, int n)
{
    // n counts sheets from 1, hence at(n - 1). The dynamic_cast to a reference throws
    // std::bad_cast if that sheet is not a TWorkSheet.
    return dynamic_cast<xls::TWorkSheet&>(*w.XlsImport1().File()->workbook().sheets().at(n - 1));
}

void selectSheet(TfmSheetImport& w, bool byTab, int position)
{
    // Lets one test body run through either the tab strip or the sheet list.
    if (byTab)
        w.TabControlTabs->setCurrentIndex(position);
    else
        w.cbSheetName->setCurrentIndex(position);
}

/// Opens the editor of data cell (row, col) of the grid and types `text` into it.
QWidget* typeIntoCell(TfmSheetImport& w, int row, int col, const QString& text)
{
    // Callers give 1-based data cell coordinates. The model index is 0-based, so cell (3, 1) is
    // model index (2, 0).
    const QModelIndex cell = w.Data->model()->index(row - 1, col - 1);
    w.Data->setCurrentIndex(cell);
    w.Data->edit(cell);
    // The caller gets nullptr unless the opened editor is a QLineEdit, so callers assert on the
    // result before typing.
    auto* editor = qobject_cast<QLineEdit*>(w.Data->indexWidget(cell));
    if (!editor)
        return nullptr;
    // Selecting everything first makes the typed text replace the cell's value instead of adding
    // to it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    return editor;
}

TEST_F(SheetImportWindow, TheGridShowsTheFirstSheetAtSeventyPercentAboveTheTabs)
{
    auto w = open(workbook("xlwt-layout.xls"));
    // A fixed size keeps the geometry checks below independent of the platform's default size.
    w->resize(640, 480);
    ASSERT_NE(w->Data, nullptr);
    EXPECT_EQ(w->Data->objectName(), "Data");
    EXPECT_TRUE(w->Data->isVisible());
    EXPECT_EQ(w->Data->parentWidget(), w->TabControl);
    EXPECT_EQ(w->Data->XlsImport(), &w->XlsImport1());
    EXPECT_FALSE(w->Data->ReadOnly());
    EXPECT_FALSE(w->Data->FormulaReadOnly());
    EXPECT_FALSE(w->Data->FullWorksheet());
    EXPECT_FALSE(w->Data->UseFixedCells());
    EXPECT_FALSE(w->Data->HideCursor());
    EXPECT_EQ(w->Data->PrintLineWidth(), 0);
    EXPECT_TRUE(w->Data->IsLoaded());
    EXPECT_EQ(w->Data->Zoom(), 70);
    // The grid fills the area above the tab strip, which is as high as its tabs.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->TabControlTabs->height(), w->TabControlTabs->sizeHint().height());
    EXPECT_GT(w->TabControlTabs->height(), 0);
    // The grid ends at or above the top of the tab strip, so the two never overlap.
    EXPECT_LE(w->Data->geometry().bottom(), w->TabControlTabs->geometry().top());
    EXPECT_GT(w->Data->height(), w->TabControlTabs->height());

    EXPECT_EQ(w->Data->RowCount(), 5); // header row and rows 1 to 4
    EXPECT_EQ(w->Data->CellText(1, 1), "Age");
    EXPECT_EQ(w->Data->CellText(2, 1), "10");
    EXPECT_EQ(w->Data->CellText(2, 2), "0.709"); // through its number format
    // Worked widths: 2048 / (256 / 7) × 0.7 = 56 × 0.7 = 39.2, which gives 39, and 4096 gives 112
    // × 0.7 = 78.4, which gives 78. The row: 600 / 15 × 0.7 = 28. The header: 48 × 0.7 = 33.6,
    // which gives 34.
    EXPECT_EQ(w->Data->ColumnPixels(1), 39);     // 2048 units
    EXPECT_EQ(w->Data->ColumnPixels(2), 78);     // 4096 units
    EXPECT_EQ(w->Data->RowPixels(3), 28);        // 600 twips
    EXPECT_EQ(w->Data->HeaderColumnWidth(), 34); // 48 pixels at 70 %
}

TEST_F(SheetImportWindow, CtrlCCopiesTheSelectedCellsWithEveryDigitOfTheirNumbers)
{
    auto w = open(workbook("xlwt-import.xls"));
    xls::TXlsGrid& grid = *w->Data;
    ASSERT_TRUE(grid.IsLoaded());
    // Sheet rows 1 to 6 of columns A to C, as a range is selected in a spreadsheet.
    grid.selectionModel()->select(QItemSelection(grid.model()->index(0, 0), grid.model()->index(5, 2)),
                                  QItemSelectionModel::ClearAndSelect);
    // Clearing first means a stale clipboard text cannot satisfy the check.
    QApplication::clipboard()->clear();
    // The key goes to the grid itself, which must handle the copy shortcut on its own.
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    // The column titles, then the cells: a 17-digit number whole, an empty cell empty.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "A\tB\tC\n"
                                                               "Age\tRatio\tError\n"
                                                               "10\t0.7091\t0.00002\n"
                                                               "5\t0.7085\t0.00003\n"
                                                               "unknown\t0.7\t0.1\n"
                                                               "5\t0.7086\t\n"
                                                               "20.5\t0.7091234567890123\t0.00001\n");
    // A cell the sheet shows through a format is copied exactly too; its shown text stays.
    EXPECT_NE(grid.model()->data(grid.model()->index(5, 1), Qt::DisplayRole).toString(), "0.7091234567890123");
}

TEST_F(SheetImportWindow, DatesAndTimesAreCopiedAsShownAndOtherNumbersExactly)
{
    // Written by LibreOffice (tests/fixtures/kinds): the sheet of value kinds and formats.
    auto w = open(QStringLiteral(QUORVANE_TEST_FIXTURES "/kinds/libreoffice-kinds.xls"));
    // The Types sheet is picked by name through the list rather than by a fixed index.
    w->cbSheetName->setCurrentIndex(w->cbSheetName->findText("Types"));
    xls::TXlsGrid& grid = *w->Data;
    ASSERT_TRUE(grid.IsLoaded());
    // Rows 9 to 14 of columns A and B.
    grid.selectionModel()->select(QItemSelection(grid.model()->index(8, 0), grid.model()->index(13, 1)),
                                  QItemSelectionModel::ClearAndSelect);
    QApplication::clipboard()->clear();
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    // Date, date-time and time cells arrive as their shown text. Percent, custom and scientific
    // cells arrive as their stored numbers, so 0.125 appears rather than a percent form.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "A\tB\n"
                                                               "Date\t2024-03-15\n"
                                                               "Date time\t2024-03-15 13:30\n"
                                                               "Time\t13:30:15\n"
                                                               "Percent\t0.125\n"
                                                               "Custom\t1234.5678\n"
                                                               "Scientific\t0.000123\n");
}

TEST_F(SheetImportWindow, ChangingTheSheetReloadsTheGridWithThatSheetsOwnLayout)
{
    for (const bool byTab : {true, false}) {
        SCOPED_TRACE(byTab ? "by tab" : "by list");
        auto w = open(workbook("xlwt-layout.xls"));
        // Drags column B of Narrow to 100 pixels before leaving the sheet, to see where that width
        // goes.
        w->Data->horizontalHeader()->resizeSection(1, 100); // column B of Narrow

        selectSheet(*w, byTab, 1);
        EXPECT_EQ(w->Data->Zoom(), 70);
        EXPECT_EQ(w->Data->RowCount(), 6);
        EXPECT_EQ(w->Data->CellText(2, 1), "1.5");
        EXPECT_EQ(w->Data->CellText(5, 2), "0.710");
        // Broad shows its own sizes, not the ones Narrow was shown with.
        EXPECT_EQ(w->Data->ColumnPixels(1), 118); // 6144 units
        EXPECT_EQ(w->Data->ColumnPixels(2), 157); // 8192 units
        EXPECT_EQ(w->Data->RowPixels(2), 28);
        EXPECT_EQ(w->Data->RowPixels(3), 12); // 255 twips
        // Broad's own column B is left at the width the workbook gave it.
        EXPECT_EQ(xls::grid::columnSize(sheetOf(*w, 2), 1).width, 8192u);
        // Leaving Narrow stored the dragged width into it, converted back at 70 %.
        EXPECT_EQ(xls::grid::columnSize(sheetOf(*w, 1), 1).width, std::lround(100 * 256.0 / 7.0 / 0.7));
        // Only the dragged column is written back; column A of Narrow keeps 2048.
        EXPECT_EQ(xls::grid::columnSize(sheetOf(*w, 1), 0).width, 2048u);
        // The To row is found again for Broad on each switch.
        EXPECT_EQ(w->eToRow->text(), "5");

        selectSheet(*w, byTab, 0);
        EXPECT_EQ(w->Data->CellText(2, 1), "10");
        // The stored 5224 converts back to 5224 × 7 / 256 × 0.7 = 99.99…, which gives the dragged
        // 100 again.
        EXPECT_EQ(w->Data->ColumnPixels(2), 100);
        EXPECT_EQ(w->Data->ColumnPixels(1), 39);
        // Zeroed so the next pass's search is not overridden by a carried To row.
        importNumbers() = {};
    }
}

TEST_F(SheetImportWindow, AValueTypedIntoTheGridIsImported)
{
    enum How { Clicked, EnterTwice, PressedFromCode, SheetLeftFirst };
    struct Case {
        const char* name;
        How how;
    };
    const Case cases[] = {
        {"OK clicked, which takes the focus", Clicked},
        {"Enter ends the edit, a second Enter presses OK", EnterTwice},
        {"OK pressed with the editor still open", PressedFromCode},
        {"sheet left and chosen again", SheetLeftFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = open(workbook("xlwt-layout.xls"));
        setEntries(*w, "2", "4", "A", "B", "0");
        // Data cell (3, 1) is the Age of sheet row 3, which holds 20 before the edit.
        QWidget* editor = typeIntoCell(*w, 3, 1, QStringLiteral("25"));
        ASSERT_NE(editor, nullptr);
        switch (c.how) {
        // Clicking OK moves the focus away from the open editor before the import runs.
        case Clicked: QTest::mouseClick(w->bbImport, Qt::LeftButton); break;
        case EnterTwice:
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();
            EXPECT_EQ(w->result(), 0); // the first Enter belongs to the editor
            EXPECT_EQ(w->Data->CellText(3, 1), "25");
            QTest::keyClick(w->Data, Qt::Key_Return);
            break;
        // click() does not move the focus, so the import must pick up a value whose editor is
        // still open.
        case PressedFromCode: w->bbImport->click(); break;
        case SheetLeftFirst:
            // Leaving the sheet and returning must keep the typed value rather than reload the
            // workbook's 20.
            w->cbSheetName->setCurrentIndex(1);
            w->cbSheetName->setCurrentIndex(0);
            EXPECT_EQ(w->Data->CellText(3, 1), "25");
            QTest::mouseClick(w->bbImport, Qt::LeftButton);
            break;
        }
        EXPECT_EQ(w->result(), QDialog::Accepted);
        // Rows 2 to 4 give three rows, with only the middle one changed.
        ASSERT_EQ(tables.dm.cdsSeaRaw.rowCount(), 3);
        const int age = tables.dm.cdsSeaRaw.field("Age");
        EXPECT_EQ(tables.dm.cdsSeaRaw.value(0, age), 10);
        EXPECT_EQ(tables.dm.cdsSeaRaw.value(1, age), 25); // typed over 20
        EXPECT_EQ(tables.dm.cdsSeaRaw.value(2, age), 30);
        tables.dm.cdsSeaRaw.emptyTable();
    }
}

TEST_F(SheetImportWindow, EveryKindOfWorkbookOpensAndImports)
{
    // The Points sheet of tests/fixtures/kinds as LibreOffice saved it in each kind.
    const QString kinds = QStringLiteral(QUORVANE_TEST_FIXTURES "/kinds/");
    struct Case {
        const char* file;
        QStringList sheets;
    };
    // Workbook kinds with sheets list all four. A CSV gives a single sheet named after its file.
    const QStringList all{"Points", "Types", "Hidden", "Leer"};
    const Case cases[] = {
        {"libreoffice-kinds.xlsx", all},
        {"libreoffice-kinds.ods", all},
        {"libreoffice-kinds.csv", {"libreoffice-kinds"}},
        {"libreoffice-semicolon.csv", {"libreoffice-semicolon"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto w = open(kinds + QString::fromLatin1(c.file));
        ASSERT_EQ(dialogs.openAsked.size(), 1u);
        // The first filter of the open dialog lists every kind the window reads.
        EXPECT_EQ(ui::toolkitFilter(dialogs.openAsked[0].filter).split(QStringLiteral(";;")).front(),
                  "Workbooks (*.xls *.xlsx *.ods *.csv)");
        EXPECT_EQ(tabs(*w), c.sheets);
        EXPECT_EQ(w->eToRow->text(), "9"); // a word counts, the empty age of row 10 ends the column
        EXPECT_EQ(w->Data->CellText(2, 1), "10");
        EXPECT_EQ(w->Data->CellText(1, 2), "Ratio");
        // Rows 2 to 15 are entered, but 9 rows reach cdsSeaRaw and 8 reach cdsDeltaT for each
        // kind.
        setEntries(*w, "2", "15", "A", "B", "C");
        QTest::mouseClick(w->bbImport, Qt::LeftButton);
        EXPECT_EQ(w->result(), QDialog::Accepted);
        EXPECT_EQ(tables.dm.cdsSeaRaw.rowCount(), 9);
        EXPECT_EQ(tables.dm.cdsDeltaT.rowCount(), 8);
        EXPECT_TRUE(dialogs.messages().empty());
        // Reset per kind: a single ask, no carried To row, and an empty table.
        dialogs.openAsked.clear();
        importNumbers() = {};
        tables.dm.cdsSeaRaw.emptyTable();
    }
}

TEST_F(SheetImportWindow, AWorkbookThatFailsToOpenTakesTheGridAway)
{
    auto w = open(workbook("xlwt-layout.xls"));
    const QString notAWorkbook = QString::fromStdString(tables.dir.path() + "/notes.xls");
    QFile f(notAWorkbook);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given explicitly because the bytes start with a zero byte, where QByteArray's
    // plain const char* constructor would stop. 2 bytes + 14 characters + newline = 17.
    f.write(QByteArray("\x00\x01not a workbook\n", 17)); // binary: no kind of workbook, nor text
    f.close();
    // Queued as the answer to the second open request, made through bbOpenSheetClick.
    dialogs.openAnswers.push_back(notAWorkbook);
    EXPECT_ANY_THROW(w->bbOpenSheetClick()); // to the default error display
    // The reader is left without an open workbook after the failure.
    EXPECT_FALSE(w->XlsImport1().IsOpen());
    EXPECT_FALSE(w->Data->isVisible()); // it showed the workbook the reader has closed
    // The window still renders after the grid is taken away.
    EXPECT_FALSE(w->grab().isNull());

    // A workbook opened next brings it back.
    dialogs.openAnswers.push_back(workbook("xlwt-layout.xls"));
    // Called directly; the same click path that failed now succeeds and shows the grid again.
    w->bbOpenSheetClick();
    EXPECT_TRUE(w->Data->isVisible());
    EXPECT_EQ(w->Data->CellText(2, 1), "10");
}

TEST_F(SheetImportWindow, EveryControlShowsAtTheDefaultSizeAndWhenResized)
{
    // Placed at the settings' default size, as the callers place it, then shown with
    // the open dialog cancelled: only the buttons, the sheet list and the status bar.
    dialogs.openAnswers.push_back(std::nullopt);
    // Built directly rather than through open(), so the size is set before show, as the callers
    // place it.
    TfmSheetImport w(tables.dm);
    w.resize(800, 530);
    w.show();
    QCoreApplication::processEvents();
    // clippedControls returns the names of controls cut off by the layout; an empty list means
    // none are.
    EXPECT_EQ(test::clippedControls(w), QStringList());
    EXPECT_LE(w.sbSheet->height(), w.sbSheet->sizeHint().height()) << "the status bar keeps one line";
    EXPECT_EQ(w.sbSheet->geometry().bottom(), w.height() - 1) << "at the very bottom";
    EXPECT_LE(w.Panel3->height(), w.Panel3->sizeHint().height());

    // A workbook open: the grid takes the room, every field shows whole, at the
    // default size and at others the user drags the window to.
    dialogs.openAnswers.push_back(workbook("xlwt-import.xls"));
    QTest::mouseClick(w.bbOpenSheet, Qt::LeftButton);
    ASSERT_TRUE(w.TabControl->isVisible());
    // The list returns to 800 × 530 after shrinking to 500 × 300, so the layout must also recover
    // from the smallest size.
    for (const QSize size : {QSize(800, 530), QSize(1100, 760), QSize(500, 300), QSize(800, 530)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        w.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(test::clippedControls(w), QStringList());
        EXPECT_GT(w.Data->height(), 40) << "the grid keeps some rows";
        EXPECT_EQ(w.sbSheet->geometry().bottom(), w.height() - 1);
    }
    EXPECT_GE(w.height(), 300) << "not smaller than its controls need";
    // Closes the window through reject before the stack object is destroyed at the end of the
    // test.
    w.reject();
}

} // namespace
} // namespace quorvane
