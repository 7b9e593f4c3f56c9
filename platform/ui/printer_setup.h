#pragma once
// The printer set-up dialog: which printer the charts go to, the paper and the
// orientation, with OK and Cancel. It prints nothing. OK makes the choice the
// printer's settings; Cancel leaves the printer as it was.
#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPrinter;
class QRadioButton;

namespace quorvane::ui {

namespace text {
inline constexpr const char* PrinterSetupCaption = "Print Setup";
/// The printer entry that writes a PDF file, chosen when the chart is printed.
inline constexpr const char* PdfFilePrinter = "PDF file";
} // namespace text

class PrinterSetupDialog final : public QDialog {
    Q_OBJECT
public:
    /// Shows the settings of `printer` (not owned), which OK changes.
    explicit PrinterSetupDialog(QPrinter& printer, QWidget* parent = nullptr);

    QComboBox* cbPrinter = nullptr;
    QLabel* lbWhere = nullptr;
    QComboBox* cbPaperSize = nullptr;
    QRadioButton *rbPortrait = nullptr, *rbLandscape = nullptr;
    QDialogButtonBox* buttons = nullptr;

    void accept() override;

private:
    /// The paper sizes the chosen printer offers, keeping the chosen size where it can.
    void fillPaperSizes();

    QPrinter& printer_;
};

} // namespace quorvane::ui
