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

namespace {

constexpr double Decade = 2.302585092994046; // ln 10

/// The vertex of the parabola through three points, or `fallback` where they
/// make none (collinear, or a maximum).
double parabolaVertex(double a, double fa, double x, double fx, double b, double fb, double fallback)
{
    const double r = (x - a) * (fx - fb);
    const double q = (x - b) * (fx - fa);
    const double den = 2 * (r - q);
    if (!(den < 0) && !(den > 0))
        return fallback;
    const double v = x - ((x - a) * r - (x - b) * q) / den;
    return std::isfinite(v) ? v : fallback;
}

} // namespace

SmoothingAnalysis::SmoothingAnalysis(const SmoothingPoints& points)
    : points_((checkSmoothingPoints(points), points)), core_(points.x, points.y, points.dy, points.n)
{
    fp::clear();
    core_.setUp();
    line_ = core_.lineStatistics(points_.sigma);
    interpolating_ = core_.statistics(0.0, points_.sigma);
    ++evaluations_;
    ++sweeps_;
    batch_.emplace(core_, points_.sigma);
    fp::check();
}

void SmoothingAnalysis::evaluate(const std::vector<double>& p, std::vector<SplineStatistics>& out,
                                 std::vector<double>* dFdp)
{
    out.assign(p.size(), SplineStatistics{});
    if (dFdp)
        dFdp->assign(p.size(), 0.0);
    constexpr int lanes = SplineBatch::Lanes;
    for (std::size_t first = 0; first < p.size(); first += lanes) {
        const int k = static_cast<int>(std::min<std::size_t>(lanes, p.size() - first));
        batch_->statistics(&p[first], k, &out[first], dFdp ? &(*dFdp)[first] : nullptr);
        evaluations_ += k;
        ++sweeps_;
    }
    // Fits far out in p may overflow on the way; their results show it (they
    // are not finite) and the searches treat them as beyond the limits.
    fp::clear();
}

SplineStatistics SmoothingAnalysis::at(double p)
{
    if (std::isinf(p))
        return line_;
    std::vector<SplineStatistics> out;
    evaluate({p}, out, nullptr);
    return out[0];
}

SplineStatistics SmoothingAnalysis::fitForS(double S)
{
    const double s = ((static_cast<double>(points_.n) * 1.0) * S) * S; // as the solver's target
    if (!(s > 0))
        return interpolating_;
    if (s >= line_.F)
        return line_; // beyond every fit: F(p) < F(line) for every finite p
    return solveForTargets({s})[0];
}

std::vector<SplineStatistics> SmoothingAnalysis::solveForTargets(const std::vector<double>& targets)
{
    // Targets rise, each between 0 and F(line). The lanes take streams of
    // neighbouring targets; within a stream each row starts where the rows
    // solved before it point: the multiplier of the last, moved along ln F by
    // its slope d ln F / d ln p, bent through the one before that.
    struct Lane {
        int row = -1, end = -1; ///< current row and the end of the stream
        double q = 0.0, lo = -Infinity, hi = Infinity;
        double bestGap = Infinity;
        SplineStatistics best;
        int evaluations = 0;
        int stale = 0; ///< evaluations in a row that came no closer
        int solved = 0; ///< rows of the stream solved so far (for the start of the next)
        double q1 = 0.0, y1 = 0.0, slope1 = 0.0, q0 = 0.0, y0 = 0.0;
    };
    const int K = static_cast<int>(targets.size());
    std::vector<SplineStatistics> result(static_cast<std::size_t>(K));
    const int streams = std::min(SplineBatch::Lanes, K);
    std::vector<Lane> lanes(static_cast<std::size_t>(streams));
    const double e0 = interpolating_.e; // F(p) <= p^2 e0: sqrt(s / e0) lies at or below the root
    const auto start = [&](Lane& lane) {
        const double y = std::log(targets[static_cast<std::size_t>(lane.row)]);
        if (lane.solved == 0)
            lane.q = 0.5 * (y - std::log(e0));
        else if (lane.solved == 1)
            lane.q = lane.q1 + (y - lane.y1) / lane.slope1;
        else {
            const double dy = y - lane.y1, dy0 = lane.y0 - lane.y1;
            const double curve = (lane.q0 - lane.q1 - dy0 / lane.slope1) / (dy0 * dy0);
            lane.q = lane.q1 + dy / lane.slope1 + curve * dy * dy;
        }
        if (lane.solved > 0) // no further than four decades from the last solution
            lane.q = std::clamp(lane.q, lane.q1 - 4 * Decade, lane.q1 + 4 * Decade);
        if (!std::isfinite(lane.q))
            lane.q = 0.5 * (y - std::log(e0));
        lane.lo = -Infinity;
        lane.hi = Infinity;
        lane.bestGap = Infinity;
        lane.evaluations = 0;
        lane.stale = 0;
    };
    for (int j = 0; j < streams; ++j) {
        Lane& lane = lanes[static_cast<std::size_t>(j)];
        lane.row = j * K / streams;
        lane.end = (j + 1) * K / streams;
        start(lane);
    }

    std::vector<double> p;
    std::vector<SplineStatistics> fits;
    std::vector<double> dF;
    std::vector<Lane*> active;
    for (;;) {
        active.clear();
        p.clear();
        for (Lane& lane : lanes)
            if (lane.row < lane.end) {
                active.push_back(&lane);
                p.push_back(std::exp(lane.q));
            }
        if (active.empty())
            break;
        evaluate(p, fits, &dF);
        for (std::size_t i = 0; i < active.size(); ++i) {
            Lane& lane = *active[i];
            const SplineStatistics& st = fits[i];
            const double s = targets[static_cast<std::size_t>(lane.row)];
            const double y = std::log(s);
            ++lane.evaluations;
            const double gap = std::fabs(st.F / s - 1);
            // Heavily smoothed fits of many points are ill-conditioned (the
            // condition of Q'D^2 Q grows as N^4) and F then carries more
            // rounding than the 1e-12 wanted: two steps in a row that do not
            // come four times closer mean the search has reached it.
            if (!(gap >= lane.bestGap / 4))
                lane.stale = 0;
            else
                ++lane.stale;
            if (gap < lane.bestGap) {
                lane.best = st;
                lane.bestGap = gap;
            }
            bool done = gap <= 1e-12 || lane.stale >= 2 || lane.evaluations >= 30;
            if (!done) {
                const double r = std::log(st.F) - y;
                if (r < 0 || !std::isfinite(r))
                    lane.lo = lane.q;
                else
                    lane.hi = lane.q;
                // d ln F / d ln p lies in (0, 2]; a step moves p at most 10^4 times.
                const double slope = std::clamp(st.p * dF[i] / st.F, 0.02, 2.0);
                double next = std::isfinite(r) ? lane.q - std::clamp(r / slope, -4 * Decade, 4 * Decade) : lane.q + Decade;
                if (!(next > lane.lo && next < lane.hi) || !std::isfinite(next)) {
                    if (lane.hi == Infinity)
                        next = lane.q + Decade;
                    else if (lane.lo == -Infinity)
                        next = lane.q - Decade;
                    else
                        next = 0.5 * (lane.lo + lane.hi);
                }
                done = lane.hi - lane.lo <= 1e-13 * std::max(1.0, std::fabs(lane.q)) || next == lane.q;
                lane.q = next;
            }
            if (done) {
                result[static_cast<std::size_t>(lane.row)] = lane.best;
                const double qSolved = std::log(lane.best.p);
                const double slope = lane.best.p * dF[i] / lane.best.F;
                lane.q0 = lane.q1;
                lane.y0 = lane.y1;
                lane.q1 = qSolved;
                lane.y1 = std::log(lane.best.F);
                // The slope of the last evaluation, close enough for a start.
                lane.slope1 = std::isfinite(slope) ? std::clamp(slope, 0.02, 2.0) : 1.0;
                ++lane.solved;
                if (++lane.row < lane.end)
                    start(lane);
            }
        }
    }
    return result;
}

SmoothingTable SmoothingAnalysis::table(const SmoothingGrid& grid)
{
    const std::vector<double> values = grid.values();
    SmoothingTable result;
    result.lineReducedChi2 = line_.reducedChi2();
    result.rows.resize(values.size());
    std::vector<double> targets;
    std::vector<std::size_t> reachable;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double s = ((static_cast<double>(points_.n) * 1.0) * values[k]) * values[k];
        if (!(s > 0))
            result.rows[k] = interpolating_;
        else if (s >= line_.F)
            result.rows[k] = line_;
        else {
            targets.push_back(s);
            reachable.push_back(k);
        }
    }
    const std::vector<SplineStatistics> solved = solveForTargets(targets);
    std::vector<Sample> samples;
    for (std::size_t i = 0; i < solved.size(); ++i) {
        result.rows[reachable[i]] = solved[i];
        samples.push_back({std::log(solved[i].p), solved[i]});
    }
    result.gcvOptimum = minimiseGcv(samples);
    result.chi2DofOne = reducedChi2One(samples);
    return result;
}

std::vector<SmoothingAnalysis::Sample> SmoothingAnalysis::firstSamples()
{
    // Around the multiplier where F would reach N if it kept growing as p^2 e0
    // (the fits of S = 1 lie at or above it), a decade and three apart.
    const double q = 0.5 * (std::log(static_cast<double>(points_.n)) - std::log(interpolating_.e));
    std::vector<double> p;
    for (double k : {-1.0, 1.0, 3.0, 5.0})
        p.push_back(std::exp(q + k * Decade));
    std::vector<SplineStatistics> fits;
    evaluate(p, fits, nullptr);
    std::vector<Sample> samples;
    for (const SplineStatistics& st : fits)
        samples.push_back({std::log(st.p), st});
    return samples;
}

SplineStatistics SmoothingAnalysis::gcvOptimum() { return minimiseGcv(firstSamples()); }

std::optional<SplineStatistics> SmoothingAnalysis::chi2DofOne() { return reducedChi2One(firstSamples()); }

SplineStatistics SmoothingAnalysis::minimiseGcv(std::vector<Sample> samples)
{
    const int N = points_.n;
    const auto byQ = [](const Sample& a, const Sample& b) { return a.q < b.q; };
    const auto usable = [](const SplineStatistics& st) { return std::isfinite(st.gcv) && st.p > 0 && std::isfinite(st.p); };
    samples.erase(std::remove_if(samples.begin(), samples.end(), [&](const Sample& s) { return !usable(s.fit); }),
                  samples.end());
    if (samples.empty())
        samples = firstSamples();
    std::vector<double> p;
    std::vector<SplineStatistics> fits;
    const auto add = [&](const std::vector<double>& qs) {
        p.clear();
        for (double q : qs)
            p.push_back(std::exp(q));
        evaluate(p, fits, nullptr);
        for (const SplineStatistics& st : fits)
            if (usable(st))
                samples.push_back({std::log(st.p), st});
        std::sort(samples.begin(), samples.end(), byQ);
        samples.erase(std::unique(samples.begin(), samples.end(),
                                  [](const Sample& a, const Sample& b) { return a.q == b.q; }),
                      samples.end());
    };
    std::sort(samples.begin(), samples.end(), byQ);
    double vertexBefore = Infinity;
    int refinements = 0;
    for (int round = 0; round < 100; ++round) {
        const auto lowest = std::min_element(samples.begin(), samples.end(),
                                             [](const Sample& a, const Sample& b) { return a.fit.gcv < b.fit.gcv; });
        const std::size_t k = static_cast<std::size_t>(lowest - samples.begin());
        if (k + 1 == samples.size()) {
            // Falling towards the straight line: further out, or the line itself.
            const Sample& last = samples.back();
            if (!(last.fit.edf > 2 + 1e-9 * N) || round > 60)
                return line_.gcv <= last.fit.gcv ? line_ : last.fit;
            add({last.q + Decade, last.q + 2 * Decade, last.q + 4 * Decade, last.q + 8 * Decade});
            if (samples.back().q == last.q) // nothing usable out there
                return line_.gcv <= last.fit.gcv ? line_ : last.fit;
            continue;
        }
        if (k == 0) {
            // Falling towards p = 0: further in, or the interpolating spline.
            const Sample first = samples.front();
            if (!(first.fit.residualDof > 1e-9 * N) || round > 60)
                return interpolating_.gcv <= first.fit.gcv ? interpolating_ : first.fit;
            add({first.q - Decade, first.q - 2 * Decade, first.q - 4 * Decade, first.q - 8 * Decade});
            if (samples.front().q == first.q)
                return interpolating_.gcv <= first.fit.gcv ? interpolating_ : first.fit;
            continue;
        }
        const double a = samples[k - 1].q, x = samples[k].q, b = samples[k + 1].q;
        // A smooth minimum is found in four or five rounds. Many points
        // heavily smoothed carry rounding in chi2 and edf (up to 1e-6 at 15,000
        // points: the band system's condition, amplified by the second
        // differences that give the residuals); ten rounds then leave the best
        // fit among the noise around the minimum.
        if (b - a <= 2e-6 || ++refinements > 10)
            return samples[k].fit;
        // The vertex of the parabola through the best three, points either
        // side of it as close as the vertex moved, and a section of the wider
        // half so the bracket shrinks whatever the parabola says.
        double v = parabolaVertex(a, samples[k - 1].fit.gcv, x, samples[k].fit.gcv, b, samples[k + 1].fit.gcv, x);
        if (!(v > a && v < b))
            v = x;
        const double moved = std::isfinite(vertexBefore) ? std::fabs(v - vertexBefore) : std::fabs(v - x);
        vertexBefore = v;
        const double delta = std::min(std::max({moved, std::fabs(v - x), 4e-7}), (b - a) / 4);
        const double section = x - a > b - x ? x - 0.381966 * (x - a) : x + 0.381966 * (b - x);
        std::vector<double> qs;
        for (double q : {v, v - delta, v + delta, section})
            if (q > a && q < b && q != x)
                qs.push_back(q);
        add(qs);
    }
    const auto lowest = std::min_element(samples.begin(), samples.end(),
                                         [](const Sample& a, const Sample& b) { return a.fit.gcv < b.fit.gcv; });
    return lowest->fit;
}

std::optional<SplineStatistics> SmoothingAnalysis::reducedChi2One(std::vector<Sample> samples)
{
    // chi2 / (N - edf) is 0 at p = 0 and the line's at p = infinity; the fit
    // wanted is the first crossing of 1 from below.
    const int N = points_.n;
    const auto byQ = [](const Sample& a, const Sample& b) { return a.q < b.q; };
    samples.erase(std::remove_if(samples.begin(), samples.end(),
                                 [](const Sample& s) {
                                     return !(std::isfinite(s.fit.p) && s.fit.p > 0 &&
                                              std::isfinite(s.fit.reducedChi2()));
                                 }),
                  samples.end());
    if (samples.empty())
        samples = firstSamples();
    std::sort(samples.begin(), samples.end(), byQ);
    std::vector<double> p;
    std::vector<SplineStatistics> fits;
    const auto add = [&](const std::vector<double>& qs) {
        p.clear();
        for (double q : qs)
            p.push_back(std::exp(q));
        evaluate(p, fits, nullptr);
        for (const SplineStatistics& st : fits)
            if (std::isfinite(st.reducedChi2()) && st.p > 0)
                samples.push_back({std::log(st.p), st});
        std::sort(samples.begin(), samples.end(), byQ);
    };
    const auto crossing = [&]() -> std::size_t { // first k with R >= 1
        for (std::size_t k = 0; k < samples.size(); ++k)
            if (samples[k].fit.reducedChi2() >= 1.0)
                return k;
        return samples.size();
    };

    for (int round = 0; round < 40; ++round) {
        const std::size_t k = crossing();
        if (k == 0) {
            add({samples.front().q - Decade, samples.front().q - 2 * Decade, samples.front().q - 4 * Decade,
                 samples.front().q - 8 * Decade});
            continue;
        }
        if (k == samples.size()) {
            const Sample last = samples.back();
            if (line_.reducedChi2() < 1.0)
                return std::nullopt;
            if (!(last.fit.edf > 2 + 1e-9 * N))
                return line_; // only the line itself reaches 1
            add({last.q + Decade, last.q + 2 * Decade, last.q + 4 * Decade, last.q + 8 * Decade});
            continue;
        }
        break;
    }
    std::size_t k = crossing();
    if (k == 0 || k == samples.size())
        return std::nullopt;

    // Shrink [a, b], R(a) < 1 <= R(b), with the secant point, points either side
    // of it as close as it moved, and the middle.
    double before = Infinity;
    for (int round = 0; round < 60; ++round) {
        k = crossing();
        const Sample& lo = samples[k - 1];
        const Sample& hi = samples[k];
        const double ra = lo.fit.reducedChi2() - 1, rb = hi.fit.reducedChi2() - 1;
        const SplineStatistics& closer = std::fabs(ra) < std::fabs(rb) ? lo.fit : hi.fit;
        if (std::fabs(closer.reducedChi2() - 1) <= 1e-13 || hi.q - lo.q <= 1e-12 * std::max(1.0, std::fabs(hi.q)))
            return closer;
        double v = lo.q - ra * (hi.q - lo.q) / (rb - ra);
        if (!(v > lo.q && v < hi.q))
            v = 0.5 * (lo.q + hi.q);
        const double moved = std::isfinite(before) ? std::fabs(v - before) : (hi.q - lo.q) / 8;
        before = v;
        const double delta = std::min(std::max(moved, 1e-12 * std::max(1.0, std::fabs(v))), (hi.q - lo.q) / 4);
        std::vector<double> qs;
        for (double q : {v, v - delta, v + delta, 0.5 * (lo.q + hi.q)})
            if (q > lo.q && q < hi.q)
                qs.push_back(q);
        add(qs);
    }
    k = crossing();
    return samples[k].fit;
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
