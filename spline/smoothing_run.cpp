/*
 * Loads the averaged table's Age, Ratio and Error columns into work slots 1..N, scales each error
 * by the t multiplier into the fit weights, checks the points, then fills a report with the
 * recommended S range, the grid and the smoothing table.
 */
#include "spline/smoothing_run.h"

#include "data/curve_table.h"
#include "work/fill_from_table.h"

namespace quorvane {

SmoothingReport smoothingReport(data::CurveTable& averaged, double multiplier, const std::optional<SmoothingGrid>& grid)
{
    WorkArrays& w = workArrays();
    const int N = fillFromTable(averaged, {{averaged.field("Age"), &w.X},
                                           {averaged.field("Ratio"), &w.Y},
                                           {averaged.field("Error"), &w.E0}});
    // E0 keeps sigma for chi2, while E becomes the weights dy of the fit.
    for (int i = 1; i <= N; ++i)
        w.E[i] = w.E0[i] * multiplier;
    const SmoothingPoints points{w.X, w.Y, w.E, w.E0, N, multiplier};
    checkSmoothingPoints(points);

    SmoothingReport report;
    report.n = N;
    report.recommended = recommendedRange(N);
    report.grid = grid ? *grid : SmoothingGrid::defaultFor(N);
    report.grid.values(); // a grid with no value is refused before any fit
    SmoothingAnalysis analysis(points);
    report.table = analysis.table(report.grid);
    return report;
}

} // namespace quorvane
