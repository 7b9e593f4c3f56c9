// The look-up on curves whose answers are worked out by hand: a straight line, a
// parabola with two crossings, a plateau that only the band reaches, samples
// beyond the curve, runs of equal values, a curve of one row and a band that
// does not enclose its curve. Every expected age is the decimal value the hand
// computation gives, met within four units in the last place (the look-up's own
// arithmetic is checked to the last bit against numpy in dating_numpy_test).
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "dating/sample_dating.h"

namespace quorvane::dating {
namespace {

constexpr std::nullopt_t none = std::nullopt;

/// Ages 0, 1, 2, ... with the given values, and the band value - below .. value + above.
CurveBand curve(const std::vector<double>& values, double below = 0.0, double above = 0.0)
{
    CurveBand c;
    for (std::size_t k = 0; k < values.size(); ++k) {
        c.age.push_back(static_cast<double>(k));
        c.value.push_back(values[k]);
        c.lower.push_back(values[k] - below);
        c.upper.push_back(values[k] + above);
    }
    return c;
}

std::vector<double> line(int n)
{
    std::vector<double> v;
    for (int k = 0; k < n; ++k)
        v.push_back(k);
    return v;
}

/// (t - 5)^2 at t = 0..10: 25, 16, 9, 4, 1, 0, 1, 4, 9, 16, 25.
std::vector<double> parabola()
{
    std::vector<double> v;
    for (int k = 0; k <= 10; ++k)
        v.push_back((k - 5.0) * (k - 5.0));
    return v;
}

struct Expected {
    std::optional<double> age;
    double ageMin, ageMax;
};

struct Case {
    const char* name;
    CurveBand curve;
    double ratio, error, multiplier;
    std::vector<Expected> solutions;
};

TEST(SampleDating, SolutionsOnCurvesKnownByHand)
{
    const Case cases[] = {
        // y = t without a band: 3 + (3.5 - 3)(4 - 3)/(4 - 3).
        {"line, between rows", curve(line(11)), 3.5, 0, 1.96, {{3.5, 3.5, 3.5}}},
        {"line, at a row", curve(line(11)), 4, 0, 1.96, {{4, 4, 4}}},
        // Band t - 0.5 .. t + 0.5, interval [3, 4]: rows 3 and 4 compatible; Upper = 3
        // at 2 + (3 - 2.5)/1 = 2.5 on the step from row 2, Lower = 4 at 4 + (4 - 3.5)/1.
        {"line with a band", curve(line(11), 0.5, 0.5), 3.5, 0.25, 2, {{3.5, 2.5, 4.5}}},
        // A falling line: 7 + (2.5 - 3)(8 - 7)/(2 - 3).
        {"falling line", curve({10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}), 2.5, 0, 2, {{7.5, 7.5, 7.5}}},
        // (t - 5)^2 meets 6.25 on the steps 2-3 and 7-8: 2 + (6.25 - 9)/(4 - 9) = 2.55 and
        // 7 + (6.25 - 4)/(9 - 4) = 7.45 (straight lines between the rows, not the parabola).
        {"parabola, two crossings", curve(parabola()), 6.25, 0, 1.96, {{2.55, 2.55, 2.55}, {7.45, 7.45, 7.45}}},
        // Band +-1: no row reaches 6.25 (rows hold 9 and 4), but each of the two steps
        // passes it: Lower = 6.25 at 2 + (6.25 - 8)/(3 - 8) = 2.35, Upper = 6.25 at
        // 2 + (6.25 - 10)/(5 - 10) = 2.75; 7 + (6.25 - 5)/(10 - 5) = 7.25 and
        // 7 + (6.25 - 3)/(8 - 3) = 7.65.
        {"parabola with a band, between rows",
         curve(parabola(), 1, 1),
         6.25,
         0,
         1.96,
         {{2.55, 2.35, 2.75}, {7.45, 7.25, 7.65}}},
        // Rows with exactly the value: 3 and 7, the only compatible rows with the band
        // +-1. Lower = 4 at 2 + (4 - 8)/(3 - 8) = 2.8, Upper = 4 at 3 + (4 - 5)/(2 - 5);
        // Upper = 4 at 6 + (4 - 2)/(5 - 2), Lower = 4 at 7 + (4 - 3)/(8 - 3) = 7.2.
        {"parabola, at rows, with a band",
         curve(parabola(), 1, 1),
         4,
         0,
         2,
         {{3, 2.8, 3 + 1.0 / 3}, {7, 6 + 2.0 / 3, 7.2}}},
        // A plateau at 1 that the curve never leaves upwards; the band +0.5 reaches the
        // interval [1.25, 1.75] over rows 2 to 5, from 1 + (1.25 - 1)/(1.5 - 1) = 1.5 to
        // 5 + (1.25 - 1.5)/(1 - 1.5) = 5.5.
        {"plateau, band only", curve({0, 0.5, 1, 1, 1, 1, 0.5, 0}, 0.5, 0.5), 1.5, 0.125, 2, {{none, 1.5, 5.5}}},
        // A run of equal rows counts once, at its first age; its interval ends where
        // Upper meets 1 (row 1 itself) and where Lower meets 1 (row 3).
        {"run of equal rows", curve({0, 1, 1, 1, 2}), 1, 0, 2, {{1, 1, 3}}},
        {"touching a peak", curve({0, 1, 0}), 1, 0, 2, {{1, 1, 1}}},
        {"the last row", curve({0, 1, 2}), 2, 0, 2, {{2, 2, 2}}},
        // Beyond the values: nothing, or the band interval that ends with the curve.
        {"above the curve", curve(line(11)), 12, 0.5, 2, {}},
        {"below the curve with a band", curve(line(11), 0.5, 0.5), -3, 0.5, 1, {}},
        {"reaching the last row", curve(line(11)), 10.5, 0.25, 2, {{none, 10, 10}}},
        // Interval [-1.5, -0.5]: Lower = t - 1 meets -0.5 at 0 + (-0.5 + 1)/(0 + 1).
        {"reaching the first row", curve(line(11), 1, 1), -1, 0.25, 2, {{none, 0, 0.5}}},
        // A whole curve inside a wide interval: one band-only solution over all of it.
        {"everything compatible", curve({1, 2, 1, 2}), 10, 5, 2, {{none, 0, 3}}},
        // A curve of one row.
        {"one row, hit", curve({5}), 5, 0, 2, {{0, 0, 0}}},
        {"one row, band only", curve({5}), 6, 1, 1, {{none, 0, 0}}},
        {"one row, outside", curve({5}), 6, 0.25, 2, {}},
        // A band that lies above its curve: rows 0 and 1 are compatible (Lower = t + 1
        // <= 2) without holding a crossing; the crossing at row 2 is in no interval, so
        // its range is the crossing itself. The band-only solution comes first.
        {"band not enclosing the curve",
         [] {
             CurveBand c = curve(line(5));
             for (std::size_t k = 0; k < 5; ++k) {
                 c.lower[k] = c.age[k] + 1;
                 c.upper[k] = c.age[k] + 2;
             }
             return c;
         }(),
         2,
         0,
         2,
         {{none, 0, 1}, {2, 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleDating dating(c.curve);
        const std::vector<Solution> got = dating.solve(c.ratio, c.error, c.multiplier);
        ASSERT_EQ(got.size(), c.solutions.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i + 1);
            ASSERT_EQ(got[i].age.has_value(), c.solutions[i].age.has_value());
            if (got[i].age)
                EXPECT_DOUBLE_EQ(*got[i].age, *c.solutions[i].age);
            EXPECT_DOUBLE_EQ(got[i].ageMin, c.solutions[i].ageMin);
            EXPECT_DOUBLE_EQ(got[i].ageMax, c.solutions[i].ageMax);
        }
    }
}

TEST(SampleDating, RowsNumberTheSolutionsAndNoteThem)
{
    // A zigzag 0, 2, 0 with the band +-0.5 passes 1 on both steps, between the rows:
    // crossings at 0.5 and 1.5; Upper = 1 at 0.25 and 1.75, Lower = 1 at 0.75 and 1.25.
    const SampleDating zigzag(curve({0, 2, 0}, 0.5, 0.5));
    const SampleDating plateau(curve({0, 0.5, 1, 1, 1, 1, 0.5, 0}, 0.5, 0.5));
    const SampleDating line11(curve(line(11)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct RowsCase {
        const char* name;
        const SampleDating& dating;
        Sample sample;
        std::vector<DatedRow> rows;
    };
    const RowsCase cases[] = {
        {"one solution: no note", line11, {"L", 3.5, none}, {{"L", 3.5, none, 1, 3.5, 3.5, 3.5, ""}}},
        {"two solutions: ambiguous, numbered by age",
         zigzag,
         {"Z", 1.0, 0.0},
         {{"Z", 1.0, 0.0, 1, 0.5, 0.25, 0.75, "ambiguous"}, {"Z", 1.0, 0.0, 2, 1.5, 1.25, 1.75, "ambiguous"}}},
        {"band only", plateau, {"Q", 1.5, 0.125}, {{"Q", 1.5, 0.125, 1, none, 1.5, 5.5, "band only"}}},
        {"outside the curve", line11, {"O", 12, 0.5}, {{"O", 12, 0.5, 0, none, none, none, "outside the curve"}}},
        {"no ratio", line11, {"N", none, 0.5}, {{"N", none, 0.5, 0, none, none, none, "no ratio"}}},
        {"a ratio that is not a number",
         line11,
         {"NaN", nan, none},
         {{"NaN", none, none, 0, none, none, none, "no ratio"}}},
        {"an infinite ratio", line11, {"Inf", inf, none}, {{"Inf", none, none, 0, none, none, none, "no ratio"}}},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.dating.date(c.sample, 2.0), c.rows);
    }
}

TEST(SampleDating, AnEmptyCurveIsRefusedByTheIndex)
{
    EXPECT_THROW(SampleDating(CurveBand{}), std::invalid_argument);
    CurveBand uneven = curve(line(3));
    uneven.lower.pop_back();
    EXPECT_THROW(SampleDating(std::move(uneven)), std::invalid_argument);
}

} // namespace
} // namespace quorvane::dating
