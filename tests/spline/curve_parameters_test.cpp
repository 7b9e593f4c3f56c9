// How the spline curves were made, as printed and saved charts state it: read back
// from the tables and the settings after real runs, and the line's wording.
#include <gtest/gtest.h>

#include "app/settings/settings_store.h"
#include "spline/calc_fixture.h"
#include "spline/curve_parameters.h"
#include "spline/spline_run.h"

namespace quorvane {
namespace {

using test::Point;

class CurveParametersTest : public ::testing::Test {
protected:
    /// Ten raw points a bin each, and the three curves fitted with `decimalPoint` in the status texts.
    void runEverything(char decimalPoint)
    {
        std::vector<Point> raw;
        for (int i = 0; i < 10; ++i)
            raw.push_back({1.0 + i, 5.0 + (i % 3), 0.2 + 0.01 * i});
        test::appendRows(dm.cdsSeaRaw, raw);
        SplineFields f{"1.96", "0.05", "0.8", "0.5", "0", "100", "200"};
        SplineCurveRun run(dm, settings, status, decimalPoint);
        run.bbDefineClick(f, SplineSelections{true, true, true, true});
    }
    /// The MSWD the fit reported in its status bar, as the line shows it.
    std::string reportedMswd() const
    {
        const std::string panel = status.panel(4);
        EXPECT_EQ(panel.rfind("MSWD = ", 0), 0u) << panel;
        return panel.substr(7);
    }

    test::BoundTables tables;
    test::RecordingStatus status;
    SettingsStore settings;
    data::TdmSea& dm = tables.dm;
};

TEST_F(CurveParametersTest, AfterARunTheLineStatesTheFitAndTheMswdTheFitReported)
{
    for (const char point : {'.', ','}) {
        SCOPED_TRACE(point);
        for (data::CurveTable* t : dm.tables())
            t->emptyTable();
        runEverything(point);
        const SplineCurvesDescription d = describeSplineCurves(dm, settings);
        EXPECT_TRUE(d.settingsMatchCurve);
        EXPECT_EQ(d.averagedPoints, 10);
        ASSERT_TRUE(d.mswd);
        const std::string expected = point == '.'
                                         ? "S = 0.8; Student's t multiplier = 1.96; minimum standard deviation = "
                                           "0.05; bin width = 0.5; 10 averaged points; MSWD = "
                                         : "S = 0,8; Student's t multiplier = 1,96; minimum standard deviation = "
                                           "0,05; bin width = 0,5; 10 averaged points; MSWD = ";
        EXPECT_EQ(splineParameterLine(d, point), expected + reportedMswd());
    }
}

TEST_F(CurveParametersTest, WhatTheTablesAndSettingsCannotVouchForIsLeftOut)
{
    runEverything('.');
    // The t multiplier changed since the curves were calculated: their Error no
    // longer matches, so neither factor nor the MSWD is said to be theirs.
    settings.setText(key::StudentsTMultiplier, "2.5");
    EXPECT_EQ(splineParameterLine(describeSplineCurves(dm, settings), '.'),
              "S = 0.8; bin width = 0.5; 10 averaged points");
    settings.setText(key::StudentsTMultiplier, "1.96");

    // A window that does not load the averaged points knows neither their number nor their MSWD.
    dm.cdsSeaRawAv.close();
    EXPECT_EQ(splineParameterLine(describeSplineCurves(dm, settings), '.'),
              "S = 0.8; Student's t multiplier = 1.96; minimum standard deviation = 0.05; bin width = 0.5");

    for (data::CurveTable* t : {&dm.cdsSeaSpl, &dm.cdsSeaSplP, &dm.cdsSeaSplM})
        t->emptyTable();
    EXPECT_EQ(splineParameterLine(describeSplineCurves(dm, settings), '.'), "");
}

TEST(SplineParameterLine, WordingOfEachPart)
{
    struct Case {
        const char* name;
        SplineCurvesDescription d;
        const char* line;
    };
    SplineCurvesDescription base;
    base.tMultiplier = 2;
    base.minimumSd = 1e-5;
    base.binWidth = 0.25;
    base.averagedPoints = 1;
    base.centralS = 1;
    SplineCurvesDescription envelopes = base;
    envelopes.plusS = 0.5;
    envelopes.minusS = 1.0;
    SplineCurvesDescription envelopeOnly = base;
    envelopeOnly.centralS.reset();
    envelopeOnly.minusS = 2;
    SplineCurvesDescription withMswd = base;
    withMswd.mswd = MswdMeasure{1.23456, 1};
    SplineCurvesDescription noCurve = base;
    noCurve.centralS.reset();
    const Case cases[] = {
        {"one averaged point", base,
         "S = 1; Student's t multiplier = 2; minimum standard deviation = 0.00001; bin width = 0.25; "
         "1 averaged point"},
        {"envelopes of their own S", envelopes,
         "S = 1; S of +95% = 0.5; Student's t multiplier = 2; minimum standard deviation = 0.00001; "
         "bin width = 0.25; 1 averaged point"},
        {"only an envelope", envelopeOnly,
         "S of -95% = 2; Student's t multiplier = 2; minimum standard deviation = 0.00001; bin width = 0.25; "
         "1 averaged point"},
        {"an MSWD rounded to three decimals", withMswd,
         "S = 1; Student's t multiplier = 2; minimum standard deviation = 0.00001; bin width = 0.25; "
         "1 averaged point; MSWD = 1.235"},
        {"no curve", noCurve, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splineParameterLine(c.d, '.'), c.line);
    }
}

TEST(ShortestDecimal, FewestDigitsThatReadBackTheSameDouble)
{
    struct Case {
        double value;
        char point;
        const char* text;
    };
    const Case cases[] = {
        {0.1, '.', "0.1"},          {0.1 + 0.2, '.', "0.30000000000000004"},
        {-2.5, ',', "-2,5"},        {0.0, '.', "0"},
        {1e-9, '.', "0.000000001"}, {1e-10, '.', "1e-10"},
        {1e15, '.', "1e+15"},       {123456789012345.0, '.', "123456789012345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shortestDecimal(c.value, c.point), c.text);
    }
}

} // namespace
} // namespace quorvane
