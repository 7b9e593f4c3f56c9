#pragma once
// TfmSplineFit, the spline window: the raw points in a grid, the smoothing
// parameters, the Calculate command (the spline curve run), the averaged points,
// the three curves, the Bayesian band, the first derivative and the age
// increments as grids and charts, and the choice of the smoothing (the
// Smoothing tab). Shown modally by the main window, fresh for each command.
// When shown it loads its tables from their internal files; when it closes it
// writes them back.
#include <QDialog>
#include <QString>
#include <array>
#include <memory>
#include <optional>

#include "platform/ui/panel_status_bar.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QCustomPlot;

namespace quorvane::data {
class CurveTable;
class TdmSea;
} // namespace quorvane::data

namespace quorvane::ui {
class DBChart;
class DBGrid;
class DBNavigator;
class ChartSeries;
} // namespace quorvane::ui

namespace quorvane {
struct SmoothingReport;
}

namespace quorvane::spline {

namespace text {
inline constexpr const char* Caption = "Fit Weighted Spline";
inline constexpr const char* PrepareCalibrationCurve = "Prepare Calibration Curve";
/// The file name the import window's open dialog proposes from this window.
inline constexpr const char* ImportFileName = "SeaRaw";
inline constexpr const char* BandTitle = "Bayesian 95% band";
inline constexpr const char* PlusCurveTitle = "+95% curve";
inline constexpr const char* MinusCurveTitle = "-95% curve";
inline constexpr const char* NoCentralFit = "No central curve calculated yet";
inline constexpr const char* SaveTableCaption = "Save table";
inline constexpr const char* TableFileName = "Spline table.csv";
inline constexpr const char* FromAgeNotANumber = "The first age of the table is not a number";
inline constexpr const char* ToAgeNotANumber = "The last age of the table is not a number";
inline constexpr const char* NoChi2DofOne =
    "No fit reaches a reduced chi-square of 1: the points scatter less than their uncertainties; even the straight "
    "line leaves %s";
} // namespace text

class TfmSplineFit : public QDialog {
    Q_OBJECT
public:
    explicit TfmSplineFit(QWidget* parent = nullptr);
    TfmSplineFit(data::TdmSea& tables, QWidget* parent = nullptr);
    ~TfmSplineFit() override;

    // ---- handlers -----------------------------------------------------------------
    void FormShow();
    void FormClose();
    void bbDefineClick();
    void sbImportClick();
    void sbPrinterSetupClick();
    void bbPrintGraphClick();
    void bbSaveGraphClick();
    void bbCloseClick();
    void bbChangeClick();
    void pcSplineChange();
    void bbShowDataClick();
    void bbShowSplineClick();
    void bbShowSplinePClick();
    void bbShowSplineMClick();
    void bbShowDataAvClick();
    void bbSeaRawAvClick();
    void bbSeaSplClick();
    void bbSeaSplPClick();
    void bbShowIncrementsClick();
    // The Bayesian band and the Smoothing tab.
    void bbShowBandClick();
    void bbSeaSplBClick();
    void bbSmoothingClick();
    void bbUseGcvSClick();
    void bbUseChi2SClick();
    // The curves on a regular age step, saved as CSV.
    void bbSaveTableClick();

    /// Whether the last FormShow found every required internal file.
    bool ready() const noexcept { return ready_; }

    // The window's parts, for the tests and for whoever drives it by hand.
    QTabWidget* pcSpline = nullptr;
    QWidget *tsDefine = nullptr, *tsGraph = nullptr, *tsData = nullptr, *tsYPrime = nullptr, *tsTimeStep = nullptr,
            *tsSmoothing = nullptr;
    ui::PanelStatusBar* sbSpline = nullptr;
    QPushButton *bbClose = nullptr, *bbPrinterSetup = nullptr, *bbCalculate = nullptr, *bbImport = nullptr,
                *bbPrintGraph = nullptr, *bbSaveGraph = nullptr;
    QPushButton* bbSaveTable = nullptr;
    QLineEdit *eFromAge = nullptr, *eToAge = nullptr, *WMultStr = nullptr, *WConstStr = nullptr, *SStr = nullptr,
              *AgeIncrementStr = nullptr, *eNSpl = nullptr, *eMin = nullptr, *eMax = nullptr;
    QCheckBox *cbDoRawAverages = nullptr, *cbSpline = nullptr, *cbSplineP = nullptr, *cbSplineM = nullptr,
              *cbLogAxis = nullptr, *cbAutoAxis = nullptr;
    QPushButton *bbShowData = nullptr, *bbShowSpline = nullptr, *bbShowSplineP = nullptr, *bbShowSplineM = nullptr,
                *bbShowDataAv = nullptr;
    QPushButton *bbSeaRawAv = nullptr, *bbSeaSpl = nullptr, *bbSeaSplP = nullptr, *bbShowIncrements = nullptr;
    QLineEdit *eCountRawDataAv = nullptr, *eCountSpline = nullptr, *eCountSplineP = nullptr,
              *eCountIncrements = nullptr;
    ui::DBGrid *dbgSeaRaw = nullptr, *dbgSeaRawAv = nullptr, *dbgSeaSpl = nullptr, *dbgSeaSplP = nullptr,
               *dbgIncrements = nullptr;
    ui::DBNavigator *dbnSeaRaw = nullptr, *dbnSeaRawAv = nullptr, *dbnSeaSpl = nullptr, *dbnSeaSplP = nullptr,
                    *dbnIncrements = nullptr;
    ui::DBChart *DBChart1 = nullptr, *DBChart2 = nullptr, *DBChart3 = nullptr;
    // The Bayesian band: its box, its toggle and its Data panel.
    QCheckBox* cbBand = nullptr;
    QPushButton* bbShowBand = nullptr;
    QPushButton* bbSeaSplB = nullptr;
    QLineEdit* eCountSplineB = nullptr;
    ui::DBGrid* dbgSeaSplB = nullptr;
    ui::DBNavigator* dbnSeaSplB = nullptr;
    // The Smoothing tab.
    QCustomPlot* chSmoothing = nullptr;
    QTableWidget* tbSmoothing = nullptr;
    QPushButton *bbSmoothing = nullptr, *bbUseGcvS = nullptr, *bbUseChi2S = nullptr;
    QLabel *lbGcvOptimum = nullptr, *lbChi2DofOne = nullptr, *lbLastFit = nullptr, *lbSmoothingNote = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QWidget* buildDefineTab();
    QWidget* buildGraphTab();
    QWidget* buildDataTab();
    QWidget* buildChartTab(const char* tabName, ui::DBChart*& chart, const char* chartName);
    QWidget* buildSmoothingTab();
    void showSmoothing(const SmoothingReport& report);
    void showLastFit();
    /// The legend names each band by its method while the Bayesian band has rows.
    void nameBands();
    void setupCharts();
    /// Changes the page without the user's page-change rules.
    void showPage(QWidget* page);
    void toggleSeries(QPushButton* button, const char* series, const char* showCaption, const char* hideCaption);
    void bindPanel(ui::DBGrid* grid, ui::DBNavigator* nav, QLineEdit* count, data::CurveTable& table);
    std::string internalFolder() const;
    /// How the spline curves were made, for the line under a printed or saved chart's title.
    QString curveNote() const;

    data::TdmSea& dm_;
    ui::ChartSeries *splineP_ = nullptr, *splineM_ = nullptr, *bandLower_ = nullptr, *bandUpper_ = nullptr;
    class BandWatch;
    std::unique_ptr<BandWatch> bandWatch_;
    std::optional<double> gcvS_, chi2S_;      ///< the suggested S of the table shown
    QString tableStep_, tableFrom_, tableTo_; ///< the entries of the last "Save table"
    bool ready_ = false;
    bool changingPage_ = false;
    bool closing_ = false;
};

} // namespace quorvane::spline
