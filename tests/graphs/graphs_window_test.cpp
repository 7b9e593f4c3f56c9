// The comparative graphs window driven offscreen: loading its three tables with
// the warnings for missing and unreadable files, the three toggles, the Data
// tab's panels, printing either chart, and closing without saving.
#include <gtest/gtest.h>

#include <QCheckBox>

#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "app/settings/settings_store.h"
#include "charts/chart_toggles.h"
#include "data/dm_sea.h"
#include "graphs/graphs_window.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/bound_grid.h"
#include "platform/ui/panel_status_bar.h"
#include "platform/ui/record_navigator.h"
#include "platform/ui/window_parts.h"
#include "support/internal_files.h"
#include "support/saved_graphs.h"
#include "support/scripted_dialogs.h"
#include "support/window_checks.h"

namespace quorvane {
namespace {

using graphs::TfmGraphs;

// Each expected warning is one of these two texts with the full path of the table's file appended
// to it.
const std::string NotFound = data::text::RequiredFileNotFound;
const std::string Unable = data::text::UnableToOpenFile;

// Raw has 4 rows, Spline 5 and MovAv 4, and the point counts checked below are these sizes.
// Spline's third column is what the first-differential chart plots, so its y values 0.00010 at the
// first row and 0.0 at the fifth are checked there.
const std::vector<test::Row> Raw = {{1, 0.70910}, {2, 0.70925}, {3, 0.70918}, {4, 0.70931}};
const std::vector<test::Row> Spline = {
    {1, 0.70912, 0.00010}, {2, 0.70920, 0.00006}, {3, 0.70924, 0.00005}, {4, 0.70929, 0.00004}, {5, 0.70932, 0.0}};
const std::vector<test::Row> MovAv = {{1, 0.70910}, {2, 0.70918}, {3, 0.70925}, {4, 0.70931}};

class GraphsWindowTest : public ::testing::Test {
protected:
    // Stored settings are cleared so no entry from another test leaks in. Then the folder is
    // stored under the internal-files key and the three tables every window loads are written into
    // it.
    void SetUp() override
    {
        settingsStore().clear();
        settingsStore().setText(key::InternalFiles, files.folder());
        files.write("SeaRaw", Raw);
        files.write("SeaSpl", Spline);
        files.write("MovAv", MovAv);
    }
    // Events are processed after show so the work the window does on being shown has run before
    // the test looks at it. That includes loading, warning and closing itself.
    static void open(TfmGraphs& w)
    {
        w.show();
        QCoreApplication::processEvents();
    }
    // The tab is changed through its page widget, so the window reacts as it does to any tab
    // change. For example, leaving Data unbinds its panels.
    static void selectTab(TfmGraphs& w, QWidget* page) { w.pcSpline->setCurrentWidget(page); }

    // files holds this test's internal tables. dialogs records the dialogs the window shows, so
    // warnings are compared as texts. dm holds the tables the window binds to.
    test::InternalFiles files;
    test::ScriptedDialogs dialogs;
    data::TdmSea dm;
};

TEST_F(GraphsWindowTest, LaysOutItsControlsAndSeries)
{
    // Building the window without showing it already sets the captions, sizes, tabs and series
    // bindings checked here.
    TfmGraphs w(dm);
    EXPECT_EQ(w.windowTitle(), "Comparative graphs");
    EXPECT_EQ(w.size(), QSize(654, 520));
    // Each pair is an object name and its starting caption. The three toggles start with "Hide"
    // because every series starts visible.
    const std::vector<std::pair<const char*, const char*>> buttons = {{"bbClose", "&Close"},
                                                                      {"bbPrinterSetup", "PrinterSetup"},
                                                                      {"bbPrintGraph", "Print Graph"},
                                                                      {"bbSaveGraph", "Save Graph"},
                                                                      {"bbShowData", "Hide Data"},
                                                                      {"bbShowSpline", "Hide Spline"},
                                                                      {"bbShowMovAv", "Hide Mov.Av."},
                                                                      {"bbSeaRawAv", "Show averaged data"},
                                                                      {"bbSeaSpl", "Show spline data"},
                                                                      {"bbSeaSplP", "Show spline +95%"}};
    for (const auto& [name, caption] : buttons) {
        SCOPED_TRACE(name);
        auto* b = w.findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), caption);
    }
    ASSERT_EQ(w.pcSpline->count(), 3);
    EXPECT_EQ(w.pcSpline->tabText(0), "Graph");
    EXPECT_EQ(w.pcSpline->tabText(1), "Data");
    EXPECT_EQ(w.pcSpline->tabText(2), "Graph of first differential");
    // The status bar has four panels with fixed widths of 250, 80, 80 and 50.
    ASSERT_EQ(w.sbSpline->panelCount(), 4);
    for (int i = 0; const int width : {250, 80, 80, 50})
        EXPECT_EQ(w.sbSpline->panel(i++)->width(), width);
    // The Data tab's splitter holds three panels, one for each table that bbSeaRawAv, bbSeaSpl and
    // bbSeaSplP bind.
    EXPECT_EQ(w.spData->count(), 3);

    // Each row gives a series, its title, its drawing kind, its colour and the table it reads.
    // LineSeries1 reads the spline table just as Series2 does.
    struct Series {
        ui::ChartSeries* s;
        const char* title;
        ui::ChartSeries::Kind kind;
        QColor color;
        data::CurveTable* table;
    };
    const Series series[] = {
        {w.Series1, "Data", ui::ChartSeries::Kind::Points, QColor(128, 128, 128), &dm.cdsSeaRaw},
        {w.Series2, "Spline", ui::ChartSeries::Kind::Line, QColor(255, 0, 0), &dm.cdsSeaSpl},
        {w.Series4, "Moving average", ui::ChartSeries::Kind::Line, QColor(0, 0, 255), &dm.cdsMovAv},
        {w.LineSeries1, "Y prime", ui::ChartSeries::Kind::Line, QColor(255, 0, 255), &dm.cdsSeaSpl}};
    for (const Series& s : series) {
        SCOPED_TRACE(s.title);
        EXPECT_EQ(s.s->title(), s.title);
        EXPECT_EQ(s.s->kind(), s.kind);
        EXPECT_EQ(s.s->color(), s.color);
        EXPECT_EQ(s.s->table(), s.table);
    }
    // Only the data series is drawn as points, and its point size is 3.
    EXPECT_EQ(w.Series1->pointSize(), 3);
    // The chart holds Data, Spline and Moving average at indexes 0 to 2. The toggle test looks its
    // series up by these indexes.
    EXPECT_EQ(w.DBChart1->series(0).title(), "Data"); // in this order on the chart
    EXPECT_EQ(w.DBChart1->series(2).title(), "Moving average");
    EXPECT_EQ(w.DBChart1->leftAxis().title(), "Ratio");
    EXPECT_EQ(w.DBChart2->leftAxis().title(), "Y Prime × 10⁴"); // YPrime holds the slope times 10^4
    // The navigators keep Last but hide Insert, so the panels can move through a table but offer
    // no way to add a row.
    for (ui::DBNavigator* n : {w.dbnSeaRawAv, w.dbnSeaSpl, w.dbnSeaSplP}) {
        EXPECT_FALSE(n->button(ui::NavButton::Last)->isHidden());
        EXPECT_TRUE(n->button(ui::NavButton::Insert)->isHidden());
    }
}

TEST_F(GraphsWindowTest, WarnsForEachMissingOrUnreadableFileAndClosesWithoutACurve)
{
    // A case lists the tables removed and the tables made unreadable. It also gives the warnings
    // expected, in order, and whether the window stays open.
    struct Case {
        const char* name;
        std::vector<std::string> missing, spoiled;
        std::vector<std::pair<std::string, std::string>> warnings; ///< text, table
        bool staysOpen;
    };
    // A missing curve table makes the window close itself. A missing SeaRaw gives two warnings,
    // not found and then unable to open, but the window stays open with an empty data series.
    const std::vector<Case> cases = {
        {"all present", {}, {}, {}, true},
        {"SeaSpl missing", {"SeaSpl"}, {}, {{NotFound, "SeaSpl"}}, false},
        {"MovAv missing", {"MovAv"}, {}, {{NotFound, "MovAv"}}, false},
        {"both curves missing", {"MovAv", "SeaSpl"}, {}, {{NotFound, "MovAv"}, {NotFound, "SeaSpl"}}, false},
        {"SeaRaw missing", {"SeaRaw"}, {}, {{NotFound, "SeaRaw"}, {Unable, "SeaRaw"}}, true},
        // Each unreadable file is reported and the next table is loaded all the same.
        {"SeaRaw and MovAv unreadable", {}, {"SeaRaw", "MovAv"}, {{Unable, "SeaRaw"}, {Unable, "MovAv"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own set of files, and the expected warnings name paths inside it.
        test::InternalFiles own;
        own.write("SeaRaw", Raw);
        own.write("SeaSpl", Spline);
        own.write("MovAv", MovAv);
        for (const auto& t : c.missing)
            own.remove(t);
        for (const auto& t : c.spoiled)
            own.spoil(t);
        // Dialogs are cleared so each case compares only the warnings it caused.
        dialogs.shown.clear();
        // Fresh tables for each case mean a table opened by an earlier case cannot hide a load
        // that failed.
        data::TdmSea tables;

        TfmGraphs w(tables);
        open(w);
        std::vector<std::string> expected;
        for (const auto& [text, table] : c.warnings)
            expected.push_back(text + own.path(table));
        EXPECT_EQ(dialogs.warnings(), expected);
        EXPECT_EQ(w.isVisible(), c.staysOpen);
        if (!c.staysOpen) {
            EXPECT_EQ(w.result(), QDialog::Rejected);
            // Shown modally, as the main window shows it, it ends its own modal loop.
            TfmGraphs again(tables);
            // A window left waiting is ended from outside, with a result it never gives itself.
            QTimer::singleShot(2000, &again, [&again] {
                again.show(); // a hidden dialog cannot end its loop
                again.done(QDialog::Accepted);
            });
            // Rejected means the window ended its own modal loop before the two-second timer could
            // end it with Accepted.
            EXPECT_EQ(again.exec(), QDialog::Rejected);
            // Every table is closed again, including those that did load. SeaRaw is an example
            // when only MovAv was missing.
            for (data::CurveTable* t : {&tables.cdsSeaRaw, &tables.cdsSeaSpl, &tables.cdsMovAv})
                EXPECT_FALSE(t->isOpen()) << t->name() << " is not loaded";
        } else {
            // A window that stays open starts on the Graph tab, with printing enabled.
            EXPECT_EQ(w.pcSpline->currentWidget(), w.tsGraph);
            EXPECT_TRUE(w.bbPrintGraph->isEnabled());
            EXPECT_EQ(w.Series2->pointCount(), 5) << "the spline is shown";
            // There are 4 data points when nothing was reported. Both open cases with warnings
            // involve SeaRaw, so the data series is empty in them.
            EXPECT_EQ(w.Series1->pointCount(), c.warnings.empty() ? 4 : 0);
        }
        w.close();
    }
}

TEST_F(GraphsWindowTest, AnEmptyMovingAverageLeavesItsSeriesEmpty)
{
    // An empty row list writes a MovAv file with no rows, and it loads without any warning.
    files.write("MovAv", {});
    TfmGraphs w(dm);
    open(w);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(w.Series1->pointCount(), 4);
    EXPECT_EQ(w.Series2->pointCount(), 5);
    EXPECT_EQ(w.Series4->pointCount(), 0);
    // The first-differential chart shows YPrime of the spline, in table order.
    ASSERT_EQ(w.LineSeries1->pointCount(), 5);
    // The first point's x is the spline's first age, 1. Its y values come from the spline's third
    // column.
    EXPECT_EQ(w.LineSeries1->x(0), 1);
    EXPECT_EQ(w.LineSeries1->y(0), 0.00010);
    EXPECT_EQ(w.LineSeries1->y(4), 0.0);
    w.close();
}

TEST_F(GraphsWindowTest, EachToggleHidesThenShowsItsSeriesWithItsOwnCaptions)
{
    struct Case {
        const char* button;
        const char* afterOne;
        const char* afterTwo;
        int series;
    };
    // After two clicks the data and spline captions read "Hide data" and "Hide spline", not the
    // starting "Hide Data" and "Hide Spline". The moving-average caption returns unchanged.
    const Case cases[] = {{"bbShowData", "Show data", "Hide data", 0},
                          {"bbShowSpline", "Show spline", "Hide spline", 1},
                          {"bbShowMovAv", "Show Mov.Av.", "Hide Mov.Av.", 2}};
    TfmGraphs w(dm);
    open(w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto* b = w.findChild<QPushButton*>(c.button);
        ui::ChartSeries& s = w.DBChart1->series(c.series);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(b->text(), c.afterOne);
        EXPECT_FALSE(s.isVisible());
        // A hidden series is also taken out of the legend.
        EXPECT_FALSE(w.DBChart1->legend->hasItemWithPlottable(s.graph()));
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(b->text(), c.afterTwo);
        EXPECT_TRUE(s.isVisible());
    }
    // Once every series is shown again, the legend holds all three.
    EXPECT_EQ(w.DBChart1->legend->itemCount(), 3);
    w.close();
}

TEST_F(GraphsWindowTest, DataPanelsShowTheirTableWhenOpenAndAreUnboundAfterLeaving)
{
    TfmGraphs w(dm);
    // SeaSplP was left open by an earlier window; SeaRawAv is closed.
    dm.cdsSeaSplP.createDataSet();
    // The two rows put ages 1 and 2 in field 0, which is why this panel's expected count is "2".
    for (double age : {1.0, 2.0}) {
        dm.cdsSeaSplP.append();
        dm.cdsSeaSplP.setFloat(0, age);
        dm.cdsSeaSplP.post();
    }
    open(w);
    struct Case {
        QPushButton* button;
        ui::DBGrid* grid;
        ui::DBNavigator* nav;
        QLineEdit* count;
        data::CurveTable* table;
        const char* rows;
    };
    // The expected counts are 0 for SeaRawAv, which is never loaded, 5 for the spline and 2 for
    // the SeaSplP rows added above.
    const Case cases[] = {{w.bbSeaRawAv, w.dbgSeaRawAv, w.dbnSeaRawAv, w.eCountRawDataAv, &dm.cdsSeaRawAv, "0"},
                          {w.bbSeaSpl, w.dbgSeaSpl, w.dbnSeaSpl, w.eCountSpline, &dm.cdsSeaSpl, "5"},
                          {w.bbSeaSplP, w.dbgSeaSplP, w.dbnSeaSplP, w.eCountSplineP, &dm.cdsSeaSplP, "2"}};
    // Showing the Data tab binds nothing by itself. Each grid stays unbound until its own button
    // is clicked.
    selectTab(w, w.tsData);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table->name());
        EXPECT_EQ(c.grid->table(), nullptr);
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(c.grid->table(), c.table);
        EXPECT_EQ(c.nav->table(), c.table);
        EXPECT_EQ(c.count->text(), c.rows);
        // The grid's model agrees with the count shown in the edit box.
        EXPECT_EQ(QString::number(c.grid->model()->rowCount()), c.rows);
    }
    // Binding a closed table to a panel does not open it.
    EXPECT_FALSE(dm.cdsSeaRawAv.isOpen()) << "this window does not load SeaRawAv";
    // Moving to any other tab unbinds all three panels and empties their counts.
    selectTab(w, w.tsYPrime);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table->name());
        EXPECT_EQ(c.grid->table(), nullptr);
        EXPECT_EQ(c.nav->table(), nullptr);
        EXPECT_EQ(c.count->text(), "");
    }
    w.close();
}

TEST_F(GraphsWindowTest, PrintGraphIsEnabledOnBothGraphTabsAndPrintsLandscapeFromEither)
{
    TfmGraphs w(dm);
    open(w);
    // Print and Save follow the current tab. They are enabled on both chart tabs and disabled on
    // Data, and are checked when switching both into and out of Data.
    const std::pair<QWidget*, bool> steps[] = {
        {w.tsData, false}, {w.tsYPrime, true}, {w.tsData, false}, {w.tsGraph, true}};
    for (const auto& [page, enabled] : steps) {
        SCOPED_TRACE(w.pcSpline->tabText(w.pcSpline->indexOf(page)).toStdString());
        selectTab(w, page);
        EXPECT_EQ(w.bbPrintGraph->isEnabled(), enabled);
        EXPECT_EQ(w.bbSaveGraph->isEnabled(), enabled);
    }
    for (QWidget* page : {w.tsGraph, w.tsYPrime}) {
        const std::string name = page == w.tsGraph ? "graph" : "yprime";
        SCOPED_TRACE(name);
        selectTab(w, page);
        test::screenshot(w, ("graphs-" + name).c_str());
        const std::string pdf = files.temp().file(name + ".pdf");
        {
            test::PrintToPdf print(pdf);
            QTest::mouseClick(w.bbPrintGraph, Qt::LeftButton);
            // The printer's own layout reads Portrait here, while the written page checked below
            // is wider than it is high.
            EXPECT_EQ(print.printer().pageLayout().orientation(), QPageLayout::Portrait);
        }
        const QSizeF box = test::pdfMediaBox(QString::fromStdString(pdf));
        ASSERT_TRUE(box.isValid());
        EXPECT_GT(box.width(), box.height());
        // The image check runs only when pdfImages returns a value.
        if (const auto images = test::pdfImages(QString::fromStdString(pdf))) {
            EXPECT_TRUE(images->isEmpty()) << "the chart is drawn as vectors";
        }
    }
    // Printing from either tab shows no dialog.
    EXPECT_TRUE(dialogs.shown.empty());
    w.close();
}

TEST_F(GraphsWindowTest, SaveGraphStatesTheCurvesEachChartShows)
{
    // The curves' Error matches no t multiplier and minimum standard deviation, so
    // only S and the bin width are said of the spline; SeaRawAv is not loaded here,
    // so neither the averaged points nor their MSWD.
    settingsStore().setText(key::AgeRangeToAverage, "0.25");
    // These settings are stored before the window is built. The 0.25 becomes the spline's stated
    // bin width, and Trimean with 7 becomes the moving-average line.
    settingsStore().setText(key::StudentsTMultiplier, "1.96");
    settingsStore().setText(key::MinimumUncertainty, "0.00001");
    settingsStore().setText(key::MovingAverageStatistic, "Trimean");
    settingsStore().setInteger(key::MovingAveragePoints, 7);
    TfmGraphs w(dm);
    open(w);
    const std::string folder = files.temp().path();
    // spline, movav and unknown are the lines expected in a saved graph or expected to be absent
    // from it.
    const QStringList spline = {"S = 0", "bin width = 0.25"};
    const QStringList movav = {"Moving Trimean over 7 points"};
    const QStringList unknown = {"averaged point", "MSWD", "Student's t multiplier"};
    test::expectSavedGraphs(dialogs, *w.bbSaveGraph, folder, "both",
                            QStringList{"Age", "Ratio", "Data", "Spline", "Moving average"} + spline + movav, unknown);
    // A hidden curve leaves the line as it leaves the legend.
    QTest::mouseClick(w.bbShowSpline, Qt::LeftButton);
    // With the spline hidden, the saved Graph chart states only the moving average, and the
    // spline's lines join the absent ones.
    test::expectSavedGraphs(dialogs, *w.bbSaveGraph, folder, "movav", movav, spline + unknown);
    // On the derivative tab only the spline's lines apply, under the "Y prime" title.
    selectTab(w, w.tsYPrime);
    test::expectSavedGraphs(dialogs, *w.bbSaveGraph, folder, "yprime", QStringList{"Age", "Y prime"} + spline,
                            movav + unknown);
    EXPECT_TRUE(dialogs.warnings().empty());
    w.close();
}

TEST_F(GraphsWindowTest, AWholeVisitSavesNothingAndLeavesTheTablesOpen)
{
    // MovAv's file is read before the visit so its bytes can be compared after closing.
    const std::string before = test::readFile(files.path("MovAv"));
    TfmGraphs w(dm);
    open(w);
    QTest::mouseClick(w.bbShowData, Qt::LeftButton);
    selectTab(w, w.tsData);
    QTest::mouseClick(w.bbSeaSpl, Qt::LeftButton);
    test::screenshot(w, "graphs-data");
    // A change made while the window is open is not written when it closes.
    dm.cdsMovAv.emptyTable();
    // The Close button ends the window with Rejected.
    QTest::mouseClick(w.bbClose, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_EQ(test::readFile(files.path("MovAv")), before);
    // A normal close leaves the three tables open, unlike a failed load, which closes every table.
    for (data::CurveTable* t : {&dm.cdsSeaRaw, &dm.cdsSeaSpl, &dm.cdsMovAv})
        EXPECT_TRUE(t->isOpen()) << t->name();
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(GraphsWindowTest, EscapeDoesNotCloseTheWindow)
{
    files.write("SeaRaw", Raw);
    TfmGraphs w(dm);
    open(w);
    test::expectEscapeKeepsOpen(w, {w.bbShowData, &w, w.DBChart1}, *w.bbClose);
}

TEST_F(GraphsWindowTest, EveryStatusPanelShowsWholeAtTheStoredDefaultSize)
{
    TfmGraphs w(dm);
    open(w);
    // 800 by 530 is the size named as the stored default. Every panel's geometry must lie within
    // the status bar.
    w.resize(800, 530);
    QCoreApplication::processEvents();
    for (int i = 0; i < w.sbSpline->panelCount(); ++i)
        EXPECT_TRUE(w.sbSpline->rect().contains(w.sbSpline->panel(i)->geometry())) << "panel " << i;
    // No control of the status bar may have clipped text.
    EXPECT_EQ(test::clippedControls(*w.sbSpline), QStringList());
    w.close();
}

TEST_F(GraphsWindowTest, TheChartSettingsShowOnBothChartsAndDrawThem)
{
    // The setting is stored before the window is built, so both charts start with the value axis
    // reversed.
    settingsStore().setBoolean(key::ReverseValueAxis, true);
    TfmGraphs w(dm);
    open(w);
    const auto& boxes = w.chartToggles().boxes();
    // There is one set of boxes for each chart tab.
    ASSERT_EQ(boxes.size(), 2u) << "the Graph and derivative tabs";
    for (const auto& b : boxes)
        EXPECT_TRUE(b.reverseValue->isChecked());
    for (ui::DBChart* c : {w.DBChart1, w.DBChart2})
        EXPECT_TRUE(c->valueAxisReversed());

    // A click on the derivative tab's box draws the points of the Graph tab too.
    boxes[1].errorBars->click();
    // The click stores ErrorBars and checks the Graph tab's box as well.
    EXPECT_TRUE(settingsStore().boolean(key::ErrorBars));
    EXPECT_TRUE(boxes[0].errorBars->isChecked());
    // Only the data series gains error bars.
    EXPECT_NE(w.Series1->errorBars(), nullptr);
    EXPECT_EQ(w.Series2->errorBars(), nullptr) << "curves carry no bars";
}

} // namespace
} // namespace quorvane
