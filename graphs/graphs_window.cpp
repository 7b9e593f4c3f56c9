/*
 * Builds and runs the comparative graphs dialog over the data module's tables. build lays out a
 * button bar, three tabs and a status bar, and ties chart series to columns of cdsSeaRaw,
 * cdsSeaSpl and cdsMovAv. On the first show, FormShow clears the series and loads the tables
 * through the data module's plan; if loading fails, it rejects the dialog through a queued call.
 * The Data tab's grids are bound only when their buttons are pressed, and they are unbound
 * whenever the user leaves that tab. Printing and saving act on the chart of the current tab and
 * are disabled on Data.
 */
#include "graphs/graphs_window.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/settings/settings_store.h"
#include "data/dm_sea.h"
#include "movav/moving_average.h"
#include "platform/paths.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/bound_grid.h"
#include "platform/ui/chart_printing.h"
#include "platform/ui/chart_saving.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/panel_status_bar.h"
#include "platform/ui/record_navigator.h"
#include "platform/ui/window_parts.h"
#include "spline/curve_parameters.h"

namespace quorvane::graphs {

namespace {

// Throws logic_error when no data module has been registered, so the parameterless constructor
// fails before any widget is built instead of holding a dangling reference.
data::TdmSea& applicationTables()
{
    data::TdmSea* dm = data::dmSea();
    if (!dm)
        throw std::logic_error("the data module is created before any window");
    return *dm;
}

// Returns the same pointer it was given, so a widget can be created, named and stored in one
// expression.
template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// With autoDefault off, pressing Enter in the dialog does not press whichever of these buttons has
// focus.
QPushButton* button(const char* caption, const char* name)
{
    auto* b = named(new QPushButton(QString::fromUtf8(caption)), name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Delegates to the main constructor with the global data module, so the exception from
// applicationTables propagates before QDialog is constructed.
TfmGraphs::TfmGraphs(QWidget* parent) : TfmGraphs(applicationTables(), parent) {}

TfmGraphs::TfmGraphs(data::TdmSea& tables, QWidget* parent) : QDialog(parent), dm_(tables)
{
    build();
    ui::keepOpenOnEscape(*this);
}

TfmGraphs::~TfmGraphs() = default;

// ---- layout -----------------------------------------------------------------------

void TfmGraphs::build()
{
    setObjectName(QStringLiteral("fmGraphs"));
    setWindowTitle(QString::fromUtf8(text::Caption));
    setFont(QFont(QStringLiteral("Arial"), 8));
    resize(654, 520);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The window takes the size it is placed at, as stored, even below what its
    // contents would ask for.
    root->setSizeConstraint(QLayout::SetNoConstraint);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 4);
    bbClose = button("&Close", "bbClose");
    bbClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton)); // the standard close button
    bbPrinterSetup = button("PrinterSetup", "bbPrinterSetup");
    bbPrintGraph = button("Print Graph", "bbPrintGraph");
    bbSaveGraph = button("Save Graph", "bbSaveGraph");
    for (QPushButton* b : {bbClose, bbPrinterSetup, bbPrintGraph, bbSaveGraph})
        bar->addWidget(b);
    bar->addStretch();
    root->addLayout(bar);

    pcSpline = named(new QTabWidget, "pcSpline");
    tsGraph = buildGraphTab();
    tsData = buildDataTab();
    tsYPrime = buildYPrimeTab();
    pcSpline->addTab(tsGraph, QStringLiteral("Graph"));
    pcSpline->addTab(tsData, QStringLiteral("Data"));
    pcSpline->addTab(tsYPrime, QStringLiteral("Graph of first differential"));
    root->addWidget(pcSpline, 1);

    // Four panels, 250, 80, 80 and 50 wide; the minimum width set below keeps all of them fully
    // visible.
    sbSpline = named(new ui::PanelStatusBar(this, {250, 80, 80, 50}), "sbSpline");
    root->addWidget(sbSpline);
    setMinimumWidth(sbSpline->widthForAllPanels()); // every panel shows whole

    connect(bbClose, &QPushButton::clicked, this, &TfmGraphs::bbCloseClick);
    connect(bbPrinterSetup, &QPushButton::clicked, this, &TfmGraphs::sbPrinterSetupClick);
    connect(bbPrintGraph, &QPushButton::clicked, this, &TfmGraphs::bbPrintGraphClick);
    connect(bbSaveGraph, &QPushButton::clicked, this, &TfmGraphs::bbSaveGraphClick);
    // bbShowData, bbShowSpline, bbShowMovAv and the three Data-tab buttons are created in
    // buildGraphTab and buildDataTab above, so these connects must come after the tab builds or
    // they would connect null pointers.
    connect(bbShowData, &QPushButton::clicked, this, &TfmGraphs::bbShowDataClick);
    connect(bbShowSpline, &QPushButton::clicked, this, &TfmGraphs::bbShowSplineClick);
    connect(bbShowMovAv, &QPushButton::clicked, this, &TfmGraphs::bbShowMovAvClick);
    connect(bbSeaRawAv, &QPushButton::clicked, this, &TfmGraphs::bbSeaRawAvClick);
    connect(bbSeaSpl, &QPushButton::clicked, this, &TfmGraphs::bbSeaSplClick);
    connect(bbSeaSplP, &QPushButton::clicked, this, &TfmGraphs::bbSeaSplPClick);
    // Programmatic tab changes made through showPage set changingPage_, so only the user's own tab
    // changes reach pcSplineChange.
    connect(pcSpline, &QTabWidget::currentChanged, this, [this] {
        if (!changingPage_)
            pcSplineChange();
    });
}

QWidget* TfmGraphs::buildGraphTab()
{
    auto* page = named(new QWidget, "tsGraph");
    auto* layout = new QVBoxLayout(page);
    auto* bar = new QHBoxLayout;
    bbShowData = button("Hide Data", "bbShowData");
    bbShowSpline = button("Hide Spline", "bbShowSpline");
    bbShowMovAv = button("Hide Mov.Av.", "bbShowMovAv");
    for (QPushButton* b : {bbShowData, bbShowSpline, bbShowMovAv})
        bar->addWidget(b);
    bar->addStretch();
    layout->addLayout(bar);

    DBChart1 = named(new ui::DBChart, "DBChart1");
    DBChart1->leftAxis().setTitle(QStringLiteral("Ratio"));
    Series1 = &DBChart1->addPointSeries(QStringLiteral("Data"), ui::ChartSeries::PointStyle::Circle, 3,
                                        QColor(128, 128, 128));
    Series2 = &DBChart1->addLineSeries(QStringLiteral("Spline"), QColor(255, 0, 0), 2);
    Series4 = &DBChart1->addLineSeries(QStringLiteral("Moving average"), QColor(0, 0, 255), 2);
    // Each series draws the Ratio column of its own table, so the chart shows whatever those
    // tables hold once FormShow has loaded them.
    Series1->setTable(&dm_.cdsSeaRaw, "Ratio");
    Series2->setTable(&dm_.cdsSeaSpl, "Ratio");
    Series4->setTable(&dm_.cdsMovAv, "Ratio");
    layout->addWidget(DBChart1, 1);
    return page;
}

QWidget* TfmGraphs::buildDataTab()
{
    auto* page = named(new QWidget, "tsData");
    auto* layout = new QVBoxLayout(page);
    spData = named(new QSplitter(Qt::Horizontal), "spData");
    // Builds one splitter column: a caption button with a count box, a navigator limited to the
    // move buttons, and a grid. The widgets are written back through the reference parameters into
    // the window's members. Each navigator action refreshes its grid.
    auto pane = [this](const char* caption, const char* buttonName, QPushButton*& b, const char* countName,
                       QLineEdit*& count, const char* navName, ui::DBNavigator*& nav, const char* gridName,
                       ui::DBGrid*& grid) {
        auto* w = new QWidget;
        auto* v = new QVBoxLayout(w);
        v->setContentsMargins(2, 2, 2, 2);
        auto* top = new QHBoxLayout;
        b = button(caption, buttonName);
        count = named(new QLineEdit, countName);
        top->addWidget(b);
        top->addWidget(count);
        v->addLayout(top);
        nav = named(new ui::DBNavigator, navName);
        nav->setVisibleButtons(ui::DBNavigator::moveButtons());
        grid = named(new ui::DBGrid, gridName);
        connect(nav, &ui::DBNavigator::actionDone, grid, &ui::DBGrid::refresh);
        v->addWidget(nav, 0, Qt::AlignLeft);
        v->addWidget(grid, 1);
        spData->addWidget(w);
    };
    pane("Show averaged data", "bbSeaRawAv", bbSeaRawAv, "eCountRawDataAv", eCountRawDataAv, "dbnSeaRawAv", dbnSeaRawAv,
         "dbgSeaRawAv", dbgSeaRawAv);
    pane("Show spline data", "bbSeaSpl", bbSeaSpl, "eCountSpline", eCountSpline, "dbnSeaSpl", dbnSeaSpl, "dbgSeaSpl",
         dbgSeaSpl);
    pane("Show spline +95%", "bbSeaSplP", bbSeaSplP, "eCountSplineP", eCountSplineP, "dbnSeaSplP", dbnSeaSplP,
         "dbgSeaSplP", dbgSeaSplP);
    layout->addWidget(spData, 1);
    return page;
}

QWidget* TfmGraphs::buildYPrimeTab()
{
    auto* page = named(new QWidget, "tsYPrime");
    auto* layout = new QVBoxLayout(page);
    DBChart2 = named(new ui::DBChart, "DBChart2");
    DBChart2->leftAxis().setTitle(QStringLiteral("Y Prime"));
    LineSeries1 = &DBChart2->addLineSeries(QStringLiteral("Y prime"), QColor(255, 0, 255), 2);
    // The derivative chart reads the YPrime column of the same spline table that Series2 draws.
    LineSeries1->setTable(&dm_.cdsSeaSpl, "YPrime");
    layout->addWidget(DBChart2, 1);
    return page;
}

void TfmGraphs::showPage(QWidget* page)
{
    // setCurrentWidget emits currentChanged synchronously, so the flag is still set when the
    // connected lambda runs and skips pcSplineChange. If the page is already current, no signal is
    // emitted.
    changingPage_ = true;
    pcSpline->setCurrentWidget(page);
    changingPage_ = false;
}

// ---- lifecycle ----------------------------------------------------------------------

void TfmGraphs::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Later shows, for example after the window is hidden and shown again, leave the loaded tables
    // and series untouched.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TfmGraphs::FormShow()
{
    // Clears what the series held from any earlier use and sets them to follow the tables' Table
    // order before the tables are reloaded.
    for (ui::ChartSeries* s : {Series1, Series2, Series4, LineSeries1}) {
        s->clear();
        s->setOrder(ui::ChartSeries::Order::Table);
    }
    // Closing SeaRaw, SeaSpl and MovAv, testing SeaRaw.cds (it only warns),
    // MovAv.cds and SeaSpl.cds (both required), then loading SeaRaw, MovAv and
    // SeaSpl: the loading protocol of the data module.
    const bool ready = data::loadTables(data::graphsWindowPlan(dm_), settingsStore().text(key::InternalFiles),
                                        [this](const std::string& warning) {
                                            ui::dialogs().warning(this, QString::fromStdString(warning));
                                        });
    if (!ready) {
        // Queued: a dialog shown by exec() is not yet in its event loop while
        // it is being shown, and a close now would leave that loop waiting.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    }
    // Runs even when loading failed. Because showPage suppresses pcSplineChange, the two buttons
    // are enabled by hand here.
    showPage(tsGraph);
    bbPrintGraph->setEnabled(true);
    bbSaveGraph->setEnabled(true);
}

// ---- commands -----------------------------------------------------------------------

void TfmGraphs::sbPrinterSetupClick() { ui::printerSetup(this); }

ui::DBChart* TfmGraphs::currentChart() const
{
    QWidget* page = pcSpline->currentWidget();
    // The Data page, or any other page, yields nullptr; callers treat that as nothing to print or
    // save.
    return page == tsGraph ? DBChart1 : page == tsYPrime ? DBChart2 : nullptr;
}

QString TfmGraphs::curveNote(const ui::DBChart& chart) const
{
    const SettingsStore& settings = settingsStore();
    // The curves the chart shows: a hidden one leaves the line as it leaves the legend.
    std::string line;
    // The derivative chart is always made from the spline, so its note always carries the spline
    // parameters. On DBChart1 they appear only while the spline series is visible.
    if (&chart == DBChart2 || Series2->isVisible())
        line = splineParameterLine(describeSplineCurves(dm_, settings), ui::displayDecimalPoint());
    // The moving-average part is added only on DBChart1 while its series is visible and its text
    // is non-empty. With both curves visible, the result is "spline parameters; moving-average
    // parameters". With the spline hidden, only the moving-average text remains.
    if (&chart == DBChart1 && Series4->isVisible())
        if (const std::string movav = movingAverageParameterLine(settings, dm_.cdsMovAv); !movav.empty())
            line += (line.empty() ? "" : "; ") + movav;
    return QString::fromStdString(line);
}

void TfmGraphs::bbPrintGraphClick()
{
    // Does nothing on the Data page.
    if (ui::DBChart* chart = currentChart())
        ui::printChartOnAppPrinter(this, *chart, curveNote(*chart));
}

void TfmGraphs::bbSaveGraphClick()
{
    ui::DBChart* chart = currentChart();
    if (!chart)
        return;
    SettingsStore& settings = settingsStore();
    // A cancelled dialog returns nothing and leaves the stored folder as it was. A saved file
    // stores its folder, so the next save starts there.
    if (const auto file = ui::saveChartAs(this, *chart, curveNote(*chart),
                                          QString::fromStdString(settings.text(key::SaveGraphPath))))
        settings.setText(key::SaveGraphPath, paths::folderOf(file->toStdString()));
}

// Flips the series' visibility and sets the button caption to the action now available.
void TfmGraphs::bbShowDataClick() { ui::toggleSeries(*bbShowData, *DBChart1, *Series1, "Show data", "Hide data"); }

void TfmGraphs::bbShowSplineClick()
{
    ui::toggleSeries(*bbShowSpline, *DBChart1, *Series2, "Show spline", "Hide spline");
}

void TfmGraphs::bbShowMovAvClick()
{
    ui::toggleSeries(*bbShowMovAv, *DBChart1, *Series4, "Show Mov.Av.", "Hide Mov.Av.");
}

// This window loads neither SeaRawAv nor SeaSplP: their panels show what the
// data module holds, an empty grid and 0 while such a table is closed.
void TfmGraphs::bbSeaRawAvClick() { ui::TablePanel{dbgSeaRawAv, dbnSeaRawAv, eCountRawDataAv}.bind(dm_.cdsSeaRawAv); }

void TfmGraphs::bbSeaSplClick() { ui::TablePanel{dbgSeaSpl, dbnSeaSpl, eCountSpline}.bind(dm_.cdsSeaSpl); }

void TfmGraphs::bbSeaSplPClick() { ui::TablePanel{dbgSeaSplP, dbnSeaSplP, eCountSplineP}.bind(dm_.cdsSeaSplP); }

void TfmGraphs::pcSplineChange()
{
    QWidget* page = pcSpline->currentWidget();
    // Leaving the Data tab unbinds all three grids. Coming back shows them empty until their
    // buttons are pressed again.
    if (page != tsData) {
        ui::TablePanel{dbgSeaRawAv, dbnSeaRawAv, eCountRawDataAv}.unbind();
        ui::TablePanel{dbgSeaSpl, dbnSeaSpl, eCountSpline}.unbind();
        ui::TablePanel{dbgSeaSplP, dbnSeaSplP, eCountSplineP}.unbind();
    }
    // Only the two chart pages have a chart for currentChart to return, so both commands follow
    // the same rule.
    bbPrintGraph->setEnabled(page == tsGraph || page == tsYPrime);
    bbSaveGraph->setEnabled(page == tsGraph || page == tsYPrime);
}

void TfmGraphs::bbCloseClick() { close(); }

} // namespace quorvane::graphs
