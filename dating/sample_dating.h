#pragma once
// Dating samples against a reference curve: the ages at which a measured ratio
// meets the curve, and the age ranges where the curve's band meets the sample's
// interval. Plain C++ on arrays; the tables, the window and the command line call
// it (date_samples.h reads the tables).
//
// The curve: ages t_k (strictly increasing), values c_k, and its band Lower_k <=
// Upper_k, k = 1..K, each taken as a straight line between neighbouring rows. A
// sample: a ratio r and a one-sigma error e; with the multiplier m its interval
// is [lo, hi] = [r - m*e, r + m*e].
//
//  1. Crossings. Between rows k and k+1 where c_k - r and c_{k+1} - r have
//     opposite signs, the age t_k + (r - c_k)(t_{k+1} - t_k)/(c_{k+1} - c_k); a
//     row with c_k = r exactly is a crossing at t_k, and a run of such rows counts
//     once, at its first age.
//  2. Compatible intervals. Row k is compatible when Lower_k <= hi and Upper_k >=
//     lo. A maximal run of compatible rows is an interval; at each side it ends
//     between its outer row and the incompatible neighbour, at the age where the
//     condition the neighbour breaks becomes an equality (Lower = hi or Upper =
//     lo, by the same straight-line formula from the row of the smaller index);
//     at the ends of the curve it ends at the first or last age. Read on the
//     straight lines between rows, the band can also meet the interval strictly
//     between two incompatible rows, one wholly above it and the next wholly
//     below (or the reverse): that stretch is an interval too, from one equality
//     to the other. It is what a sample without error meets on a curve without a
//     band, and it always holds the crossing of that step when the band encloses
//     the curve.
//  3. Solutions. Each crossing gives one: Age the crossing, AgeMin and AgeMax the
//     ends of the interval that holds it (for a crossing at a row, the interval
//     holding that row; between rows, the interval over that step). Where the
//     band does not enclose the curve a crossing can lie outside every interval,
//     or beyond the interval of its step: its range is then widened to take the
//     crossing in, so that AgeMin <= Age <= AgeMax always holds (AgeMin = AgeMax =
//     Age without any interval). An interval that holds no crossing gives a
//     solution without Age. Solutions are numbered 1, 2, ... in order of Age
//     (AgeMin for one without Age); a crossing and a band-only interval at the
//     same key keep that order.
//  4. Notes: "band only" on a solution without Age; on one with an Age, "" when
//     the sample has exactly one solution and "ambiguous" when it has more. A
//     sample without any solution gets one row with Solution 0, empty ages and
//     "outside the curve"; a sample whose ratio is not a finite number one row
//     with Solution 0 and "no ratio".
//
// Every formula is evaluated as written, left to right, in IEEE double.
//
// Cost: the curve is indexed once, O(K), by a tree over the steps between rows
// holding the least and greatest c, Lower and Upper of each stretch. The curve
// and its band are continuous lines, so a stretch whose c range holds r holds a
// crossing, and a stretch whose least Lower is <= hi and greatest Upper is >= lo
// holds a compatible age: a look-up visits only the stretches that hold what it
// finds, O((1 + crossings + intervals) log K) per sample, however many times the
// curve turns.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::dating {

namespace text {
inline constexpr const char* BandOnly = "band only";
inline constexpr const char* Ambiguous = "ambiguous";
inline constexpr const char* OutsideTheCurve = "outside the curve";
inline constexpr const char* NoRatio = "no ratio";
} // namespace text

/// The curve and its band, k = 0..K-1: ages strictly increasing, every value finite,
/// lower[k] <= upper[k].
struct CurveBand {
    std::vector<double> age, value, lower, upper;
};

/// One solution of a sample.
struct Solution {
    std::optional<double> age; ///< the crossing; empty for a band-only solution
    double ageMin = 0.0;
    double ageMax = 0.0;
};

/// A sample as the look-up takes it: an empty error reads as 0.
struct Sample {
    std::string name;
    std::optional<double> ratio;
    std::optional<double> error;
};

/// One row of the results: a sample's solution, or the one row of a sample without.
struct DatedRow {
    std::string sample;
    std::optional<double> ratio;
    std::optional<double> error;
    int solution = 0;
    std::optional<double> age, ageMin, ageMax;
    std::string note;
    bool operator==(const DatedRow&) const = default;
};

class SampleDating {
public:
    /// Indexes `curve`, which the caller has checked (see CurveBand); throws
    /// std::invalid_argument when its four columns differ in length or it is empty.
    explicit SampleDating(CurveBand curve);

    const CurveBand& curve() const noexcept { return curve_; }

    /// The solutions of a ratio with a one-sigma error (>= 0) and the multiplier
    /// (>= 0), numbered by their position: rules 1 to 3.
    std::vector<Solution> solve(double ratio, double error, double multiplier) const;

    /// The rows of one sample: rules 1 to 4. The ratio and error are given back
    /// as the sample had them; a ratio that is not finite gives the "no ratio" row
    /// with an empty Ratio.
    std::vector<DatedRow> date(const Sample& sample, double multiplier) const;

private:
    struct Node {
        double minC, maxC, minL, maxL, minU, maxU;
    };
    struct Crossing {
        double age;
        std::size_t at; ///< the row of a crossing at a row, else the step
        bool atRow;
    };
    struct Interval {
        double from, to;
        std::size_t firstStep, lastStep; ///< the steps it covers
    };
    struct Piece {
        double from, to;
        std::size_t firstStep, lastStep;
        long fromRow, toRow; ///< the compatible row it starts or ends at, else -1
    };

    void crossingsIn(std::size_t node, std::size_t first, std::size_t count, double r,
                     std::vector<Crossing>& out) const;
    void stepCrossings(std::size_t s, double r, std::vector<Crossing>& out) const;
    void piecesIn(std::size_t node, std::size_t first, std::size_t count, double lo, double hi,
                  std::vector<Piece>& out) const;
    void stepPiece(std::size_t s, double lo, double hi, std::vector<Piece>& out) const;
    bool compatible(std::size_t k, double lo, double hi) const;

    CurveBand curve_;
    std::size_t steps_ = 0;  ///< K - 1
    std::size_t leaves_ = 0; ///< steps rounded up to a power of two
    std::vector<Node> tree_; ///< node 1 the root, leaves from `leaves_`
};

} // namespace quorvane::dating
