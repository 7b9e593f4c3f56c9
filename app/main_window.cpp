/*
 * Builds the main window and runs its menu commands. The constructor makes the menus, the Exit
 * panel and the empty bottom panel, and `addItem` ties each menu item to one member handler. The
 * first `showEvent` calls `FormShow`, which loads the settings, places the window, sets `NSpl` and
 * prepares the internal files folder. `closeEvent` lets the window close only when `FormClose`
 * could write the settings. The export items go through `exportCurveData`, and the window items go
 * through `runPlacedDialog` with the position prefix of the window they open.
 */
#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/about_box.h"
#include "app/export_dialog.h"
#include "app/settings/settings_store.h"
#include "app/window_placement.h"
#include "data/dm_sea.h"
#include "dating/window/date_samples_window.h"
#include "graphs/graphs_window.h"
#include "movav/window/movav_window.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "spline/window/spline_fit.h"
#include "work/nspl.h"

namespace quorvane::app {

namespace {

// Every panel is a styled frame 41 pixels high, so the layout cannot stretch it; the stretch in
// the column takes all the remaining height.
QFrame* panel(QWidget* parent, const char* name)
{
    auto* p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setFrameShape(QFrame::StyledPanel);
    p->setFixedHeight(41);
    return p;
}

} // namespace

// Each menu, item, separator, button and panel gets an object name, which is what `findChild` and
// the style rules can look for; the window font is 11-pixel Arial.
TfmMain::TfmMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Time series curve fitting"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);

    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    QMenu* exportMenu = file->addMenu(QStringLiteral("&Export curve data"));
    exportMenu->setObjectName(QStringLiteral("Exportcurvedata1"));
    addItem(exportMenu, "ExportSpline", "&Spline", &TfmMain::ExportSplineClick);
    addItem(exportMenu, "ExportSplineP", "S&pline +95% envelope", &TfmMain::ExportSplinePClick);
    addItem(exportMenu, "ExportSplineM", "Sp&line -95% envelope", &TfmMain::ExportSplineMClick);
    addItem(exportMenu, "ExportMovingAverage", "&Moving Average", &TfmMain::ExportMovingAverageClick);
    addItem(exportMenu, "ExportDatedSamples", "&Dated samples", &TfmMain::ExportDatedSamplesClick);
    file->addSeparator()->setObjectName(QStringLiteral("N2"));
    addItem(file, "Printersetup1", "Printer se&tup", &TfmMain::Printersetup1Click);
    file->addSeparator()->setObjectName(QStringLiteral("N1"));
    addItem(file, "Exit1", "E&xit", &TfmMain::Exit1Click);

    QMenu* curve = bar->addMenu(QStringLiteral("&Define Curve"));
    curve->setObjectName(QStringLiteral("Curve1"));
    addItem(curve, "MovingAverage1", "&Moving average", &TfmMain::MovingAverage1Click);
    addItem(curve, "Spline1", "&Spline", &TfmMain::Spline1Click);
    addItem(curve, "DateSamples1", "&Date samples", &TfmMain::DateSamples1Click);

    // A command straight on the menu bar.
    QAction* compare = bar->addAction(QStringLiteral("&Compare Graphs"));
    compare->setObjectName(QStringLiteral("CompareGraphs1"));
    connect(compare, &QAction::triggered, this, &TfmMain::CompareGraphs1Click);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    addItem(help, "About1", "&About", &TfmMain::About1Click);

    // The column holds the top panel, a stretch and then the bottom panel, so the bottom panel
    // stays at the window's lower edge at any height.
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QFrame* top = panel(central, "Panel1");
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(4, 4, 4, 4);
    auto* exitButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("E&xit"),
                                       top);
    exitButton->setObjectName(QStringLiteral("bbExit"));
    connect(exitButton, &QPushButton::clicked, this, &TfmMain::Exit1Click);
    topRow->addWidget(exitButton);
    topRow->addStretch();
    column->addWidget(top);
    column->addStretch();
    column->addWidget(panel(central, "Panel2"));
    setCentralWidget(central);
}

// The caption is read as UTF-8 and the `&` in it marks the shortcut letter. The connection uses
// `this` as its context, so the handler never runs once the window is destroyed.
QAction* TfmMain::addItem(QMenu* menu, const char* name, const char* caption, void (TfmMain::*handler)())
{
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
}

// `shown_` makes `FormShow` run only on the first show, and before the base handler. A window that
// is hidden and shown again does not load the settings again or move back to its stored position.
void TfmMain::showEvent(QShowEvent* event)
{
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
    QMainWindow::showEvent(event);
}

// The settings are loaded first because `applyPosition` reads the "Main" position keys and
// `prepareInternalFolder` reads "Internal files" from the same store.
void TfmMain::FormShow()
{
    SettingsStore& store = settingsStore();
    LoadSettings(store, settingsFilePath());
    applyPosition(*this, "Main");

    // `NSpl` goes back to `DefaultNSpl` on each call. It takes the row count of `cdsSeaRaw` only
    // when that count is at least 1, so 0 rows, no `dm`, or a thrown exception all leave the
    // default.
    NSpl() = DefaultNSpl;
    if (data::TdmSea* dm = data::dmSea()) {
        try {
            if (const int n = dm->cdsSeaRaw.rowCount(); n >= 1)
                NSpl() = n;
        } catch (const std::exception&) {
            // SeaRaw is not open yet: NSpl stays at its default.
        }
    }
    // First start on this machine: an internal files folder with seven empty
    // tables. Later starts finish or undo a replacement of tables that a killed
    // run left, and remove its temporary files.
    data::prepareInternalFolder(store.text(key::InternalFiles));
}

// The position is put into the store before `SaveSettings`, so the file holds the window's
// geometry at closing. A failed write shows the error and returns false.
bool TfmMain::FormClose()
{
    storePosition(*this, "Main");
    try {
        SaveSettings(settingsStore(), settingsFilePath());
    } catch (const std::exception& e) {
        ui::showError(e);
        return false;
    }
    return true;
}

void TfmMain::closeEvent(QCloseEvent* event)
{
    if (FormClose())
        event->accept();
    else
        event->ignore(); // the settings were not written: the window stays open
}

// Each export item passes only its curve to `exportCurveData`, with this window as the parent.
void TfmMain::ExportSplineClick() { exportCurveData(this, ExportCurve::Spline); }
void TfmMain::ExportSplinePClick() { exportCurveData(this, ExportCurve::SplineP); }
void TfmMain::ExportSplineMClick() { exportCurveData(this, ExportCurve::SplineM); }
void TfmMain::ExportMovingAverageClick() { exportCurveData(this, ExportCurve::MovingAverage); }
void TfmMain::ExportDatedSamplesClick() { exportCurveData(this, ExportCurve::DatedSamples); }

void TfmMain::Printersetup1Click() { ui::dialogs().printerSetup(this, ui::appPrinter()); }

void TfmMain::Exit1Click() { close(); }

// The prefix given to `runPlacedDialog` must be one of the position prefixes in the settings table
// ("Moving Average", "Spline", "Date Samples", "Graph"), or the window has no position keys. The
// lambda builds the window with its owner on each click.
void TfmMain::MovingAverage1Click()
{
    runPlacedDialog(this, "Moving Average", [](QWidget* owner) { return std::make_unique<movav::TfmMovAv>(owner); });
}
void TfmMain::Spline1Click()
{
    runPlacedDialog(this, "Spline", [](QWidget* owner) { return std::make_unique<spline::TfmSplineFit>(owner); });
}
void TfmMain::DateSamples1Click()
{
    runPlacedDialog(this, "Date Samples",
                    [](QWidget* owner) { return std::make_unique<dating::TfmDateSamples>(owner); });
}
void TfmMain::CompareGraphs1Click()
{
    runPlacedDialog(this, "Graph", [](QWidget* owner) { return std::make_unique<graphs::TfmGraphs>(owner); });
}

void TfmMain::About1Click()
{
    // Destroyed when it closes, also on error.
    TAboutBox box(this);
    box.exec();
}

} // namespace quorvane::app
