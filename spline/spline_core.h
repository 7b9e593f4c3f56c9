#pragma once
// SplineCore: the mathematics of the weighted cubic smoothing spline, apart from
// any table, window or status bar. SmoothSpline (which samples the curve into a
// table and reports progress), the smoothing table, the Bayesian band and the
// command-line front end are all built on it.
//
// Objective. For the points (x_i, y_i) with weights dy_i, i = 1..N, and a
// multiplier p >= 0, the natural cubic spline g with knots at the x_i minimises
//
//     F(g) + (p / 2) * integral g''(x)^2 dx,   F(g) = sum_i ((g(x_i) - y_i) / dy_i)^2.
//
// (The factor 1/2: the spacing matrix T below is twice the matrix of the
// integral.) Reinsch's iteration chooses p so that F reaches s = N * S^2.
//
// Method: C. H. Reinsch, "Smoothing by spline functions", Numerische Mathematik
// 10 (1967) 177-183. With Q the N x (N-2) matrix of second divided differences
// (column j holds 1/h_(j-1), -1/h_(j-1) - 1/h_j, 1/h_j in rows j-1, j, j+1),
// D = diag(dy) and T the tridiagonal matrix with 2 (h_(j-1) + h_j) / 3 on the
// diagonal and h_j / 3 beside it, a pass at p solves the band system
//
//     B u = Q'y,   B = T + p Q'D^2 Q,
//
// and then g(x_i) = y_i - p v_i with v = D^2 Q u, F(p) = p^2 e with e = u'Q'D^2 Q u,
// and u_j = g''(x_j) / 2. On top of the published procedure: every spacing is
// h_i = (x[i+1] - x[i]) - 1e-7, an exactly zero pivot has the reciprocal 1e-10,
// the iteration has no pass limit, and it also stops when F no longer grows, or
// when the Newton denominator is not positive; so it may end with F(p) above s.
//
// Influence. The fitted values are A(p) y with the influence matrix
//
//     I - A(p) = p D^2 Q B^-1 Q',   so   A_ii = 1 - p dy_i^2 (Q B^-1 Q')_ii,
//     edf = trace A(p) = N - p tau = 2 + trace(T B^-1),   tau = trace(Q'D^2 Q B^-1)
//
// (the second form because p Q'D^2 Q B^-1 = I - T B^-1; it keeps the digits that
// the second differences inside tau lose when p is large).
//
// Both need only the five central bands of B^-1, which M. F. Hutchinson and
// F. R. de Hoog, "Smoothing noisy data with spline functions", Numerische
// Mathematik 47 (1985) 99-106, obtain in O(N) from the factors B = U'diag(1/r)U
// by the backward recursion (U unit upper triangular, bandwidth 2, Z = B^-1):
//
//     Z_j,j+2 = -U_j,j+1 Z_j+1,j+2 - U_j,j+2 Z_j+2,j+2
//     Z_j,j+1 = -U_j,j+1 Z_j+1,j+1 - U_j,j+2 Z_j+1,j+2
//     Z_j,j   =  r_j - U_j,j+1 Z_j,j+1 - U_j,j+2 Z_j,j+2          (j = N-1 .. 2)
//
// A is never formed. With the points' own uncertainties sigma_i (dy_i is sigma_i
// times the t multiplier) chi2 = sum ((g(x_i) - y_i) / sigma_i)^2 = p^2 sum (v_i / sigma_i)^2,
// and gcv = N chi2 / (N - edf)^2 (Craven and Wahba 1979) = N sum (v_i / sigma_i)^2 / tau^2,
// which stays finite at p = 0 (the interpolating spline).
//
// Arrays (slots 1..N, slot 0 and N+1 as Reinsch uses them), all in WorkArrays:
//   t, t1       diagonal and off-diagonal of T
//   r, r1, r2   set-up: the three entries of column j of D Q; a pass: the
//               reciprocal pivots r_j and the two off-diagonals U_j,j+1, U_j,j+2
//               of the factor; the update vector after step 8
//   b, c, d     set-up: the band of Q'D^2 Q; coefficients: the polynomials
//   a           set-up: second differences Q'y; coefficients: g(x_i)
//   u           solution of the band system
//   v           D^2 Q u, the weighted jumps of the third derivative
//
// Band storage of the symmetric pentadiagonal matrix B = p Q'D^2 Q + T, row j:
//
//      . . p d[j-2]  p c[j-1]+t1[j-1]  p b[j]+t[j]  p c[j]+t1[j]  p d[j]  . .
//
// On interval i (x[i] <= age < x[i+1]) the curve is a[i] + b[i] dx + c[i] dx^2
// + d[i] dx^3, dx = age - x[i]; outside [x[1], x[N]] it is the straight line
// that continues it (g'' = 0 at both ends).
//
// The core allocates nothing: it works in the process-wide work area, so one
// core at a time. Every set-up, pass and fit overwrites the arrays above.
#include <functional>
#include <utility>
#include <vector>

#include "work/work_arrays.h"

namespace quorvane {

/// What a fit ended with.
struct SplineFit {
    double s = 0.0;  ///< target N * S^2
    double p = 0.0;  ///< final multiplier
    double f2 = 0.0; ///< weighted residual sum F(p) = p^2 e at the final p
    int passes = 0;  ///< iteration passes (steps 4 to 7)
    double mswd = 0.0;
    int mswdCount = 0;
};

/// The statistics of the fit at one multiplier p.
struct SplineStatistics {
    int n = 0;
    double p = 0.0;    ///< multiplier; +infinity for the straight-line limit
    double F = 0.0;    ///< the solver's weighted residual sum p^2 e (weights dy)
    double S = 0.0;    ///< sqrt(F / N): the precision that asks for this fit
    double edf = 0.0;  ///< effective degrees of freedom, trace A(p)
    double chi2 = 0.0; ///< sum ((g(x_i) - y_i) / sigma_i)^2
    double gcv = 0.0;  ///< N chi2 / (N - edf)^2
    double e = 0.0;    ///< the solver's u'Q'D^2 Q u: F = p^2 e
    /// N - edf, computed without cancellation (p tau).
    double residualDof = 0.0;
    /// chi2 / (N - edf): 1 where the scatter about the curve matches sigma.
    double reducedChi2() const { return residualDof > 0 ? chi2 / residualDof : 0.0; }
};

class SplineCore {
public:
    /// Called after loop k = 1..8 of the procedure has run (the "1st loop" ..
    /// "8th loop" of the progress texts), with the floating-point flags checked
    /// before and cleared after the call.
    using StepHook = std::function<void(int loop)>;

    /// Binds the points: ages x (ascending), values y and weights dy in slots
    /// 1..n. Nothing is computed yet. The arrays must outlive the core.
    SplineCore(const WorkArray& x, const WorkArray& y, const WorkArray& dy, int n);

    int n() const noexcept { return n_; }
    const WorkArray& ages() const noexcept { return x_; }
    const WorkArray& weights() const noexcept { return dy_; }

    // ---- Reinsch's iteration ---------------------------------------------------
    /// The fit for precision S: steps 1 to 11 of the procedure, exactly as
    /// published plus the choices above; leaves the coefficients. Throws
    /// RangeError when slot n + 1 is beyond the work area and FloatingPointError
    /// where the arithmetic fails (a spacing of exactly 0).
    SplineFit fitForS(double S, const StepHook& hook = {});
    /// The fit at a given multiplier: one pass at p, then the coefficients.
    SplineFit fitForP(double p);

    // ---- the curve of the last fit -----------------------------------------------
    /// Value and first derivative at any age (linear beyond the end points).
    double value(double age) const;
    double slope(double age) const;
    /// The polynomial of interval j (1..n-1) at the distance dx from x[j].
    static double valueOnInterval(int j, double dx);
    static double slopeOnInterval(int j, double dx);
    /// The spacing h_j the curve uses for interval j.
    double spacing(int j) const;

    // ---- statistics ------------------------------------------------------------------
    /// Set-up (steps 2 and 3) for the statistics; needed once before statistics()
    /// and again after any fit.
    void setUp();
    /// The statistics at p >= 0 after setUp(), with the points' own uncertainties
    /// sigma (slots 1..n); `diagonal`, when given, receives A_ii(p) in slots 1..n.
    /// Keeps the set-up, so it can be called for many p. Needs n >= 3.
    SplineStatistics statistics(double p, const WorkArray& sigma, WorkArray* diagonal = nullptr);
    /// The statistics together with dF/dp at p (one more sweep), for root finding.
    SplineStatistics statistics(double p, const WorkArray& sigma, double& dFdp);
    /// The limit p -> infinity: the weighted least-squares straight line through
    /// the points at the spacings the spline uses (edf = 2).
    SplineStatistics lineStatistics(const WorkArray& sigma) const;
    /// g(x_i) of the last statistics(), computed as the fit computes it.
    double fitted(int i) const;

private:
    void setUp(const StepHook* hook);
    double pass(double p, const StepHook* hook);
    double updateVector(double p);
    void coefficients(double p, const StepHook* hook);
    std::pair<double, double> influence(double p, WorkArray* diagonal);
    SplineStatistics collect(double p, double e, std::pair<double, double> traces, const WorkArray& sigma);
    int interval(double age) const;

    const WorkArray& x_;
    const WorkArray& y_;
    const WorkArray& dy_;
    int n_;
    double lastP_ = 0.0;
};

/// The statistics of one set of points at several multipliers at once. Each
/// pass of the procedure is a chain of dependent operations (a division per
/// point in the factorisation); running Lanes independent chains side by side
/// fills the processor's idle cycles, so a batch costs little more than one
/// statistics() of SplineCore. The arithmetic of each lane is the procedure's,
/// in three sweeps instead of five: forward (factors, forward solution),
/// backward (back substitution with the recursion for tau), forward (v, e, the
/// sums of chi2 and the update vector with f), which keeps v and the update
/// vector in registers.
///
/// Storage: for each point i a block of 4 x Lanes doubles (r, r1, r2, u of every
/// lane), plus 1/h_i, dy_i^2 and 1/sigma_i; allocated once, at construction.
class SplineBatch {
public:
    static constexpr int Lanes = 4;

    /// `core` must be set up (SplineCore::setUp) and stay so while the batch is used.
    SplineBatch(const SplineCore& core, const WorkArray& sigma);

    /// The statistics at p[0 .. k-1] (k <= Lanes, every p >= 0 and finite), and
    /// when `dFdp` is given dF/dp at each.
    void statistics(const double* p, int k, SplineStatistics* out, double* dFdp = nullptr);

private:
    const SplineCore& core_;
    int n_;
    std::vector<double> lanes_;  ///< (n + 3) blocks of r, r1, r2, u for each lane
    std::vector<double> shared_; ///< (n + 2) x 3: 1/h_i, dy_i^2, 1/sigma_i
};

} // namespace quorvane
