/*
 * Provides the dating dialog: samples are entered, pasted or imported into the Samples table on
 * one tab, dated against the curves, and viewed on a Results tab with a chart. The constructor
 * builds both tabs. The first show loads the tables, and the first `done` posts any pending edit
 * and saves them. Calculate stores the Student's t multiplier, runs the dating into the Dated
 * table and switches to Results. From then on, each row selected in the Dated grid redraws the
 * chart marks through `showSample`. The Samples and Dated tables are shared with the data module
 * and are never owned by the window.
 */
#include "dating/window/date_samples_window.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

#include "app/settings/settings_store.h"
#include "charts/chart_toggles.h"
#include "charts/curve_charts.h"
#include "data/dm_sea.h"
#include "dating/date_samples.h"
#include "dating/sample_sources.h"
#include "import/sheet_import.h"
#include "import/window/sheet_import_window.h"
#include "platform/paths.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/bound_grid.h"
#include "platform/ui/chart_marks.h"
#include "platform/ui/chart_printing.h"
#include "platform/ui/chart_saving.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/panel_status_bar.h"
#include "platform/ui/record_navigator.h"
#include "platform/ui/window_parts.h"
#include "spline/curve_parameters.h"
#include "work/parameter_text.h"

namespace quorvane::dating {

namespace {

// The sample's interval, and its solutions with their ranges, over the curves.
const QColor IntervalColor(230, 120, 0);
// The fourth colour component is alpha, so the fills are drawn translucent over the curves, while
// the line colours are opaque.
const QColor IntervalFill(230, 120, 0, 55);
const QColor SolutionColor(0, 60, 170);
const QColor RangeFill(0, 90, 210, 45);

// Used by the parent-only constructor. It throws when the data module pointer is null, rather than
// building a window on no tables.
data::TdmSea& applicationTables()
{
    data::TdmSea* dm = data::dmSea();
    if (!dm)
        throw std::logic_error("the data module is created before any window");
    return *dm;
}

// Returns the same pointer, so a widget can be created and named in one expression.
template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The system locale without group separators. It serves both to parse pasted numbers and to format
// the solution count in the chart title.
QLocale userLocale()
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

/// Samples into the Samples table, from the name, ratio and error columns of a
/// sheet: what the import window imports for this window.
class SampleImport final : public SheetImportTarget {
public:
    // Holds a reference to the tables, so they must outlive this object; the folder is copied when
    // the object is constructed.
    SampleImport(data::TdmSea& tables, std::string internalFolder)
        : dm_(tables), internalFolder_(std::move(internalFolder))
    {
    }
    // The three labels follow the order of the columns `readSamplesFromSheet` reads: name, ratio,
    // error.
    std::array<QString, 3> fieldLabels() const override
    {
        return {QStringLiteral("Sample name"), QStringLiteral("Ratio"), QStringLiteral("Ratio uncertainty")};
    }
    const ImportEntryKeys& entryKeys() const override { return sampleEntryKeys(); }
    // Uses the process-wide sample numbers, so the rows chosen in one import are offered again in
    // the next.
    ImportNumbers& numbers() const override { return sampleImportNumbers(); }
    void prepare(const xls::TXlsImport& workbook, const SheetImportRange& range) override
    {
        try {
            // Reads every row before anything is written, so a refused error leaves the Samples
            // table unchanged.
            samples_ = readSamplesFromSheet(workbook, range);
        } catch (const DatingError& e) {
            throw ImportEntryError(e.what()); // the window stays open and nothing is imported
        }
    }
    void run(const xls::TXlsImport&, const SheetImportRange&, StatusSink&) override
    {
        // As the import of raw points saves SeaRaw: the samples are kept at once.
        replaceSamples(dm_.cdsSamples, samples_);
        dm_.cdsSamples.saveToFile(data::TdmSea::filePath(internalFolder_, dm_.cdsSamples));
    }

private:
    data::TdmSea& dm_;
    std::string internalFolder_;
    // Filled by `prepare` and consumed by `run`.
    std::vector<Sample> samples_;
};

} // namespace

TfmDateSamples::TfmDateSamples(QWidget* parent) : TfmDateSamples(applicationTables(), parent) {}

// `toggles_` is created in the initializer list, before `build`, because `buildResultsTab` adds
// the chart and its option boxes to it.
TfmDateSamples::TfmDateSamples(data::TdmSea& tables, QWidget* parent)
    : QDialog(parent), dm_(tables), toggles_(new charts::ChartToggles(this))
{
    build();
    // Typed samples and an open chart are not lost to a stray Escape: Close closes.
    ui::keepOpenOnEscape(*this);
}

TfmDateSamples::~TfmDateSamples() = default;

// ---- layout -----------------------------------------------------------------------

void TfmDateSamples::build()
{
    setObjectName(QStringLiteral("fmDateSamples"));
    setWindowTitle(QString::fromLatin1(text::Caption));
    setFont(QFont(QStringLiteral("Arial"), 8));
    resize(800, 530);

    QVBoxLayout* root = ui::windowColumn(*this);

    // The commands come back in the order listed, so index 0 is Calculate and index 1 is Import.
    const ui::CommandBar bar = ui::commandBar(*this, {{"bbCalculate", "Calculate"}, {"bbImport", "Import"}}, false);
    bbClose = bar.close;
    bbPrinterSetup = bar.printerSetup;
    bbCalculate = bar.commands[0];
    bbImport = bar.commands[1];
    bbPrintGraph = bar.printGraph;
    bbSaveGraph = bar.saveGraph;
    root->addWidget(bar.widget);

    pcDate = named(new QTabWidget, "pcDate");
    tsSamples = buildSamplesTab();
    tsResults = buildResultsTab();
    pcDate->addTab(tsSamples, QStringLiteral("Samples"));
    pcDate->addTab(tsResults, QStringLiteral("Results"));
    // A stretch of 1 gives the tab widget all spare height; the bar and the status bar keep their
    // natural size.
    root->addWidget(pcDate, 1);

    // Panel 0 holds status and summary messages; panel 1 holds the title of the sample shown on
    // the chart.
    sbDate = named(new ui::PanelStatusBar(this, {520, 250}), "sbDate");
    root->addWidget(sbDate);

    connect(bbClose, &QPushButton::clicked, this, &TfmDateSamples::bbCloseClick);
    connect(bbPrinterSetup, &QPushButton::clicked, this, &TfmDateSamples::sbPrinterSetupClick);
    connect(bbCalculate, &QPushButton::clicked, this, &TfmDateSamples::bbDefineClick);
    connect(bbImport, &QPushButton::clicked, this, &TfmDateSamples::sbImportClick);
    connect(bbPrintGraph, &QPushButton::clicked, this, &TfmDateSamples::bbPrintGraphClick);
    connect(bbSaveGraph, &QPushButton::clicked, this, &TfmDateSamples::bbSaveGraphClick);
    // `bbPaste` is created in `buildSamplesTab`, so this connection must stay after that call.
    connect(bbPaste, &QPushButton::clicked, this, &TfmDateSamples::bbPasteClick);
    connect(pcDate, &QTabWidget::currentChanged, this, [this] {
        // Page changes that `showPage` makes itself are ignored here, because `showPage` calls
        // `pcDateChange` once on its own.
        if (!changingPage_)
            pcDateChange();
    });
}

QWidget* TfmDateSamples::buildSamplesTab()
{
    auto* page = named(new QWidget, "tsSamples");
    auto* layout = new QVBoxLayout(page);

    auto* defaults = named(new QGroupBox(QStringLiteral("Default values")), "gbDefaultValues");
    auto* d = new QGridLayout(defaults);
    WMultStr = named(new QLineEdit, "WMultStr");
    WMultStr->setMaximumWidth(80);
    d->addWidget(new QLabel(QStringLiteral("Student's t multiplier")), 0, 0);
    d->addWidget(WMultStr, 0, 1);
    // Stretching the empty third column keeps the label and the multiplier field together at the
    // left.
    d->setColumnStretch(2, 1);
    layout->addWidget(defaults);

    auto* group = named(new QGroupBox(QStringLiteral("Samples")), "gbSamples");
    auto* g = new QVBoxLayout(group);
    auto* top = new QHBoxLayout;
    dbnSamples = named(new ui::DBNavigator, "dbnSamples");
    // The Samples navigator has all buttons, because this table is edited; the Dated navigator
    // only moves.
    dbnSamples->setVisibleButtons(ui::DBNavigator::allButtons());
    bbPaste = named(new QPushButton(QStringLiteral("Paste")), "bbPaste");
    // Without this, Enter in the dialog could trigger Paste as its default button.
    bbPaste->setAutoDefault(false);
    bbPaste->setToolTip(QStringLiteral("Append rows copied from a spreadsheet: name, ratio and error"));
    eCountSamples = named(new QLineEdit, "eCountSamples");
    eCountSamples->setReadOnly(true);
    eCountSamples->setMaximumWidth(80);
    top->addWidget(dbnSamples, 0, Qt::AlignLeft);
    top->addWidget(bbPaste);
    top->addStretch();
    top->addWidget(eCountSamples);
    g->addLayout(top);
    dbgSamples = named(new ui::DBGrid, "dbgSamples");
    // The grid and the navigator share one table, so a move made in either one shows in both.
    dbgSamples->setTable(&dm_.cdsSamples);
    dbnSamples->setTable(&dm_.cdsSamples);
    g->addWidget(dbgSamples, 1);
    layout->addWidget(group, 1);

    connect(dbnSamples, &ui::DBNavigator::actionDone, dbgSamples, &ui::DBGrid::refresh);
    // Counts are updated whenever the grid model resets, which covers edits, pastes and imports.
    connect(dbgSamples->model(), &QAbstractItemModel::modelReset, this, &TfmDateSamples::updateCounts);
    // Ctrl+V in the grid pastes rows as the button does.
    auto* paste = new QShortcut(QKeySequence::Paste, dbgSamples);
    // The shortcut fires only while the focus is in the grid or one of its children.
    paste->setContext(Qt::WidgetWithChildrenShortcut);
    connect(paste, &QShortcut::activated, this, &TfmDateSamples::bbPasteClick);
    return page;
}

QWidget* TfmDateSamples::buildResultsTab()
{
    auto* page = named(new QWidget, "tsResults");
    auto* layout = new QVBoxLayout(page);
    spResults = named(new QSplitter(Qt::Vertical), "spResults");

    auto* upper = new QWidget;
    auto* u = new QVBoxLayout(upper);
    u->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    dbnDated = named(new ui::DBNavigator, "dbnDated");
    dbnDated->setVisibleButtons(ui::DBNavigator::moveButtons());
    eCountDated = named(new QLineEdit, "eCountDated");
    eCountDated->setReadOnly(true);
    eCountDated->setMaximumWidth(80);
    top->addWidget(dbnDated, 0, Qt::AlignLeft);
    top->addStretch();
    top->addWidget(eCountDated);
    u->addLayout(top);
    dbgDated = named(new ui::DBGrid, "dbgDated");
    // The Dated table is written only by Calculate; its grid is for reading.
    dbgDated->setReadOnly(true);
    dbgDated->setTable(&dm_.cdsDated);
    dbnDated->setTable(&dm_.cdsDated);
    u->addWidget(dbgDated, 1);
    spResults->addWidget(upper);

    const ui::ChartPage chart = ui::chartPage("pnChart", "DBChart1");
    toggles_->addBoxes(*chart.options);
    DBChart1 = chart.chart;
    charts::buildDatingChart(*DBChart1, dm_);
    toggles_->addChart(*DBChart1);
    // The marks are bound to the chart here and must exist before the first `showSample`.
    marks_ = std::make_unique<ui::ChartMarks>(*DBChart1);
    spResults->addWidget(chart.page);
    spResults->setStretchFactor(0, 1);
    // The splitter gives the chart twice the height of the grid.
    spResults->setStretchFactor(1, 2);
    layout->addWidget(spResults, 1);

    connect(dbnDated, &ui::DBNavigator::actionDone, dbgDated, &ui::DBGrid::refresh);
    connect(dbgDated->model(), &QAbstractItemModel::modelReset, this, [this] {
        updateCounts();
        // The notes are read whole; the other columns keep the grid's width.
        const int fNote = dm_.cdsDated.field("Note");
        // The Note column is made as wide as the text "outside the curve" plus 16 pixels of
        // padding.
        dbgDated->setColumnWidth(fNote,
                                 dbgDated->fontMetrics().horizontalAdvance(QStringLiteral("outside the curve")) + 16);
    });
    // The chart follows the row the user selects, by click, key or navigator.
    connect(&dbgDated->tableModel(), &ui::CurveTableModel::cursorRowChanged, this, &TfmDateSamples::showSample);
    return page;
}

void TfmDateSamples::showPage(QWidget* page)
{
    // Setting the page that is already current emits no change signal, so `pcDateChange` is called
    // directly after the flag is cleared.
    changingPage_ = true;
    pcDate->setCurrentWidget(page);
    changingPage_ = false;
    pcDateChange();
}

void TfmDateSamples::updateCounts()
{
    // A closed table counts as 0 rows.
    const auto count = [](const data::CurveTable& t) { return QString::number(t.isOpen() ? t.rowCount() : 0); };
    eCountSamples->setText(count(dm_.cdsSamples));
    eCountDated->setText(count(dm_.cdsDated));
}

// Read from the settings on every call, so a changed folder applies to the next load, save or
// import.
std::string TfmDateSamples::internalFolder() const { return settingsStore().text(key::InternalFiles); }

// ---- lifecycle ----------------------------------------------------------------------

void TfmDateSamples::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // `FormShow` runs only on the first show; a later show does not reload the tables.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TfmDateSamples::done(int result)
{
    // The flag makes `FormClose` run once, even if `done` is reached again. The reject queued by
    // `FormShow` also passes through here.
    if (!closed_) {
        closed_ = true;
        FormClose();
    }
    QDialog::done(result);
}

void TfmDateSamples::FormShow()
{
    WMultStr->setText(QString::fromStdString(settingsStore().text(key::StudentsTMultiplier)));
    sbDate->setPanelText(0, text::DateSamplesAgainstTheCurve);
    // Each load warning is shown as its own dialog, and a false result means the window cannot
    // work on these tables.
    const bool ready = data::loadTables(data::dateSamplesWindowPlan(dm_), internalFolder(),
                                        [this](const std::string& warning) {
                                            ui::dialogs().warning(this, QString::fromStdString(warning));
                                        });
    if (!ready) {
        // Queued: a dialog shown by exec() is not yet in its event loop while it is shown.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    }
    // Counts are updated, the toggles are loaded and the Samples page is shown before the chart is
    // drawn. A row of -1 clears the chart when the Dated table is closed or empty.
    updateCounts();
    toggles_->load();
    showPage(tsSamples);
    showSample(dm_.cdsDated.isOpen() && dm_.cdsDated.rowCount() > 0 ? dm_.cdsDated.recNo() : -1);
}

void TfmDateSamples::FormClose()
{
    // The row being typed is posted first, so it is included in the saved file.
    postPendingSample();
    data::saveTables(data::dateSamplesWindowPlan(dm_), internalFolder());
}

void TfmDateSamples::postPendingSample()
{
    data::CurveTable& t = dm_.cdsSamples;
    // Nothing is posted when the table is closed or no edit is pending.
    if (!t.isOpen() || t.state() == data::CurveTable::State::Browse)
        return;
    try {
        t.post();
    } catch (const std::exception&) {
        // A row that cannot be posted is discarded, not kept half-edited.
        t.cancel();
    }
    dbgSamples->refresh();
}

// ---- commands -----------------------------------------------------------------------

void TfmDateSamples::bbDefineClick()
{
    // As the other windows store their parameters: the text in upper case, before it is used.
    const std::string multiplier = upperCase(WMultStr->text().toStdString());
    // The multiplier is stored before dating, so `showSample` later reads the same value that the
    // run used.
    settingsStore().setText(key::StudentsTMultiplier, multiplier);
    postPendingSample();
    // A closed Samples table raises a TableError before dating runs.
    if (!dm_.cdsSamples.isOpen())
        throw data::TableError(data::text::DatasetClosed);
    const DatingResult result = runDating(dm_, samplesFromTable(dm_.cdsSamples), multiplier, false);
    sbDate->setPanelText(0, summaryText(result.summary));
    updateCounts();
    showPage(tsResults);
    dm_.cdsDated.first();
    // Calculate always shows Results with its first row, or clears the chart when dating produced
    // no rows.
    showSample(dm_.cdsDated.rowCount() > 0 ? 0 : -1);
}

void TfmDateSamples::sbImportClick()
{
    postPendingSample();
    // The import target lives only for the duration of this call; its prepared samples are not
    // kept.
    SampleImport samples(dm_, internalFolder());
    runSheetImport(this, samples, QString::fromLatin1(text::ImportFileName));
    updateCounts();
}

void TfmDateSamples::bbPasteClick()
{
    data::CurveTable& t = dm_.cdsSamples;
    if (!t.isOpen())
        throw data::TableError(data::text::DatasetClosed);
    // The clipboard is parsed before the pending edit is posted, so a refused error leaves both
    // the table and the edit as they were.
    const std::vector<Sample> pasted = readSamplesFromClipboardText(QApplication::clipboard()->text().toStdString(),
                                                                    userLocale());
    postPendingSample();
    const int fName = t.field("Sample"), fRatio = t.field("Ratio"), fError = t.field("Error");
    {
        // The pause is held only for this block and ends after the last pasted row.
        data::ControlsPause pause{&t};
        for (const Sample& s : pasted) {
            t.append();
            t.setText(fName, s.name);
            // The ratio and error are set only when present; otherwise those fields stay null.
            if (s.ratio)
                t.setFloat(fRatio, *s.ratio);
            if (s.error)
                t.setFloat(fError, *s.error);
            t.post();
        }
    }
    // The status panel reports how many rows were pasted, including zero.
    sbDate->setPanelText(0, std::to_string(pasted.size()) + text::SamplesPasted);
    updateCounts();
}

void TfmDateSamples::sbPrinterSetupClick() { ui::printerSetup(this); }

QString TfmDateSamples::curveNote() const
{
    // This note describes the spline curves with the display decimal point, and goes with both the
    // printed and the saved chart.
    return QString::fromStdString(splineParameterLine(describeSplineCurves(dm_, settingsStore()),
                                                      ui::displayDecimalPoint()));
}

void TfmDateSamples::bbPrintGraphClick() { ui::printChartOnAppPrinter(this, *DBChart1, curveNote()); }

void TfmDateSamples::bbSaveGraphClick()
{
    SettingsStore& settings = settingsStore();
    if (const auto file = ui::saveChartAs(this, *DBChart1, curveNote(),
                                          QString::fromStdString(settings.text(key::SaveGraphPath))))
        settings.setText(key::SaveGraphPath, paths::folderOf(file->toStdString()));
}

void TfmDateSamples::pcDateChange()
{
    // Printing and saving the graph are enabled only while the Results page is current.
    bbPrintGraph->setEnabled(pcDate->currentWidget() == tsResults);
    bbSaveGraph->setEnabled(pcDate->currentWidget() == tsResults);
}

void TfmDateSamples::bbCloseClick() { close(); }

void TfmDateSamples::showSample(int datedRow)
{
    // Old marks are cleared on every call, so the chart never mixes two samples.
    marks_->clear();
    data::CurveTable& t = dm_.cdsDated;
    if (!t.isOpen() || datedRow < 0 || datedRow >= t.rowCount()) {
        // The title is cleared only when it has text.
        if (!ui::chartTitle(*DBChart1).isEmpty()) // a chart without a title keeps its height for the plot
            ui::setChartTitle(*DBChart1, QString());
        sbDate->clearPanel(1);
        return;
    }
    const int fSolution = t.field("Solution"), fRatio = t.field("Ratio"), fError = t.field("Error"),
              fAge = t.field("Age"), fMin = t.field("AgeMin"), fMax = t.field("AgeMax");
    // A sample's rows: the first has Solution 0 or 1, the others follow it.
    int first = datedRow;
    // Walks to the first and last rows of the selected sample. With Solution values 1, 2, 3, 0,
    // selecting the 3 moves back to the 1 and stops before the 0.
    while (first > 0 && t.value(first, fSolution) > 1)
        --first;
    int last = datedRow;
    while (last + 1 < t.rowCount() && t.value(last + 1, fSolution) > 1)
        ++last;

    const QLocale locale = userLocale();
    const char point = ui::displayDecimalPoint();
    const auto ratioText = [&](double v) {
        return QString::fromStdString(data::formatDisplay(v, "##0.000000", point));
    };
    QString title = QString::fromStdString(t.text(first, t.field("Sample")));
    if (!t.isNull(first, fRatio)) {
        const double r = t.value(first, fRatio);
        // A missing error counts as 0, so the band shrinks to the ratio line.
        const double e = t.isNull(first, fError) ? 0.0 : t.value(first, fError);
        // The multiplier the last Calculate stored.
        const double m = parameterNumber(settingsStore().text(key::StudentsTMultiplier));
        // Half-width is the multiplier times the error: m 2 and e 0.00002 give a band of r ±
        // 0.00004.
        const double half = m * e;
        marks_->addValueBand(r - half, r + half, IntervalFill);
        marks_->addValueLine(r, QPen(IntervalColor, 1, Qt::DashLine));
        title += QStringLiteral(": ") + ratioText(r) + QStringLiteral(" \u00B1 ") + ratioText(half);
    }
    int solutions = 0;
    // Starts as NaN, which never compares equal, so the first range is always shaded.
    std::pair<double, double> shaded{NAN, NAN};
    for (int row = first; row <= last; ++row) {
        // A Solution below 1 marks a sample with no solution; such a row draws no age marks.
        if (t.value(row, fSolution) < 1)
            continue;
        ++solutions;
        // Crossings held by one interval share its range: it is shaded once.
        const std::pair<double, double> range{t.value(row, fMin), t.value(row, fMax)};
        if (range != shaded)
            marks_->addAgeBand(range.first, range.second, RangeFill);
        shaded = range;
        // An age line is drawn only when the row has an age.
        if (!t.isNull(row, fAge))
            marks_->addAgeLine(t.value(row, fAge), QPen(SolutionColor, 2));
    }
    const std::string note = t.text(first, t.field("Note"));
    // With no solutions, the title shows the sample's note; otherwise it shows the solution count
    // in the user's locale, with singular or plural.
    if (solutions == 0)
        title += QStringLiteral(", ") + QString::fromStdString(note);
    else
        title += QStringLiteral(", ") + locale.toString(solutions) +
                 (solutions == 1 ? QStringLiteral(" solution") : QStringLiteral(" solutions"));
    ui::setChartTitle(*DBChart1, title);
    // The same title goes to status panel 1.
    sbDate->setPanelText(1, title.toStdString());
}

} // namespace quorvane::dating
