/*
 * Draws marks on a DBChart as QCustomPlot items and keeps each mark beside the item drawing it, in
 * matching order. Each add builds one rect or line item and records the mark. It then recomputes
 * the range of left-axis values that the chart is told to include. An item is placed in plot
 * coordinates along one axis and in axis-rect ratios across the other, so it spans the plot at any
 * zoom. clear, which the destructor also calls, removes every item and reports an empty range.
 */
#include "platform/ui/chart_marks.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/bound_chart.h"

namespace quorvane::ui {

namespace {

// Bands lie under the series (on the grid's layer, above the background), lines
// over them.
constexpr const char* BandLayer = "grid";
// QCustomPlot's default layers include "grid" and "main", so both names exist on a plain chart.
constexpr const char* LineLayer = "main";

/// A position that runs along one axis in plot values and across the axis rect
/// from one side to the other.
void placeAcross(QCPItemPosition* p, bool alongValues, double value, double ratio)
{
    // Ratios 0 and 1 are the axis rect's two edges, so the two ends of an item span its full width
    // or height.
    if (alongValues) {
        p->setTypeX(QCPItemPosition::ptAxisRectRatio);
        p->setTypeY(QCPItemPosition::ptPlotCoords);
        p->setCoords(ratio, value);
    } else {
        p->setTypeX(QCPItemPosition::ptPlotCoords);
        p->setTypeY(QCPItemPosition::ptAxisRectRatio);
        p->setCoords(value, ratio);
    }
}

QCPItemRect* band(DBChart& chart, bool alongValues, double a, double b, const QColor& fill)
{
    // An item built with the chart as its parent is added to that chart at once.
    auto* rect = new QCPItemRect(&chart);
    rect->setLayer(QString::fromLatin1(BandLayer));
    rect->setPen(Qt::NoPen);
    rect->setBrush(fill);
    rect->setSelectable(false);
    // topLeft holds the larger value (screen y grows downwards) and the earlier age.
    if (alongValues) {
        // For a band from 2 to 5, topLeft sits at 5 and bottomRight at 2, so the rect has a
        // positive height on screen.
        placeAcross(rect->topLeft, true, std::max(a, b), 0.0);
        placeAcross(rect->bottomRight, true, std::min(a, b), 1.0);
    } else {
        placeAcross(rect->topLeft, false, std::min(a, b), 0.0);
        placeAcross(rect->bottomRight, false, std::max(a, b), 1.0);
    }
    return rect;
}

QCPItemLine* line(DBChart& chart, bool alongValues, double at, const QPen& pen)
{
    auto* item = new QCPItemLine(&chart);
    item->setLayer(QString::fromLatin1(LineLayer));
    item->setPen(pen);
    item->setSelectable(false);
    placeAcross(item->start, alongValues, at, 0.0);
    placeAcross(item->end, alongValues, at, 1.0);
    return item;
}

} // namespace

ChartMarks::ChartMarks(DBChart& chart) : chart_(chart) {}

ChartMarks::~ChartMarks() { clear(); }

void ChartMarks::clear()
{
    // items_ and marks_ are emptied together so that they stay index-aligned.
    for (QCPAbstractItem* item : items_)
        chart_.removeItem(item);
    items_.clear();
    marks_.clear();
    updateValueRange();
}

void ChartMarks::addValueBand(double lower, double upper, const QColor& fill)
{
    // The mark stores its values in order, while band() receives them raw and orders them itself.
    add({Kind::ValueBand, std::min(lower, upper), std::max(lower, upper), fill},
        band(chart_, true, lower, upper, fill));
}

void ChartMarks::addValueLine(double value, const QPen& pen)
{
    add({Kind::ValueLine, value, value, pen.color()}, line(chart_, true, value, pen));
}

void ChartMarks::addAgeBand(double from, double to, const QColor& fill)
{
    add({Kind::AgeBand, std::min(from, to), std::max(from, to), fill}, band(chart_, false, from, to, fill));
}

void ChartMarks::addAgeLine(double age, const QPen& pen)
{
    add({Kind::AgeLine, age, age, pen.color()}, line(chart_, false, age, pen));
}

void ChartMarks::add(Mark mark, QCPAbstractItem* item)
{
    marks_.push_back(mark);
    items_.push_back(item);
    updateValueRange();
}

void ChartMarks::updateValueRange()
{
    // With no value marks the chart gets nullopt. Age marks and non-finite values are skipped, so
    // a band from 2 to 5 and a line at 7 give 2..7.
    std::optional<QCPRange> range;
    for (const Mark& m : marks_) {
        if (m.kind != Kind::ValueBand && m.kind != Kind::ValueLine)
            continue;
        if (!std::isfinite(m.from) || !std::isfinite(m.to))
            continue;
        range = range ? QCPRange(std::min(range->lower, m.from), std::max(range->upper, m.to)) : QCPRange(m.from, m.to);
    }
    chart_.setMarkedValueRange(range);
}

} // namespace quorvane::ui
