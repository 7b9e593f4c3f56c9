/*
 * Renders a chart to PNG, SVG or PDF bytes at a chosen pixel size and writes them to a file whose
 * extension picks the format. renderChart dispatches on the format. PNG is drawn as a pixmap with
 * the note shown for the duration of the drawing. SVG and PDF go through drawChart onto a vector
 * device, and SVG text is afterwards rewritten to name fonts a viewer can find. saveChartAs asks
 * for a file, checks its extension and asks for a size, then saves.
 */
#include "platform/ui/chart_saving.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgGenerator>

#include "platform/output_file.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/chart_printing.h"
#include "platform/ui/dialogs.h"

namespace quorvane::ui {

namespace {

/// Screen pixels are taken at 96 per inch, so a PDF page is as large as the
/// chart would be on a common screen.
constexpr double PointsPerPixel = 72.0 / 96.0;

QByteArray pngOf(DBChart& chart, QSize size, const QString& note)
{
    // Brings series up to date with their tables before the pixmap is drawn.
    chart.refreshData();
    QPixmap pixmap;
    {
        // The note is shown only inside this scope and is taken off before the chart is redrawn on
        // screen.
        const ChartNote shown(chart, note, size.width());
        pixmap = chart.toPixmap(size.width(), size.height(), 1.0);
    }
    // Drawing at another size left the chart laid out at that size, so a redraw is queued at its
    // own size.
    chart.replot(QCustomPlot::rpQueuedReplot);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!pixmap.save(&buffer, "PNG"))
        throw Error("The graph could not be drawn as a picture");
    return bytes;
}

/// An SVG names each font by the family the chart asked for, which may be an alias
/// of this system ("Sans Serif") that a viewer elsewhere does not know. It names the
/// family the text was measured with instead, then any sans-serif face.
QByteArray withKnownFonts(const QByteArray& svg)
{
    // Static, so the pattern is compiled only once per process.
    static const QRegularExpression family(QStringLiteral(R"re(font-family="([^"]*)")re"));
    QString text = QString::fromUtf8(svg);
    QString out;
    qsizetype from = 0;
    for (auto it = family.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Less the foundry the toolkit adds where two provide a family: "Nimbus Sans [urw]".
        static const QRegularExpression foundry(QStringLiteral(R"(\s*\[[^\]]*\]$)"));
        // QFontInfo gives the family actually matched, which is HTML-escaped because it goes into
        // an attribute: "Nimbus Sans [urw]" becomes font-family="Nimbus Sans, sans-serif".
        const QString used = QFontInfo(QFont(m.captured(1))).family().remove(foundry).toHtmlEscaped();
        // The text between matches is copied unchanged.
        out += QStringView(text).mid(from, m.capturedStart() - from);
        out += QStringLiteral("font-family=\"%1, sans-serif\"").arg(used);
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out.toUtf8();
}

QByteArray svgOf(DBChart& chart, QSize size, const QString& note)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    // A view box equal to the size and 96 dpi give one SVG unit per chart pixel.
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setResolution(96);
    svg.setTitle(QStringLiteral("Graph"));
    QPainter painter;
    if (!painter.begin(&svg))
        throw Error("The graph could not be drawn as SVG");
    // The layout equals the target, so the drawing is not scaled.
    drawChart(chart, painter, QRectF(QPointF(0, 0), QSizeF(size)), size, note);
    painter.end();
    return withKnownFonts(bytes);
}

QByteArray pdfOf(DBChart& chart, QSize size, const QString& note)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setCreator(QStringLiteral("Quorvane"));
        pdf.setTitle(QStringLiteral("Graph"));
        // A page of exactly the chart's size with no margins: 800×600 pixels give 600×450 points,
        // and ExactMatch keeps it from being snapped to a standard paper size.
        pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(size.width() * PointsPerPixel, size.height() * PointsPerPixel),
                                                QPageSize::Point, QString(), QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF()));
        QPainter painter;
        if (!painter.begin(&pdf))
            throw Error("The graph could not be drawn as PDF");
        // The viewport covers the whole page in device units, so the chart laid out at `size`
        // fills it.
        drawChart(chart, painter, QRectF(painter.viewport()), size, note);
        painter.end();
    }
    return bytes;
}

} // namespace

std::optional<ChartFormat> chartFormatOf(const QString& path)
{
    // The last suffix is compared case-insensitively: "Graph.PNG" gives Png, and a name without a
    // suffix gives nullopt.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return ChartFormat::Png;
    if (suffix == QLatin1String("svg"))
        return ChartFormat::Svg;
    if (suffix == QLatin1String("pdf"))
        return ChartFormat::Pdf;
    return std::nullopt;
}

QByteArray renderChart(DBChart& chart, ChartFormat format, QSize size, const QString& note)
{
    // A zero or negative width or height is refused before anything is drawn.
    if (size.isEmpty())
        throw Error("A graph needs a width and a height");
    switch (format) {
    case ChartFormat::Png: return pngOf(chart, size, note);
    case ChartFormat::Svg: return svgOf(chart, size, note);
    case ChartFormat::Pdf: return pdfOf(chart, size, note);
    }
    // Reached only by a value outside the enum.
    return {};
}

void saveChart(DBChart& chart, const QString& path, QSize size, const QString& note)
{
    const std::optional<ChartFormat> format = chartFormatOf(path);
    if (!format)
        throw Error(text::ChartFileKinds);
    const QByteArray bytes = renderChart(chart, *format, size, note);
    // An existing file at the path is replaced.
    output::writeOutputFile(path.toStdString(),
                            {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size())},
                            output::Existing::Replace);
}

std::optional<QString> saveChartAs(QWidget* parent, DBChart& chart, const QString& note, const QString& folder)
{
    FileDialogOptions options;
    options.title = QStringLiteral("Save Graph");
    options.filter = QStringLiteral("PNG picture|*.png|SVG drawing|*.svg|PDF document|*.pdf");
    options.defaultSuffix = QStringLiteral("png");
    options.initialFolder = folder;
    options.fileName = QStringLiteral("graph"); // the extension of the kind chosen is added
    options.confirmOverwrite = true;
    const std::optional<QString> file = dialogs().saveFile(parent, options);
    if (!file)
        return std::nullopt;
    // The dialog can return a name with another extension; it is refused with a warning and
    // nothing is saved.
    if (!chartFormatOf(*file)) {
        dialogs().warning(parent, QString::fromLatin1(text::ChartFileKinds));
        return std::nullopt;
    }
    // The size dialog starts from the chart's current size, and cancelling it saves nothing.
    const std::optional<QSize> size = dialogs().imageSize(parent, chart.size());
    if (!size)
        return std::nullopt;
    // Errors from drawing or writing propagate to the caller; the path is returned only after a
    // successful save.
    saveChart(chart, *file, *size, note);
    return file;
}

} // namespace quorvane::ui
