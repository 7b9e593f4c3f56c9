#include "dating/sample_dating.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace quorvane::dating {

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

/// t_k + (v - f_k)(t_{k+1} - t_k)/(f_{k+1} - f_k): the age at which the straight
/// line from (t_k, f_k) to (t_{k+1}, f_{k+1}) takes the value v, evaluated as written.
double ageWhere(double v, double tk, double tk1, double fk, double fk1)
{
    return tk + (v - fk) * (tk1 - tk) / (fk1 - fk);
}

enum class Place { Below, Compatible, Above };

} // namespace

SampleDating::SampleDating(CurveBand curve) : curve_(std::move(curve))
{
    const std::size_t k = curve_.age.size();
    if (k == 0 || curve_.value.size() != k || curve_.lower.size() != k || curve_.upper.size() != k)
        throw std::invalid_argument("a curve of one or more rows, with a value, a lower and an upper bound each");
    steps_ = k - 1;
    leaves_ = 1;
    while (leaves_ < steps_)
        leaves_ *= 2;
    // An unused leaf holds nothing: its least values are +inf and its greatest -inf.
    tree_.assign(2 * leaves_, Node{Inf, -Inf, Inf, -Inf, Inf, -Inf});
    const auto& c = curve_.value;
    const auto& lower = curve_.lower;
    const auto& upper = curve_.upper;
    for (std::size_t s = 0; s < steps_; ++s) {
        Node& n = tree_[leaves_ + s];
        n.minC = std::min(c[s], c[s + 1]);
        n.maxC = std::max(c[s], c[s + 1]);
        n.minL = std::min(lower[s], lower[s + 1]);
        n.maxL = std::max(lower[s], lower[s + 1]);
        n.minU = std::min(upper[s], upper[s + 1]);
        n.maxU = std::max(upper[s], upper[s + 1]);
    }
    for (std::size_t i = leaves_ - 1; i >= 1; --i) {
        const Node& a = tree_[2 * i];
        const Node& b = tree_[2 * i + 1];
        tree_[i] = {std::min(a.minC, b.minC), std::max(a.maxC, b.maxC), std::min(a.minL, b.minL),
                    std::max(a.maxL, b.maxL), std::min(a.minU, b.minU), std::max(a.maxU, b.maxU)};
    }
}

bool SampleDating::compatible(std::size_t k, double lo, double hi) const
{
    return curve_.lower[k] <= hi && curve_.upper[k] >= lo;
}

// ---- crossings ------------------------------------------------------------------------

void SampleDating::crossingsIn(std::size_t node, std::size_t first, std::size_t count, double r,
                               std::vector<Crossing>& out) const
{
    const Node& n = tree_[node];
    if (first >= steps_ || !(n.minC <= r && r <= n.maxC))
        return;
    if (count == 1) {
        stepCrossings(first, r, out);
        return;
    }
    const std::size_t half = count / 2;
    crossingsIn(2 * node, first, half, r, out);
    crossingsIn(2 * node + 1, first + half, half, r, out);
}

void SampleDating::stepCrossings(std::size_t s, double r, std::vector<Crossing>& out) const
{
    const auto& t = curve_.age;
    const auto& c = curve_.value;
    // The step from row s to row s + 1 reports row s itself, and the last step the last row too.
    if (c[s] == r) {
        if (s == 0 || c[s - 1] != r)
            out.push_back({t[s], s, true});
    } else if ((c[s] < r && r < c[s + 1]) || (c[s] > r && r > c[s + 1])) {
        out.push_back({ageWhere(r, t[s], t[s + 1], c[s], c[s + 1]), s, false});
    }
    if (s + 1 == steps_ && c[s + 1] == r && c[s] != r)
        out.push_back({t[s + 1], s + 1, true});
}

// ---- compatible intervals -------------------------------------------------------------

void SampleDating::piecesIn(std::size_t node, std::size_t first, std::size_t count, double lo, double hi,
                            std::vector<Piece>& out) const
{
    const Node& n = tree_[node];
    if (first >= steps_ || n.minL > hi || n.maxU < lo)
        return; // past the last step, or the band stays above or below the interval over the whole stretch
    if (n.maxL <= hi && n.minU >= lo) {
        // Every row of the stretch is compatible, and so is every age between them.
        const std::size_t last = std::min(first + count, steps_) - 1;
        out.push_back({curve_.age[first], curve_.age[last + 1], first, last, static_cast<long>(first),
                       static_cast<long>(last + 1)});
        return;
    }
    if (count == 1) {
        stepPiece(first, lo, hi, out);
        return;
    }
    const std::size_t half = count / 2;
    piecesIn(2 * node, first, half, lo, hi, out);
    piecesIn(2 * node + 1, first + half, half, lo, hi, out);
}

void SampleDating::stepPiece(std::size_t s, double lo, double hi, std::vector<Piece>& out) const
{
    const auto& t = curve_.age;
    const auto& lower = curve_.lower;
    const auto& upper = curve_.upper;
    const auto place = [&](std::size_t k) {
        if (lower[k] > hi)
            return Place::Above;
        if (upper[k] < lo)
            return Place::Below;
        return Place::Compatible;
    };
    // Where the broken condition becomes an equality on this step.
    const auto lowerMeetsHi = [&] { return ageWhere(hi, t[s], t[s + 1], lower[s], lower[s + 1]); };
    const auto upperMeetsLo = [&] { return ageWhere(lo, t[s], t[s + 1], upper[s], upper[s + 1]); };
    const Place a = place(s);
    const Place b = place(s + 1);
    Piece p{0.0, 0.0, s, s, -1, -1};
    if (a == Place::Compatible) {
        p.from = t[s];
        p.fromRow = static_cast<long>(s);
        if (b == Place::Compatible) {
            p.to = t[s + 1];
            p.toRow = static_cast<long>(s + 1);
        } else {
            p.to = b == Place::Above ? lowerMeetsHi() : upperMeetsLo();
        }
    } else if (b == Place::Compatible) {
        p.from = a == Place::Above ? lowerMeetsHi() : upperMeetsLo();
        p.to = t[s + 1];
        p.toRow = static_cast<long>(s + 1);
    } else if (a != b) {
        // From wholly above to wholly below, or the reverse: the band passes the
        // interval on the way, between the two equalities.
        const double x = lowerMeetsHi();
        const double y = upperMeetsLo();
        p.from = std::min(x, y);
        p.to = std::max(x, y);
    } else {
        return; // both rows on one side: the straight lines between them stay there
    }
    out.push_back(p);
}

// ---- solutions ------------------------------------------------------------------------

std::vector<Solution> SampleDating::solve(double ratio, double error, double multiplier) const
{
    const double me = multiplier * error;
    const double lo = ratio - me;
    const double hi = ratio + me;

    std::vector<Crossing> crossings;
    std::vector<Interval> intervals;
    if (steps_ == 0) {
        if (curve_.value[0] == ratio)
            crossings.push_back({curve_.age[0], 0, true});
        if (compatible(0, lo, hi))
            intervals.push_back({curve_.age[0], curve_.age[0], 0, 0});
    } else {
        crossingsIn(1, 0, leaves_, ratio, crossings);
        std::vector<Piece> pieces;
        piecesIn(1, 0, leaves_, lo, hi, pieces);
        long joinRow = -1;
        for (const Piece& p : pieces) {
            // Pieces that meet at a compatible row are one interval.
            if (!intervals.empty() && joinRow >= 0 && joinRow == p.fromRow) {
                intervals.back().to = p.to;
                intervals.back().lastStep = p.lastStep;
            } else {
                intervals.push_back({p.from, p.to, p.firstStep, p.lastStep});
            }
            joinRow = p.toRow;
        }
    }

    // Each crossing is held by the interval over its step (a crossing at a row: by
    // the interval holding that row, when the row is compatible).
    std::vector<bool> holdsCrossing(intervals.size(), false);
    std::vector<Solution> solutions;
    solutions.reserve(crossings.size() + intervals.size());
    for (const Crossing& x : crossings) {
        std::optional<std::size_t> held;
        if (!x.atRow || compatible(x.at, lo, hi)) {
            // The last row is held by the interval over the last step.
            const std::size_t step = x.atRow && x.at > 0 && x.at == steps_ ? x.at - 1 : x.at;
            const auto it = std::lower_bound(intervals.begin(), intervals.end(), step,
                                             [](const Interval& i, std::size_t s) { return i.lastStep < s; });
            if (it != intervals.end() && it->firstStep <= step)
                held = static_cast<std::size_t>(it - intervals.begin());
        }
        Solution s{x.age, x.age, x.age};
        if (held) {
            holdsCrossing[*held] = true;
            s.ageMin = std::min(intervals[*held].from, x.age);
            s.ageMax = std::max(intervals[*held].to, x.age);
        }
        solutions.push_back(s);
    }
    for (std::size_t i = 0; i < intervals.size(); ++i)
        if (!holdsCrossing[i])
            solutions.push_back({std::nullopt, intervals[i].from, intervals[i].to});
    std::stable_sort(solutions.begin(), solutions.end(), [](const Solution& a, const Solution& b) {
        return (a.age ? *a.age : a.ageMin) < (b.age ? *b.age : b.ageMin);
    });
    return solutions;
}

std::vector<DatedRow> SampleDating::date(const Sample& sample, double multiplier) const
{
    DatedRow base;
    base.sample = sample.name;
    base.ratio = sample.ratio;
    base.error = sample.error;
    if (!sample.ratio || !std::isfinite(*sample.ratio)) {
        base.ratio.reset();
        base.note = text::NoRatio;
        return {base};
    }
    const std::vector<Solution> solutions = solve(*sample.ratio, sample.error.value_or(0.0), multiplier);
    if (solutions.empty()) {
        base.note = text::OutsideTheCurve;
        return {base};
    }
    std::vector<DatedRow> rows;
    rows.reserve(solutions.size());
    for (std::size_t i = 0; i < solutions.size(); ++i) {
        DatedRow row = base;
        row.solution = static_cast<int>(i + 1);
        row.age = solutions[i].age;
        row.ageMin = solutions[i].ageMin;
        row.ageMax = solutions[i].ageMax;
        row.note = !row.age ? text::BandOnly : solutions.size() == 1 ? "" : text::Ambiguous;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace quorvane::dating
