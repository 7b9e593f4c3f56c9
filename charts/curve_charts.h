#pragma once
// The charts of the curve tables: which series each chart shows, from which
// table and field, in which colour, size and order, its axis titles and its
// band. The windows show these charts and quorvane-batch chart draws them into
// files: both build them here, so a picture is the chart a person sees.
#include <string>

namespace quorvane::data {
class TdmSea;
}

namespace quorvane::ui {
class ChartSeries;
class DBChart;
} // namespace quorvane::ui

namespace quorvane::charts {

namespace text {
inline constexpr const char* RatioAxis = "Ratio";
/// The derivative is stored times 10^4 (the YPrime field of the curve tables).
inline constexpr const char* DerivativeAxis = "Y Prime × 10⁴";
inline constexpr const char* TimeStepAxis = "Time increment";
inline constexpr const char* BandTitle = "Bayesian 95% band";
inline constexpr const char* PlusCurveTitle = "+95% curve";
inline constexpr const char* MinusCurveTitle = "-95% curve";
} // namespace text

/// The Graph tab of the spline window: the raw points (SeaRaw), the central curve
/// (SeaSpl), the +95% and -95% curves (SeaSplP, SeaSplM), the averaged points
/// (SeaRawAv) and the Bayesian band (SeaSplB), shaded behind the curves and in
/// the legend while it has rows. The points carry their uncertainties; the two
/// curves are the chart's envelope.
struct SplineChart {
    ui::ChartSeries *data, *spline, *plus, *minus, *dataAv, *bandLower, *bandUpper;
};
SplineChart buildSplineChart(ui::DBChart& chart, data::TdmSea& dm);
/// The legend names the envelope curves by their method ("+95% curve") while the
/// Bayesian band has rows, and "+95%", "-95%" otherwise.
void nameBands(const SplineChart& chart, const data::TdmSea& dm);

/// The first derivative of the central curve (YPrime of SeaSpl), as the spline
/// window and the comparative graphs window show it.
ui::ChartSeries& buildDerivativeChart(ui::DBChart& chart, data::TdmSea& dm);

/// The age increments (DeltaT), sorted by age.
ui::ChartSeries& buildTimeStepChart(ui::DBChart& chart, data::TdmSea& dm);

/// The moving-average window's chart: the raw points and the moving average (MovAv).
struct MovAvChart {
    ui::ChartSeries *data, *movAv;
};
MovAvChart buildMovAvChart(ui::DBChart& chart, data::TdmSea& dm);

/// The comparative graphs window's chart: the raw points, the central curve and
/// the moving average.
struct CompareChart {
    ui::ChartSeries *data, *spline, *movAv;
};
CompareChart buildCompareChart(ui::DBChart& chart, data::TdmSea& dm);

/// The date-samples window's chart: the central curve and its ±95% envelope.
struct EnvelopeChart {
    ui::ChartSeries *spline, *plus, *minus;
};
EnvelopeChart buildDatingChart(ui::DBChart& chart, data::TdmSea& dm);

} // namespace quorvane::charts
