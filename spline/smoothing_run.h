#pragma once
// The smoothing table of the averaged points as a spline run without averaging
// would fit them: the rows of SeaRawAv in Age order, their Error as sigma and
// Error times the t multiplier as the weights (spline/smoothing.h). The spline
// window's Smoothing tab and quorvane-batch smoothing both call it.
#include <optional>

#include "spline/smoothing.h"

namespace quorvane::data {
class CurveTable;
}

namespace quorvane {

struct SmoothingReport {
    SmoothingGrid grid;
    std::pair<double, double> recommended; ///< the recommended range of S
    SmoothingTable table;
    int n = 0;
};

/// Loads `averaged` into the work arrays X, Y, E0 and E and computes the table
/// over `grid` (by default SmoothingGrid::defaultFor(n)). Throws Error for
/// points the statistics cannot serve and for a grid with no value, before
/// any fit.
SmoothingReport smoothingReport(data::CurveTable& averaged, double multiplier,
                                const std::optional<SmoothingGrid>& grid = std::nullopt);

} // namespace quorvane
