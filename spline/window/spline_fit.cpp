/*
 * A modal window that drives the spline subsystem. The Define tab's parameter texts and check
 * boxes feed a SplineCurveRun, whose results the chart tabs plot as curves, envelopes, Bayesian
 * band, first differential and time steps. The Data tab binds its grids to the result tables only
 * on request, and the Smoothing tab tabulates fits over S and can copy a suggested S back into the
 * parameters. Showing the window fills the fields from the settings store and loads the tables
 * from the internal folder; every close passes through done, which saves them once. A table
 * observer on the band table renames the band series whenever its rows change.
 */
#include "spline/window/spline_fit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <qcustomplot.h>

#include "app/settings/settings_store.h"
#include "charts/chart_toggles.h"
#include "charts/curve_charts.h"
#include "data/dm_sea.h"
#include "import/window/sheet_import_window.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/ui/axis_labels.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/bound_grid.h"
#include "platform/ui/chart_printing.h"
#include "platform/ui/chart_saving.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid_copy.h"
#include "platform/ui/record_navigator.h"
#include "platform/ui/window_parts.h"
#include "spline/age_step_table.h"
#include "spline/curve_parameters.h"
#include "spline/smoothing_run.h"
#include "spline/spline_run.h"
#include "spline/spline_values.h"
#include "work/nspl.h"
#include "work/parameter_text.h"

namespace quorvane::spline {

namespace {

// Short converters between the standard strings of the spline code and Qt's texts, used wherever a
// parameter text crosses between them.
QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QLineEdit* e) { return e->text().toStdString(); }

// Sets the object name and hands the same pointer back, so a widget can be created, named and
// stored in one expression.
template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A named line edit capped at 90 pixels, the width every parameter and count field on this window
// shares.
QLineEdit* edit(QWidget* parent, const char* name)
{
    auto* e = named(new QLineEdit(parent), name);
    e->setMaximumWidth(90);
    return e;
}

/// Every digit of a number, the shortest text that reads back exactly.
QString exactText(double v)
{
    // std::to_chars without a format writes the shortest text that parses back to the same double;
    // it does not null-terminate, so the length comes from res.ptr.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
}

/// A number for reading: six significant digits.
QString shortText(double v) { return std::isinf(v) ? QStringLiteral("inf") : QString::number(v, 'g', 6); }

/// A step of about a hundredth of the span, 1, 2 or 5 times a power of ten.
double roundStep(double span)
{
    // Aims at about a hundred steps over the span. For a span of 730, raw is 7.3, power is 1, and
    // 5 × 1 fits, giving 5; for a span of 37, raw is 0.37, power is 0.1, 5 × 0.1 is too big and 2
    // × 0.1 gives 0.2.
    const double raw = span / 100;
    // A zero, negative, NaN or infinite span has no decade to take, so the step falls back to 1.
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    // The largest power of ten not above raw; the loop then tries 5 and 2 times it before settling
    // for the power itself.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {5.0, 2.0})
        if (m * power <= raw)
            return std::stod(shortestDecimal(m * power)); // the decimal, not 5 x 0.1
    // Neither 5 nor 2 times the power fits, so raw lies between 1 and 2 times it: for a span of
    // 120, raw 1.2 gives 1.
    return std::stod(shortestDecimal(power));
}

/// Asks the age step, From and To of the table; false when cancelled.
bool askAgeStep(QWidget* parent, QString& step, QString& from, QString& to)
{
    // A dialog on the stack, running its own modal loop; the edits and buttons are its children
    // and go with it.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("fmAgeStep"));
    dialog.setWindowTitle(QString::fromLatin1(text::SaveTableCaption));
    auto* form = new QFormLayout(&dialog);
    auto* eStep = named(new QLineEdit(step, &dialog), "eTableStep");
    auto* eFrom = named(new QLineEdit(from, &dialog), "eTableFrom");
    auto* eTo = named(new QLineEdit(to, &dialog), "eTableTo");
    eFrom->setPlaceholderText(QStringLiteral("first multiple of the step"));
    eTo->setPlaceholderText(QStringLiteral("last averaged age"));
    form->addRow(QStringLiteral("Age step"), eStep);
    form->addRow(QStringLiteral("From Age"), eFrom);
    form->addRow(QStringLiteral("To Age"), eTo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // On Cancel the three texts passed in stay as they were, so the caller keeps its previous
    // entries.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Only an accepted dialog writes back, trimmed, so an entry of spaces counts as empty.
    step = eStep->text().trimmed();
    from = eFrom->text().trimmed();
    to = eTo->text().trimmed();
    return true;
}

} // namespace

/// Names the bands of DBChart1 by their method whenever the band table changes.
class TfmSplineFit::BandWatch final : public data::TableObserver {
public:
    // Holds a reference to the window, so it must be removed from the band table before the window
    // goes; the destructor does this.
    explicit BandWatch(TfmSplineFit& window) : window_(window) {}
    void tableChanged() override { window_.nameBands(); }

private:
    TfmSplineFit& window_;
};

// ---- window -------------------------------------------------------------------------

TfmSplineFit::TfmSplineFit(QWidget* parent) : TfmSplineFit(*data::dmSea(), parent) {}

// The first constructor delegates here with the application's data module. build must run before
// setupCharts, because it creates DBChart1 to DBChart3, which setupCharts fills with series.
TfmSplineFit::TfmSplineFit(data::TdmSea& tables, QWidget* parent)
    : QDialog(parent), dm_(tables), toggles_(new charts::ChartToggles(this))
{
    setObjectName(QStringLiteral("fmSplineFit"));
    setWindowTitle(QString::fromLatin1(text::Caption));
    setFont(QFont(QStringLiteral("Arial"), 8));
    build();
    setupCharts();
    resize(846, 520);
    ui::keepOpenOnEscape(*this);
}

// The destructor body runs before the members are destroyed, so the observer is detached while
// bandWatch_ still exists and the band table never calls into a dead window.
TfmSplineFit::~TfmSplineFit() { dm_.cdsSeaSplB.removeObserver(bandWatch_.get()); }

void TfmSplineFit::build()
{
    QVBoxLayout* root = ui::windowColumn(*this);

    // "Save table…": the curves on a regular age step, as CSV.
    const ui::CommandBar bar = ui::commandBar(*this, {{"bbCalculate", "Calculate"}, {"bbImport", "Import"}}, false,
                                              {{"bbSaveTable", "Save table…"}});
    // The command bar gives its buttons in the order requested: commands[0] is Calculate,
    // commands[1] Import, and trailing[0] Save table.
    bbClose = bar.close;
    bbPrinterSetup = bar.printerSetup;
    bbCalculate = bar.commands[0];
    bbImport = bar.commands[1];
    bbPrintGraph = bar.printGraph;
    bbSaveGraph = bar.saveGraph;
    bbSaveTable = bar.trailing[0];
    root->addWidget(bar.widget);

    // The tab order fixes the page indices; the handlers compare pages by widget, not by index.
    pcSpline = named(new QTabWidget(this), "pcSpline");
    tsDefine = buildDefineTab();
    tsGraph = buildGraphTab();
    tsData = buildDataTab();
    tsYPrime = buildChartTab("tsYPrime", DBChart2, "DBChart2");
    tsTimeStep = buildChartTab("tsTimeStep", DBChart3, "DBChart3");
    tsSmoothing = buildSmoothingTab();
    pcSpline->addTab(tsDefine, QStringLiteral("Define"));
    pcSpline->addTab(tsGraph, QStringLiteral("Graph"));
    pcSpline->addTab(tsData, QStringLiteral("Data"));
    pcSpline->addTab(tsYPrime, QStringLiteral("Graph of first differential"));
    pcSpline->addTab(tsTimeStep, QStringLiteral("Time Step"));
    pcSpline->addTab(tsSmoothing, QStringLiteral("Smoothing"));
    root->addWidget(pcSpline, 1);

    // One width per panel; the first panel takes the run's progress text, set in FormShow.
    sbSpline = new ui::PanelStatusBar(this, {250, 80, 80, 180, 180, 50});
    sbSpline->setObjectName(QStringLiteral("sbSpline"));
    root->addWidget(sbSpline);
    // Six panels need more than the 800 pixels the settings give by default: the
    // window is never narrower than its status bar, so the last panel shows too.
    setMinimumWidth(sbSpline->widthForAllPanels());

    connect(bbClose, &QPushButton::clicked, this, &TfmSplineFit::bbCloseClick);
    connect(bbPrinterSetup, &QPushButton::clicked, this, &TfmSplineFit::sbPrinterSetupClick);
    connect(bbCalculate, &QPushButton::clicked, this, &TfmSplineFit::bbDefineClick);
    connect(bbImport, &QPushButton::clicked, this, &TfmSplineFit::sbImportClick);
    connect(bbPrintGraph, &QPushButton::clicked, this, &TfmSplineFit::bbPrintGraphClick);
    connect(bbSaveGraph, &QPushButton::clicked, this, &TfmSplineFit::bbSaveGraphClick);
    connect(bbSaveTable, &QPushButton::clicked, this, &TfmSplineFit::bbSaveTableClick);
    // showPage raises changingPage_ around its own page changes, so only a change the user makes
    // unbinds the data grids, updates the graph buttons and, on the Smoothing tab, recalculates
    // the table.
    connect(pcSpline, &QTabWidget::currentChanged, this, [this] {
        if (!changingPage_)
            pcSplineChange();
    });
}

QWidget* TfmSplineFit::buildDefineTab()
{
    // The Define tab: the age range, the processing choices, the default parameter texts and a
    // grid of the raw data; bbDefineClick reads all of them.
    auto* tab = named(new QWidget, "tsDefine");
    auto* layout = new QVBoxLayout(tab);
    auto* top = new QHBoxLayout;

    auto* range = named(new QGroupBox(QStringLiteral("Select range"), tab), "gbSelectRange");
    auto* rangeForm = new QFormLayout(range);
    eFromAge = edit(range, "eFromAge");
    eToAge = edit(range, "eToAge");
    rangeForm->addRow(QStringLiteral("From Age"), eFromAge);
    rangeForm->addRow(QStringLiteral("To Age"), eToAge);
    top->addWidget(range);

    auto* processing = named(new QGroupBox(QStringLiteral("Select data processing"), tab), "gbDataProcessing");
    auto* procLayout = new QVBoxLayout(processing);
    cbDoRawAverages = named(new QCheckBox(QStringLiteral("Average the raw data"), processing), "cbDoRawAverages");
    // The texts of these edits and boxes are read only when Calculate is clicked; nothing here
    // reacts to editing them.
    cbSpline = named(new QCheckBox(QStringLiteral("Calculate  curve"), processing), "cbSpline");
    cbSplineP = named(new QCheckBox(QStringLiteral("Calculate +95% curve"), processing), "cbSplineP");
    cbSplineM = named(new QCheckBox(QStringLiteral("Calculate -95% curve"), processing), "cbSplineM");
    cbBand = named(new QCheckBox(QStringLiteral("Calculate Bayesian 95% band"), processing), "cbBand");
    for (QCheckBox* c : {cbDoRawAverages, cbSpline, cbSplineP, cbSplineM, cbBand})
        procLayout->addWidget(c);
    top->addWidget(processing);
    top->addStretch(1);

    auto* defaults = named(new QGroupBox(QStringLiteral("Default values"), tab), "gbDefaultValues");
    auto* defForm = new QFormLayout(defaults);
    WMultStr = edit(defaults, "WMultStr");
    WConstStr = edit(defaults, "WConstStr");
    SStr = edit(defaults, "SStr");
    AgeIncrementStr = edit(defaults, "AgeIncrementStr");
    eNSpl = edit(defaults, "eNSpl");
    defForm->addRow(QStringLiteral("Student's t multiplier"), WMultStr);
    defForm->addRow(QStringLiteral("Minimum standard deviation"), WConstStr);
    defForm->addRow(QStringLiteral("Required smoothing precision"), SStr);
    auto* every = new QHBoxLayout;
    every->addWidget(AgeIncrementStr);
    every->addWidget(new QLabel(QStringLiteral("age units"), defaults));
    defForm->addRow(QStringLiteral("Average every"), every);
    defForm->addRow(QStringLiteral("Number of spline points"), eNSpl);
    top->addWidget(defaults);
    layout->addLayout(top);

    auto* source = named(new QGroupBox(QStringLiteral("Available Data From Source"), tab), "gbAvailableData");
    auto* srcLayout = new QVBoxLayout(source);
    // The raw grid and navigator are bound to the raw table at once; during a run,
    // rawGridAttachment may detach and reattach the grid.
    dbnSeaRaw = named(new ui::DBNavigator(source), "dbnSeaRaw");
    dbgSeaRaw = named(new ui::DBGrid(source), "dbgSeaRaw");
    connect(dbnSeaRaw, &ui::DBNavigator::actionDone, dbgSeaRaw, &ui::DBGrid::refresh);
    srcLayout->addWidget(dbnSeaRaw);
    srcLayout->addWidget(dbgSeaRaw, 1);
    layout->addWidget(source, 1);
    dbnSeaRaw->setTable(&dm_.cdsSeaRaw);
    dbgSeaRaw->setTable(&dm_.cdsSeaRaw);
    return tab;
}

QWidget* TfmSplineFit::buildGraphTab()
{
    // chartPage supplies the tab, its control row, its options area and the chart; the show and
    // hide buttons and the axis controls go into the control row.
    const ui::ChartPage page = ui::chartPage("tsGraph", "DBChart1");
    QWidget* tab = page.page;
    QHBoxLayout* bar = page.controls;
    bbShowData = named(new QPushButton(QStringLiteral("Hide Data"), tab), "bbShowData");
    bbShowSpline = named(new QPushButton(QStringLiteral("Hide Spline"), tab), "bbShowSpline");
    bbShowSplineP = named(new QPushButton(QStringLiteral("Hide +95%"), tab), "bbShowSplineP");
    bbShowSplineM = named(new QPushButton(QStringLiteral("Hide -95%"), tab), "bbShowSplineM");
    bbShowDataAv = named(new QPushButton(QStringLiteral("Hide Data (av)"), tab), "bbShowDataAv");
    bbShowBand = named(new QPushButton(QStringLiteral("Hide Bayesian band"), tab), "bbShowBand");
    // Without autoDefault these buttons do not take Enter from the dialog, where the default
    // button would act instead.
    for (QPushButton* b : {bbShowData, bbShowSpline, bbShowSplineP, bbShowSplineM, bbShowDataAv, bbShowBand}) {
        b->setAutoDefault(false);
        bar->addWidget(b);
    }
    bar->addSpacing(12);
    eMin = edit(tab, "eMin");
    eMax = edit(tab, "eMax");
    eMin->setText(QStringLiteral("eMin"));
    eMax->setText(QStringLiteral("eMax"));
    bar->addWidget(new QLabel(QStringLiteral("Min."), tab));
    bar->addWidget(eMin);
    bar->addWidget(new QLabel(QStringLiteral("Max."), tab));
    bar->addWidget(eMax);
    cbLogAxis = named(new QCheckBox(QStringLiteral("log"), tab), "cbLogAxis");
    cbAutoAxis = named(new QCheckBox(QStringLiteral("auto"), tab), "cbAutoAxis");
    cbAutoAxis->setChecked(true);
    bar->addWidget(cbLogAxis);
    bar->addWidget(cbAutoAxis);
    bar->addStretch(1);
    // The shared toggles add their check boxes to each chart page, so one set of options applies
    // across the three charts.
    toggles_->addBoxes(*page.options);
    DBChart1 = page.chart;

    connect(bbShowData, &QPushButton::clicked, this, &TfmSplineFit::bbShowDataClick);
    connect(bbShowSpline, &QPushButton::clicked, this, &TfmSplineFit::bbShowSplineClick);
    connect(bbShowSplineP, &QPushButton::clicked, this, &TfmSplineFit::bbShowSplinePClick);
    connect(bbShowSplineM, &QPushButton::clicked, this, &TfmSplineFit::bbShowSplineMClick);
    connect(bbShowDataAv, &QPushButton::clicked, this, &TfmSplineFit::bbShowDataAvClick);
    connect(bbShowBand, &QPushButton::clicked, this, &TfmSplineFit::bbShowBandClick);
    // Only a click applies the axis settings; editing the limits or "log" alone does not.
    connect(cbAutoAxis, &QCheckBox::clicked, this, &TfmSplineFit::bbChangeClick);
    return tab;
}

QWidget* TfmSplineFit::buildDataTab()
{
    auto* tab = named(new QWidget, "tsData");
    auto* layout = new QVBoxLayout(tab);
    auto* splitter = named(new QSplitter(Qt::Horizontal, tab), "spData");
    // One row per data panel: the object names and caption, then the addresses of the members the
    // loop stores the new widgets in.
    struct Panel {
        const char *button, *caption, *grid, *nav, *count;
        QPushButton** b;
        ui::DBGrid** g;
        ui::DBNavigator** n;
        QLineEdit** c;
    };
    const Panel panels[] = {
        {"bbSeaRawAv", "Show averaged data", "dbgSeaRawAv", "dbnSeaRawAv", "eCountRawDataAv", &bbSeaRawAv, &dbgSeaRawAv,
         &dbnSeaRawAv, &eCountRawDataAv},
        {"bbSeaSpl", "Show spline data", "dbgSeaSpl", "dbnSeaSpl", "eCountSpline", &bbSeaSpl, &dbgSeaSpl, &dbnSeaSpl,
         &eCountSpline},
        {"bbSeaSplP", "Show spline +95%", "dbgSeaSplP", "dbnSeaSplP", "eCountSplineP", &bbSeaSplP, &dbgSeaSplP,
         &dbnSeaSplP, &eCountSplineP},
        {"bbShowIncrements", "Show increments", "dbgIncrements", "dbnIncrements", "eCountIncrements", &bbShowIncrements,
         &dbgIncrements, &dbnIncrements, &eCountIncrements},
        {"bbSeaSplB", "Show Bayesian band", "dbgSeaSplB", "dbnSeaSplB", "eCountSplineB", &bbSeaSplB, &dbgSeaSplB,
         &dbnSeaSplB, &eCountSplineB},
    };
    // Each panel is a button, a count field, a navigator and a grid; nothing is bound until its
    // button is clicked, through bindPanel.
    for (const Panel& p : panels) {
        auto* w = new QWidget(splitter);
        auto* v = new QVBoxLayout(w);
        v->setContentsMargins(2, 2, 2, 2);
        auto* head = new QHBoxLayout;
        *p.b = named(new QPushButton(QString::fromLatin1(p.caption), w), p.button);
        (*p.b)->setAutoDefault(false);
        *p.c = edit(w, p.count);
        head->addWidget(*p.b);
        head->addWidget(*p.c);
        v->addLayout(head);
        *p.n = named(new ui::DBNavigator(w), p.nav);
        (*p.n)->setVisibleButtons(ui::DBNavigator::moveButtons());
        *p.g = named(new ui::DBGrid(w), p.grid);
        connect(*p.n, &ui::DBNavigator::actionDone, *p.g, &ui::DBGrid::refresh);
        v->addWidget(*p.n);
        v->addWidget(*p.g, 1);
        splitter->addWidget(w);
    }
    layout->addWidget(splitter);
    connect(bbSeaRawAv, &QPushButton::clicked, this, &TfmSplineFit::bbSeaRawAvClick);
    connect(bbSeaSpl, &QPushButton::clicked, this, &TfmSplineFit::bbSeaSplClick);
    connect(bbSeaSplP, &QPushButton::clicked, this, &TfmSplineFit::bbSeaSplPClick);
    connect(bbShowIncrements, &QPushButton::clicked, this, &TfmSplineFit::bbShowIncrementsClick);
    connect(bbSeaSplB, &QPushButton::clicked, this, &TfmSplineFit::bbSeaSplBClick);
    return tab;
}

QWidget* TfmSplineFit::buildSmoothingTab()
{
    auto* tab = named(new QWidget, "tsSmoothing");
    auto* layout = new QVBoxLayout(tab);
    auto* bar = new QHBoxLayout;
    bbSmoothing = named(new QPushButton(QStringLiteral("Calculate table"), tab), "bbSmoothing");
    bbUseGcvS = named(new QPushButton(QStringLiteral("Use GCV optimum S"), tab), "bbUseGcvS");
    bbUseChi2S = named(new QPushButton(QStringLiteral("Use S of reduced chi-square 1"), tab), "bbUseChi2S");
    for (QPushButton* b : {bbSmoothing, bbUseGcvS, bbUseChi2S}) {
        b->setAutoDefault(false);
        bar->addWidget(b);
    }
    // Without a report there is no S to copy; showSmoothing enables these buttons once it has one.
    bbUseGcvS->setEnabled(false);
    bbUseChi2S->setEnabled(false);
    bar->addStretch(1);
    layout->addLayout(bar);

    auto* facts = new QFormLayout;
    lbGcvOptimum = named(new QLabel(tab), "lbGcvOptimum");
    lbChi2DofOne = named(new QLabel(tab), "lbChi2DofOne");
    lbLastFit = named(new QLabel(tab), "lbLastFit");
    for (QLabel* l : {lbGcvOptimum, lbChi2DofOne, lbLastFit})
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    facts->addRow(QStringLiteral("GCV optimum"), lbGcvOptimum);
    facts->addRow(QStringLiteral("Reduced chi-square 1"), lbChi2DofOne);
    facts->addRow(QStringLiteral("Last central fit"), lbLastFit);
    layout->addLayout(facts);
    lbSmoothingNote = named(new QLabel(tab), "lbSmoothingNote");
    lbSmoothingNote->setWordWrap(true);
    layout->addWidget(lbSmoothingNote);

    auto* split = named(new QSplitter(Qt::Horizontal, tab), "spSmoothing");
    chSmoothing = named(new QCustomPlot(split), "chSmoothing");
    chSmoothing->setBackground(Qt::white);
    chSmoothing->legend->setVisible(true);
    chSmoothing->xAxis->setLabel(QStringLiteral("S"));
    chSmoothing->xAxis->setScaleType(QCPAxis::stLogarithmic);
    // Logarithmic axes labelled as the other charts are, in the user's locale,
    // with the decimals each decade needs.
    const ui::AxisStyle decades{0, ui::MinimumAxisLabels};
    chSmoothing->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new ui::AxisLabelTicker(true, decades)));
    chSmoothing->yAxis->setLabel(QStringLiteral("gcv"));
    chSmoothing->yAxis->setScaleType(QCPAxis::stLogarithmic);
    chSmoothing->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new ui::AxisLabelTicker(true, decades)));
    chSmoothing->yAxis2->setVisible(true);
    chSmoothing->yAxis2->setLabel(QStringLiteral("reduced chi-square"));
    chSmoothing->yAxis2->setScaleType(QCPAxis::stLogarithmic);
    chSmoothing->yAxis2->setTicker(QSharedPointer<QCPAxisTicker>(new ui::AxisLabelTicker(true, decades)));
    // Six columns, matching the six values showSmoothing writes in each row.
    tbSmoothing = named(new QTableWidget(0, 6, split), "tbSmoothing");
    tbSmoothing->setHorizontalHeaderLabels({QStringLiteral("S"), QStringLiteral("p"), QStringLiteral("edf"),
                                            QStringLiteral("chi2"), QStringLiteral("gcv"),
                                            QStringLiteral("chi2 / (N - edf)")});
    tbSmoothing->verticalHeader()->setVisible(false);
    tbSmoothing->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    chSmoothing->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignRight);
    // The table only shows values; enableCopy lets them be copied, with the exact texts
    // showSmoothing stores.
    tbSmoothing->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui::enableCopy(*tbSmoothing);
    split->addWidget(chSmoothing);
    split->addWidget(tbSmoothing);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    connect(bbSmoothing, &QPushButton::clicked, this, &TfmSplineFit::bbSmoothingClick);
    connect(bbUseGcvS, &QPushButton::clicked, this, &TfmSplineFit::bbUseGcvSClick);
    connect(bbUseChi2S, &QPushButton::clicked, this, &TfmSplineFit::bbUseChi2SClick);
    return tab;
}

// Fills the caller's chart pointer through the reference, so DBChart2 and DBChart3 are set by the
// time setupCharts runs.
QWidget* TfmSplineFit::buildChartTab(const char* tabName, ui::DBChart*& chart, const char* chartName)
{
    const ui::ChartPage page = ui::chartPage(tabName, chartName);
    toggles_->addBoxes(*page.options);
    chart = page.chart;
    return page.page;
}

void TfmSplineFit::setupCharts()
{
    // The main chart's series are kept in chart_; the envelopes and band halves are also held by
    // pointer, so their buttons can find them when their titles change.
    chart_ = charts::buildSplineChart(*DBChart1, dm_);
    splineP_ = chart_.plus;
    splineM_ = chart_.minus;
    bandLower_ = chart_.bandLower;
    bandUpper_ = chart_.bandUpper;
    // Registered only after chart_ exists, since every notification calls nameBands on it.
    bandWatch_ = std::make_unique<BandWatch>(*this);
    dm_.cdsSeaSplB.addObserver(bandWatch_.get());
    charts::buildDerivativeChart(*DBChart2, dm_);
    charts::buildTimeStepChart(*DBChart3, dm_);
    // All three charts are handed to the toggles, which FormShow and bbDefineClick reload.
    for (ui::DBChart* chart : {DBChart1, DBChart2, DBChart3})
        toggles_->addChart(*chart);
}

std::string TfmSplineFit::internalFolder() const { return settingsStore().text(key::InternalFiles); }

// Any page change made in code goes through here, so pcSplineChange runs only when the user
// switches pages.
void TfmSplineFit::showPage(QWidget* page)
{
    changingPage_ = true;
    pcSpline->setCurrentWidget(page);
    changingPage_ = false;
}

// ---- handlers -----------------------------------------------------------------------

void TfmSplineFit::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show the program asks for reloads the window; a spontaneous show, such as one coming
    // back from the window system, leaves the entries as they are.
    if (!event->spontaneous())
        FormShow();
}

void TfmSplineFit::FormShow()
{
    // Reset on each show, so a window shown again after a close saves its tables again when it
    // closes.
    closing_ = false;
    // The curves of the main and derivative charts start empty and are drawn in table order; the
    // time step chart is not cleared here.
    for (ui::DBChart* chart : {DBChart1, DBChart2})
        for (int i = 0; i < chart->seriesCount(); ++i) {
            chart->series(i).clear();
            chart->series(i).setOrder(ui::ChartSeries::Order::Table);
        }

    const SettingsStore& s = settingsStore();
    // Each show takes the parameters from the settings store, so texts edited without a Calculate
    // are not kept to the next show.
    SStr->setText(qs(s.text(key::RequiredSmoothingPrecision)));
    WMultStr->setText(qs(s.text(key::StudentsTMultiplier)));
    WConstStr->setText(qs(s.text(key::MinimumUncertainty)));
    AgeIncrementStr->setText(qs(s.text(key::AgeRangeToAverage)));
    eFromAge->setText(qs(s.text(key::AgeFrom)));
    eToAge->setText(qs(s.text(key::AgeTo)));
    eNSpl->setText(QString::number(NSpl()));
    sbSpline->setPanelText(0, text::PrepareCalibrationCurve);

    // The protocol closes the six tables first, then tests and loads the files.
    ready_ = data::loadTables(data::splineWindowPlan(dm_), internalFolder(),
                              [this](const std::string& t) { ui::dialogs().warning(this, qs(t)); });
    // With the tables just loaded, the band names, the last fit and the toggles match them.
    nameBands();
    showLastFit();
    toggles_->load();
    showPage(tsDefine);
    if (!ready_) {
        // Closed as soon as the modal loop runs: closing inside the show would
        // end the window before its loop started.
        QTimer::singleShot(0, this, [this] { reject(); });
    }
}

// Every close, by button, Escape or reject, ends here; closing_ keeps FormClose to one call per
// show.
void TfmSplineFit::done(int result)
{
    if (!closing_) {
        closing_ = true;
        FormClose();
    }
    QDialog::done(result);
}

// Writes the same tables the show loaded back to the internal folder.
void TfmSplineFit::FormClose() { data::saveTables(data::splineWindowPlan(dm_), internalFolder()); }

void TfmSplineFit::bbDefineClick()
{
    // Not const: the run may raise NSpl and writes the new value into fields.eNSpl.
    SplineFields fields{ss(WMultStr), ss(WConstStr), ss(SStr), ss(AgeIncrementStr),
                        ss(eFromAge), ss(eToAge),    ss(eNSpl)};
    const SplineSelections selections{cbDoRawAverages->isChecked(), cbSpline->isChecked(), cbSplineP->isChecked(),
                                      cbSplineM->isChecked(), cbBand->isChecked()};
    // A fresh run for each click, reporting on the status bar and formatting with the display
    // decimal point.
    SplineCurveRun run(dm_, settingsStore(), *sbSpline, ui::displayDecimalPoint());
    run.rawGridAttachment = [this](bool attached) { dbgSeaRaw->setTable(attached ? &dm_.cdsSeaRaw : nullptr); };
    try {
        run.bbDefineClick(fields, selections);
    } catch (...) {
        // NSpl may have been raised before the failure; the field shows it.
        eNSpl->setText(qs(fields.eNSpl));
        // The error goes on to the caller unchanged, after the field has been updated.
        throw;
    }
    eNSpl->setText(qs(fields.eNSpl));
    showLastFit();
    // Calculate brings up the Graph page, which showPage changes without pcSplineChange, so the
    // two graph buttons are enabled here.
    toggles_->load(); // the error bars by the multiplier just used
    showPage(tsGraph);
    bbPrintGraph->setEnabled(true);
    bbSaveGraph->setEnabled(true);
}

void TfmSplineFit::sbImportClick()
{
    // The import window, placed from the "Sheet" settings, then NSpl from the raw
    // points; eNSpl is left as it is: a Calculate reads NSpl back from it.
    openSheetImport(this, dm_, QString::fromLatin1(text::ImportFileName));
}

void TfmSplineFit::sbPrinterSetupClick() { ui::printerSetup(this); }

QString TfmSplineFit::curveNote() const
{
    // The curve parameters on one line, with the display decimal point; printed and saved with the
    // curve charts.
    return QString::fromStdString(splineParameterLine(describeSplineCurves(dm_, settingsStore()),
                                                      ui::displayDecimalPoint()));
}

void TfmSplineFit::bbPrintGraphClick()
{
    // Only the Graph and first differential pages have something to print; on any other page the
    // click does nothing.
    QWidget* page = pcSpline->currentWidget();
    if (page == tsGraph)
        ui::printChartOnAppPrinter(this, *DBChart1, curveNote());
    else if (page == tsYPrime)
        ui::printChartOnAppPrinter(this, *DBChart2, curveNote());
}

void TfmSplineFit::bbSaveGraphClick()
{
    QWidget* page = pcSpline->currentWidget();
    // The time increments are the raw data's own: no curve parameters describe them.
    ui::DBChart* chart = page == tsGraph      ? DBChart1
                         : page == tsYPrime   ? DBChart2
                         : page == tsTimeStep ? DBChart3
                                              : nullptr;
    if (!chart)
        return;
    SettingsStore& settings = settingsStore();
    // A saved graph remembers its folder as the next start folder; a cancelled dialog leaves the
    // setting alone.
    const QString note = chart == DBChart3 ? QString() : curveNote();
    if (const auto file = ui::saveChartAs(this, *chart, note,
                                          QString::fromStdString(settings.text(key::SaveGraphPath))))
        settings.setText(key::SaveGraphPath, paths::folderOf(file->toStdString()));
}

// Goes through done, so the tables are saved.
void TfmSplineFit::bbCloseClick() { reject(); }

void TfmSplineFit::bbSaveTableClick()
{
    // The first time, the step defaults from the span of the averaged ages, first row to last: 0
    // to 12000 gives a raw step of 120 and a default of 100.
    const data::CurveTable& averaged = dm_.cdsSeaRawAv;
    if (tableStep_.isEmpty() && averaged.isOpen() && averaged.rowCount() >= 2)
        tableStep_ = QString::fromStdString(shortestDecimal(roundStep(averaged.value(averaged.rowCount() - 1,
                                                                                     averaged.field("Age")) -
                                                                      averaged.value(0, averaged.field("Age")))));
    // tableStep_, tableFrom_ and tableTo_ remember the entries for the next click in this window's
    // life.
    if (!askAgeStep(this, tableStep_, tableFrom_, tableTo_))
        return;
    // The entries read a decimal point, as the calculation parameters do; an empty
    // From or To takes the averaged points' own.
    AgeStep ages;
    // A step that does not parse becomes 0 and goes to ageStepTable as it is.
    ages.step = parseDecimal(tableStep_.toStdString()).value_or(0.0);
    // An empty entry leaves its bound unset and passes; a text that does not parse shows the given
    // refusal and stops the save.
    const auto age = [this](const QString& entry, std::optional<double>& out, const char* refusal) {
        if (entry.isEmpty())
            return true;
        out = parseDecimal(entry.toStdString());
        if (!out)
            ui::dialogs().message(this, QString::fromLatin1(refusal));
        return out.has_value();
    };
    if (!age(tableFrom_, ages.from, text::FromAgeNotANumber) || !age(tableTo_, ages.to, text::ToAgeNotANumber))
        return;
    std::string csv;
    // Every failure to build the table, such as unusable ages, is shown as a message and ends the
    // click before any file dialog.
    try {
        csv = ageStepCsv(ageStepTable(dm_, settingsStore(), ages));
    } catch (const Error& e) {
        ui::dialogs().message(this, qs(e.what()));
        return;
    }

    SettingsStore& store = settingsStore();
    ui::FileDialogOptions options;
    options.title = QString::fromLatin1(text::SaveTableCaption);
    options.filter = QStringLiteral("CSV|*.csv");
    options.defaultSuffix = QStringLiteral("csv");
    options.initialFolder = qs(store.text(key::DataExportPath));
    options.fileName = QString::fromLatin1(text::TableFileName);
    const std::optional<QString> chosen = ui::dialogs().saveFile(this, options);
    if (!chosen)
        return;
    const std::string path = chosen->toStdString();
    // The export folder is remembered as soon as a file is chosen, before the write is tried.
    store.setText(key::DataExportPath, paths::folderOf(path));
    try {
        // The CSV text is written as raw bytes, replacing a file of the same name.
        output::writeOutputFile(path, std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()),
                                output::Existing::Replace);
    } catch (const output::OutputFileError& e) {
        ui::dialogs().message(this, qs("Cannot write the file " + std::string(e.what())));
    }
}

void TfmSplineFit::bbChangeClick()
{
    ui::ChartAxis& axis = DBChart1->leftAxis();
    // Automatic scaling is set first, then each limit that parses, then the log scale.
    axis.setAutomatic(cbAutoAxis->isChecked());
    // A refused limit ends the click here, through the default error display.
    if (const auto v = parseDecimal(ss(eMin)))
        axis.setMinimum(*v);
    if (const auto v = parseDecimal(ss(eMax)))
        axis.setMaximum(*v);
    try {
        axis.setLogarithmic(cbLogAxis->isChecked());
    } catch (const ui::ChartError&) {
        // The chart keeps its scale; no message.
    }
}

void TfmSplineFit::pcSplineChange()
{
    // Leaving the Data page unbinds the averaged, spline, +95% and band panels, so their grids do
    // not follow the tables until shown again.
    QWidget* page = pcSpline->currentWidget();
    if (page != tsData) {
        // The increments panel keeps its binding and count.
        ui::TablePanel{dbgSeaRawAv, dbnSeaRawAv, eCountRawDataAv}.unbind();
        ui::TablePanel{dbgSeaSpl, dbnSeaSpl, eCountSpline}.unbind();
        ui::TablePanel{dbgSeaSplP, dbnSeaSplP, eCountSplineP}.unbind();
        ui::TablePanel{dbgSeaSplB, dbnSeaSplB, eCountSplineB}.unbind();
    }
    // The first differential page prints but the time step page only saves; this matches the two
    // click handlers.
    bbPrintGraph->setEnabled(page == tsGraph || page == tsYPrime);
    bbSaveGraph->setEnabled(page == tsGraph || page == tsYPrime || page == tsTimeStep);
    // Entering the Smoothing tab recalculates the table each time, from the averaged points and
    // the current t multiplier.
    if (page == tsSmoothing)
        bbSmoothingClick();
}

void TfmSplineFit::toggleSeries(QPushButton* button, const char* series, const char* showCaption,
                                const char* hideCaption)
{
    // Finds the series by its title, so it serves only the series whose titles do not change.
    ui::toggleSeries(*button, *DBChart1, *DBChart1->series(QString::fromLatin1(series)), showCaption, hideCaption);
}

void TfmSplineFit::bbShowDataClick() { toggleSeries(bbShowData, "Data", "Show data", "Hide data"); }
void TfmSplineFit::bbShowSplineClick() { toggleSeries(bbShowSpline, "Spline", "Show spline", "Hide spline"); }
// The envelopes by their series, whose titles name their method while the band has rows.
void TfmSplineFit::bbShowSplinePClick()
{
    ui::toggleSeries(*bbShowSplineP, *DBChart1, *splineP_, "Show +95%", "Hide +95%");
}
void TfmSplineFit::bbShowSplineMClick()
{
    ui::toggleSeries(*bbShowSplineM, *DBChart1, *splineM_, "Show -95%", "Hide -95%");
}
// The averaged data's series is found by its title, as the data and spline series are.
void TfmSplineFit::bbShowDataAvClick() { toggleSeries(bbShowDataAv, "Data (av)", "Show data (av)", "Hide data (av)"); }

void TfmSplineFit::bindPanel(ui::DBGrid* grid, ui::DBNavigator* nav, QLineEdit* count, data::CurveTable& table)
{
    // Binds the grid, navigator and count field to the table in one step; pcSplineChange undoes
    // this for four of the panels.
    ui::TablePanel{grid, nav, count}.bind(table);
}

void TfmSplineFit::bbSeaRawAvClick() { bindPanel(dbgSeaRawAv, dbnSeaRawAv, eCountRawDataAv, dm_.cdsSeaRawAv); }
void TfmSplineFit::bbSeaSplClick() { bindPanel(dbgSeaSpl, dbnSeaSpl, eCountSpline, dm_.cdsSeaSpl); }
void TfmSplineFit::bbSeaSplPClick() { bindPanel(dbgSeaSplP, dbnSeaSplP, eCountSplineP, dm_.cdsSeaSplP); }
void TfmSplineFit::bbShowIncrementsClick() { bindPanel(dbgIncrements, dbnIncrements, eCountIncrements, dm_.cdsDeltaT); }

// ---- the Bayesian band and the Smoothing tab ----------------------------------------------

void TfmSplineFit::bbShowBandClick()
{
    // Decided from the upper half before toggleSeries runs, so the lower half takes the state the
    // button gives the upper one and the two halves show and hide together.
    const bool show = !bandUpper_->isVisible();
    bandLower_->setVisible(show);
    ui::toggleSeries(*bbShowBand, *DBChart1, *bandUpper_, "Show Bayesian band", "Hide Bayesian band");
}

void TfmSplineFit::bbSeaSplBClick() { bindPanel(dbgSeaSplB, dbnSeaSplB, eCountSplineB, dm_.cdsSeaSplB); }

// Called on each show, and by BandWatch on every change of the band table.
void TfmSplineFit::nameBands() { charts::nameBands(chart_, dm_); }

void TfmSplineFit::showLastFit()
{
    // The application-wide value, so a fit made in an earlier window still shows here.
    const std::optional<SplineStatistics>& last = splineValues().LastCentral;
    if (!last) {
        lbLastFit->setText(QString::fromLatin1(text::NoCentralFit));
        return;
    }
    // Six significant digits for reading; the Smoothing tab's facts give S with every digit
    // instead.
    lbLastFit->setText(QStringLiteral("S = %1, edf = %2, chi2 = %3, gcv = %4")
                           .arg(shortText(last->S), shortText(last->edf), shortText(last->chi2), shortText(last->gcv)));
}

void TfmSplineFit::bbSmoothingClick()
{
    // The averaged points as a Calculate without averaging would fit them, with
    // the t multiplier as typed. A refusal is shown on the tab.
    gcvS_.reset();
    chi2S_.reset();
    bbUseGcvS->setEnabled(false);
    bbUseChi2S->setEnabled(false);
    try {
        // A closed averaged table is reported on the tab like any other refusal, through the same
        // catch.
        if (!dm_.cdsSeaRawAv.isOpen())
            throw Error(data::text::DatasetClosed);
        // parameterNumber is inside the try, so an Error from an unreadable multiplier is shown on
        // the tab as well.
        const SmoothingReport report = smoothingReport(dm_.cdsSeaRawAv, parameterNumber(ss(WMultStr)));
        lbSmoothingNote->clear();
        showSmoothing(report);
    } catch (const Error& e) {
        // On a refusal, the facts, the table and the chart are emptied, so nothing from an earlier
        // report remains beside the message.
        lbSmoothingNote->setText(qs(e.what()));
        lbGcvOptimum->clear();
        lbChi2DofOne->clear();
        tbSmoothing->setRowCount(0);
        chSmoothing->clearGraphs();
        chSmoothing->clearItems();
        chSmoothing->replot();
    }
}

void TfmSplineFit::showSmoothing(const SmoothingReport& report)
{
    const SmoothingTable& t = report.table;
    // S is given in full here, as bbUseGcvSClick and bbUseChi2SClick copy it; the other values are
    // for reading.
    const auto describe = [](const SplineStatistics& st) {
        return QStringLiteral("S = %1, edf = %2, chi2 = %3, gcv = %4")
            .arg(exactText(st.S), shortText(st.edf), shortText(st.chi2), shortText(st.gcv));
    };
    // A report always has a GCV optimum, so its button is always enabled; a reduced chi-square of
    // 1 may be missing.
    gcvS_ = t.gcvOptimum.S;
    lbGcvOptimum->setText(describe(t.gcvOptimum));
    bbUseGcvS->setEnabled(true);
    if (t.chi2DofOne) {
        chi2S_ = t.chi2DofOne->S;
        lbChi2DofOne->setText(describe(*t.chi2DofOne));
        bbUseChi2S->setEnabled(true);
    } else {
        lbChi2DofOne->setText(QStringLiteral("none"));
        // Without a fit at reduced chi-square 1, the note gives the reduced chi-square of the
        // straight-line fit.
        lbSmoothingNote->setText(QString::fromStdString(
            format(text::NoChi2DofOne, "a reduced chi-square of " + shortText(t.lineReducedChi2).toStdString())));
    }

    tbSmoothing->setRowCount(static_cast<int>(t.rows.size()));
    for (int r = 0; r < static_cast<int>(t.rows.size()); ++r) {
        const SplineStatistics& st = t.rows[static_cast<std::size_t>(r)];
        const double values[] = {st.S, st.p, st.edf, st.chi2, st.gcv, st.reducedChi2()};
        // Each cell shows six significant digits and keeps the shortest exact decimal, with the
        // display decimal point, under ExactTextRole.
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(shortText(values[c]));
            // Copied with every digit.
            item->setData(ui::ExactTextRole, qs(shortestDecimal(values[c], ui::displayDecimalPoint())));
            tbSmoothing->setItem(r, c, item);
        }
    }

    // gcv and the reduced chi-square against S, the recommended range shaded,
    // the two suggested fits marked.
    QCustomPlot& ch = *chSmoothing;
    ch.clearGraphs();
    ch.clearItems();
    QVector<double> s, gcv, reduced;
    // Both axes are logarithmic, so rows with S not above zero are left out of the curves; the
    // table above keeps them.
    for (const SplineStatistics& st : t.rows) {
        if (!(st.S > 0))
            continue;
        s.push_back(st.S);
        gcv.push_back(st.gcv);
        reduced.push_back(st.reducedChi2());
    }
    QCPGraph* g = ch.addGraph(ch.xAxis, ch.yAxis);
    g->setName(QStringLiteral("gcv"));
    g->setPen(QPen(Qt::darkBlue, 2));
    g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 4));
    // true tells the graph the keys are already sorted, so it does not sort them again.
    g->setData(s, gcv, true);
    QCPGraph* r = ch.addGraph(ch.xAxis, ch.yAxis2);
    r->setName(QStringLiteral("chi2 / (N - edf)"));
    r->setPen(QPen(Qt::darkRed, 2));
    r->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssSquare, 4));
    r->setData(s, reduced, true);
    // rescaleAxes fits the axes to the data; the x range is then widened below.
    ch.rescaleAxes();
    // The suggested fits and the recommended range stay in sight, whatever the grid.
    const auto [lower, upper] = report.recommended;
    QCPRange xRange = ch.xAxis->range();
    // Without a chi-square fit, upper stands in for it, which adds nothing to the range;
    // non-finite and non-positive values are skipped, as a log axis cannot show them.
    for (double S : {lower, upper, t.gcvOptimum.S, t.chi2DofOne ? t.chi2DofOne->S : upper})
        if (std::isfinite(S) && S > 0)
            xRange.expand(S);
    // A factor on each side is an equal margin on the log axis: a range of 0.1 to 100 becomes 0.08
    // to 125.
    ch.xAxis->setRange(xRange.lower / 1.25, xRange.upper * 1.25);
    // The shaded range: x in S, y as a ratio of the axis rect, so it covers the full height
    // whatever the y scales; on the background layer, behind the curves.
    auto* range = new QCPItemRect(&ch);
    range->topLeft->setTypeX(QCPItemPosition::ptPlotCoords);
    range->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
    range->bottomRight->setTypeX(QCPItemPosition::ptPlotCoords);
    range->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
    range->topLeft->setCoords(lower, 0.0);
    range->bottomRight->setCoords(upper, 1.0);
    range->setPen(Qt::NoPen);
    range->setBrush(QColor(120, 180, 120, 60));
    range->setLayer(QStringLiteral("background"));
    // The line passes through two points with the same S, so it is vertical and crosses the whole
    // plot.
    const auto mark = [&](double at, const QColor& colour, const QString& label, double height) {
        auto* line = new QCPItemStraightLine(&ch);
        line->point1->setCoords(at, 1.0);
        line->point2->setCoords(at, 2.0);
        line->setPen(QPen(colour, 1, Qt::DashLine));
        auto* name = new QCPItemText(&ch);
        name->position->setTypeX(QCPItemPosition::ptPlotCoords);
        name->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        name->position->setCoords(at, height); // the two labels at two heights: the fits may be close
        name->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        name->setText(label);
        name->setColor(colour);
    };
    // Marked only where S can stand on the log axis.
    if (std::isfinite(t.gcvOptimum.S) && t.gcvOptimum.S > 0)
        mark(t.gcvOptimum.S, Qt::darkBlue, QStringLiteral(" GCV optimum"), 0.03);
    if (t.chi2DofOne && t.chi2DofOne->S > 0)
        mark(t.chi2DofOne->S, Qt::darkRed, QStringLiteral(" reduced chi-square 1"), 0.10);
    ch.replot();
}

void TfmSplineFit::bbUseGcvSClick()
{
    // The copy is exact, so a Calculate with this S uses the very value the report gave; before a
    // report, or after a failed one, the click does nothing.
    if (gcvS_)
        SStr->setText(exactText(*gcvS_));
}

void TfmSplineFit::bbUseChi2SClick()
{
    // Enabled only when the report found a reduced chi-square of 1; the check keeps a click
    // without a value harmless.
    if (chi2S_)
        SStr->setText(exactText(*chi2S_));
}

} // namespace quorvane::spline
