// The spline curve run over bound tables: binning, loading, NSpl, the three
// curves, the internal files, the status texts and the failures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "app/settings/settings_store.h"
#include "data/table_file.h"
#include "spline/calc_fixture.h"
#include "spline/smoothing.h"
#include "spline/spline_run.h"
#include "spline/spline_values.h"
#include "work/nspl.h"

namespace quorvane {
namespace {

using test::Point;

class SplineRunTest : public ::testing::Test {
protected:
    SplineFields fields(const char* ageIncrement = "0.1", const char* from = "0", const char* to = "10")
    {
        // The fields are, in order, WMult, WConst, S, age increment, from age, to age and NSpl.
        return {"1.96", "0.05", "0.8", ageIncrement, from, to, "15000"};
    }
    void run(SplineFields& f, const SplineSelections& sel) { splineRun.bbDefineClick(f, sel); }

    test::BoundTables tables;
    test::RecordingStatus status;
    SettingsStore settings;
    // Declared after tables, settings and status, so those are built before the run that takes
    // them.
    SplineCurveRun splineRun{tables.dm, settings, status};
    data::TdmSea& dm = tables.dm;
};

// Only the first selection, averaging, is set; the run bins the raw points and fits no curve.
const SplineSelections averageOnly{true, false, false, false};
const SplineSelections everything{true, true, true, true};

TEST_F(SplineRunTest, BinsOfTheWorkedExample)
{
    // With increment 0.1, ages 1.00, 1.05 and 1.08 lie within 0.1 of the bin's first age; 1.12 is
    // 0.12 away and starts a new bin, and 1.30 starts a third.
    test::appendRows(dm.cdsSeaRaw,
                     {{1.00, 10, 0.2}, {1.05, 11, 0.2}, {1.08, 12, 0.2}, {1.12, 13, 0.01}, {1.30, 14, 0.3}});
    SplineFields f = fields();
    run(f, averageOnly);
    const auto rows = dm.cdsSeaRawAv.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_DOUBLE_EQ(*rows[0][0], (1.00 + 1.05 + 1.08) / 3); // about 1.0433
    EXPECT_DOUBLE_EQ(*rows[0][1], 11);
    EXPECT_DOUBLE_EQ(*rows[0][2], 1.0); // sample standard deviation of 10, 11, 12
    EXPECT_EQ(*rows[0][3], 3);
    EXPECT_EQ(*rows[1][2], 0.05); // a one-point bin's own error, raised to WConst
    EXPECT_EQ(*rows[1][3], 1);
    EXPECT_EQ(*rows[2][2], 0.3);

    // Age 1.00 equals To and is dropped like every later age, so no bin remains.
    f = fields("0.1", "0", "1.0"); // the default "Age to": every bin lies above it
    run(f, averageOnly);
    EXPECT_TRUE(dm.cdsSeaRawAv.isEmpty());
}

TEST_F(SplineRunTest, BinEdgeCases)
{
    struct Case {
        const char* name;
        std::vector<Point> raw;
        const char *from, *to, *increment;
        std::vector<std::vector<double>> expected; // Age, Ratio, Error, N
    };
    const Case cases[] = {
        {"equal ratios get WConst", {{2, 5, 0.3}, {2.02, 5, 0.3}}, "0", "10", "0.1", {{2.01, 5, 0.05, 2}}},
        {"ages equal to FromAge and ToAge are dropped",
         {{1, 1, 0.1}, {2, 2, 0.1}, {3, 3, 0.1}},
         "1",
         "3",
         "0.1",
         {{2, 2, 0.1, 1}}},
        {"a null Error reads as 0 and is raised", {{4, 4, -1}}, "0", "10", "0.1", {{4, 4, 0.05, 1}}},
        {"an increment of 0 gives one bin per point and no empty bin",
         {{1, 1, 0.1}, {1, 2, 0.1}},
         "0",
         "10",
         "0",
         {{1, 1, 0.1, 1}, {1, 2, 0.1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm.cdsSeaRaw.emptyTable();
        test::appendRows(dm.cdsSeaRaw, c.raw);
        // A negative error marks the case whose Error field is set to null after appending.
        if (c.raw[0].error < 0) {
            dm.cdsSeaRaw.first();
            dm.cdsSeaRaw.edit();
            dm.cdsSeaRaw.setNull(dm.cdsSeaRaw.field("Error"));
            dm.cdsSeaRaw.post();
        }
        SplineFields f = fields(c.increment, c.from, c.to);
        run(f, averageOnly);
        const auto rows = dm.cdsSeaRawAv.rows();
        ASSERT_EQ(rows.size(), c.expected.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_DOUBLE_EQ(*rows[r][k], c.expected[r][k]) << "row " << r << " field " << k;
    }
}

TEST_F(SplineRunTest, AHundredAndFirstPointInABinIsARangeError)
{
    std::vector<Point> raw = {{0.5, 1, 0.1}}; // a bin of its own, written before the failure
    // 101 ages within 0.01 of 1 all fall in one bin, one point over the 100 a bin holds.
    for (int i = 0; i < 101; ++i)
        raw.push_back({1 + i * 1e-4, 2, 0.1});
    test::appendRows(dm.cdsSeaRaw, raw);
    SplineFields f = fields();
    try {
        run(f, everything);
        FAIL() << "no failure";
    } catch (const RangeError& e) {
        EXPECT_STREQ(e.what(), "Range check error");
    }
    // The first bin's row was written before the failure; the controls of both tables are enabled
    // again after it.
    EXPECT_EQ(dm.cdsSeaRawAv.rowCount(), 1);
    EXPECT_FALSE(dm.cdsSeaRaw.controlsDisabled());
    EXPECT_FALSE(dm.cdsSeaRawAv.controlsDisabled());

    raw.pop_back(); // exactly 100 points fit
    dm.cdsSeaRaw.emptyTable();
    test::appendRows(dm.cdsSeaRaw, raw);
    run(f, averageOnly);
    EXPECT_EQ(dm.cdsSeaRawAv.rowCount(), 2);
}

TEST_F(SplineRunTest, TenPointsRaiseNSplToTwentyAndWriteEveryFile)
{
    std::vector<Point> raw;
    for (int i = 0; i < 10; ++i)
        raw.push_back({1.0 + i, 5.0 + (i % 3), 0.2});
    test::appendRows(dm.cdsSeaRaw, raw);
    SplineFields f = fields("0.1", "0", "100");
    f.eNSpl = "5";
    f.WMultStr = "1.96";
    f.SStr = "8e-1"; // stored upper case
    run(f, everything);

    // NSpl 5 is raised to 2N = 20, and the raised value is written back to the field.
    EXPECT_EQ(NSpl(), 20);
    EXPECT_EQ(f.eNSpl, "20");
    EXPECT_EQ(settings.text(key::RequiredSmoothingPrecision), "8E-1");
    EXPECT_EQ(settings.text(key::AgeRangeToAverage), "0.1");
    for (data::CurveTable* t : {&dm.cdsSeaSpl, &dm.cdsSeaSplP, &dm.cdsSeaSplM}) {
        SCOPED_TRACE(t->name());
        // 20 div 10 = 2 rows per interval over 9 intervals; the last age has no row.
        EXPECT_EQ(t->rowCount(), 9 * 2);
        // Closing and reopening wrote the rows to the internal file.
        EXPECT_EQ(data::readTableFile(tables.file(*t)).rowCount(), 18u);
    }
    EXPECT_EQ(data::readTableFile(tables.file(dm.cdsSeaRawAv)).rowCount(), 10u);
    // The envelopes are separate fits of Y +- WMult * E0, so they lie on either side.
    for (int r = 0; r < 18; ++r)
        EXPECT_LT(dm.cdsSeaSplM.value(r, 1), dm.cdsSeaSpl.value(r, 1));

    const std::vector<std::string> panel0 = {"Emptying data tables",        "Copying and Averaging data",
                                             "Reading average data",        "Smoothing central curve",
                                             "Central curve completed",     "Smoothing plus error curve",
                                             "Plus error curve completed",  "Smoothing minus error curve",
                                             "Minus error curve completed", "All completed"};
    EXPECT_EQ(status.textsOf(0), panel0);
    EXPECT_EQ(status.panel(1), "");
    EXPECT_EQ(status.panel(2), "10");
    // Both expected texts match 1 ± sqrt(2 / N): N = 10 gives 0.553 and 1.447, N = 50 gives 0.800
    // and 1.200.
    EXPECT_EQ(status.panel(3), "0.553 < S < 1.447");
    EXPECT_EQ(status.panel(4).rfind("MSWD = ", 0), 0u);
}

TEST_F(SplineRunTest, RecommendedRangeOfSForFiftyRowsAndAUserDecimalComma)
{
    std::vector<Point> av;
    for (int i = 0; i < 50; ++i)
        av.push_back({static_cast<double>(i), 1, 0.1});
    test::appendRows(dm.cdsSeaRawAv, av, true);
    SplineCurveRun comma(dm, settings, status, ',');
    SplineFields f = fields();
    // With no selection, the 50 averaged rows stay as appended and only the range text is written.
    comma.bbDefineClick(f, SplineSelections{}); // nothing selected: the averaged rows stay as they are
    EXPECT_EQ(status.panel(3), "0,800 < S < 1,200");
    EXPECT_EQ(dm.cdsSeaRawAv.rowCount(), 50);
}

TEST_F(SplineRunTest, UncheckedCurvesKeepTheirRows)
{
    test::appendRows(dm.cdsSeaSplP, {{7, 7, 7}});
    test::appendRows(dm.cdsSeaRaw, {{1, 1, 0.1}, {2, 3, 0.1}, {3, 2, 0.1}, {4, 5, 0.1}});
    SplineFields f = fields();
    run(f, SplineSelections{true, true, false, false});
    EXPECT_EQ(dm.cdsSeaSplP.rowCount(), 1);
    // NSpl 15000 div 4 averaged points = 3750 rows per interval, over 3 intervals.
    EXPECT_EQ(dm.cdsSeaSpl.rowCount(), 3 * 15000 / 4);
}

TEST_F(SplineRunTest, AnEmptyTableGivesNoCurveRowsAndSaysSo)
{
    test::appendRows(dm.cdsSeaSpl, {{7, 7, 7}});
    SplineFields f = fields();
    run(f, everything);
    EXPECT_TRUE(dm.cdsSeaRawAv.isEmpty());
    EXPECT_TRUE(dm.cdsSeaSpl.isEmpty());
    EXPECT_EQ(status.panel(3), "No averaged points to smooth");
    EXPECT_EQ(status.panel(0), "All completed");
}

TEST_F(SplineRunTest, FifteenThousandAveragedPointsAreRefusedBeforeFitting)
{
    std::vector<Point> av;
    for (int i = 0; i < MaxPoints + 1; ++i)
        av.push_back({static_cast<double>(i), 1, 0.1});
    // Controls are disabled while the 15001 rows are appended and enabled again before the run.
    dm.cdsSeaRawAv.disableControls();
    test::appendRows(dm.cdsSeaRawAv, av, true);
    dm.cdsSeaRawAv.enableControls();
    SplineFields f = fields();
    try {
        // Averaging is not selected, so the oversized averaged table reaches the fit unchanged.
        run(f, SplineSelections{false, true, false, false});
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), text::TooManyAveragedPoints);
    }
    EXPECT_EQ(NSpl(), 2 * MaxPoints); // loaded N = 15000 before the refusal
    EXPECT_TRUE(dm.cdsSeaSpl.isEmpty());
}

TEST_F(SplineRunTest, TwoAveragedPointsStopInTheMswdWithTheRowsKept)
{
    test::appendRows(dm.cdsSeaRaw, {{1, 1, 0.1}, {2, 3, 0.1}});
    SplineFields f = fields();
    try {
        run(f, everything);
        FAIL() << "no failure";
    } catch (const FloatingPointError& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    // 15000 div 2 = 7500 rows per interval, one interval, kept after the MSWD fails.
    EXPECT_EQ(dm.cdsSeaSpl.rowCount(), 15000 / 2);
    EXPECT_EQ(status.panel(0), "Smoothing central curve");
}

TEST_F(SplineRunTest, ApplicationWideValuesAndRawGridHooks)
{
    test::appendRows(dm.cdsSeaRaw, {{1, 1, 0.1}, {2, 3, 0.1}, {3, 2, 0.1}});
    std::vector<bool> hook;
    splineRun.rawGridAttachment = [&](bool attached) { hook.push_back(attached); };
    // WMult 2, WConst 0.01, S 1.2, increment 0.5, ages from 0.5 to 2.5, NSpl 7.
    SplineFields f{"2", "0.01", "1.2", "0.5", "0.5", "2.5E0", "7"};
    run(f, SplineSelections{true, false, false, true});
    const SplineValues& v = splineValues();
    EXPECT_EQ(v.WMult, 2);
    EXPECT_EQ(v.WConst, 0.01);
    EXPECT_EQ(v.S, 1.2);
    EXPECT_EQ(v.AgeIncrement, 0.5);
    EXPECT_EQ(v.FromAge, 0.5);
    EXPECT_EQ(v.ToAge, 2.5);
    EXPECT_EQ(v.TargetTable, "SeaSplM");
    EXPECT_EQ(NSpl(), 7); // 2N = 4 is not greater
    // The hook receives false, then true, around the run.
    EXPECT_EQ(hook, (std::vector<bool>{false, true}));
    EXPECT_EQ(dm.cdsSeaRawAv.rowCount(), 2); // age 3 lies above ToAge
}

void appendBand(data::CurveTable& band, const std::vector<std::array<double, 3>>& rows)
{
    for (const auto& [age, lower, upper] : rows) {
        band.append();
        band.setFloat(0, age);
        band.setFloat(1, lower);
        band.setFloat(2, upper);
        band.post();
    }
}

/// Forty raw points of a curve with scatter, their own bins.
std::vector<Point> scatteredCurve()
{
    std::vector<Point> raw;
    for (int i = 0; i < 40; ++i)
        raw.push_back({1.0 + i * 0.7, 0.7 + 0.01 * std::sin(i * 0.4) + 0.002 * std::sin(i * 12.9898), 0.002});
    return raw;
}

TEST_F(SplineRunTest, TheBandHasARowPerAveragedPointAroundTheCentralCurve)
{
    test::appendRows(dm.cdsSeaRaw, scatteredCurve());
    SplineFields f = fields("0.1", "0", "100");
    // A WConst below the points' 0.002 leaves each point's own error in place.
    f.WConstStr = "0.001";
    f.SStr = "1";
    SplineSelections sel = everything;
    sel.cbBand = true;
    run(f, sel);

    const int n = dm.cdsSeaRawAv.rowCount();
    ASSERT_EQ(n, 40);
    ASSERT_EQ(dm.cdsSeaSplB.rowCount(), n);
    EXPECT_EQ(data::readTableFile(tables.file(dm.cdsSeaSplB)).rowCount(), 40u) << "written with the curves";
    // Integer division, so row i * perInterval of SeaSpl lies at averaged age i.
    const int perInterval = NSpl() / n;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const double age = dm.cdsSeaSplB.value(i, 0), lower = dm.cdsSeaSplB.value(i, 1),
                     upper = dm.cdsSeaSplB.value(i, 2);
        EXPECT_EQ(age, dm.cdsSeaRawAv.value(i, 0));
        EXPECT_LT(lower, upper);
        // Half width dy * sqrt(A_ii) with A_ii at most 1 keeps the band within ±1.96 * 0.002.
        EXPECT_LT(upper - lower, 2 * 1.96 * 0.002) << "never wider than the points' own 95 %";
        if (i < n - 1) { // SeaSpl has a row at every averaged age but the last
            const double curve = dm.cdsSeaSpl.value(i * perInterval, 1);
            EXPECT_NEAR(0.5 * (lower + upper), curve, 1e-15);
        }
    }
    const std::optional<SplineStatistics>& st = splineRun.centralStatistics();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->p, splineRun.centralFit().p);
    EXPECT_LT(std::fabs(st->F / splineRun.centralFit().f2 - 1), 1e-12);
    EXPECT_GT(st->edf, 2);
    EXPECT_LT(st->edf, n);
    // E = 1.96 * Error, so chi2 in units of Error is 1.96^2 times F.
    EXPECT_NEAR(st->chi2, 1.96 * 1.96 * st->F, 1e-9 * st->chi2) << "in units of the points' own Error";

    std::vector<std::string> panel0 = status.textsOf(0);
    ASSERT_GE(panel0.size(), 3u);
    EXPECT_EQ(panel0[panel0.size() - 3], "Calculating Bayesian 95% band");
    EXPECT_EQ(panel0[panel0.size() - 2], "Bayesian 95% band completed");
    EXPECT_EQ(panel0.back(), "All completed");

    // The band alone is the band of the same central fit.
    const auto band = dm.cdsSeaSplB.rows();
    dm.cdsSeaSplB.emptyTable();
    // Averaging is not selected, so the band is rebuilt from the averaged rows left by the first
    // run.
    run(f, SplineSelections{false, false, false, false, true});
    EXPECT_EQ(dm.cdsSeaSplB.rows(), band);
    EXPECT_FALSE(splineRun.centralStatistics()) << "no central fit in that run";
}

TEST_F(SplineRunTest, ABandThePointsCannotServeIsRefusedAndTheFormerBandStays)
{
    appendBand(dm.cdsSeaSplB, {{1, 0.5, 0.6}, {2, 0.55, 0.65}});
    const auto former = dm.cdsSeaSplB.rows();
    struct Case {
        const char* name;
        std::vector<Point> raw;
        const char* wconst;
        const char* message;
    };
    const Case cases[] = {
        {"two averaged points",
         {{1, 1, 0.1}, {2, 3, 0.1}},
         "0.05",
         "The smoothing table and the Bayesian band need at least 3 averaged points; there are 2"},
        {"an Error of 0 with no minimum",
         {{1, 1, 0.1}, {2, 3, 0.0}, {3, 2, 0.1}},
         "0",
         "The averaged point at age 2 has a standard deviation that is not above 0 (after the minimum standard "
         "deviation): the smoothing table and the Bayesian band need every standard deviation above 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm.cdsSeaRaw.emptyTable();
        test::appendRows(dm.cdsSeaRaw, c.raw);
        SplineFields f = fields();
        f.WConstStr = c.wconst;
        try {
            run(f, SplineSelections{true, false, false, false, true});
            ADD_FAILURE() << "no refusal";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // A refusal leaves the earlier band rows as they were.
        EXPECT_EQ(dm.cdsSeaSplB.rows(), former);
    }
}

TEST_F(SplineRunTest, WithoutTheBandBoxTheBandIsLeftAsItIs)
{
    appendBand(dm.cdsSeaSplB, {{1, 0.5, 0.6}});
    test::appendRows(dm.cdsSeaRaw, scatteredCurve());
    SplineFields f = fields("0.1", "0", "100");
    run(f, everything);
    EXPECT_EQ(dm.cdsSeaSplB.rowCount(), 1);
    EXPECT_TRUE(splineRun.centralStatistics());
    // No status text on any panel mentions the band.
    for (const auto& [panel, text] : status.events)
        EXPECT_EQ(text.find("Bayesian"), std::string::npos) << text;
}

} // namespace
} // namespace quorvane
