/*
 * Summarises the spline curves stored in the SeaSpl tables and the settings they were fitted with,
 * and measures the MSWD of the averaged points against the central curve. describeSplineCurves
 * reads three numbers from the settings and takes each curve's S from its first row. It then
 * checks that the central curve's stored Error equals the t multiplier times the minimum standard
 * deviation, and only then computes the MSWD, weighting each point by Error x t.
 * splineParameterLine turns that description into one line separated by "; ".
 */
#include "spline/curve_parameters.h"

#include <algorithm>
#include <cmath>

#include "app/settings/settings_store.h"
#include "data/dm_sea.h"
#include "platform/fpcheck.h"
#include "work/parameter_text.h"

namespace quorvane {

namespace {

/// Rows of an open table; a closed one has none.
int rowsOf(const data::CurveTable& t) { return t.isOpen() ? t.rowCount() : 0; }

/// The first row whose Age is exactly `age`, or -1 (rows in Age order).
int rowOfAge(const data::CurveTable& t, int rows, double age)
{
    // A binary search for the first row whose column 0 is not below `age`. With ages 1, 2, 2, 3
    // and age 2, it narrows to lo = 1.
    int lo = 0, hi = rows;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (t.value(mid, 0) < age)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Only an exact match counts; an age that falls between two rows gives -1.
    return lo < rows && t.value(lo, 0) == age ? lo : -1;
}

std::optional<double> sOfRows(const data::CurveTable& t)
{
    if (rowsOf(t) == 0)
        return std::nullopt;
    // S is read from the first row only.
    return t.value(0, t.field("S"));
}

} // namespace

MswdMeasure measureMswd(const data::CurveTable& averaged, const data::CurveTable& curve,
                        const std::function<double(int)>& dy)
{
    const int avAge = averaged.field("Age"), avRatio = averaged.field("Ratio");
    const int splAge = curve.field("Age"), splRatio = curve.field("Ratio");
    const int curveRows = rowsOf(curve);
    const int rows = rowsOf(averaged);
    // An empty table reads 0 in every field.
    const double maxAge = curveRows > 0 ? curve.value(curveRows - 1, splAge) : 0.0;
    // Deviations start out measured against the last curve row. After an exact age match they use
    // that row until the next match; with no curve rows they use 0.
    int compared = curveRows - 1;

    fp::clear();
    double sw = 0.0, swd = 0.0, swdd = 0.0;
    int count = 0;
    int row = 0;
    // At least one point is always taken, even from an empty averaged table, which reads as age 0
    // and ratio 0. The loop stops before the first averaged age beyond the curve's last age.
    for (;;) {
        ++count;
        const double age = rows > 0 ? averaged.value(row, avAge) : 0.0;
        const double ratio = rows > 0 ? averaged.value(row, avRatio) : 0.0;
        if (const int at = curveRows > 0 ? rowOfAge(curve, curveRows, age) : -1; at >= 0)
            compared = at;
        const double dev = ratio - (compared >= 0 ? curve.value(compared, splRatio) : 0.0);
        // dy receives the 1-based point count, so dy(1) belongs to averaged row 0.
        const double d = dy(count);
        const double wt = fp::divide(1.0, d * d);
        sw = sw + wt;
        swd = swd + wt * dev;
        swdd = swdd + wt * dev * dev;
        ++row;
        if (row >= rows || averaged.value(row, avAge) > maxAge)
            break;
    }
    double mswd = -99.999;
    if (sw > 0)
        mswd = fp::divide(swdd - swd * swd / sw, static_cast<double>(count - 1));
    fp::check();
    return {mswd, count};
}

SplineCurvesDescription describeSplineCurves(const data::TdmSea& tables, const SettingsStore& settings)
{
    SplineCurvesDescription d;
    d.tMultiplier = parameterNumber(settings.text(key::StudentsTMultiplier));
    d.minimumSd = parameterNumber(settings.text(key::MinimumUncertainty));
    d.binWidth = parameterNumber(settings.text(key::AgeRangeToAverage));
    const data::CurveTable& averaged = tables.cdsSeaRawAv;
    const data::CurveTable& central = tables.cdsSeaSpl;
    d.averagedPoints = rowsOf(averaged);
    d.averagedOpen = averaged.isOpen();
    d.centralS = sOfRows(central);
    d.plusS = sOfRows(tables.cdsSeaSplP);
    d.minusS = sOfRows(tables.cdsSeaSplM);
    if (!d.centralS)
        return d;
    // The run writes WMult * WConst into the Error of every curve row.
    d.settingsMatchCurve = central.value(0, central.field("Error")) == d.tMultiplier * d.minimumSd;
    // An exact comparison. Without matching settings or without averaged rows, mswd stays empty.
    if (!d.settingsMatchCurve || d.averagedPoints == 0)
        return d;
    const int fError = averaged.field("Error");
    const double t = d.tMultiplier;
    // The lambda maps the 1-based count i to row i − 1, and a count past the table's rows gets 0.
    try {
        // The weights of the fit: each point's Error times the t multiplier.
        d.mswd = measureMswd(averaged, central,
                             [&](int i) { return i <= d.averagedPoints ? averaged.value(i - 1, fError) * t : 0.0; });
    } catch (const Error&) {
        // No MSWD over these points (one point, a zero weight): the line goes without it.
    }
    return d;
}

std::string splineParameterLine(const SplineCurvesDescription& d, char decimalPoint)
{
    if (!d.hasCurve())
        return {};
    const auto num = [decimalPoint](double v) { return shortestDecimal(v, decimalPoint); };
    std::string line;
    // Parts are joined with "; ", with nothing before the first one.
    const auto add = [&line](const std::string& part) { line += (line.empty() ? "" : "; ") + part; };
    if (d.centralS)
        add("S = " + num(*d.centralS));
    // An envelope fitted with another precision than the central curve says so.
    if (d.plusS && d.plusS != d.centralS)
        add("S of +95% = " + num(*d.plusS));
    if (d.minusS && d.minusS != d.centralS)
        add("S of -95% = " + num(*d.minusS));
    // The t multiplier and the minimum standard deviation are named only when they match the
    // central curve's stored Error.
    if (d.settingsMatchCurve) {
        add("Student's t multiplier = " + num(d.tMultiplier));
        add("minimum standard deviation = " + num(d.minimumSd));
    }
    add("bin width = " + num(d.binWidth));
    // The point count appears only for an open table, and a count of 1 takes the singular.
    if (d.averagedOpen)
        add(std::to_string(d.averagedPoints) + (d.averagedPoints == 1 ? " averaged point" : " averaged points"));
    if (d.mswd)
        add("MSWD = " + data::formatDisplay(d.mswd->mswd, "####0.000", decimalPoint));
    return line;
}

} // namespace quorvane
