#pragma once
// Choosing the smoothing: the statistics of the fits over a range of the
// smoothing precision S, the two fits worth suggesting, and the Bayesian 95 %
// band of a fit. Plain calculations on the spline core (spline_core.h, whose
// notation this file uses): no table, window or status bar.
//
// The smoothing table. For each S of a grid, the fit whose weighted residual sum
// F(p) is s = N S^2 (to a relative 1e-12): p is the root of ln F(p) = ln s,
// found by Newton's method in ln p (dF/dp = 2 p (e - p f) from the update vector
// of a pass) inside a bracket that falls back to bisection. Where s is at or
// above F of the straight line (p -> infinity) no p reaches it and the row is
// that line. Each row holds S = sqrt(F(p) / N), p, edf, chi2 and gcv. The rows
// are solved in SplineBatch::Lanes streams of neighbouring S at once, each row
// starting from the multipliers of the rows its stream solved before.
//
// The suggested fits. The GCV optimum minimises gcv(p) over ln p to 1e-6 from a
// bracket of evaluated fits, several points a round: the vertex of the parabola
// through the best three, points either side of it, and a section of the wider
// half; where gcv keeps falling towards the straight line (or towards p = 0) that
// limit is the optimum. The chi2-dof-one fit is the root of chi2 / (N - edf) = 1,
// which starts at 0 for p = 0, found the same way; it exists where some fit
// reaches a reduced chi-square of 1, and does not for points that scatter less
// than their uncertainties.
//
// The Bayesian band (G. Wahba, "Bayesian confidence intervals for the
// cross-validated smoothing spline", J. R. Statist. Soc. B 45 (1983) 133-150;
// its coverage across the function by D. Nychka, J. Am. Statist. Assoc. 83
// (1988) 1134-1143): at each point g(x_i) -+ dy_i sqrt(A_ii(p)), where dy_i is the
// point's uncertainty times the t multiplier.
//
// Points: ages x, values y, weights dy = sigma * t multiplier and the points'
// own uncertainties sigma, in slots 1..n of work arrays. The statistics need
// at least 3 points, ages that rise by more than 1e-7 at every step, and
// finite values with every sigma and the multiplier above 0: anything else is
// refused with a message before any work.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "spline/spline_core.h"

namespace quorvane {

namespace text {
inline constexpr const char* SmoothingTooFewPoints =
    "The smoothing table and the Bayesian band need at least 3 averaged points; there are %s";
inline constexpr const char* SmoothingOneAge =
    "All averaged points lie at one age (%s): the smoothing table and the Bayesian band need a range of ages";
inline constexpr const char* SmoothingAgesTooClose =
    "Two averaged points lie less than 1e-7 apart in age (%s): the smoothing table and the Bayesian band need "
    "distinct ages";
inline constexpr const char* SmoothingSigmaNotPositive =
    "The averaged point at age %s has a standard deviation that is not above 0 (after the minimum standard "
    "deviation): the smoothing table and the Bayesian band need every standard deviation above 0";
inline constexpr const char* SmoothingNotFinite =
    "The averaged point %s holds a value that is not a finite number: the smoothing table and the Bayesian band "
    "need finite ages, values and standard deviations";
inline constexpr const char* SmoothingMultiplierNotPositive =
    "The Student's t multiplier is %s: the smoothing table and the Bayesian band need a finite multiplier above 0";
inline constexpr const char* SmoothingPrecisionNotFinite =
    "The required smoothing precision is %s: the Bayesian band needs a finite precision";
inline constexpr const char* SmoothingTooManyPoints =
    "The smoothing table and the Bayesian band take at most 14999 averaged points";
inline constexpr const char* SmoothingGridInvalid =
    "The smoothing grid needs 0 < from S <= to S, both finite, and at least 1 step";
} // namespace text

/// The averaged points the statistics work on (slots 1..n).
struct SmoothingPoints {
    const WorkArray& x;
    const WorkArray& y;
    const WorkArray& dy;    ///< sigma times the t multiplier: the weights of the fit
    const WorkArray& sigma; ///< the points' own uncertainties
    int n;
    double multiplier; ///< the t multiplier, for the messages
};

/// Throws Error with the first condition the points break (see the texts above).
void checkSmoothingPoints(const SmoothingPoints& points);

/// The recommended range of S for n points: 1 -+ sqrt(2 / n), as the status bar
/// shows it ((n - sqrt(2n)) / n and (sqrt(2n) + n) / n).
std::pair<double, double> recommendedRange(int n);

/// The S values of the table, evenly spaced in ln S from `fromS` to `toS`.
struct SmoothingGrid {
    double fromS = 0.0;
    double toS = 0.0;
    int steps = 40;
    /// 40 values from 0.1 times the lower end of the recommended range to 10
    /// times its upper end.
    static SmoothingGrid defaultFor(int n);
    /// The values; throws Error(SmoothingGridInvalid) for a grid that has none.
    std::vector<double> values() const;
};

/// The table and the two suggested fits.
struct SmoothingTable {
    std::vector<SplineStatistics> rows; ///< one per grid value, in grid order
    SplineStatistics gcvOptimum;
    std::optional<SplineStatistics> chi2DofOne;
    /// The reduced chi-square of the straight line, the largest most data reach:
    /// below 1 it is why there is no chi2-dof-one fit.
    double lineReducedChi2 = 0.0;
};

class SmoothingAnalysis {
public:
    /// Checks the points (throws Error) and sets up the core on them. The
    /// analysis uses the work area's spline arrays until it is destroyed.
    explicit SmoothingAnalysis(const SmoothingPoints& points);

    /// The fit whose F(p) is N S^2 (to 1e-12), or the straight line where no
    /// fit reaches it.
    SplineStatistics fitForS(double S);
    /// The fit at p (the line for p = +infinity).
    SplineStatistics at(double p);
    SplineStatistics gcvOptimum();
    std::optional<SplineStatistics> chi2DofOne();
    /// The table over `grid` and the two suggested fits.
    SmoothingTable table(const SmoothingGrid& grid);

    /// How many fits the analysis evaluated, and in how many sweeps of the
    /// points (a batch of SplineBatch::Lanes fits is one), for the benchmarks.
    int evaluations() const noexcept { return evaluations_; }
    int sweeps() const noexcept { return sweeps_; }

private:
    struct Sample {
        double q; ///< ln p
        SplineStatistics fit;
    };
    void evaluate(const std::vector<double>& p, std::vector<SplineStatistics>& out, std::vector<double>* dFdp);
    std::vector<SplineStatistics> solveForTargets(const std::vector<double>& targets);
    SplineStatistics minimiseGcv(std::vector<Sample> samples);
    std::optional<SplineStatistics> reducedChi2One(std::vector<Sample> samples);
    std::vector<Sample> firstSamples();
    /// Evaluates the fits at ln p = qs and adds those `usable` to the samples, in order of q.
    void extend(std::vector<Sample>& samples, const std::vector<double>& qs,
                const std::function<bool(const SplineStatistics&)>& usable);

    SmoothingPoints points_;
    SplineCore core_;
    SplineStatistics line_;
    SplineStatistics interpolating_; ///< the fit at p = 0
    std::optional<SplineBatch> batch_;
    int evaluations_ = 0;
    int sweeps_ = 0;
};

/// The Bayesian 95 % band at multiplier p: `row(age, lower, upper)` for every
/// point in age order, after every row has been computed. Checks the points
/// first (throws Error); uses the work area's spline arrays and its diagonal
/// array. Returns the statistics of the fit at p.
SplineStatistics bayesianBand(const SmoothingPoints& points, double p,
                              const std::function<void(double age, double lower, double upper)>& row);

/// The statistics of the fit at p, or nothing where the points do not allow
/// them; never throws. For the report of a fit that was made anyway.
std::optional<SplineStatistics> fitStatistics(const SmoothingPoints& points, double p);

} // namespace quorvane
