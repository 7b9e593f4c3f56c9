/*
 * Dialog that edits a QPrinter: the printer, with a PDF-file entry beside the installed printers,
 * the paper size and the orientation. The constructor builds the form, selects the printer's
 * present settings and fills the paper sizes. fillPaperSizes runs again whenever the printer
 * choice changes and keeps the chosen size where the new list allows. Nothing is written to the
 * printer until accept(), so cancelling leaves it unchanged. The PDF entry is told apart by its
 * empty item data, which isPdfEntry checks.
 */
#include "platform/ui/printer_setup.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quorvane::ui {

namespace {

// The sizes offered for a PDF file, which takes any.
const QPageSize::PageSizeId PdfSizes[] = {QPageSize::A3,        QPageSize::A4,     QPageSize::A5,
                                          QPageSize::B5,        QPageSize::Letter, QPageSize::Legal,
                                          QPageSize::Executive, QPageSize::Tabloid};

// Sets the object name and returns the same widget, so a widget can be created, named and stored
// in one expression.
template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Installed printers carry their name as item data; the PDF entry carries an empty string.
bool isPdfEntry(const QComboBox* printers) { return printers->currentData().toString().isEmpty(); }

} // namespace

PrinterSetupDialog::PrinterSetupDialog(QPrinter& printer, QWidget* parent) : QDialog(parent), printer_(printer)
{
    setObjectName(QStringLiteral("PrinterSetupDialog"));
    setWindowTitle(QString::fromLatin1(text::PrinterSetupCaption));
    auto* root = new QVBoxLayout(this);

    auto* printerGroup = named(new QGroupBox(QStringLiteral("Printer"), this), "gbPrinter");
    auto* printerForm = new QFormLayout(printerGroup);
    cbPrinter = named(new QComboBox(printerGroup), "cbPrinter");
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters())
        cbPrinter->addItem(info.printerName(), info.printerName());
    // A PDF file is always a choice: the only one where no printer is installed.
    cbPrinter->addItem(QString::fromLatin1(text::PdfFilePrinter), QString());
    lbWhere = named(new QLabel(printerGroup), "lbWhere");
    printerForm->addRow(QStringLiteral("&Name:"), cbPrinter);
    printerForm->addRow(QStringLiteral("Where:"), lbWhere);
    root->addWidget(printerGroup);

    auto* row = new QHBoxLayout;
    auto* paperGroup = named(new QGroupBox(QStringLiteral("Paper"), this), "gbPaper");
    auto* paperForm = new QFormLayout(paperGroup);
    cbPaperSize = named(new QComboBox(paperGroup), "cbPaperSize");
    paperForm->addRow(QStringLiteral("Si&ze:"), cbPaperSize);
    row->addWidget(paperGroup, 1);
    auto* orientationGroup = named(new QGroupBox(QStringLiteral("Orientation"), this), "gbOrientation");
    auto* orientation = new QVBoxLayout(orientationGroup);
    rbPortrait = named(new QRadioButton(QStringLiteral("P&ortrait"), orientationGroup), "rbPortrait");
    rbLandscape = named(new QRadioButton(QStringLiteral("L&andscape"), orientationGroup), "rbLandscape");
    orientation->addWidget(rbPortrait);
    orientation->addWidget(rbLandscape);
    row->addWidget(orientationGroup);
    root->addLayout(row);

    buttons = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "buttons");
    root->addWidget(buttons);
    root->setSizeConstraint(QLayout::SetFixedSize);
    connect(buttons, &QDialogButtonBox::accepted, this, &PrinterSetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PrinterSetupDialog::reject);

    // The printer's present settings.
    const int current = printer.outputFormat() == QPrinter::PdfFormat ? cbPrinter->count() - 1
                                                                      : cbPrinter->findData(printer.printerName());
    // A PDF printer selects the last entry. A printer name missing from the list, where findData
    // gives -1, also falls back to that entry.
    cbPrinter->setCurrentIndex(current < 0 ? cbPrinter->count() - 1 : current);
    // Runs while the size box is still empty, so fillPaperSizes starts from the printer's own
    // size. The connect comes afterwards, so the setCurrentIndex above does not trigger a second
    // fill.
    fillPaperSizes();
    (printer.pageLayout().orientation() == QPageLayout::Landscape ? rbLandscape : rbPortrait)->setChecked(true);
    connect(cbPrinter, &QComboBox::currentIndexChanged, this, &PrinterSetupDialog::fillPaperSizes);
}

void PrinterSetupDialog::fillPaperSizes()
{
    // On the first fill, the printer's size is the one kept. Later fills carry the size last
    // chosen in the box over to the new printer's list.
    const QPageSize chosen = cbPaperSize->count() > 0
                                 ? QPageSize(static_cast<QPageSize::PageSizeId>(cbPaperSize->currentData().toInt()))
                                 : printer_.pageLayout().pageSize();
    QList<QPageSize> sizes;
    if (isPdfEntry(cbPrinter)) {
        lbWhere->setText(QStringLiteral("A file chosen when printing"));
        for (QPageSize::PageSizeId id : PdfSizes)
            sizes << QPageSize(id);
    } else {
        const QPrinterInfo info = QPrinterInfo::printerInfo(cbPrinter->currentData().toString());
        lbWhere->setText(info.location().isEmpty() ? info.description() : info.location());
        // The printer's own list may be empty. In that case only the chosen size is offered, and
        // only when it is not Custom.
        sizes = info.supportedPageSizes();
    }
    // A size of the printer's own that the list lacks is kept as a choice.
    bool listed = false;
    for (const QPageSize& s : sizes)
        listed = listed || s.id() == chosen.id();
    // Custom is left out here and below because the box keeps only a size id, and a Custom id
    // alone carries no dimensions.
    if (!listed && chosen.id() != QPageSize::Custom)
        sizes.prepend(chosen);

    cbPaperSize->clear();
    for (const QPageSize& s : sizes)
        if (s.id() != QPageSize::Custom)
            cbPaperSize->addItem(s.name(), static_cast<int>(s.id()));
    const int at = cbPaperSize->findData(static_cast<int>(chosen.id()));
    // A chosen size that is not in the box selects the first entry; an empty list leaves nothing
    // selected.
    cbPaperSize->setCurrentIndex(at < 0 ? 0 : at);
}

void PrinterSetupDialog::accept()
{
    if (isPdfEntry(cbPrinter)) {
        // No file yet: the chart printing asks for one each time.
        printer_.setOutputFormat(QPrinter::PdfFormat);
        printer_.setOutputFileName(QString());
    } else {
        printer_.setOutputFormat(QPrinter::NativeFormat);
        printer_.setPrinterName(cbPrinter->currentData().toString());
    }
    // An empty size list leaves the printer's page size as it was.
    if (cbPaperSize->count() > 0)
        printer_.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(cbPaperSize->currentData().toInt())));
    printer_.setPageOrientation(rbLandscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
    // Closes with Accepted, which the dialog service's printerSetup reports as true.
    QDialog::accept();
}

} // namespace quorvane::ui
