#pragma once
// TfmDateSamples, the date-samples window: the samples in a grid that takes typing,
// rows pasted from a spreadsheet and rows imported from a workbook through the
// import window; the Student's t multiplier; Calculate, which dates every sample
// against the spline curve and its band; the results in a grid and, for the sample
// selected there, a chart of the curve with its band, the sample's interval as a
// horizontal band and its solutions as vertical lines over their shaded ranges.
// Shown modally by the main window, fresh for each command. When shown it loads
// SeaSpl, SeaSplM, SeaSplP, Samples and Dated from their internal files; when it
// closes it writes Samples and Dated back.
#include <QDialog>
#include <memory>
#include <string>

class QLineEdit;
class QPushButton;
class QSplitter;
class QTabWidget;

namespace quorvane::data {
class TdmSea;
}

namespace quorvane::ui {
class ChartMarks;
class DBChart;
class DBGrid;
class DBNavigator;
class PanelStatusBar;
} // namespace quorvane::ui

namespace quorvane::dating {

namespace text {
inline constexpr const char* Caption = "Date samples";
inline constexpr const char* DateSamplesAgainstTheCurve = "Date samples against the spline curve";
/// The file name the import window's open dialog proposes from this window.
inline constexpr const char* ImportFileName = "Samples";
/// "3 samples pasted".
inline constexpr const char* SamplesPasted = " samples pasted";
} // namespace text

class TfmDateSamples : public QDialog {
    Q_OBJECT
public:
    /// On the application's data module.
    explicit TfmDateSamples(QWidget* parent = nullptr);
    TfmDateSamples(data::TdmSea& tables, QWidget* parent = nullptr);
    ~TfmDateSamples() override;

    // ---- handlers -----------------------------------------------------------------
    void FormShow();
    void FormClose();
    /// Calculate: stores the multiplier, dates the samples, shows the results.
    void bbDefineClick();
    /// Import: the import window, importing name, ratio and error columns into Samples.
    void sbImportClick();
    /// Paste: appends the samples of the tab-separated rows on the clipboard.
    void bbPasteClick();
    void sbPrinterSetupClick();
    void bbPrintGraphClick();
    void pcDateChange();
    void bbCloseClick();
    /// Shows the sample of a row of Dated (0-based) on the chart: its interval and
    /// its solutions; -1 or a row past the end clears the marks.
    void showSample(int datedRow);

    // The window's parts, for the tests and for whoever drives it by hand.
    QPushButton *bbClose = nullptr, *bbPrinterSetup = nullptr, *bbCalculate = nullptr, *bbImport = nullptr,
                *bbPrintGraph = nullptr, *bbPaste = nullptr;
    QTabWidget* pcDate = nullptr;
    QWidget *tsSamples = nullptr, *tsResults = nullptr;
    QLineEdit* WMultStr = nullptr;
    ui::DBNavigator* dbnSamples = nullptr;
    ui::DBGrid* dbgSamples = nullptr;
    QLineEdit* eCountSamples = nullptr;
    ui::DBNavigator* dbnDated = nullptr;
    ui::DBGrid* dbgDated = nullptr;
    QLineEdit* eCountDated = nullptr;
    QSplitter* spResults = nullptr;
    ui::DBChart* DBChart1 = nullptr;
    ui::PanelStatusBar* sbDate = nullptr;
    /// The marks of the sample shown on DBChart1.
    ui::ChartMarks& marks() { return *marks_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QWidget* buildSamplesTab();
    QWidget* buildResultsTab();
    void showPage(QWidget* page);
    void updateCounts();
    /// Posts a row being typed into Samples; a refusal cancels it.
    void postPendingSample();
    std::string internalFolder() const;

    data::TdmSea& dm_;
    std::unique_ptr<ui::ChartMarks> marks_;
    bool shown_ = false;
    bool closed_ = false;
    bool changingPage_ = false;
};

} // namespace quorvane::dating
