#pragma once
// Printing a chart: on a printer in landscape orientation, with the printer's
// previous orientation restored afterwards. Where no printer is installed the
// chart is written as a PDF to a file the user chooses. The chart is drawn as
// vectors (lines, points and text), so a print or a PDF is sharp at any zoom and
// its text can be selected.
#include <QRectF>
#include <QSize>
#include <QString>

class QCPTextElement;
class QPainter;
class QPrinter;
class QWidget;

namespace quorvane::ui {

class DBChart;

/// While it lives, `chart` shows `note` (how its curves were made) in a smaller
/// type under its title, or at its top when it has none, broken after a "; " where
/// it would be wider than the plot's column of the chart laid out `width` pixels
/// wide (the legend's column beside it taken off). An empty note shows nothing. For
/// printed and saved charts: the chart on the screen never shows it.
class ChartNote {
public:
    ChartNote(DBChart& chart, const QString& note, int width);
    ~ChartNote();
    ChartNote(const ChartNote&) = delete;
    ChartNote& operator=(const ChartNote&) = delete;

private:
    DBChart& chart_;
    QCPTextElement* element_ = nullptr;
};

/// Draws `chart` as vectors into `target` on `painter`, whatever the resolution of
/// the painter's device: laid out as on a screen at `layout` pixels (the chart's
/// own size when empty), with text measured and sized as there, then scaled as a
/// whole into `target`. Nothing of it is a bitmap. The chart shows what it showed
/// before (series, axes, title and legend as they stand), with `note` under its
/// title (ChartNote).
void drawChart(DBChart& chart, QPainter& painter, const QRectF& target, QSize layout = {}, const QString& note = {});

/// Prints `chart` on one landscape page of `printer`, filling the printable
/// area as the chart would look at least 846 pixels wide on screen, then restores
/// the printer's orientation. `note` goes under the title. Throws Error when the
/// printer cannot start.
void printChart(DBChart& chart, QPrinter& printer, const QString& note = {});

/// Prints on the application's printer; with no printer installed, asks for a
/// PDF file through the save dialog (nothing happens when it is cancelled).
void printChartOnAppPrinter(QWidget* parent, DBChart& chart, const QString& note = {});

/// The printer set-up dialog on the application's printer.
void printerSetup(QWidget* parent);

} // namespace quorvane::ui
