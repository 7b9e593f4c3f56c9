// The spline window driven offscreen: loading and saving its tables, the page,
// axis and series rules, and one whole path from import to printed chart.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <filesystem>

#include "app/settings/settings_store.h"
#include "data/dm_sea.h"
#include "import/csv_import.h"
#include "import/window/sheet_import_window.h"
#include "platform/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/bound_grid.h"
#include "platform/ui/record_navigator.h"
#include "spline/age_step_table.h"
#include "spline/window/spline_fit.h"
#include "support/modal_guard.h"
#include "support/saved_graphs.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "support/window_checks.h"
#include "work/nspl.h"
#include <QTableWidget>
#include <qcustomplot.h>

using namespace quorvane;
using spline::TfmSplineFit;

namespace {

// Gives each test a fresh temporary folder seeded with the internal files, a cleared settings
// store with fixed values, and NSpl reset to DefaultNSpl. The window is built only when a test
// calls show(), so a test can delete files or change NSpl first. Members are destroyed in reverse
// order of declaration, so the window goes before the dm it was built from and before the
// temporary folder.
class SplineWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = dir.file("internal");
        // An ASSERT in SetUp ends the test at once, so no test runs against a half-seeded folder.
        ASSERT_TRUE(data::seedInternalFolder(folder));
        SettingsStore& s = settingsStore();
        // Clearing first and then setting every key the tests read keeps results independent of
        // stored settings and of earlier tests.
        s.clear();
        s.setText(key::InternalFiles, folder);
        // These texts come back as the expected field contents in
        // OpensWithItsControlsAndTheSettings and in the parameter lines of saved and printed
        // graphs ("Student's t multiplier = 2", "minimum standard deviation = 0.00002", "bin width
        // = 0.5"). Changing one here means changing those expectations.
        s.setText(key::StudentsTMultiplier, "2");
        s.setText(key::MinimumUncertainty, "0.00002");
        s.setText(key::RequiredSmoothingPrecision, "1");
        s.setText(key::AgeRangeToAverage, "0.5");
        s.setText(key::AgeFrom, "0");
        s.setText(key::AgeTo, "100");
        // NSpl() is global state shared across tests, so it is reset here rather than left at what
        // a previous test or import set.
        NSpl() = DefaultNSpl;
    }

    // Joins the seeded internal folder with a file name, for example "SeaRaw.cds", as the window's
    // warnings and saved files spell it.
    std::string path(const char* file) const { return folder + "/" + file; }

    /// Shows the window as the main window would, and lets a self-close happen.
    void show()
    {
        // Each call replaces any earlier window. The single processEvents lets queued events run,
        // so a window that closes itself on load failure is already hidden when show() returns.
        window = std::make_unique<TfmSplineFit>(dm);
        window->show();
        QCoreApplication::processEvents();
    }

    /// Raw points of a smooth curve with a fixed wiggle, written as CSV.
    std::string rawCsv(int n) const
    {
        // The data is deterministic: ages step by 0.37 from 0, so n points span 0 to 0.37·(n−1),
        // and 60 points end at 21.83. The ratio is a slight trend plus a wiggle of amplitude
        // 0.00001, and every Error is 0.00002. For i = 1 the age is written "0.370000" and the
        // ratio is about 0.7085 + 0.0000074 + 0.0000099, written "0.708517". std::to_string keeps
        // six decimals, so the wiggle survives in the file.
        std::string csv = "Age,Ratio,Error\n";
        for (int i = 0; i < n; ++i) {
            const double age = i * 0.37;
            const double ratio = 0.7085 + 0.00002 * age + 0.00001 * std::sin(i * 1.7);
            csv += std::to_string(age) + "," + std::to_string(ratio) + ",0.00002\n";
        }
        // Always the same file name, so each call overwrites the previous raw.csv.
        const std::string file = dir.file("raw.csv");
        test::writeFile(file, csv);
        return file;
    }

    // A real mouse click runs the same handlers a user triggers. On a check box it toggles the
    // check state, which the axis test relies on.
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

    test::TempDir dir;
    std::string folder;
    data::TdmSea dm;
    // As the tests use it, it records the messages and warnings the window shows and the open and
    // save prompts it asks. It also hands out queued answers for those prompts.
    test::ScriptedDialogs dialogs;
    std::unique_ptr<TfmSplineFit> window;
};

// Reads the PDF as Latin-1 text and takes the first "/MediaBox [0 0 w h]". For "/MediaBox [0 0 842
// 595]" it returns QSizeF(842, 595). If the file cannot be opened or nothing matches, it returns a
// default QSizeF, which is invalid, so the caller's isValid() assertion fails instead of comparing
// zeros.
QSizeF pdfMediaBox(const QString& pdf)
{
    QFile f(pdf);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const auto m =
        QRegularExpression(R"(/MediaBox \[\s*0 0 ([0-9.]+) ([0-9.]+)\s*\])").match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

} // namespace

// Checks the window's initial state right after opening: title, status text, first page, disabled
// printing, fields filled from the settings and NSpl, and no dialog shown.
TEST_F(SplineWindow, OpensWithItsControlsAndTheSettings)
{
    // A value other than the default proves the field reads the global NSpl when the window opens.
    NSpl() = 1234;
    show();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Fit Weighted Spline");
    EXPECT_EQ(window->sbSpline->panelText(0), "Prepare Calibration Curve");
    EXPECT_EQ(window->pcSpline->currentWidget(), window->tsDefine);
    EXPECT_FALSE(window->bbPrintGraph->isEnabled());
    EXPECT_EQ(window->eNSpl->text(), "1234");
    EXPECT_EQ(window->WMultStr->text(), "2");
    EXPECT_EQ(window->WConstStr->text(), "0.00002");
    EXPECT_EQ(window->AgeIncrementStr->text(), "0.5");
    EXPECT_EQ(window->eToAge->text(), "100");
    EXPECT_TRUE(dialogs.shown.empty());

    // Panel widths are checked exactly, panel by panel; the trace names the failing index.
    const int widths[] = {250, 80, 80, 180, 180, 50};
    ASSERT_EQ(window->sbSpline->panelCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(window->sbSpline->panel(i)->width(), widths[i]) << "panel " << i;

    const char* tabs[] = {"Define", "Graph", "Data", "Graph of first differential", "Time Step", "Smoothing"};
    ASSERT_EQ(window->pcSpline->count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(window->pcSpline->tabText(i), tabs[i]);

    // Lists each chart's left-axis title and its series titles in index order. Later tests reach
    // series by index (series(5) and series(6) for the band, series(1) for the spline), so this
    // order is what they depend on.
    struct Chart {
        ui::DBChart* chart;
        const char* leftTitle;
        std::vector<const char*> series;
    };
    const Chart charts[] = {
        // The two series of the Bayesian band come after the five of the curves;
        // they have no legend entry while the band has no rows.
        {window->DBChart1,
         "Ratio",
         {"Data", "Spline", "+95%", "-95%", "Data (av)", "Bayesian 95% band, lower", "Bayesian 95% band"}},
        {window->DBChart2, "Y Prime", {"Y prime"}},
        {window->DBChart3, "Time increment", {"delta t"}},
    };
    for (const Chart& c : charts) {
        SCOPED_TRACE(c.leftTitle);
        EXPECT_EQ(c.chart->leftAxis().title(), c.leftTitle);
        EXPECT_EQ(c.chart->xAxis->label(), "Age");
        ASSERT_EQ(c.chart->seriesCount(), static_cast<int>(c.series.size()));
        for (std::size_t i = 0; i < c.series.size(); ++i)
            EXPECT_EQ(c.chart->series(static_cast<int>(i)).title(), c.series[i]);
    }
    using Kind = ui::ChartSeries::Kind;
    // Width is compared only for line series; the 0 given for the point series is never checked.
    struct Drawing {
        ui::ChartSeries* s;
        Kind kind;
        QColor color;
        int width;
    };
    const Drawing drawings[] = {
        {&window->DBChart1->series(0), Kind::Points, QColor(128, 0, 64), 0},
        {&window->DBChart1->series(1), Kind::Line, QColor(255, 0, 0), 2},
        {&window->DBChart1->series(2), Kind::Line, QColor(0, 128, 0), 1},
        {&window->DBChart1->series(3), Kind::Line, QColor(0, 0, 255), 1},
        {&window->DBChart2->series(0), Kind::Line, QColor(255, 0, 255), 2},
        {&window->DBChart3->series(0), Kind::Line, QColor(0, 128, 0), 2},
    };
    for (const Drawing& d : drawings) {
        SCOPED_TRACE(d.s->title().toStdString());
        EXPECT_EQ(d.s->kind(), d.kind);
        EXPECT_EQ(d.s->color(), d.color);
        if (d.kind == Kind::Line)
            EXPECT_EQ(d.s->width(), d.width);
    }
    // Averaged data is drawn as squares. The time increments are plotted sorted by age, while raw
    // data keeps the table's row order.
    EXPECT_EQ(window->DBChart1->series(4).pointStyle(), ui::ChartSeries::PointStyle::Square);
    EXPECT_EQ(window->DBChart3->series(0).order(), ui::ChartSeries::Order::SortedByX);
    EXPECT_EQ(window->DBChart1->series(0).order(), ui::ChartSeries::Order::Table);
}

// A missing raw file costs two warnings, one from the required-file check and one from the failed
// open. The window stays open and ready with the curve table loaded and an empty raw grid.
TEST_F(SplineWindow, MissingRawFileWarnsTwiceAndLeavesTheRawGridEmpty)
{
    std::filesystem::remove(path("SeaRaw.cds"));
    show();
    // The expected list is compared whole, so the warnings' order and count are part of what is
    // checked.
    EXPECT_EQ(dialogs.warnings(), (std::vector<std::string>{"Required internal file not found - " + path("SeaRaw.cds"),
                                                            "Unable to open file - " + path("SeaRaw.cds")}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->ready());
    EXPECT_FALSE(dm.cdsSeaRaw.isOpen());
    EXPECT_TRUE(dm.cdsSeaSpl.isOpen());
    EXPECT_EQ(window->dbgSeaRaw->model()->rowCount(), 0);
}

// With curve files gone, every missing file is reported before the window gives up, not just the
// first one. It ends not ready, hidden, and with result Rejected.
TEST_F(SplineWindow, MissingCurveFileReportsEveryMissingFileAndCloses)
{
    std::filesystem::remove(path("SeaSpl.cds"));
    std::filesystem::remove(path("DeltaT.cds"));
    show();
    EXPECT_EQ(dialogs.warnings(),
              (std::vector<std::string>{"Required internal file not found - " + path("SeaSpl.cds"),
                                        "Required internal file not found - " + path("DeltaT.cds")}));
    EXPECT_FALSE(window->ready());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Rejected);
    EXPECT_FALSE(dm.cdsSeaRaw.isOpen()); // nothing was loaded
    // Closing saved nothing over the files that were there, and made no new ones.
    EXPECT_FALSE(std::filesystem::exists(path("SeaSpl.cds")));

    // Shown modally, as the main window shows it, it ends its own modal loop.
    window = std::make_unique<TfmSplineFit>(dm);
    // If the window left a modal loop waiting, this guard would end it with Accepted. exec()
    // returning Rejected with the guard never answering shows the window ended its own loop.
    test::ModalGuard stillOpen([](QWidget* modal) { static_cast<QDialog*>(modal)->done(QDialog::Accepted); });
    EXPECT_EQ(window->exec(), QDialog::Rejected);
    EXPECT_FALSE(stillOpen.answered());
}

// Checks that the axis boxes and limit fields change the left axis of the ratio chart only when
// the automatic box is clicked.
TEST_F(SplineWindow, AxisSettingsApplyOnlyOnAClickOnAuto)
{
    show();
    // Fills the raw and increment tables directly, without going through the window's import
    // button.
    importCsv(rawCsv(20), dm.cdsSeaRaw, dm.cdsDeltaT);
    window->pcSpline->setCurrentWidget(window->tsGraph);
    // Redrawing first gives the axis autoscaled limits to compare against later.
    window->DBChart1->redraw();
    ui::ChartAxis& axis = window->DBChart1->leftAxis();
    const double min = axis.minimum(), max = axis.maximum();
    ASSERT_LT(min, max);

    // Changing the limits or "log" alone does nothing.
    window->cbLogAxis->setChecked(true);
    window->eMax->setText("0.75");
    EXPECT_FALSE(axis.logarithmic());
    // Leaves a non-number in the field, so the next click cannot apply limits.
    window->eMax->setText("eMax");

    // "eMin" and "eMax" are no numbers: only the scaling mode and the log setting change.
    click(window->cbAutoAxis);
    // The click turns the box from checked to unchecked, so the axis stops scaling itself, and the
    // pending log setting is now applied.
    EXPECT_FALSE(window->cbAutoAxis->isChecked());
    EXPECT_FALSE(axis.automatic());
    EXPECT_TRUE(axis.logarithmic());
    EXPECT_EQ(axis.minimum(), min);
    EXPECT_EQ(axis.maximum(), max);
    EXPECT_TRUE(dialogs.messages().empty());

    // A minimum above the maximum is refused with the chart's message and the
    // remaining steps are not taken.
    window->cbLogAxis->setChecked(false);
    window->eMin->setText("5");
    window->eMax->setText("6");
    // This click checks the box again, so the axis turns automatic and keeps its earlier maximum.
    // It also stays logarithmic even though the log box is now unchecked, because the refusal
    // stops before that step.
    click(window->cbAutoAxis);
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"Axis Minimum Value must be <= Maximum"}));
    EXPECT_TRUE(axis.automatic());
    EXPECT_EQ(axis.maximum(), max);
    EXPECT_TRUE(axis.logarithmic());

    // Fixed limits in order, then a logarithmic scale refused silently for 0.
    dialogs.shown.clear();
    // The spaces around 0 are accepted: the minimum below comes out as exactly 0.
    window->eMin->setText(" 0 ");
    window->eMax->setText("0.8");
    window->cbLogAxis->setChecked(true);
    click(window->cbAutoAxis); // unchecks: fixed limits
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(axis.minimum(), 0);
    EXPECT_EQ(axis.maximum(), 0.8);
}

// Each toggle's caption changes case after the first click, from "Hide Data" to "Show data" to
// "Hide data", so all three captions are listed per series.
TEST_F(SplineWindow, SeriesTogglesHideAndShowWithTheirCaptions)
{
    show();
    struct Toggle {
        QPushButton* button;
        const char* series;
        const char* initial;
        const char* afterHide;
        const char* afterShow;
    };
    const Toggle toggles[] = {
        {window->bbShowData, "Data", "Hide Data", "Show data", "Hide data"},
        {window->bbShowSpline, "Spline", "Hide Spline", "Show spline", "Hide spline"},
        {window->bbShowSplineP, "+95%", "Hide +95%", "Show +95%", "Hide +95%"},
        {window->bbShowSplineM, "-95%", "Hide -95%", "Show -95%", "Hide -95%"},
        {window->bbShowDataAv, "Data (av)", "Hide Data (av)", "Show data (av)", "Hide data (av)"},
    };
    window->pcSpline->setCurrentWidget(window->tsGraph);
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.series);
        // Looked up by title rather than index, so this test also checks the titles the toggles
        // rely on.
        ui::ChartSeries* s = window->DBChart1->series(QString::fromLatin1(t.series));
        EXPECT_EQ(t.button->text(), t.initial);
        EXPECT_TRUE(s->isVisible());
        click(t.button);
        EXPECT_EQ(t.button->text(), t.afterHide);
        EXPECT_FALSE(s->isVisible());
        // A hidden series also leaves the legend, and it returns to the legend when shown again.
        EXPECT_FALSE(window->DBChart1->legend->hasItemWithPlottable(s->graph()));
        click(t.button);
        EXPECT_EQ(t.button->text(), t.afterShow);
        EXPECT_TRUE(s->isVisible());
        EXPECT_TRUE(window->DBChart1->legend->hasItemWithPlottable(s->graph()));
    }
}

// On the Data tab the buttons bind grids to their tables. This test checks that leaving the tab
// unbinds the three curve grids and the navigator, but keeps the increments grid bound.
TEST_F(SplineWindow, LeavingTheDataTabUnbindsThreePanelsButNotTheIncrements)
{
    show();
    importCsv(rawCsv(12), dm.cdsSeaRaw, dm.cdsDeltaT);
    window->pcSpline->setCurrentWidget(window->tsData);
    for (QPushButton* b : {window->bbSeaRawAv, window->bbSeaSpl, window->bbSeaSplP, window->bbShowIncrements})
        click(b);
    // No averaging has run, so the averaged table binds with 0 rows.
    EXPECT_EQ(window->eCountRawDataAv->text(), "0");
    // With 12 raw points there are 11 gaps between neighbours, so 11 increments.
    const QString increments = QString::number(dm.cdsDeltaT.rowCount()); // one per step between raw points
    EXPECT_EQ(increments, "11");
    EXPECT_EQ(window->eCountIncrements->text(), increments);
    EXPECT_EQ(window->dbgIncrements->model()->rowCount(), 11);
    // The Data tab offers neither printing nor saving a graph.
    EXPECT_FALSE(window->bbPrintGraph->isEnabled());
    EXPECT_FALSE(window->bbSaveGraph->isEnabled());

    struct Page {
        QWidget* page;
        bool printEnabled, saveEnabled;
    };
    // Printing is enabled only on the Graph and Y-prime pages. Saving is also enabled on Time
    // Step; the Define page has neither.
    const Page pages[] = {{window->tsGraph, true, true},
                          {window->tsTimeStep, false, true},
                          {window->tsYPrime, true, true},
                          {window->tsDefine, false, false}};
    for (const Page& p : pages) {
        SCOPED_TRACE(p.page->objectName().toStdString());
        window->pcSpline->setCurrentWidget(p.page);
        EXPECT_EQ(window->bbPrintGraph->isEnabled(), p.printEnabled);
        EXPECT_EQ(window->bbSaveGraph->isEnabled(), p.saveEnabled);
        for (QLineEdit* e : {window->eCountRawDataAv, window->eCountSpline, window->eCountSplineP})
            EXPECT_EQ(e->text(), "");
        for (ui::DBGrid* g : {window->dbgSeaRawAv, window->dbgSeaSpl, window->dbgSeaSplP})
            EXPECT_EQ(g->table(), nullptr);
        EXPECT_EQ(window->dbnSeaSpl->table(), nullptr);
        EXPECT_EQ(window->eCountIncrements->text(), increments);
        EXPECT_EQ(window->dbgIncrements->table(), &dm.cdsDeltaT);
    }
}

// A calculation that fails must report the error and restore the window rather than switch pages
// or enable printing.
TEST_F(SplineWindow, AFailedRunIsShownAndLeavesThePageAndPrintingAlone)
{
    show();
    // 101 raw points in one age bin: more than a bin takes.
    std::string csv = "Age,Ratio,Error\n";
    for (int i = 0; i < 101; ++i)
        csv += "1.0,0.709,0.00002\n";
    test::writeFile(dir.file("bin.csv"), csv);
    importCsv(dir.file("bin.csv"), dm.cdsSeaRaw, dm.cdsDeltaT);
    window->cbDoRawAverages->setChecked(true);
    window->cbSpline->setChecked(true);
    click(window->bbCalculate);
    // The failure is shown as a message while the window stays open on the Define page.
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"Range check error"}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pcSpline->currentWidget(), window->tsDefine);
    EXPECT_FALSE(window->bbPrintGraph->isEnabled());
    EXPECT_EQ(window->dbgSeaRaw->table(), &dm.cdsSeaRaw); // the raw grid is bound again
}

TEST_F(SplineWindow, ImportCalculatePrintAndCloseKeepTheSixTables)
{
    show();
    // The import window on a workbook xlwt wrote: sheet "NoError", ages 1 to 99
    // in A2:A100 with Y in B and no uncertainty column.
    dialogs.openAnswers.push_back(QStringLiteral(QUORVANE_TEST_FIXTURES "/import/xlwt-import.xls"));
    // When the import window opens modally, this callback fills its fields and clicks Import, as a
    // user would.
    test::ModalGuard importWindow([](QWidget* modal) {
        auto* w = qobject_cast<TfmSheetImport*>(modal);
        ASSERT_NE(w, nullptr);
        w->cbSheetName->setCurrentIndex(w->cbSheetName->findText("NoError"));
        w->eFromRow->setText("2");
        w->eToRow->setText("100");
        w->eX->setText("A");
        w->eY->setText("B");
        w->eYerr->setText("0");
        QTest::mouseClick(w->bbImport, Qt::LeftButton);
    });
    click(window->bbImport);
    EXPECT_TRUE(importWindow.answered());
    ASSERT_EQ(dialogs.openAsked.size(), 1u);
    // The prompt proposes "SeaRaw" as the file name.
    EXPECT_EQ(dialogs.openAsked[0].fileName, "SeaRaw");
    // Rows 2 to 100 of the sheet give 99 raw points.
    ASSERT_EQ(dm.cdsSeaRaw.rowCount(), 99);
    // The import changes the global NSpl; the field does not follow it, so the next line types the
    // new value so that Calculate uses it.
    EXPECT_EQ(NSpl(), 198);
    EXPECT_EQ(window->eNSpl->text(), "15000"); // the field keeps what it showed
    window->eNSpl->setText("198");

    for (QCheckBox* c : {window->cbDoRawAverages, window->cbSpline, window->cbSplineP, window->cbSplineM})
        c->setChecked(true);
    click(window->bbCalculate);
    // The streamed front() is evaluated only when the assertion fails, so it never reads an empty
    // list.
    ASSERT_TRUE(dialogs.messages().empty()) << dialogs.messages().front();
    EXPECT_EQ(window->pcSpline->currentWidget(), window->tsGraph);
    EXPECT_TRUE(window->bbPrintGraph->isEnabled());
    EXPECT_EQ(window->sbSpline->panelText(0), "All completed");
    EXPECT_GT(dm.cdsSeaSpl.rowCount(), 0);

    // For every chart series, the test checks one point per table row. It compares x with column 0
    // and y with the named field at the first, middle and last rows; for 99 raw rows these are
    // rows 0, 49 and 98.
    struct Bound {
        ui::ChartSeries* series;
        data::CurveTable* table;
        const char* field;
    };
    const Bound bound[] = {
        {&window->DBChart1->series(0), &dm.cdsSeaRaw, "Ratio"},
        {&window->DBChart1->series(1), &dm.cdsSeaSpl, "Ratio"},
        {&window->DBChart1->series(2), &dm.cdsSeaSplP, "Ratio"},
        {&window->DBChart1->series(3), &dm.cdsSeaSplM, "Ratio"},
        {&window->DBChart1->series(4), &dm.cdsSeaRawAv, "Ratio"},
        {&window->DBChart2->series(0), &dm.cdsSeaSpl, "YPrime"},
        {&window->DBChart3->series(0), &dm.cdsDeltaT, "DeltaT"},
    };
    for (const Bound& b : bound) {
        SCOPED_TRACE(b.series->title().toStdString());
        ASSERT_EQ(b.series->pointCount(), b.table->rowCount());
        const int f = b.table->field(b.field);
        for (int row : {0, b.table->rowCount() / 2, b.table->rowCount() - 1}) {
            EXPECT_EQ(b.series->x(row), b.table->value(row, 0));
            EXPECT_EQ(b.series->y(row), b.table->value(row, f));
        }
    }

    // The print check runs only when the application printer writes PDF with no file name set. The
    // queued save answer then gives it a path; with any other printer setup the whole block is
    // skipped.
    QPrinter& printer = ui::appPrinter();
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty()) {
        const QString pdf = QString::fromStdString(dir.file("graph.pdf"));
        dialogs.saveAnswers.push_back(pdf);
        click(window->bbPrintGraph);
        const QSizeF box = pdfMediaBox(pdf);
        ASSERT_TRUE(box.isValid());
        // A page wider than high means the chart is printed in landscape.
        EXPECT_GT(box.width(), box.height());
        // Drawn as vectors: no picture of the chart, and its texts can be found.
        if (const auto images = test::pdfImages(pdf)) {
            EXPECT_TRUE(images->isEmpty());
        }
        if (const auto text = test::programOutput("pdftotext", {pdf, "-"})) {
            EXPECT_TRUE(text->contains("Ratio") && text->contains("Spline") && text->contains("Data (av)"))
                << text->toStdString();
            // Under the title, how the curves were made.
            EXPECT_TRUE(text->contains("S = 1; Student's t multiplier = 2; minimum standard deviation = 0.00002;"))
                << text->toStdString();
        }
    }

    // Save Graph on each chart page; the time increments come from the raw data
    // alone, so no curve parameters go with them.
    const QStringList parameters = {
        "S = 1",           "Student's t multiplier = 2", "minimum standard deviation = 0.00002",
        "bin width = 0.5", "99 averaged points",         "MSWD = "};
    const std::string saved = dir.file("graphs");
    // The temporary folder is fresh, so create_directory returns true only because "graphs" is
    // new.
    ASSERT_TRUE(std::filesystem::create_directory(saved));
    window->pcSpline->setCurrentWidget(window->tsGraph);
    test::expectSavedGraphs(dialogs, *window->bbSaveGraph, saved, "spline",
                            QStringList{"Age", "Ratio", "Spline", "+95%", "Data (av)"} + parameters);
    window->pcSpline->setCurrentWidget(window->tsYPrime);
    test::expectSavedGraphs(dialogs, *window->bbSaveGraph, saved, "yprime", QStringList{"Age", "Y Prime"} + parameters);
    window->pcSpline->setCurrentWidget(window->tsTimeStep);
    // The last list names texts the time-step graph must not contain.
    test::expectSavedGraphs(dialogs, *window->bbSaveGraph, saved, "timestep", {"Age", "Time increment", "delta t"},
                            {"S = ", "MSWD"});
    // The save prompt offers PNG, SVG and PDF.
    EXPECT_EQ(dialogs.saveAsked.back().filter, "PNG picture|*.png|SVG drawing|*.svg|PDF document|*.pdf");

    // Snapshots all six tables before closing, in the same order as the files and tables arrays
    // below, so index i pairs a snapshot with its file.
    auto expected = [&] {
        std::vector<std::vector<std::vector<data::CurveTable::Value>>> all;
        for (data::CurveTable* t :
             {&dm.cdsSeaRaw, &dm.cdsSeaRawAv, &dm.cdsSeaSpl, &dm.cdsSeaSplM, &dm.cdsSeaSplP, &dm.cdsDeltaT})
            all.push_back(t->rows());
        return all;
    }();
    // Closing writes the tables to the internal folder; a separate TdmSea then reads them back.
    click(window->bbClose);
    EXPECT_FALSE(window->isVisible());
    data::TdmSea reread;
    const char* files[] = {"SeaRaw.cds", "SeaRawAv.cds", "SeaSpl.cds", "SeaSplM.cds", "SeaSplP.cds", "DeltaT.cds"};
    data::CurveTable* tables[] = {&reread.cdsSeaRaw,  &reread.cdsSeaRawAv, &reread.cdsSeaSpl,
                                  &reread.cdsSeaSplM, &reread.cdsSeaSplP,  &reread.cdsDeltaT};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(files[i]);
        tables[i]->loadFromFile(path(files[i]));
        EXPECT_EQ(tables[i]->rows(), expected[static_cast<std::size_t>(i)]);
        // Guards against two empty tables comparing equal and passing without showing anything was
        // saved.
        EXPECT_FALSE(expected[static_cast<std::size_t>(i)].empty());
    }
}

// Escape must neither close the window nor undo typed text, whichever widget has focus.
TEST_F(SplineWindow, EscapeNeitherClosesTheWindowNorLosesWhatWasTyped)
{
    show();
    window->SStr->setText("0.75");
    struct Case {
        const char* name;
        QWidget* page;
        QWidget* focus;
    };
    const Case cases[] = {
        {"in a parameter field", window->tsDefine, window->SStr},
        {"on the window", window->tsDefine, window.get()},
        {"on the chart", window->tsGraph, window->DBChart1},
        {"in the raw grid", window->tsDefine, window->dbgSeaRaw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->pcSpline->setCurrentWidget(c.page);
        QTest::keyClick(c.focus, Qt::Key_Escape);
        // Lets a close posted in response to the key run before visibility is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->SStr->text(), "0.75");
    }
    click(window->bbClose); // the Close button still closes it
    EXPECT_FALSE(window->isVisible());
}

// Each size is applied in turn to the same window, so a layout that only breaks after shrinking or
// growing is also caught.
TEST_F(SplineWindow, EveryStatusPanelShowsWholeAtTheStoredSizeAndWhenResized)
{
    show();
    // 800 x 530: the size the settings give the window by default.
    for (const QSize size : {QSize(800, 530), QSize(600, 400), QSize(1200, 700)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        window->resize(size);
        QCoreApplication::processEvents();
        // Maps the status bar's origin into window coordinates so its rectangle can be compared
        // with the window's own rect.
        const QRect bar(window->sbSpline->mapTo(window.get(), QPoint()), window->sbSpline->size());
        EXPECT_TRUE(window->rect().contains(bar)) << "the status bar lies inside the window";
        for (int i = 0; i < window->sbSpline->panelCount(); ++i) {
            const QLabel* panel = window->sbSpline->panel(i);
            EXPECT_TRUE(panel->isVisible());
            // Panel geometry is relative to the status bar, hence the comparison with the bar's
            // rect.
            EXPECT_TRUE(window->sbSpline->rect().contains(panel->geometry())) << "panel " << i << " is cut off";
        }
        // The helper returns the controls it finds clipped; an empty list means none are.
        EXPECT_EQ(test::clippedControls(*window->sbSpline), QStringList());
    }
}

// Covers the Bayesian band from the check box through drawing, legend, its toggle, the Data tab
// and saving on close.
TEST_F(SplineWindow, TheBayesianBandIsShadedToggledListedAndNamedByItsMethod)
{
    show();
    importCsv(rawCsv(60), dm.cdsSeaRaw, dm.cdsDeltaT);
    ui::DBChart& chart = *window->DBChart1;
    // Indices 5 and 6 follow the series order checked in the first test: lower edge, then the band
    // itself.
    ui::ChartSeries& lower = chart.series(5);
    ui::ChartSeries& upper = chart.series(6);
    // Refreshes the chart first so the legend reflects current data. Only plottable items are
    // collected, giving the series names in legend order.
    const auto legendTitles = [&] {
        chart.refreshData();
        std::vector<std::string> titles;
        for (int i = 0; i < chart.legend->itemCount(); ++i)
            if (auto* item = qobject_cast<QCPPlottableLegendItem*>(chart.legend->item(i)))
                titles.push_back(item->plottable()->name().toStdString());
        return titles;
    };
    EXPECT_FALSE(window->cbBand->isChecked());
    EXPECT_EQ(window->cbBand->text(), "Calculate Bayesian 95% band");
    const std::vector<std::string> withoutBand = {"Data", "Spline", "+95%", "-95%", "Data (av)"};
    EXPECT_EQ(legendTitles(), withoutBand);

    for (QCheckBox* c : {window->cbDoRawAverages, window->cbSpline, window->cbSplineP, window->cbSplineM})
        c->setChecked(true);
    click(window->bbCalculate);
    ASSERT_TRUE(dialogs.messages().empty()) << dialogs.messages().front();
    // With the box off, a calculation leaves the band table empty and the legend unchanged.
    EXPECT_TRUE(dm.cdsSeaSplB.isEmpty()) << "the box is off";
    EXPECT_EQ(legendTitles(), withoutBand);

    window->cbBand->setChecked(true);
    click(window->bbCalculate);
    ASSERT_TRUE(dialogs.messages().empty()) << dialogs.messages().front();
    const int n = dm.cdsSeaRawAv.rowCount();
    // The band has one row per averaged point; column 1 holds the lower edge and column 2 the
    // upper.
    ASSERT_EQ(dm.cdsSeaSplB.rowCount(), n);
    EXPECT_EQ(upper.pointCount(), n);
    EXPECT_EQ(lower.y(0), dm.cdsSeaSplB.value(0, 1));
    EXPECT_EQ(upper.y(n - 1), dm.cdsSeaSplB.value(n - 1, 2));
    // In QCustomPlot, the upper graph's channel fill targets the lower graph, so the area between
    // them is filled.
    EXPECT_EQ(upper.graph()->channelFillGraph(), lower.graph()) << "shaded between its edges";
    EXPECT_EQ(upper.graph()->layer()->index(), lower.graph()->layer()->index());
    // A lower layer index is drawn earlier, so the band sits under the spline.
    EXPECT_LT(upper.graph()->layer()->index(), chart.series(1).graph()->layer()->index()) << "behind the curves";
    // While the band is shown, the envelope series are listed as "+95% curve" and "-95% curve".
    EXPECT_EQ(legendTitles(), (std::vector<std::string>{"Data", "Spline", "+95% curve", "-95% curve", "Data (av)",
                                                        "Bayesian 95% band"}));

    // Its own toggle hides and shows both edges and the legend entry.
    EXPECT_EQ(window->bbShowBand->text(), "Hide Bayesian band");
    click(window->bbShowBand);
    EXPECT_EQ(window->bbShowBand->text(), "Show Bayesian band");
    EXPECT_FALSE(lower.isVisible());
    EXPECT_FALSE(upper.isVisible());
    EXPECT_EQ(legendTitles(), (std::vector<std::string>{"Data", "Spline", "+95% curve", "-95% curve", "Data (av)"}));
    click(window->bbShowBand);
    EXPECT_EQ(window->bbShowBand->text(), "Hide Bayesian band");
    EXPECT_TRUE(lower.isVisible() && upper.isVisible());
    click(window->bbShowSplineP); // the envelope toggles find their series under the new names
    EXPECT_FALSE(chart.series(2).isVisible());
    click(window->bbShowSplineP);

    // Listed on the Data tab, unbound on leaving it like the curves.
    window->pcSpline->setCurrentWidget(window->tsData);
    click(window->bbSeaSplB);
    EXPECT_EQ(window->eCountSplineB->text(), QString::number(n));
    // The band's grid binds and counts like the curve grids, and clears in the same way when the
    // tab is left.
    EXPECT_EQ(window->dbgSeaSplB->table(), &dm.cdsSeaSplB);
    window->pcSpline->setCurrentWidget(window->tsGraph);
    EXPECT_EQ(window->dbgSeaSplB->table(), nullptr);
    EXPECT_EQ(window->eCountSplineB->text(), "");

    // Closing writes the band with the other tables.
    click(window->bbClose);
    data::TdmSea reread;
    // The band goes to its own file, SeaSplB.cds, in the internal folder.
    reread.cdsSeaSplB.loadFromFile(path("SeaSplB.cds"));
    EXPECT_EQ(reread.cdsSeaSplB.rowCount(), n);
}

// Covers the Smoothing tab: the note when data is too short, the table and labels after a run, and
// the two buttons that type a suggested S.
TEST_F(SplineWindow, TheSmoothingTabShowsTheTableAndPutsASuggestedSIntoTheField)
{
    show();
    // Without averaged points the tab says why and offers nothing.
    window->pcSpline->setCurrentWidget(window->tsSmoothing);
    EXPECT_EQ(window->lbSmoothingNote->text(),
              "The smoothing table and the Bayesian band need at least 3 averaged points; there are 0");
    EXPECT_FALSE(window->bbUseGcvS->isEnabled());
    EXPECT_EQ(window->tbSmoothing->rowCount(), 0);
    EXPECT_TRUE(dialogs.shown.empty());

    // Eighty points of a curve scattered about their Error, each in a bin of its own.
    std::string csv = "Age,Ratio,Error\n";
    // Ages are spaced 0.37 apart and the bin width is set to 0.3 below. Two points can never share
    // a bin, so averaging gives 80 rows.
    for (int i = 0; i < 80; ++i)
        csv += std::to_string(1 + i * 0.37) + "," +
               std::to_string(0.7085 + 0.0003 * std::sin(i * 0.12) + 0.00003 * std::sin(i * 12.9898)) + ",0.00002\n";
    test::writeFile(dir.file("scatter.csv"), csv);
    importCsv(dir.file("scatter.csv"), dm.cdsSeaRaw, dm.cdsDeltaT);
    window->AgeIncrementStr->setText("0.3");
    for (QCheckBox* c : {window->cbDoRawAverages, window->cbSpline})
        c->setChecked(true);
    click(window->bbCalculate);
    ASSERT_TRUE(dialogs.messages().empty()) << dialogs.messages().front();
    ASSERT_EQ(dm.cdsSeaRawAv.rowCount(), 80);
    // Records the status bar after the run, to show that opening the Smoothing tab does not
    // overwrite it.
    std::vector<QString> panels;
    for (int i = 0; i < 6; ++i)
        panels.push_back(window->sbSpline->panelText(i));

    window->pcSpline->setCurrentWidget(window->tsSmoothing);
    EXPECT_EQ(window->tbSmoothing->rowCount(), 40);
    EXPECT_EQ(window->lbSmoothingNote->text(), "");
    EXPECT_TRUE(window->lbGcvOptimum->text().startsWith("S = "));
    EXPECT_TRUE(window->lbLastFit->text().startsWith("S = 1, edf = ")) << window->lbLastFit->text().toStdString();
    EXPECT_EQ(window->chSmoothing->graphCount(), 2);
    // The Smoothing tab does not enable graph printing.
    EXPECT_FALSE(window->bbPrintGraph->isEnabled());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(window->sbSpline->panelText(i), panels[static_cast<std::size_t>(i)]) << "the status bar is the run's";

    // The suggested S, typed by the button, is the S the next Calculate fits.
    ASSERT_TRUE(window->bbUseGcvS->isEnabled());
    click(window->bbUseGcvS);
    // The S typed by the button is read back, and the GCV label must start with the same text.
    const QString S = window->SStr->text();
    EXPECT_TRUE(window->lbGcvOptimum->text().startsWith("S = " + S + ",")) << S.toStdString();
    // With averaging off, the next Calculate refits using the S now in the field.
    window->cbDoRawAverages->setChecked(false);
    click(window->bbCalculate);
    ASSERT_TRUE(dialogs.messages().empty()) << dialogs.messages().front();
    // The label shows S with six significant digits: a field value of 0.123456789 would appear as
    // "S = 0.123457".
    EXPECT_TRUE(window->lbLastFit->text().startsWith("S = " + QString::number(S.toDouble(), 'g', 6)))
        << window->lbLastFit->text().toStdString();
    ASSERT_TRUE(window->bbUseChi2S->isEnabled());
    click(window->bbUseChi2S);
    EXPECT_TRUE(window->lbChi2DofOne->text().startsWith("S = " + window->SStr->text() + ","));

    // Points that scatter less than their Error have no reduced chi-square of 1, and the tab says why.
    csv = "Age,Ratio,Error\n";
    for (int i = 0; i < 80; ++i)
        csv += std::to_string(1 + i * 0.37) + "," + std::to_string(0.7085 + 0.000002 * i) + ",0.00002\n";
    test::writeFile(dir.file("line.csv"), csv);
    importCsv(dir.file("line.csv"), dm.cdsSeaRaw, dm.cdsDeltaT);
    window->cbDoRawAverages->setChecked(true);
    click(window->bbCalculate);
    window->pcSpline->setCurrentWidget(window->tsSmoothing);
    // With no S reaching a reduced chi-square of 1, the label reads "none" and the button stays
    // disabled.
    EXPECT_EQ(window->lbChi2DofOne->text(), "none");
    EXPECT_TRUE(window->lbSmoothingNote->text().startsWith(
        "No fit reaches a reduced chi-square of 1: the points scatter less than their uncertainties; even the "
        "straight line leaves a reduced chi-square of "))
        << window->lbSmoothingNote->text().toStdString();
    EXPECT_FALSE(window->bbUseChi2S->isEnabled());
}

// Save Table asks for an age step and range in its own dialog, then for a CSV file, and writes the
// curves on that step.
TEST_F(SplineWindow, SaveTableAsksTheAgeStepAndWritesTheCurvesAsCsv)
{
    show();
    // Answers the step dialog with the given entries, or cancels it.
    const auto answer = [](const char* step, const char* from, const char* to, QString* proposed = nullptr) {
        return std::make_unique<test::ModalGuard>([=](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), "Save table");
            auto* eStep = dialog->findChild<QLineEdit*>("eTableStep");
            ASSERT_NE(eStep, nullptr);
            if (proposed)
                *proposed = eStep->text();
            if (!step) {
                dialog->reject();
                return;
            }
            eStep->setText(QString::fromLatin1(step));
            dialog->findChild<QLineEdit*>("eTableFrom")->setText(QString::fromLatin1(from));
            dialog->findChild<QLineEdit*>("eTableTo")->setText(QString::fromLatin1(to));
            dialog->accept();
        });
    };
    EXPECT_EQ(window->bbSaveTable->text(), QStringLiteral("Save table\u2026"));
    importCsv(rawCsv(60), dm.cdsSeaRaw, dm.cdsDeltaT); // ages 0 .. 21.83
    for (QCheckBox* c : {window->cbDoRawAverages, window->cbSpline, window->cbSplineP})
        c->setChecked(true);
    click(window->bbCalculate);
    ASSERT_TRUE(dialogs.messages().empty()) << dialogs.messages().front();

    // The step proposed first is round; the file goes where the user chose.
    settingsStore().setText(key::DataExportPath, dir.path() + "/");
    const std::string csv = dir.file("curves.csv");
    dialogs.saveAnswers.push_back(QString::fromStdString(csv));
    QString proposed;
    {
        const auto guard = answer("0.5", "2", "", &proposed);
        click(window->bbSaveTable);
        EXPECT_TRUE(guard->answered());
    }
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front();
    EXPECT_EQ(proposed, "0.2"); // a hundredth of 21.8 ages, rounded down to 1, 2 or 5 x 10^k
    ASSERT_EQ(dialogs.saveAsked.size(), 1u);
    EXPECT_EQ(dialogs.saveAsked[0].filter, "CSV|*.csv");
    EXPECT_EQ(dialogs.saveAsked[0].defaultSuffix, "csv");
    EXPECT_EQ(dialogs.saveAsked[0].fileName, "Spline table.csv");
    EXPECT_EQ(dialogs.saveAsked[0].initialFolder.toStdString(), dir.path() + "/");
    EXPECT_TRUE(dialogs.saveAsked[0].confirmOverwrite);
    // Builds the expected file with the same table functions, using step 0.5, first age 2 and no
    // last age.
    const std::string expected = ageStepCsv(ageStepTable(dm, settingsStore(), AgeStep{0.5, 2.0, {}}));
    EXPECT_EQ(test::readFile(csv), expected);
    // The header row is followed directly by a row at age 2, the first age entered.
    EXPECT_NE(expected.find("\nAge,Ratio,Lower,Upper,YPrime\n2,"), std::string::npos);
    // After saving, the export folder follows the folder of the chosen file.
    EXPECT_EQ(settingsStore().text(key::DataExportPath), paths::folderOf(csv));

    // Refused entries and a cancel write nothing and ask no file; the entries are kept.
    struct Refusal {
        const char *step, *from, *to, *message;
    };
    // The first entry is a cancel; each other entry is refused with its message before any file
    // prompt. "1,5" shows that a comma is not accepted as a decimal point.
    const Refusal refusals[] = {
        {nullptr, "", "", nullptr},
        {"0", "", "", "The age step must be a positive number"},
        {"x", "", "", "The age step must be a positive number"},
        {"1", "abc", "", "The first age of the table is not a number"},
        {"1", "", "1,5", "The last age of the table is not a number"},
        {"1", "30", "", "The first age of the table lies after its last age"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.message ? r.message : "cancel");
        QString shown;
        const auto guard = answer(r.step, r.from, r.to, &shown);
        click(window->bbSaveTable);
        EXPECT_TRUE(guard->answered());
        if (!r.step) {
            // After a cancel, the dialog still shows 0.5, the step entered in the earlier save.
            EXPECT_EQ(shown, "0.5");
        }
        EXPECT_EQ(dialogs.messages(), r.message ? std::vector<std::string>{r.message} : std::vector<std::string>{});
        // The count stays at the one prompt from the successful save, so no refusal asked for a
        // file.
        EXPECT_EQ(dialogs.saveAsked.size(), 1u);
        dialogs.shown.clear();
    }

    // With the central curve emptied, Save Table refuses with a message and asks for no file.
    dm.cdsSeaSpl.emptyTable();
    const auto guard = answer("1", "", "");
    click(window->bbSaveTable);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"No central curve calculated yet"});
    EXPECT_EQ(dialogs.saveAsked.size(), 1u);
}
