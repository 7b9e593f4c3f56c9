#include "spline/smoothing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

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
            const std::string where = std::to_string(i) +
                                      (std::isfinite(pts.x[i]) ? " (age " + shortest(pts.x[i]) + ")" : "");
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
    // F rises from 0 (p = 0) towards F(line) (p -> infinity), as p^2 near 0 and
    // as F(line) - C / p far out. Newton's method runs in q = ln p on a
    // variable that is nearly straight there: phi = ln F for targets up to half
    // of F(line), phi = -ln(F(line) - F) above, whose slopes in q lie in (0, 2]
    // and about 1. The lanes start spread over the targets; a lane that has
    // solved its row takes the next one, or the free row closest to a solved
    // one, starting where the solved rows point: between two, the cubic through
    // both with their slopes; beside one, its slope bent through the next.
    const double Fline = line_.F;
    const auto upper = [Fline](double s) { return s > 0.5 * Fline; };
    const auto phi = [Fline](bool up, double F) { return up ? -std::log(Fline - F) : std::log(F); };
    const auto dphi = [Fline](bool up, double F, double pdF) { return pdF / (up ? Fline - F : F); };
    struct Solved {
        double q, F, pdF; ///< ln p, F and p dF/dp of a solution
    };
    struct Lane {
        int row = -1; ///< the row being solved, -1 for none
        double q = 0.0, lo = -Infinity, hi = Infinity;
        double bestGap = Infinity, bestPdF = 0.0;
        double qBefore = Infinity, slopeBefore = 0.0; ///< the evaluation before, for the curvature
        SplineStatistics best;
        int evaluations = 0;
        int stale = 0; ///< evaluations in a row close to the root that came no closer
    };
    const int K = static_cast<int>(targets.size());
    std::vector<SplineStatistics> result(static_cast<std::size_t>(K));
    const int streams = std::min(SplineBatch::Lanes, K);
    std::vector<Lane> lanes(static_cast<std::size_t>(streams));
    const double e0 = interpolating_.e; // F(p) <= p^2 e0: sqrt(s / e0) lies at or below the root
    std::vector<std::optional<Solved>> solved(static_cast<std::size_t>(K));
    std::vector<char> taken(static_cast<std::size_t>(K), 0);
    const auto start = [&](Lane& lane) {
        const int k = lane.row;
        const double s = targets[static_cast<std::size_t>(k)];
        const bool up = upper(s);
        const double target = phi(up, s);
        double q = 0.5 * (std::log(s) - std::log(e0));
        int below = k - 1, above = k + 1;
        while (below >= 0 && !solved[static_cast<std::size_t>(below)])
            --below;
        while (above < K && !solved[static_cast<std::size_t>(above)])
            ++above;
        const auto slopeOf = [&](const Solved& a) { return std::clamp(dphi(up, a.F, a.pdF), 0.02, 2.0); };
        if (below >= 0 && above < K) {
            // Cubic Hermite in phi between the two solutions.
            const Solved& a = *solved[static_cast<std::size_t>(below)];
            const Solved& b = *solved[static_cast<std::size_t>(above)];
            const double ya = phi(up, a.F), yb = phi(up, b.F), w = yb - ya;
            if (std::isfinite(w) && w > 0) {
                const double t = (target - ya) / w;
                const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t);
                const double h01 = t * t * (3 - 2 * t), h11 = t * t * (t - 1);
                q = h00 * a.q + h10 * w / slopeOf(a) + h01 * b.q + h11 * w / slopeOf(b);
            } else {
                q = 0.5 * (a.q + b.q);
            }
        } else if (below >= 0 || above < K) {
            const int near = below >= 0 ? below : above;
            const int step = below >= 0 ? -1 : 1;
            const Solved& a = *solved[static_cast<std::size_t>(near)];
            const double slope = slopeOf(a);
            const double d = target - phi(up, a.F);
            q = a.q + d / slope;
            int next = near + step;
            while (next >= 0 && next < K && !solved[static_cast<std::size_t>(next)])
                next += step;
            if (next >= 0 && next < K) { // the curvature through the solution beyond
                const Solved& b = *solved[static_cast<std::size_t>(next)];
                const double db = phi(up, b.F) - phi(up, a.F);
                if (std::isfinite(db) && db != 0.0)
                    q += (b.q - a.q - db / slope) / (db * db) * d * d;
            }
            if (!std::isfinite(q) || std::fabs(q - a.q) > 4 * Decade)
                q = a.q + std::clamp(d / slope, -4 * Decade, 4 * Decade);
        }
        lane.q = q;
        lane.lo = -Infinity;
        lane.hi = Infinity;
        lane.bestGap = Infinity;
        lane.evaluations = 0;
        lane.stale = 0;
        lane.qBefore = Infinity;
    };
    const auto take = [&](Lane& lane, int preferred) {
        int k = preferred;
        if (k < 0 || k >= K || taken[static_cast<std::size_t>(k)]) {
            // The free row closest to a solved one.
            k = -1;
            int bestDistance = K + 1;
            for (int r = 0; r < K; ++r) {
                if (taken[static_cast<std::size_t>(r)])
                    continue;
                for (int d = 1; d < bestDistance; ++d)
                    if ((r - d >= 0 && solved[static_cast<std::size_t>(r - d)]) ||
                        (r + d < K && solved[static_cast<std::size_t>(r + d)])) {
                        bestDistance = d;
                        k = r;
                        break;
                    }
            }
            if (k < 0) // nothing solved yet
                for (int r = 0; r < K && k < 0; ++r)
                    if (!taken[static_cast<std::size_t>(r)])
                        k = r;
        }
        lane.row = k;
        if (k >= 0) {
            taken[static_cast<std::size_t>(k)] = 1;
            start(lane);
        }
    };
    for (int j = 0; j < streams; ++j)
        take(lanes[static_cast<std::size_t>(j)], j * K / streams);

    std::vector<double> p;
    std::vector<SplineStatistics> fits;
    std::vector<double> dF;
    std::vector<Lane*> active;
    for (;;) {
        active.clear();
        p.clear();
        for (Lane& lane : lanes)
            if (lane.row >= 0) {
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
            const bool up = upper(s);
            const double pdF = st.p * dF[i];
            ++lane.evaluations;
            const double gap = std::fabs(st.F / s - 1);
            // r > 0: beyond the root (an F at or past F(line) is rounding there).
            const double r = up && !(st.F < Fline) ? Infinity : phi(up, st.F) - phi(up, s);
            // Heavily smoothed fits of many points are ill-conditioned (the
            // condition of Q'D^2 Q grows as N^4) and F then carries more
            // rounding than the 1e-12 wanted. A smooth phi inside the bracket
            // differs from its target by at most about twice the bracket's
            // width: a phi further off is rounding, and the search has reached
            // it; so have two steps in a row close to the root that come no
            // four times closer.
            const bool noisy = 4 * (lane.hi - lane.lo) < std::fabs(r);
            if (!(gap >= lane.bestGap / 4) || gap > 1e-4)
                lane.stale = 0;
            else
                ++lane.stale;
            if (gap < lane.bestGap) {
                lane.best = st;
                lane.bestGap = gap;
                lane.bestPdF = pdF;
            }
            bool done = gap <= 1e-12 || noisy || lane.stale >= 2 || lane.evaluations >= 30;
            if (!done) {
                if (r < 0 || std::isnan(r))
                    lane.lo = lane.q;
                else
                    lane.hi = lane.q;
                // Newton's step, bent by the change of the slope since the
                // evaluation before where there was one (phi bends strongly
                // where F levels off between the scales of the data).
                const double slope = std::clamp(dphi(up, st.F, pdF), 0.02, 2.0);
                double step = -r / slope;
                if (std::isfinite(lane.qBefore) && lane.qBefore != lane.q) {
                    const double curve = (slope - lane.slopeBefore) / (lane.q - lane.qBefore);
                    const double disc = slope * slope - 2 * curve * r;
                    if (disc > 0 && curve != 0.0) {
                        const double bent = (-slope + std::copysign(std::sqrt(disc), slope)) / curve;
                        if (std::isfinite(bent))
                            step = bent;
                    }
                }
                lane.qBefore = lane.q;
                lane.slopeBefore = slope;
                double next = std::isfinite(r) ? lane.q + std::clamp(step, -4 * Decade, 4 * Decade) : Infinity;
                if (!(next > lane.lo && next < lane.hi)) {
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
                solved[static_cast<std::size_t>(lane.row)] = Solved{std::log(lane.best.p), lane.best.F, lane.bestPdF};
                take(lane, lane.row + 1);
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

void SmoothingAnalysis::extend(std::vector<Sample>& samples, const std::vector<double>& qs,
                               const std::function<bool(const SplineStatistics&)>& usable)
{
    std::vector<double> p;
    for (double q : qs)
        p.push_back(std::exp(q));
    std::vector<SplineStatistics> fits;
    evaluate(p, fits, nullptr);
    for (const SplineStatistics& st : fits)
        if (usable(st))
            samples.push_back({std::log(st.p), st});
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.q < b.q; });
    samples.erase(std::unique(samples.begin(), samples.end(),
                              [](const Sample& a, const Sample& b) { return a.q == b.q; }),
                  samples.end());
}

SplineStatistics SmoothingAnalysis::gcvOptimum() { return minimiseGcv(firstSamples()); }

std::optional<SplineStatistics> SmoothingAnalysis::chi2DofOne() { return reducedChi2One(firstSamples()); }

SplineStatistics SmoothingAnalysis::minimiseGcv(std::vector<Sample> samples)
{
    const int N = points_.n;
    const auto byQ = [](const Sample& a, const Sample& b) { return a.q < b.q; };
    const auto usable = [](const SplineStatistics& st) {
        return std::isfinite(st.gcv) && st.p > 0 && std::isfinite(st.p);
    };
    samples.erase(std::remove_if(samples.begin(), samples.end(), [&](const Sample& s) { return !usable(s.fit); }),
                  samples.end());
    if (samples.empty())
        samples = firstSamples();
    const auto add = [&](const std::vector<double>& qs) { extend(samples, qs, usable); };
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
    const auto usable = [](const SplineStatistics& st) {
        return std::isfinite(st.p) && st.p > 0 && std::isfinite(st.reducedChi2());
    };
    samples.erase(std::remove_if(samples.begin(), samples.end(), [&](const Sample& s) { return !usable(s.fit); }),
                  samples.end());
    if (samples.empty())
        samples = firstSamples();
    std::sort(samples.begin(), samples.end(), byQ);
    const auto add = [&](const std::vector<double>& qs) { extend(samples, qs, usable); };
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
