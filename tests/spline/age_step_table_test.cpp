// How the curves were made (the parameters, the MSWD, the line a chart states)
// and the curve table on a regular age step: its ages, its values against the
// sampled rows and against scipy, its refusals and its CSV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "app/settings/settings_store.h"
#include "spline/age_step_table.h"
#include "spline/calc_fixture.h"
#include "spline/curve_parameters.h"
#include "spline/spline_core.h"
#include "spline/spline_run.h"
#include "work/work_arrays.h"

namespace quorvane {
namespace {

using test::Point;

/// Averaged points of a wavy curve with scatter and uncertainties, as SeaRawAv holds them.
std::vector<Point> wavyPoints(int n, unsigned seed)
{
    // A fixed seed makes every call with the same n and seed give the same points, so results and
    // oracle files can be reproduced.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 1);
    std::uniform_real_distribution<double> error(0.02, 0.12);
    std::vector<Point> points;
    for (int i = 0; i < n; ++i) {
        // Steps of 2.5 with a wobble of at most ±0.3 keep ages strictly increasing: consecutive
        // ages differ by at least 2.5 − 0.6 = 1.9. For example, i = 0 gives age 0.5.
        const double age = 0.5 + i * 2.5 + 0.3 * std::sin(i * 1.7);
        const double e = error(random);
        // The scatter is e times a standard normal draw, so each point's deviation matches the
        // uncertainty it carries.
        points.push_back({age, 0.7 + 0.3 * std::sin(age / 9.0) + e * noise(random), e});
    }
    return points;
}

// Members are built in declaration order, so tables, status and settings exist before splineRun
// takes references to them.
class AgeStepTest : public ::testing::Test {
protected:
    /// The three curves fitted to `points` without averaging, as Calculate does.
    void calculate(const std::vector<Point>& points, const char* S = "0.8", const char* wmult = "1.96",
                   SplineSelections sel = {false, true, true, true})
    {
        // Emptying first keeps a second calculate from adding to the points of an earlier one.
        dm.cdsSeaRawAv.emptyTable();
        test::appendRows(dm.cdsSeaRawAv, points, true);
        calculateAgain(S, wmult, sel);
    }
    void calculateAgain(const char* S = "0.8", const char* wmult = "1.96",
                        SplineSelections sel = {false, true, true, true})
    {
        // The first, second, third and fourth fields come back as the t multiplier, the minimum
        // standard deviation, S and the bin width in DescriptionAndParameterLineOfACalculation.
        SplineFields f{wmult, "0.05", S, "0.1", "0", "1000", "0"};
        splineRun.bbDefineClick(f, sel);
    }
    // An unset from or to leaves the range to ageStepTable; AgesOfTheTable shows from falling on a
    // multiple of the step and to on the last averaged age.
    AgeStepTable table(double step, std::optional<double> from = {}, std::optional<double> to = {})
    {
        return ageStepTable(dm, settings, AgeStep{step, from, to});
    }

    test::BoundTables tables;
    test::RecordingStatus status;
    SettingsStore settings;
    SplineCurveRun splineRun{tables.dm, settings, status};
    data::TdmSea& dm = tables.dm;
};

TEST_F(AgeStepTest, DescriptionAndParameterLineOfACalculation)
{
    calculate(wavyPoints(30, 1));
    const SplineCurvesDescription d = describeSplineCurves(dm, settings);
    EXPECT_EQ(d.tMultiplier, 1.96);
    EXPECT_EQ(d.minimumSd, 0.05);
    EXPECT_EQ(d.binWidth, 0.1);
    EXPECT_EQ(d.averagedPoints, 30);
    EXPECT_EQ(d.centralS, 0.8);
    EXPECT_EQ(d.plusS, 0.8);
    EXPECT_EQ(d.minusS, 0.8);
    ASSERT_TRUE(d.mswd);
    // The same sums as the run's own MSWD step.
    EXPECT_EQ(d.mswd->mswd, splineRun.centralFit().mswd);
    EXPECT_EQ(d.mswd->count, splineRun.centralFit().mswdCount);
    // The MSWD goes through the same display format as the line, with ',' as the point, so the
    // comparison holds whatever its digits are.
    const std::string mswd = data::formatDisplay(d.mswd->mswd, "####0.000", ',');
    EXPECT_EQ(splineParameterLine(d, ','), "S = 0,8; Student's t multiplier = 1,96; minimum standard deviation = "
                                           "0,05; bin width = 0,1; 30 averaged points; MSWD = " +
                                               mswd);

    // Settings changed since the curve was calculated are not said to be its own.
    settings.setText(key::MinimumUncertainty, "0.07");
    const SplineCurvesDescription changed = describeSplineCurves(dm, settings);
    EXPECT_FALSE(changed.settingsMatchCurve);
    EXPECT_FALSE(changed.mswd);
    EXPECT_EQ(splineParameterLine(changed, '.'), "S = 0.8; bin width = 0.1; 30 averaged points");

    // An envelope calculated later with another S says so.
    settings.setText(key::MinimumUncertainty, "0.05");
    calculateAgain("0.5", "1.96", {false, false, true, false});
    EXPECT_NE(splineParameterLine(describeSplineCurves(dm, settings), '.').find("S = 0.8; S of +95% = 0.5; "),
              std::string::npos);

    // With all three curve tables empty, there is no curve to describe and the line is empty.
    dm.cdsSeaSpl.emptyTable();
    dm.cdsSeaSplP.emptyTable();
    dm.cdsSeaSplM.emptyTable();
    EXPECT_EQ(splineParameterLine(describeSplineCurves(dm, settings), '.'), "");
}

TEST_F(AgeStepTest, MswdPairsEachAveragedPointWithTheCurveRowOfItsAge)
{
    struct Case {
        const char* name;
        std::vector<Point> averaged, curve;
        double mswd;
        int count;
    };
    // Unit weights: MSWD = (sum dev^2 - (sum dev)^2 / count) / (count - 1).
    const Case cases[] = {
        {"a point without a row of its age takes the row found before; beyond the curve's last age none counts",
         {{1, 1.0, 1}, {2, 2.0, 1}, {3, 3.5, 1}, {4, 9, 1}},
         {{1, 1.1, 0}, {1.5, 0, 0}, {2, 1.8, 0}, {3.5, 0, 0}},
         (0.01 + 0.04 + 2.89 - 1.8 * 1.8 / 3) / 2,
         3},
        {"the first point without a row of its age takes the curve's last row",
         {{0.5, 1, 1}, {1, 2, 1}},
         {{1, 1.5, 0}, {2, 3, 0}},
         (4 + 0.25 - 1.5 * 1.5 / 2) / 1,
         2},
    };
    // First case: the point at 1 meets row 1 (1.1), giving deviation −0.1. Point 2 meets 1.8
    // (+0.2). Point 3 has no row, so it takes age 2 (1.8), giving +1.7. Point 4 lies past 3.5.
    // Squares sum to 2.94, deviations to 1.8, count 3. Second case: the point at 0.5 takes the
    // last row (3), giving −2, and point 1 gives +0.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm.cdsSeaRawAv.emptyTable();
        dm.cdsSeaSpl.emptyTable();
        test::appendRows(dm.cdsSeaRawAv, c.averaged, true);
        test::appendRows(dm.cdsSeaSpl, c.curve);
        // Every point gets weight 1, so the MSWD reduces to the unit-weight formula above.
        const MswdMeasure m = measureMswd(dm.cdsSeaRawAv, dm.cdsSeaSpl, [](int) { return 1.0; });
        EXPECT_DOUBLE_EQ(m.mswd, c.mswd);
        EXPECT_EQ(m.count, c.count);
    }
    // A zero weight, and a single point within the curve, stop with the arithmetic's error.
    EXPECT_THROW(measureMswd(dm.cdsSeaRawAv, dm.cdsSeaSpl, [](int) { return 0.0; }), FloatingPointError);
    // The curve table still holds the second case's rows, ages 1 and 2, so the point at 5 lies
    // beyond it. Only one point counts, and count − 1 is zero.
    dm.cdsSeaRawAv.emptyTable();
    test::appendRows(dm.cdsSeaRawAv, {{1, 2, 1}, {5, 2, 1}}, true);
    EXPECT_THROW(measureMswd(dm.cdsSeaRawAv, dm.cdsSeaSpl, [](int) { return 1.0; }), FloatingPointError);
}

TEST_F(AgeStepTest, AtTheAveragedAgesTheTableHoldsTheSampledRowsBitForBit)
{
    // Integer ages: a table every 1 from 0 meets every averaged age, where the
    // first sampled row of each interval lies.
    std::vector<Point> points;
    for (int i = 0; i < 25; ++i)
        points.push_back({double(i), std::cos(i / 3.0) + 0.05 * ((i * 7) % 5), 0.04 + 0.01 * (i % 3)});
    calculate(points);
    const AgeStepTable t = table(1);
    ASSERT_EQ(t.rows.size(), 25u);
    EXPECT_EQ(t.from, 0);
    EXPECT_EQ(t.to, 24);
    // This relies on each of the 24 intervals holding the same number of sampled rows, so the row
    // for averaged age i sits at i times that number.
    const int perInterval = dm.cdsSeaSpl.rowCount() / 24;
    ASSERT_GE(perInterval, 2);
    // Only ages 0 to 23 are checked here; the last averaged age would fall at the row after the
    // last interval's start.
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const int r = i * perInterval;
        const AgeStepRow& row = t.rows[static_cast<std::size_t>(i)];
        EXPECT_EQ(row.age, dm.cdsSeaSpl.value(r, 0));
        EXPECT_EQ(row.ratio, dm.cdsSeaSpl.value(r, 1));
        EXPECT_EQ(row.yPrime, dm.cdsSeaSpl.value(r, 3));
        EXPECT_EQ(row.upper, dm.cdsSeaSplP.value(r, 1));
        EXPECT_EQ(row.lower, dm.cdsSeaSplM.value(r, 1));
    }
}

TEST_F(AgeStepTest, AtEverySampledAgeTheTableAgreesToTheLastDigits)
{
    calculate(wavyPoints(12, 2));
    const data::CurveTable& central = dm.cdsSeaSpl;
    // The largest absolute ratio and slope scale the tolerances below, so they stay relative to
    // the curve's size.
    double range = 0, slopeRange = 0;
    for (int r = 0; r < central.rowCount(); ++r) {
        range = std::max(range, std::fabs(central.value(r, 1)));
        slopeRange = std::max(slopeRange, std::fabs(central.value(r, 3)));
    }
    for (int r = 0; r < central.rowCount(); ++r) {
        SCOPED_TRACE(r);
        const double age = central.value(r, 0);
        // With from equal to to and a step far larger than the range, the table holds exactly one
        // row, at that sampled age.
        const AgeStepTable t = table(1e6, age, age);
        ASSERT_EQ(t.rows.size(), 1u);
        EXPECT_EQ(t.rows[0].age, age);
        // Only the age's rounding into its row parts the two.
        EXPECT_NEAR(t.rows[0].ratio, central.value(r, 1), 4e-16 * range);
        // The slope is allowed ten times the ratio's relative tolerance.
        EXPECT_NEAR(t.rows[0].yPrime, central.value(r, 3), 4e-15 * slopeRange);
        EXPECT_NEAR(*t.rows[0].upper, dm.cdsSeaSplP.value(r, 1), 4e-16 * range);
        EXPECT_NEAR(*t.rows[0].lower, dm.cdsSeaSplM.value(r, 1), 4e-16 * range);
    }
}

TEST_F(AgeStepTest, AgreesWithScipyBetweenTheSampledRows)
{
    // The macro declares the variable python and skips the test when the oracle folder or a
    // python3 with scipy is missing.
    QUORVANE_REQUIRE_ORACLE(python);
    const std::vector<Point> points = wavyPoints(60, 3);
    calculate(points);
    // With ages from 0.5 to about 148, a step of 0.37 gives roughly 400 ages. Nearly all fall
    // between sampled rows.
    const AgeStepTable t = table(0.37);
    ASSERT_GT(t.rows.size(), 300u);
    const std::string folder = tables.dir.path();
    test::writePointsCsv(points, folder + "/points.csv");
    {
        std::ofstream ages(folder + "/ages.txt");
        for (const AgeStepRow& r : t.rows)
            ages << test::exact(r.age) << '\n';
    }
    // Each curve at its own final multiplier, as the run's iteration left it.
    WorkArrays& w = workArrays();
    // The work arrays are indexed from 1 to 60, not from 0.
    for (int i = 1; i <= 60; ++i) {
        const Point& p = points[static_cast<std::size_t>(i - 1)];
        w.X[i] = p.age;
        w.E[i] = p.error * 1.96;
    }
    struct Curve {
        const char* envelope;
        double sign;
        double AgeStepRow::*value;
        std::optional<double> AgeStepRow::*bound;
    };
    const Curve curves[] = {
        {"", 0, &AgeStepRow::ratio, nullptr},
        {"plus", 1, nullptr, &AgeStepRow::upper},
        {"minus", -1, nullptr, &AgeStepRow::lower},
    };
    for (const Curve& c : curves) {
        SCOPED_TRACE(c.envelope);
        for (int i = 1; i <= 60; ++i) {
            const Point& p = points[static_cast<std::size_t>(i - 1)];
            // Sign 0 leaves the central curve on the plain ratios; ±1 shifts each point by 1.96
            // times its error for the envelopes.
            w.YEnv[i] = p.ratio + c.sign * 1.96 * p.error;
        }
        // S = 0.8 is turned into the smoothing parameter p that the oracle is given, so both sides
        // fit the same curve.
        const double p = SplineCore(w.X, w.YEnv, w.E, 60).fitForS(0.8).p;
        std::string output;
        // The envelope option is added only for the ±95% curves, chosen by a non-zero sign.
        const std::string cmd = python + " " + QUORVANE_SOURCE_DIR "/tests/spline/age_step_oracle.py " +
                                test::oracleDir() + " " + folder + "/points.csv " + folder + "/ages.txt --p " +
                                test::exact(p) + " --wmult 1.96" +
                                (c.sign ? std::string(" --envelope ") + c.envelope : "");
        ASSERT_EQ(test::runCommand(cmd, output), 0) << output;
        std::istringstream lines(output);
        // lo and hi start at opposite extremes, so the first value sets both.
        double lo = 1e300, hi = -1e300, slopeMax = 0, worst = 0, worstSlope = 0;
        std::vector<std::pair<double, double>> oracle;
        // Each output line holds the oracle's value and its derivative at one age, in the order of
        // ages.txt.
        for (double v, d; lines >> v >> d;)
            oracle.emplace_back(v, d);
        ASSERT_EQ(oracle.size(), t.rows.size());
        for (std::size_t r = 0; r < oracle.size(); ++r) {
            const AgeStepRow& row = t.rows[r];
            // The central curve is read through a pointer to its double member, the envelopes
            // through a pointer to their optional bound, which is dereferenced.
            const double ours = c.value ? row.*(c.value) : *(row.*(c.bound));
            lo = std::min(lo, ours);
            hi = std::max(hi, ours);
            worst = std::max(worst, std::fabs(ours - oracle[r].first));
            // Slopes are compared only for the central curve. For the envelopes, worstSlope and
            // slopeMax stay 0, and the check below passes as 0 ≤ 0.
            if (!c.sign) {
                slopeMax = std::max(slopeMax, std::fabs(row.yPrime));
                worstSlope = std::max(worstSlope, std::fabs(row.yPrime - oracle[r].second));
            }
        }
        // The oracle's tight tolerances, relative to the range and to max |YPrime|.
        EXPECT_LE(worst, 1e-9 * (hi - lo));
        EXPECT_LE(worstSlope, 1e-8 * slopeMax);
    }
}

TEST_F(AgeStepTest, AgesOfTheTable)
{
    calculate(wavyPoints(9, 4)); // ages 0.5 .. about 20.76
    // The ninth averaged age is the last one, which ages after it may not exceed.
    const double last = dm.cdsSeaRawAv.value(8, 0);
    struct Case {
        const char* name;
        double step;
        std::optional<double> from, to;
        double first, lastAge;
        std::size_t count;
    };
    // With step 2 from −3.5, the ages run −3.5, −1.5, 0.5, … 20.5. The first two are dropped,
    // leaving 11. A given From fixes the grid; without one, ages are multiples of the step.
    const Case cases[] = {
        {"multiples of the step from the first averaged age", 1, {}, {}, 1, 20, 20},
        {"From before the points: the ages before them are left out", 2, -3.5, {}, 0.5, 20.5, 11},
        {"decimal steps give the decimal ages", 0.1, 0.6, 0.9, 0.6, 0.9, 4},
        {"To after the points: left out too", 5, 0.5, 100, 0.5, 20.5, 5},
        {"a single age", 1, 3.25, 3.25, 3.25, 3.25, 1},
        {"To is the last averaged age without it", 0.5, 19, {}, 19, 20.5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AgeStepTable t = table(c.step, c.from, c.to);
        ASSERT_EQ(t.rows.size(), c.count);
        EXPECT_EQ(t.rows.front().age, c.first);
        EXPECT_EQ(t.rows.back().age, c.lastAge);
        EXPECT_LE(t.rows.back().age, last);
        // t.to reports the To that was asked for, even 100, and otherwise the last averaged age.
        EXPECT_EQ(t.to, c.to ? *c.to : last);
    }
    // Each age is the double nearest to its decimal, not From + i x step summed in binary.
    const AgeStepTable decimals = table(0.1, 0.5, 20.5);
    ASSERT_EQ(decimals.rows.size(), 201u);
    int differ = 0;
    for (int i = 0; i <= 200; ++i) {
        EXPECT_EQ(decimals.rows[static_cast<std::size_t>(i)].age, (5 + i) / 10.0);
        // At least one sum must differ from its decimal, so the test can tell the two ways of
        // computing ages apart.
        differ += 0.5 + i * 0.1 != (5 + i) / 10.0;
    }
    EXPECT_GT(differ, 0);

    struct Refusal {
        double step;
        std::optional<double> from, to;
        const char* text;
    };
    // From 25 lies beyond the last averaged age, about 20.76, so the defaulted To falls before it.
    // A step of 1e-5 from 1 to 11 needs 1,000,001 ages.
    const Refusal refusals[] = {
        {0, {}, {}, text::StepNotPositive},
        {-1, {}, {}, text::StepNotPositive},
        {std::nan(""), {}, {}, text::StepNotPositive},
        {INFINITY, {}, {}, text::StepNotPositive},
        {1, 5, 4, text::FromAfterTo},
        {1, 25, {}, text::FromAfterTo},
        {1, -10, -2, text::NoAgeInRange},
        {1, 21, 22, text::NoAgeInRange},
        {1e-5, 1, 11, text::TooManyAges},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::string(r.text) + " " + std::to_string(r.step));
        // A call that returns instead of throwing is recorded as a failure.
        try {
            table(r.step, r.from, r.to);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), r.text);
        }
    }
    // From 1 to 10.99999 at 1e-5 gives 999,999 steps and 1,000,000 ages, which is accepted. The
    // limit lies between this and the refused 1,000,001.
    EXPECT_EQ(table(1e-5, 1, 10.99999).rows.size(), 1000000u);
}

TEST_F(AgeStepTest, CurvesTheStoredParametersDoNotGiveAreRefused)
{
    // The lambda returns the refusal text, or "no error" when a table is built, so each case
    // compares one string.
    const auto refusal = [&] {
        try {
            table(1);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    const auto notReproduced = [](const char* curve) { return format(text::CurveNotReproduced, curve); };
    EXPECT_EQ(refusal(), text::NoCentralCurve);

    const std::vector<Point> points = wavyPoints(20, 5);
    calculate(points);
    EXPECT_EQ(refusal(), "no error");

    struct Case {
        const char* name;
        std::function<void()> change, undo;
        std::string expected;
    };
    const Case cases[] = {
        {"another t multiplier and minimum sd of the same product",
         [&] {
             // 0.98 × 0.1 equals 1.96 × 0.05 = 0.098. The curve is still refused, so matching the
             // product alone is not enough.
             settings.setText(key::StudentsTMultiplier, "0.98");
             settings.setText(key::MinimumUncertainty, "0.1");
         },
         [&] {
             settings.setText(key::StudentsTMultiplier, "1.96");
             settings.setText(key::MinimumUncertainty, "0.05");
         },
         notReproduced("central")},
        {"another minimum sd", [&] { settings.setText(key::MinimumUncertainty, "0.06"); },
         [&] { settings.setText(key::MinimumUncertainty, "0.05"); }, notReproduced("central")},
        {"an averaged point edited",
         [&] {
             dm.cdsSeaRawAv.first();
             dm.cdsSeaRawAv.edit();
             // Shifting one averaged ratio by 1e-4 is enough for the stored central curve to be
             // refused.
             dm.cdsSeaRawAv.setFloat(1, points[0].ratio + 1e-4);
             dm.cdsSeaRawAv.post();
         },
         [&] {
             dm.cdsSeaRawAv.first();
             dm.cdsSeaRawAv.edit();
             dm.cdsSeaRawAv.setFloat(1, points[0].ratio);
             dm.cdsSeaRawAv.post();
         },
         notReproduced("central")},
        {"averaged again, curves kept",
         [&] {
             // Appending a point at age 60 leaves the curve tables as they were but changes the
             // averaged points they came from.
             test::appendRows(dm.cdsSeaRawAv, {{60, 1, 0.1}}, true);
         },
         [&] {
             dm.cdsSeaRawAv.last();
             dm.cdsSeaRawAv.deleteRow();
         },
         notReproduced("central")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each change is undone and the table accepted again before the next case, so every
        // refusal comes from that change alone.
        c.change();
        EXPECT_EQ(refusal(), c.expected);
        c.undo();
        EXPECT_EQ(refusal(), "no error");
    }

    // A -95% curve of other points than the central curve and the +95% curve.
    calculate(wavyPoints(20, 6), "0.8", "1.96", {false, false, false, true});
    // Only the central and +95% curves are refitted to points; the −95% curve from the seed-6
    // points stays, and it is the one refused.
    calculate(points, "0.8", "1.96", {false, true, true, false});
    EXPECT_EQ(refusal(), notReproduced("-95%"));
}

TEST_F(AgeStepTest, CsvOpensWithTheParametersAndReadsBackExactly)
{
    // S = 0.9 and a multiplier of 2 differ from the other tests' values, so the comment lines show
    // which settings they come from.
    calculate(wavyPoints(16, 7), "0.9", "2");
    // Only the central curve and the +95% curve.
    dm.cdsSeaSplM.emptyTable();
    const AgeStepTable t = table(0.25, 3);
    const std::string csv = ageStepCsv(t);
    std::istringstream in(csv);
    std::vector<std::string> comments;
    std::string line;
    // Reading stops at the first line not starting with '#'. That line is left in line and checked
    // as the header.
    while (std::getline(in, line) && line.rfind('#', 0) == 0)
        comments.push_back(line);
    EXPECT_EQ(line, "Age,Ratio,Lower,Upper,YPrime");
    const std::string mswd = data::formatDisplay(t.parameters.mswd->mswd, "####0.000", '.');
    const std::vector<std::string> expected = {
        "# Spline curves of the averaged points on a regular age step",
        "# S = 0.9",
        "# S of +95% = 0.9",
        "# Student's t multiplier = 2",
        "# Minimum standard deviation = 0.05",
        "# Bin width = 0.1",
        "# Averaged points = 16, ages " + shortestDecimal(t.firstAveragedAge) + " to " +
            shortestDecimal(t.lastAveragedAge),
        "# MSWD = " + mswd + " over " + std::to_string(t.parameters.mswd->count) + " points",
        "# Ages from 3 to " + shortestDecimal(t.lastAveragedAge) + " every 0.25",
        "# Lower and Upper: the -95% and +95% curves; YPrime: the first derivative of Ratio x 10^4",
    };
    EXPECT_EQ(comments, expected);
    std::size_t r = 0;
    for (; std::getline(in, line); ++r) {
        ASSERT_LT(r, t.rows.size());
        const AgeStepRow& row = t.rows[r];
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, ',');)
            cells.push_back(cell);
        // getline gives no token for an empty last field, so a line ending in a comma would
        // otherwise yield four cells.
        if (line.back() == ',')
            cells.emplace_back();
        ASSERT_EQ(cells.size(), 5u) << line;
        // strtod must give back each double exactly, so the CSV carries enough digits to
        // round-trip.
        EXPECT_EQ(std::strtod(cells[0].c_str(), nullptr), row.age);
        EXPECT_EQ(std::strtod(cells[1].c_str(), nullptr), row.ratio);
        EXPECT_EQ(cells[2], ""); // no -95% curve
        EXPECT_EQ(std::strtod(cells[3].c_str(), nullptr), *row.upper);
        EXPECT_EQ(std::strtod(cells[4].c_str(), nullptr), row.yPrime);
    }
    // Every row of the table was written, and no more.
    EXPECT_EQ(r, t.rows.size());
    // The ages as typed: 3, 3.25, 3.5 ...
    EXPECT_NE(csv.find("YPrime\n3,"), std::string::npos);
    EXPECT_NE(csv.find("\n3.25,"), std::string::npos);
}

} // namespace
} // namespace quorvane
