#pragma once
// SmoothSpline: one weighted cubic smoothing spline through N points, sampled
// into a curve table.
//
// The fit itself is SplineCore's (spline_core.h: the procedure, its choices on
// top of the published one, the arrays and the band storage). This class runs
// it, reports each of its loops in panel 1 of the status bar ("1st loop" ..
// "8th loop", then "Complete"), reads NSpl, WMult, WConst and TargetTable,
// appends (N - 1) * (NSpl div N) rows sampled from the curve to the target
// table, and for the central curve ("SeaSpl") reports the MSWD of the averaged
// points SeaRawAv in the status bar.
#include <string>

#include "platform/status_sink.h"
#include "spline/spline_core.h"
#include "work/work_arrays.h"

namespace quorvane::data {
class TdmSea;
}

namespace quorvane {

namespace text {
inline constexpr const char* SplineFirstLoop = "1st loop";
inline constexpr const char* SplineSecondLoop = "2nd loop";
inline constexpr const char* SplineThirdLoop = "3rd loop";
inline constexpr const char* SplineFourthLoop = "4th loop";
inline constexpr const char* SplineFifthLoop = "5th loop";
inline constexpr const char* SplineSixthLoop = "6th loop";
inline constexpr const char* SplineSeventhLoop = "7th loop";
inline constexpr const char* SplineEighthLoop = "8th loop";
inline constexpr const char* SplineComplete = "Complete";
inline constexpr const char* MswdPrefix = "MSWD = ";
inline constexpr const char* MswdCountPrefix = "i = ";
} // namespace text

class SmoothSpline {
public:
    /// `decimalPoint` is the user's decimal separator, used in the MSWD text.
    SmoothSpline(data::TdmSea& tables, StatusSink& status, char decimalPoint = '.');

    /// Fits y (weights dy) at the ages x, slots 1..N, with precision S and
    /// appends the sampled curve to the table named by TargetTable. x, y and dy
    /// are left unchanged. Throws RangeError for N + 1 beyond MaxPoints and
    /// FloatingPointError where the arithmetic fails (a zero spacing, a zero dy
    /// in the MSWD sums, an MSWD over one point); rows appended before stay and
    /// the display of the curve tables is resumed.
    void operator()(const WorkArray& x, const WorkArray& y, const WorkArray& dy, int N, double S);

    const SplineFit& lastFit() const noexcept { return fit_; }

private:
    void sample(const SplineCore& core, int N, double S);
    void measureMswd(const WorkArray& dy);

    data::TdmSea& tables_;
    StatusSink& status_;
    char decimalPoint_;
    SplineFit fit_;
};

} // namespace quorvane
