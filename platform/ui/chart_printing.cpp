#include "platform/ui/chart_printing.h"

#include <QPageLayout>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/dialogs.h"

namespace quorvane::ui {

namespace text {
inline constexpr const char* PrinterNotStarted = "Printing could not be started";
}

void drawChart(DBChart& chart, QPainter& painter, const QRectF& target, QSize layout)
{
    if (layout.isEmpty())
        layout = chart.size();
    if (layout.isEmpty() || target.isEmpty())
        return;
    chart.refreshData(); // series whose tables changed since the chart last drew
    // The chart lays itself out with the screen's font metrics. Drawn straight onto
    // a device of another resolution (a printer at 1200 dpi), fonts given in points
    // would be sized for that device and then scaled again with the whole drawing.
    // So the drawing is recorded as a picture at the screen's resolution, which
    // keeps its text at the size the layout measured, and the picture is replayed
    // scaled onto the target: still lines, shapes and text, never pixels.
    QPicture picture;
    {
        const DBChart::PointsAsShapes shapes(chart);
        QCPPainter recorder(&picture);
        recorder.setMode(QCPPainter::pmVectorized);
        chart.toPainter(&recorder, layout.width(), layout.height());
    }
    // Drawing at another size left the chart's layout at that size.
    chart.replot(QCustomPlot::rpQueuedReplot);
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / layout.width(), target.height() / layout.height());
    // A picture plays itself at its physical size, scaling by the device's
    // resolution over the screen's; here it is to fill the target instead.
    if (const QPaintDevice* device = painter.device())
        painter.scale(double(picture.logicalDpiX()) / device->logicalDpiX(),
                      double(picture.logicalDpiY()) / device->logicalDpiY());
    painter.drawPicture(0, 0, picture);
    painter.restore();
}

void printChart(DBChart& chart, QPrinter& printer)
{
    const QPageLayout::Orientation previous = printer.pageLayout().orientation();
    // The orientation must be set before the painter begins, or the first page
    // keeps the old one.
    printer.setPageOrientation(QPageLayout::Landscape);
    struct Restore {
        QPrinter& p;
        QPageLayout::Orientation o;
        ~Restore() { p.setPageOrientation(o); }
    } restore{printer, previous};

    QPainter painter;
    if (!painter.begin(&printer))
        throw Error(text::PrinterNotStarted);
    const QRect page = painter.viewport();
    // The chart's width on screen (at least the spline window's), and the height
    // that fills the page at that width.
    const int w = std::max(chart.width(), 846);
    const int h = std::max(1, static_cast<int>(w * double(page.height()) / std::max(1, page.width())));
    drawChart(chart, painter, QRectF(page), QSize(w, h));
    painter.end();
}

void printChartOnAppPrinter(QWidget* parent, DBChart& chart)
{
    QPrinter& printer = appPrinter();
    // A printer object made where no printer is installed falls back to PDF
    // output with no file: that file is asked for each time.
    const bool needsFile = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName().isEmpty()
                                                                         : QPrinterInfo::availablePrinters().isEmpty();
    if (!needsFile) {
        printChart(chart, printer);
        return;
    }
    FileDialogOptions options;
    options.title = QStringLiteral("Print to PDF");
    options.filter = QStringLiteral("PDF|*.pdf");
    options.defaultSuffix = QStringLiteral("pdf");
    options.fileName = QStringLiteral("chart.pdf");
    const std::optional<QString> file = dialogs().saveFile(parent, options);
    if (!file)
        return;
    struct Restore {
        QPrinter& p;
        QPrinter::OutputFormat format;
        QString name;
        ~Restore()
        {
            p.setOutputFormat(format);
            p.setOutputFileName(name);
        }
    } restore{printer, printer.outputFormat(), printer.outputFileName()};
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(*file);
    printChart(chart, printer);
}

void printerSetup(QWidget* parent) { dialogs().printerSetup(parent, appPrinter()); }

} // namespace quorvane::ui
