#include "spline/smoothing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/fpcheck.h"

namespace quorvane {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

std::string shortest(double v)
{
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

/// ln p of a multiplier, with p = 0 at -infinity.
double lnOf(double p) { return p > 0 ? std::log(p) : -Infinity; }

} // namespace

void checkSmoothingPoints(const SmoothingPoints& pts)
{
    const int n = pts.n;
    if (n < 3)
        throw Error(format(text::SmoothingTooFewPoints, std::to_string(std::max(n, 0))));
    if (n >= MaxPoints) // the spline uses slot n + 1
        throw Error(text::SmoothingTooManyPoints);
    for (int i = 1; i <= n; ++i) {
        if (!std::isfinite(pts.x[i]) || !std::isfinite(pts.y[i]) || !std::isfinite(pts.sigma[i]) ||
            !std::isfinite(pts.dy[i])) {
            const std::string where =
                std::to_string(i) + (std::isfinite(pts.x[i]) ? " (age " + shortest(pts.x[i]) + ")" : "");
            throw Error(format(text::SmoothingNotFinite, where));
        }
    }
    if (!(std::isfinite(pts.multiplier) && pts.multiplier > 0))
        throw Error(format(text::SmoothingMultiplierNotPositive, shortest(pts.multiplier)));
    for (int i = 1; i <= n; ++i)
        if (!(pts.sigma[i] > 0) || !(pts.dy[i] > 0))
            throw Error(format(text::SmoothingSigmaNotPositive, shortest(pts.x[i])));
    if (pts.x[1] == pts.x[n])
        throw Error(format(text::SmoothingOneAge, shortest(pts.x[1])));
    for (int i = 1; i < n; ++i)
        if (!((pts.x[i + 1] - pts.x[i]) - 1e-7 > 0))
            throw Error(format(text::SmoothingAgesTooClose, shortest(pts.x[i]) + " and " + shortest(pts.x[i + 1])));
}

std::pair<double, double> recommendedRange(int n)
{
    // As the spline run's status bar computes it.
    const double Nd = static_cast<double>(n);
    const double root = std::sqrt(2 * Nd);
    return {(Nd - root) / Nd, (root + Nd) / Nd};
}

SmoothingGrid SmoothingGrid::defaultFor(int n)
{
    const auto [lower, upper] = recommendedRange(n);
    return {0.1 * lower, 10 * upper, 40};
}

std::vector<double> SmoothingGrid::values() const
{
    if (!(std::isfinite(fromS) && std::isfinite(toS) && fromS > 0 && fromS <= toS && steps >= 1))
        throw Error(text::SmoothingGridInvalid);
    std::vector<double> s;
    s.reserve(static_cast<std::size_t>(steps));
    const double lo = std::log(fromS), hi = std::log(toS);
    for (int k = 0; k < steps; ++k)
        s.push_back(k == 0 ? fromS : k == steps - 1 ? toS : std::exp(lo + (hi - lo) * k / (steps - 1)));
    return s;
}

// ---- the analysis ----------------------------------------------------------------------------------

SmoothingAnalysis::SmoothingAnalysis(const SmoothingPoints& points)
    : points_((checkSmoothingPoints(points), points)), core_(points.x, points.y, points.dy, points.n)
{
    fp::clear();
    core_.setUp();
    line_ = core_.lineStatistics(points_.sigma);
    e0_ = evaluate(0.0).e;
    fp::check();
}

SplineStatistics SmoothingAnalysis::evaluate(double p)
{
    if (std::isinf(p))
        return line_;
    ++evaluations_;
    return core_.statistics(p, points_.sigma);
}

SplineStatistics SmoothingAnalysis::evaluate(double p, double& dFdp)
{
    ++evaluations_;
    return core_.statistics(p, points_.sigma, dFdp);
}

SplineStatistics SmoothingAnalysis::at(double p) { return evaluate(p); }

SplineStatistics SmoothingAnalysis::fitForS(double S) { return fitForS(S, 0.0); }

SplineStatistics SmoothingAnalysis::fitForS(double S, double pStart)
{
    const int N = points_.n;
    const double s = ((static_cast<double>(N) * 1.0) * S) * S; // as the solver's target
    if (!(s > 0))
        return evaluate(0.0);
    if (s >= line_.F)
        return line_; // beyond every fit: F(p) < F(line) for every finite p

    // F(p) rises from 0 to F(line). Newton on F^(-1/2) - s^(-1/2), which is
    // convex, approaches the root from below; the bracket [lo, hi] keeps every
    // step inside where it is not.
    double lo = 0.0, hi = Infinity;
    double p = pStart > 0 ? pStart : std::sqrt(s / e0_); // F(p) <= p^2 e0: at or below the root
    SplineStatistics best;
    double bestGap = Infinity;
    double lastF = -1.0;
    for (int iteration = 0; iteration < 200; ++iteration) {
        double dF = 0.0;
        const SplineStatistics st = evaluate(p, dF);
        if (getenv("QV_DEBUG")) fprintf(stderr, "S=%.6g it=%d p=%.17g F=%.17g s=%.17g dF=%.6g lo=%.6g hi=%.6g\n", S, iteration, p, st.F, s, dF, lo, hi);
        const double gap = std::fabs(st.F - s);
        if (gap < bestGap) {
            best = st;
            bestGap = gap;
        }
        // F carries rounding of a few units in the last place: closer than that
        // the root is found.
        if (gap <= 1e-15 * s)
            break;
        if (st.F < s) {
            if (hi == Infinity && !(st.F > lastF) && gap > 1e-9 * s)
                return line_; // F no longer grows: s lies within rounding of the line's
            lo = p;
            lastF = st.F;
        } else {
            hi = p;
        }
        double next = p + 2 * st.F * (1 - std::sqrt(st.F / s)) / dF;
        if (!(next > lo && next < hi)) {
            if (hi == Infinity)
                next = 10 * p;
            else if (lo == 0.0)
                next = hi / 10;
            else
                next = std::sqrt(lo * hi);
        }
        if (next == p || (hi < Infinity && hi - lo <= 1e-14 * hi))
            break;
        p = next;
    }
    return best;
}

void SmoothingAnalysis::sample(std::vector<Sample>& samples, const SplineStatistics& st) const
{
    if (std::isfinite(st.p) && st.p > 0)
        samples.push_back({lnOf(st.p), st.gcv, st.reducedChi2()});
}

SplineStatistics SmoothingAnalysis::gcvOptimum()
{
    // A first bracket around the fit of S = 1: three points a decade apart.
    std::vector<Sample> samples;
    const SplineStatistics start = fitForS(1.0);
    const double q0 = std::isfinite(start.p) ? lnOf(start.p) : lnOf(std::sqrt(points_.n / e0_));
    for (double q : {q0 - std::log(10.0), q0, q0 + std::log(10.0)})
        sample(samples, evaluate(std::exp(q)));
    return minimiseGcv(std::move(samples));
}

SplineStatistics SmoothingAnalysis::minimiseGcv(std::vector<Sample> samples)
{
    const int N = points_.n;
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.q < b.q; });
    samples.erase(std::unique(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.q == b.q; }),
                  samples.end());
    const auto g = [this](double q) { return evaluate(std::exp(q)).gcv; };
    if (samples.size() < 3) {
        const double q0 = samples.empty() ? lnOf(std::sqrt(points_.n / e0_)) : samples.front().q;
        samples.clear();
        for (double q : {q0 - 2.302585092994046, q0, q0 + 2.302585092994046})
            samples.push_back({q, g(q), 0.0});
    }

    // The lowest sample; where it is at an end, walk on downhill with growing
    // steps until gcv rises again or the fits reach one of the limits.
    auto lowest = std::min_element(samples.begin(), samples.end(),
                                   [](const Sample& a, const Sample& b) { return a.gcv < b.gcv; });
    std::size_t k = static_cast<std::size_t>(lowest - samples.begin());
    double step = 2.302585092994046;
    while (k == samples.size() - 1) { // falling towards larger p
        const SplineStatistics st = evaluate(std::exp(samples.back().q + step));
        if (!(st.edf > 2 + 1e-9 * N))
            return line_.gcv <= samples.back().gcv ? line_ : evaluate(std::exp(samples.back().q));
        samples.push_back({lnOf(st.p), st.gcv, st.reducedChi2()});
        if (st.gcv >= samples[k].gcv)
            break;
        k = samples.size() - 1;
        step *= 1.618;
    }
    while (k == 0) { // falling towards p = 0
        const SplineStatistics st = evaluate(std::exp(samples.front().q - step));
        if (!(st.residualDof > 1e-9 * N)) {
            const SplineStatistics interpolating = evaluate(0.0);
            return interpolating.gcv <= samples.front().gcv ? interpolating : evaluate(std::exp(samples.front().q));
        }
        samples.insert(samples.begin(), {lnOf(st.p), st.gcv, st.reducedChi2()});
        ++k;
        if (st.gcv >= samples[k].gcv)
            break;
        k = 0;
        step *= 1.618;
    }

    // Brent's minimisation in ln p (golden sections and parabolic steps) on the
    // bracket a < x < b, to 1e-6.
    constexpr double golden = 0.3819660112501051;
    constexpr double tol = 0.5e-6;
    double a = samples[k - 1].q, b = samples[k + 1].q;
    double x = samples[k].q, w = x, v = x;
    double fx = samples[k].gcv, fw = fx, fv = fx;
    double d = 0.0, e = 0.0;
    for (int iteration = 0; iteration < 200; ++iteration) {
        const double xm = 0.5 * (a + b);
        if (std::fabs(x - xm) <= 2 * tol - 0.5 * (b - a))
            break;
        if (std::fabs(e) > tol) {
            const double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double pp = (x - v) * q - (x - w) * r;
            q = 2 * (q - r);
            if (q > 0)
                pp = -pp;
            q = std::fabs(q);
            const double etemp = e;
            e = d;
            if (std::fabs(pp) >= std::fabs(0.5 * q * etemp) || pp <= q * (a - x) || pp >= q * (b - x)) {
                e = x >= xm ? a - x : b - x;
                d = golden * e;
            } else {
                d = pp / q;
                const double u = x + d;
                if (u - a < 2 * tol || b - u < 2 * tol)
                    d = xm >= x ? tol : -tol;
            }
        } else {
            e = x >= xm ? a - x : b - x;
            d = golden * e;
        }
        const double u = std::fabs(d) >= tol ? x + d : x + (d >= 0 ? tol : -tol);
        const double fu = g(u);
        if (fu <= fx) {
            (u >= x ? a : b) = x;
            v = w;
            fv = fw;
            w = x;
            fw = fx;
            x = u;
            fx = fu;
        } else {
            (u < x ? a : b) = u;
            if (fu <= fw || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    return evaluate(std::exp(x));
}

std::optional<SplineStatistics> SmoothingAnalysis::chi2DofOne()
{
    std::vector<Sample> samples;
    sample(samples, fitForS(1.0));
    return reducedChi2One(std::move(samples));
}

std::optional<SplineStatistics> SmoothingAnalysis::reducedChi2One(std::vector<Sample> samples)
{
    // chi2 / (N - edf) is 0 at p = 0 and the line's at p = infinity; the root
    // wanted is the first crossing of 1 from below.
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.q < b.q; });
    const auto r = [this](double q) { return evaluate(std::exp(q)).reducedChi2() - 1.0; };
    double a = 0.0, b = 0.0, fa = 0.0, fb = 0.0;
    bool bracketed = false;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        if (samples[k].reduced >= 1.0) {
            if (k == 0) {
                // Below the first sample: walk down until the ratio is under 1.
                double q = samples[0].q;
                double fq = samples[0].reduced - 1.0;
                for (int i = 0; i < 200 && fq >= 0; ++i) {
                    b = q;
                    fb = fq;
                    q -= 2.302585092994046;
                    fq = r(q);
                }
                if (fq >= 0)
                    return evaluate(0.0); // cannot happen for finite data: the ratio tends to 0
                a = q;
                fa = fq;
            } else {
                a = samples[k - 1].q;
                fa = samples[k - 1].reduced - 1.0;
                b = samples[k].q;
                fb = samples[k].reduced - 1.0;
            }
            bracketed = true;
            break;
        }
    }
    if (!bracketed) {
        if (line_.reducedChi2() < 1.0)
            return std::nullopt;
        // Above the last sample, towards the line, the ratio reaches 1.
        double q = samples.empty() ? lnOf(std::sqrt(points_.n / e0_)) : samples.back().q;
        double fq = samples.empty() ? r(q) : samples.back().reduced - 1.0;
        double step = 2.302585092994046;
        for (int i = 0; i < 200 && fq < 0; ++i) {
            a = q;
            fa = fq;
            q += step;
            step *= 1.618;
            const SplineStatistics st = evaluate(std::exp(q));
            fq = st.reducedChi2() - 1.0;
            if (!(st.edf > 2 + 1e-9 * points_.n))
                return line_; // only the line itself reaches 1
        }
        if (fq < 0)
            return std::nullopt;
        b = q;
        fb = fq;
    }

    // Brent's root finding in ln p on [a, b], fa < 0 <= fb.
    double c = a, fc = fa, d = b - a, e = d;
    for (int iteration = 0; iteration < 200; ++iteration) {
        if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
            c = a;
            fc = fa;
            d = e = b - a;
        }
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const double tol = 2 * std::numeric_limits<double>::epsilon() * std::fabs(b) + 1e-12;
        const double xm = 0.5 * (c - b);
        if (std::fabs(xm) <= tol || fb == 0.0)
            break;
        if (std::fabs(e) >= tol && std::fabs(fa) > std::fabs(fb)) {
            const double s = fb / fa;
            double p, q;
            if (a == c) {
                p = 2 * xm * s;
                q = 1 - s;
            } else {
                const double qq = fa / fc, rr = fb / fc;
                p = s * (2 * xm * qq * (qq - rr) - (b - a) * (rr - 1));
                q = (qq - 1) * (rr - 1) * (s - 1);
            }
            if (p > 0)
                q = -q;
            p = std::fabs(p);
            if (2 * p < std::min(3 * xm * q - std::fabs(tol * q), std::fabs(e * q))) {
                e = d;
                d = p / q;
            } else {
                d = xm;
                e = d;
            }
        } else {
            d = xm;
            e = d;
        }
        a = b;
        fa = fb;
        b += std::fabs(d) > tol ? d : (xm > 0 ? tol : -tol);
        fb = r(b);
    }
    return evaluate(std::exp(b));
}

SmoothingTable SmoothingAnalysis::table(const SmoothingGrid& grid)
{
    const std::vector<double> values = grid.values();
    SmoothingTable result;
    result.lineReducedChi2 = line_.reducedChi2();
    std::vector<Sample> samples;
    // The grid rises: each fit starts from the multiplier of the one before,
    // moved by the local slope of ln F against ln p.
    double pPrev = 0.0, sPrev = 0.0, slope = 2.0; // F ~ p^2 e0 for small p
    for (const double S : values) {
        const double s = ((static_cast<double>(points_.n) * 1.0) * S) * S;
        double pStart = 0.0;
        if (pPrev > 0 && std::isfinite(pPrev) && sPrev > 0)
            pStart = pPrev * std::exp(std::log(s / sPrev) / std::max(slope, 0.05));
        const SplineStatistics st = fitForS(S, pStart);
        if (std::isfinite(st.p) && st.p > 0 && pPrev > 0 && std::isfinite(pPrev) && st.F > sPrev)
            slope = std::log(st.F / sPrev) / std::log(st.p / pPrev);
        if (std::isfinite(st.p)) {
            pPrev = st.p;
            sPrev = st.F;
        }
        result.rows.push_back(st);
        sample(samples, st);
    }
    result.gcvOptimum = minimiseGcv(samples);
    result.chi2DofOne = reducedChi2One(samples);
    return result;
}

// ---- the band -------------------------------------------------------------------------------------

SplineStatistics bayesianBand(const SmoothingPoints& points, double p,
                              const std::function<void(double age, double lower, double upper)>& row)
{
    checkSmoothingPoints(points);
    SplineCore core(points.x, points.y, points.dy, points.n);
    fp::clear();
    core.setUp();
    WorkArray& diagonal = workArrays().Aii;
    const SplineStatistics st = core.statistics(p, points.sigma, &diagonal);
    // Half-widths first, in the diagonal's slots, so that a failure of the
    // arithmetic stops the band before its first row.
    for (int i = 1; i <= points.n; ++i)
        diagonal[i] = points.dy[i] * std::sqrt(diagonal[i]);
    fp::check();
    for (int i = 1; i <= points.n; ++i) {
        const double g = core.fitted(i);
        row(points.x[i], g - diagonal[i], g + diagonal[i]);
    }
    return st;
}

std::optional<SplineStatistics> fitStatistics(const SmoothingPoints& points, double p)
{
    try {
        checkSmoothingPoints(points);
        SplineCore core(points.x, points.y, points.dy, points.n);
        fp::clear();
        core.setUp();
        const SplineStatistics st = core.statistics(p, points.sigma);
        fp::clear();
        return st;
    } catch (const std::exception&) {
        fp::clear();
        return std::nullopt;
    }
}

} // namespace quorvane
