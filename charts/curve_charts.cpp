/*
 * Builds each chart of the curve tables on a DBChart by adding series in order and binding each
 * one to a table and field. Line series come through line; point series come through points, which
 * always plot Ratio with the Error field as their uncertainty. buildSplineChart and
 * buildDatingChart share envelope, which also makes the ±95% curves the chart's envelope for
 * applyChartOptions to shade. The returned structs keep pointers to the added series for later
 * calls such as nameBands.
 */
#include "charts/curve_charts.h"

#include "data/dm_sea.h"
#include "platform/ui/bound_chart.h"

namespace quorvane::charts {

namespace {

using Style = ui::ChartSeries::PointStyle;

// These colours are fixed. (0,128,0) draws the +95% curve and the time step, and BandFill carries
// alpha 70 of 255 so the band stays light behind the curves.
const QColor Green(0, 128, 0);
const QColor Fuchsia(255, 0, 255);
const QColor Grey(128, 128, 128);
const QColor SplineDataColor(128, 0, 64);
const QColor BandEdge(230, 140, 0);
const QColor BandFill(255, 170, 40, 70);

/// The uncertainty of the points, one sigma, in the raw and averaged tables.
constexpr const char* ErrorField = "Error";

ui::ChartSeries& line(ui::DBChart& chart, const char* title, const QColor& color, int width, data::CurveTable& table,
                      const char* field)
{
    ui::ChartSeries& s = chart.addLineSeries(QString::fromUtf8(title), color, width);
    s.setTable(&table, field);
    return s;
}

ui::ChartSeries& points(ui::DBChart& chart, const char* title, Style style, int size, const QColor& color,
                        data::CurveTable& table)
{
    ui::ChartSeries& s = chart.addPointSeries(QString::fromUtf8(title), style, size, color);
    s.setTable(&table, "Ratio");
    // Every point series takes its uncertainty from this one field name, so each table given to
    // points needs a field named Error.
    s.setErrorField(ErrorField);
    return s;
}

/// The central curve and its envelope, the curves in their order on the chart.
EnvelopeChart envelope(ui::DBChart& chart, data::TdmSea& dm)
{
    EnvelopeChart c{};
    c.spline = &line(chart, "Spline", Qt::red, 2, dm.cdsSeaSpl, "Ratio");
    c.plus = &line(chart, "+95%", Green, 1, dm.cdsSeaSplP, "Ratio");
    c.minus = &line(chart, "-95%", Qt::blue, 1, dm.cdsSeaSplM, "Ratio");
    // The -95% curve goes first, as the lower edge of the envelope, and the +95% curve is the
    // upper edge.
    chart.setEnvelope(*c.minus, *c.plus);
    return c;
}

} // namespace

SplineChart buildSplineChart(ui::DBChart& chart, data::TdmSea& dm)
{
    SplineChart c{};
    chart.leftAxis().setTitle(QString::fromUtf8(text::RatioAxis));
    c.data = &points(chart, "Data", Style::Circle, 2, SplineDataColor, dm.cdsSeaRaw);
    const EnvelopeChart e = envelope(chart, dm);
    c.spline = e.spline;
    c.plus = e.plus;
    c.minus = e.minus;
    // The palette's colour for the fifth series.
    c.dataAv = &points(chart, "Data (av)", Style::Square, 2, QColor(), dm.cdsSeaRawAv);
    // The Bayesian band, shaded behind the curves; in the legend while it has rows.
    c.bandLower = &line(chart, "Bayesian 95% band, lower", BandEdge, 1, dm.cdsSeaSplB, "Lower");
    // Both edges bind the one table SeaSplB, by its Lower and Upper fields; the upper edge and the
    // shade share BandTitle.
    c.bandUpper = &line(chart, text::BandTitle, BandEdge, 1, dm.cdsSeaSplB, "Upper");
    chart.shadeBetween(*c.bandLower, *c.bandUpper, BandFill, QString::fromUtf8(text::BandTitle));
    return c;
}

void nameBands(const SplineChart& chart, const data::TdmSea& dm)
{
    // A band counts only when its table is open and has rows. When it is closed or empty, the
    // curves go back to "+95%" and "-95%", so calling this after each recalculation renames them
    // either way.
    const bool band = dm.cdsSeaSplB.isOpen() && !dm.cdsSeaSplB.isEmpty();
    chart.plus->setTitle(QString::fromUtf8(band ? text::PlusCurveTitle : "+95%"));
    chart.minus->setTitle(QString::fromUtf8(band ? text::MinusCurveTitle : "-95%"));
}

ui::ChartSeries& buildDerivativeChart(ui::DBChart& chart, data::TdmSea& dm)
{
    chart.leftAxis().setTitle(QString::fromUtf8(text::DerivativeAxis));
    return line(chart, "Y prime", Fuchsia, 2, dm.cdsSeaSpl, "YPrime");
}

ui::ChartSeries& buildTimeStepChart(ui::DBChart& chart, data::TdmSea& dm)
{
    chart.leftAxis().setTitle(QString::fromUtf8(text::TimeStepAxis));
    ui::ChartSeries& s = chart.addLineSeries(QStringLiteral("delta t"), Green, 2);
    // Sorted by x so the line joins the increments in age order, whatever the table's row order.
    s.setOrder(ui::ChartSeries::Order::SortedByX);
    s.setTable(&dm.cdsDeltaT, "DeltaT");
    return s;
}

MovAvChart buildMovAvChart(ui::DBChart& chart, data::TdmSea& dm)
{
    chart.leftAxis().setTitle(QString::fromUtf8(text::RatioAxis));
    MovAvChart c{};
    c.data = &points(chart, "Data", Style::Circle, 3, Grey, dm.cdsSeaRaw);
    c.movAv = &line(chart, "Moving average", QColor(0, 0, 255), 2, dm.cdsMovAv, "Ratio");
    return c;
}

CompareChart buildCompareChart(ui::DBChart& chart, data::TdmSea& dm)
{
    chart.leftAxis().setTitle(QString::fromUtf8(text::RatioAxis));
    CompareChart c{};
    c.data = &points(chart, "Data", Style::Circle, 3, Grey, dm.cdsSeaRaw);
    c.spline = &line(chart, "Spline", QColor(255, 0, 0), 2, dm.cdsSeaSpl, "Ratio");
    c.movAv = &line(chart, "Moving average", QColor(0, 0, 255), 2, dm.cdsMovAv, "Ratio");
    return c;
}

EnvelopeChart buildDatingChart(ui::DBChart& chart, data::TdmSea& dm)
{
    chart.leftAxis().setTitle(QString::fromUtf8(text::RatioAxis));
    return envelope(chart, dm);
}

} // namespace quorvane::charts
