// Choosing the smoothing: the batched statistics against the core's own, the
// smoothing table and its two suggested fits, the Bayesian band, and the
// refusals. The GCV optimum is checked against a dense numpy minimisation
// (dense_influence.py) and against scipy's make_smoothing_spline (scipy_gcv.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/errors.h"
#include "spline/calc_fixture.h"
#include "spline/smoothing.h"

namespace quorvane {
namespace {

struct Points {
    std::vector<double> x, y, sigma;
    double multiplier = 1.96;
    // Counts the points by x alone; y and sigma are read by the same index, so all three vectors
    // need the same length.
    int n() const { return static_cast<int>(x.size()); }
};

/// n irregular ages over `span`, a curve with `waves` periods, normal noise of
/// `noise` times each point's sigma; sigma in [0.05, 0.1] or all 0.1.
Points generated(int n, double span, double waves, double noise, bool equalSigma, unsigned seed)
{
    // A fixed seed makes every case repeatable, so the C++ side and the peer scripts see the same
    // points on every run.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    Points d;
    double age = 0.0;
    for (int i = 0; i < n; ++i) {
        // Each step is span / n times a factor in [0.2, 1.8), whose mean is 1, so n steps cover
        // about `span`; every step is at least 0.2 * span / n, so ages strictly increase.
        age += span / n * (0.2 + 1.6 * unit(rng));
        // The uniform draw is taken only for unequal sigma, so equalSigma also shifts every later
        // draw of the generator and gives different ages and noise for the same seed.
        const double sigma = equalSigma ? 0.1 : 0.05 + 0.05 * unit(rng);
        d.x.push_back(age);
        d.sigma.push_back(sigma);
        // Noise is scaled by the point's own sigma, so noise = 1 scatters the points by about
        // their sigma, 2 by twice it and 0.5 by half.
        d.y.push_back(std::sin(6.283185307179586 * waves * age / span) + noise * sigma * normal(rng));
    }
    return d;
}

// Writes the shared work arrays in slots 1..n (slot 0 stays unused), so each call overwrites the
// slots of the call before; E0 takes sigma and E takes sigma * multiplier.
SmoothingPoints load(const Points& d)
{
    WorkArrays& w = workArrays();
    for (int i = 1; i <= d.n(); ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        w.X[i] = d.x[k];
        w.Y[i] = d.y[k];
        w.E0[i] = d.sigma[k];
        w.E[i] = d.sigma[k] * d.multiplier;
    }
    // The field order is x, y, dy, sigma, n, multiplier, matching the pts.x, pts.y, pts.dy and
    // pts.sigma read by the tests.
    return {w.X, w.Y, w.E, w.E0, d.n(), d.multiplier};
}

// The 1e-300 floor keeps a zero `want` from dividing by zero; then any nonzero `got` gives a huge
// value, for example got = 1e-310 gives 1e-10.
double relative(double got, double want) { return std::fabs(got - want) / std::max(std::fabs(want), 1e-300); }

// The dy column is sigma * multiplier, the same values load puts in E; the sigma column is written
// only when the script needs it.
std::string writeCsv(const test::TempDir& dir, const Points& d, bool withSigma)
{
    // The file name is fixed, so a second call in the same directory replaces the first file.
    const std::string path = dir.file("points.csv");
    std::ofstream out(path);
    out << (withSigma ? "x,y,dy,sigma\n" : "x,y,dy\n");
    for (int i = 0; i < d.n(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        out << test::exact(d.x[k]) << ',' << test::exact(d.y[k]) << ',' << test::exact(d.sigma[k] * d.multiplier);
        if (withSigma)
            out << ',' << test::exact(d.sigma[k]);
        out << '\n';
    }
    return path;
}

/// The number after `name` in the output of a peer script, NaN when absent.
double after(const std::string& output, const std::string& name)
{
    // Reads whitespace-separated words and returns the word after the first match of `name`;
    // std::stod throws if that word is not a number.
    std::istringstream in(output);
    std::string word;
    while (in >> word)
        if (word == name && in >> word)
            return std::stod(word);
    // NaN makes every later EXPECT_LT against it fail, so a missing value cannot pass unnoticed.
    return std::nan("");
}

// Checks the batched lanes against one-at-a-time core statistics, including dF/dp, for batches of
// 1, 3 and 4 multipliers.
TEST(SplineBatch, EveryLaneIsTheCoresStatisticsAndItsDerivative)
{
    const Points d = generated(150, 40.0, 3.0, 1.0, false, 21);
    const SmoothingPoints pts = load(d);
    SplineCore core(pts.x, pts.y, pts.dy, pts.n);
    core.setUp();
    // The batch is built on the core only after setUp, in the same order the core's own statistics
    // use.
    SplineBatch batch(core, pts.sigma);
    // The multipliers run from p = 0, which interpolates, through moderate smoothing to heavy
    // smoothing.
    const double p[] = {0.0, 0.05, 3.0, 400.0};
    SplineStatistics lanes[4];
    double dF[4];
    // k = 1 and 3 fill only part of the four lanes; k = 4 fills them all.
    for (int k : {1, 3, 4}) {
        SCOPED_TRACE(k);
        batch.statistics(p, k, lanes, dF);
        for (int l = 0; l < k; ++l) {
            SCOPED_TRACE(p[l]);
            const SplineStatistics one = core.statistics(p[l], pts.sigma);
            EXPECT_LT(relative(lanes[l].F + 1e-300, one.F + 1e-300), 1e-12);
            EXPECT_LT(relative(lanes[l].chi2 + 1e-300, one.chi2 + 1e-300), 1e-12);
            EXPECT_LT(relative(lanes[l].edf, one.edf), 1e-12);
            EXPECT_LT(relative(lanes[l].gcv, one.gcv), 1e-12);
            double dFone = 0.0;
            // The overload with a double out-parameter writes the core's own dF/dp into dFone.
            core.statistics(p[l], pts.sigma, dFone);
            EXPECT_LT(relative(dF[l] + 1e-300, dFone + 1e-300), 1e-10) << "the update vector's dF/dp";
            if (p[l] > 0) { // and a central difference of F itself
                // The step is scaled to p so the central difference stays accurate from p = 0.05
                // to p = 400.
                const double h = 1e-5 * p[l];
                const double slope = (core.statistics(p[l] + h, pts.sigma).F - core.statistics(p[l] - h, pts.sigma).F) /
                                     (2 * h);
                EXPECT_LT(relative(dF[l], slope), 1e-6);
            }
        }
    }
    // At p = 0 the fit passes through all 150 points, so edf is exactly n and chi2 is exactly 0.
    EXPECT_EQ(lanes[0].edf, 150) << "p = 0 interpolates";
    EXPECT_EQ(lanes[0].chi2, 0);
}

TEST(SmoothingAnalysis, GcvOptimumIsTheDenseMinimum)
{
    QUORVANE_REQUIRE_ORACLE(python);
    struct Case {
        const char* name;
        int n;
        double span, waves, noise;
        unsigned seed;
    };
    // The cases span ages over 1, 100 and 5000 units and scatter of half, one and two sigma, so
    // the optimum is checked across scales and noise levels.
    const Case cases[] = {
        {"200 points, unequal sigma that fit the scatter", 200, 100.0, 3.0, 1.0, 31},
        {"180 points scattering twice their sigma", 180, 5000.0, 2.0, 2.0, 32},
        {"220 points scattering half their sigma", 220, 1.0, 5.0, 0.5, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Points d = generated(c.n, c.span, c.waves, c.noise, false, c.seed);
        SmoothingAnalysis analysis(load(d));
        const SplineStatistics best = analysis.gcvOptimum();
        ASSERT_TRUE(std::isfinite(best.p) && best.p > 0) << best.p;

        test::TempDir dir;
        std::string out;
        // The dense script searches p from a hundredth to a hundred times the found optimum, four
        // decades centred on it.
        const std::string cmd = python + " " QUORVANE_SOURCE_DIR "/tests/spline/dense_influence.py " +
                                writeCsv(dir, d, true) + " --gcv-min " + test::exact(best.p / 100) + " " +
                                test::exact(best.p * 100);
        ASSERT_EQ(test::runCommand(cmd, out), 0) << out;
        const double pDense = after(out, "p"), gcvDense = after(out, "gcv");
        // p is compared by its log ratio with a looser bound than GCV, because GCV is flat at its
        // minimum: the value agrees to 1e-11 while its location only agrees to about 1e-5.
        EXPECT_LT(std::fabs(std::log(best.p / pDense)), 1e-5) << best.p << " vs " << pDense;
        EXPECT_LT(relative(best.gcv, gcvDense), 1e-11) << best.gcv << " vs " << gcvDense;
    }
}

TEST(SmoothingAnalysis, GcvOptimumIsScipysForEqualUncertainties)
{
    QUORVANE_REQUIRE_ORACLE(python);
    // make_smoothing_spline searches lam in (0, n) to 1e-5: data whose optimum
    // lies well inside. lam = p / 2 for the same weights.
    for (double span : {20.0, 50.0}) {
        SCOPED_TRACE(span);
        // Equal sigma, so every point has the same weight, as the lam = p / 2 relation needs.
        const Points d = generated(200, span, 6.0, 1.0, true, 3);
        SmoothingAnalysis analysis(load(d));
        const SplineStatistics best = analysis.gcvOptimum();
        test::TempDir dir;
        std::string out;
        ASSERT_EQ(test::runCommand(python + " " QUORVANE_SOURCE_DIR "/tests/spline/scipy_gcv.py " +
                                       writeCsv(dir, d, false),
                                   out),
                  0)
            << out;
        const double lam = after(out, "lam");
        ASSERT_GT(lam, 0.0) << out;
        // Half of n keeps the optimum well away from the end of scipy's search interval, where
        // scipy stops at its bound instead of a true minimum.
        ASSERT_LT(lam, 0.5 * d.n()) << "scipy's optimum lies at its bound";
        // The relative bound loosens as lam falls below 1, since scipy's 1e-5 step in lam is a
        // large fraction of a small lam: lam = 0.01 allows a relative error of 1e-2.
        EXPECT_LT(relative(best.p, 2 * lam), 1e-4 * std::max(1.0, 1.0 / lam)) << best.p << " vs 2 x " << lam;
    }
}

TEST(SmoothingAnalysis, TableRowsReachTheirSAndTheSuggestedFitsHoldWhatTheyPromise)
{
    const Points d = generated(300, 250.0, 4.0, 1.3, false, 41);
    const SmoothingPoints pts = load(d);
    SmoothingAnalysis analysis(pts);
    const SmoothingGrid grid = SmoothingGrid::defaultFor(d.n());
    const auto [lower, upper] = recommendedRange(d.n());
    // The default grid runs from a tenth of the recommended lower S to ten times the upper, in 40
    // values.
    EXPECT_DOUBLE_EQ(grid.fromS, 0.1 * lower);
    EXPECT_DOUBLE_EQ(grid.toS, 10 * upper);
    ASSERT_EQ(grid.steps, 40);
    const std::vector<double> S = grid.values();
    const SmoothingTable table = analysis.table(grid);
    ASSERT_EQ(table.rows.size(), S.size());

    SplineCore core(pts.x, pts.y, pts.dy, pts.n);
    core.setUp();
    // The straight-line statistics are the most any S can reach; their F is the ceiling for F =
    // S^2 * n.
    const SplineStatistics line = core.lineStatistics(pts.sigma);
    int lines = 0;
    for (std::size_t k = 0; k < S.size(); ++k) {
        SCOPED_TRACE("S = " + test::exact(S[k]));
        const SplineStatistics& row = table.rows[k];
        // A row whose target F = S^2 * n reaches the line's F cannot be met by any finite p, so
        // the table gives the line itself: p infinite and edf 2.
        if (S[k] * S[k] * d.n() >= line.F) {
            ++lines; // beyond the straight line: the line itself
            EXPECT_TRUE(std::isinf(row.p));
            EXPECT_EQ(row.edf, 2);
            EXPECT_DOUBLE_EQ(row.S, line.S);
            continue;
        }
        // Every reachable row hits its target S to 1e-11.
        EXPECT_LT(relative(row.S, S[k]), 1e-11) << row.S;
        if (k > 0) {
            // Grid values rise, so p rises and edf falls from one reachable row to the next.
            EXPECT_GT(row.p, table.rows[k - 1].p);
            EXPECT_LT(row.edf, table.rows[k - 1].edf);
        }
        // No row has a lower GCV than the reported optimum, apart from rounding.
        EXPECT_GE(row.gcv, table.gcvOptimum.gcv * (1 - 1e-12));
    }
    EXPECT_GT(lines, 0) << "10 times the range reaches the line for these points";
    EXPECT_LT(lines, 40);

    ASSERT_TRUE(table.chi2DofOne);
    EXPECT_NEAR(table.chi2DofOne->reducedChi2(), 1.0, 1e-10);
    // Reduced chi-square 1 means chi2 equals the residual degrees of freedom; the tolerance grows
    // with n as chi2 does.
    EXPECT_NEAR(table.chi2DofOne->chi2, table.chi2DofOne->residualDof, 1e-8 * d.n());
    // The optima alone are the same fits as with the table.
    SmoothingAnalysis again(pts);
    EXPECT_LT(std::fabs(std::log(again.gcvOptimum().p / table.gcvOptimum.p)), 2e-6);
    EXPECT_LT(relative(again.chi2DofOne()->p, table.chi2DofOne->p), 1e-9);

    // Typing a suggested S into the window reproduces the fit through the
    // solver's own iteration.
    for (const SplineStatistics& fit : {table.gcvOptimum, *table.chi2DofOne}) {
        SCOPED_TRACE(fit.S);
        SplineCore solver(pts.x, pts.y, pts.dy, pts.n);
        const SplineFit reached = solver.fitForS(fit.S);
        EXPECT_LT(relative(reached.p, fit.p), 1e-8);
    }
}

TEST(SmoothingAnalysis, NoChi2DofOneFitWherePointsScatterLessThanTheirSigma)
{
    // A gentle curve with scatter a tenth of sigma: even the straight line
    // leaves a reduced chi-square below 1.
    Points d = generated(80, 10.0, 0.3, 0.1, true, 51);
    for (std::size_t i = 0; i < d.y.size(); ++i)
        d.y[i] = 0.02 * d.x[i] + 0.1 * (d.y[i] - std::sin(6.283185307179586 * 0.3 * d.x[i] / 10.0));
    SmoothingAnalysis analysis(load(d));
    const SmoothingTable table = analysis.table(SmoothingGrid::defaultFor(d.n()));
    // Even the straight line leaves reduced chi-square below 1, so no fit reaches 1; the optional
    // stays empty while the GCV optimum is still finite.
    EXPECT_FALSE(table.chi2DofOne);
    EXPECT_LT(table.lineReducedChi2, 1.0);
    EXPECT_FALSE(analysis.chi2DofOne());
    EXPECT_TRUE(std::isfinite(table.gcvOptimum.gcv));
}

TEST(SmoothingAnalysis, GridsAreRefusedWithoutAValue)
{
    // Values run from fromS to toS in `steps` values with a constant ratio: 0.5, then 0.5 * 2 = 1,
    // then 1 * 2 = 2.
    EXPECT_EQ(SmoothingGrid({0.5, 2.0, 3}).values(), (std::vector<double>{0.5, 1.0, 2.0}));
    EXPECT_EQ(SmoothingGrid({0.5, 2.0, 1}).values(), (std::vector<double>{0.5}));
    // Refused: a zero or negative start, a start above the end, zero steps and an infinite end.
    for (const SmoothingGrid& g : {SmoothingGrid{0.0, 1.0, 5}, SmoothingGrid{2.0, 1.0, 5}, SmoothingGrid{0.1, 1.0, 0},
                                   SmoothingGrid{0.1, INFINITY, 5}, SmoothingGrid{-1.0, 1.0, 5}}) {
        try {
            g.values();
            ADD_FAILURE() << g.fromS << " " << g.toS << " " << g.steps;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), text::SmoothingGridInvalid);
        }
    }
}

TEST(SmoothingAnalysis, PointsTheStatisticsCannotServeAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        std::vector<double> x, y, sigma;
        double multiplier;
        const char* message;
    };
    const Case cases[] = {
        {"two points",
         {1, 2},
         {1, 2},
         {0.1, 0.1},
         1.96,
         "The smoothing table and the Bayesian band need at least 3 averaged points; there are 2"},
        {"all at one age",
         {5, 5, 5},
         {1, 2, 3},
         {0.1, 0.1, 0.1},
         1.96,
         "All averaged points lie at one age (5): the smoothing table and the Bayesian band need a range of ages"},
        {"two ages 1e-7 apart",
         {1, 2, 2.0000001},
         {1, 2, 3},
         {0.1, 0.1, 0.1},
         1.96,
         "Two averaged points lie less than 1e-7 apart in age (2 and 2.0000001): the smoothing table and the "
         "Bayesian band need distinct ages"},
        {"a sigma of 0",
         {1, 2, 3},
         {1, 2, 3},
         {0.1, 0.0, 0.1},
         1.96,
         "The averaged point at age 2 has a standard deviation that is not above 0 (after the minimum standard "
         "deviation): the smoothing table and the Bayesian band need every standard deviation above 0"},
        {"a value that is not a number",
         {1, 2, 3},
         {1, NAN, 3},
         {0.1, 0.1, 0.1},
         1.96,
         "The averaged point 2 (age 2) holds a value that is not a finite number: the smoothing table and the "
         "Bayesian band need finite ages, values and standard deviations"},
        {"an infinite age",
         {1, 2, INFINITY},
         {1, 2, 3},
         {0.1, 0.1, 0.1},
         1.96,
         "The averaged point 3 holds a value that is not a finite number: the smoothing table and the Bayesian "
         "band need finite ages, values and standard deviations"},
        {"a multiplier of 0",
         {1, 2, 3},
         {1, 2, 3},
         {0.1, 0.1, 0.1},
         0.0,
         "The Student's t multiplier is 0: the smoothing table and the Bayesian band need a finite multiplier "
         "above 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Points d{c.x, c.y, c.sigma, c.multiplier};
        const SmoothingPoints pts = load(d);
        try {
            SmoothingAnalysis analysis(pts);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        int rows = 0;
        // The band refuses the same points before its callback runs, so no row is produced.
        EXPECT_THROW(bayesianBand(pts, 1.0, [&](double, double, double) { ++rows; }), Error);
        EXPECT_EQ(rows, 0);
        // fitStatistics reports failure as an empty result instead of throwing.
        EXPECT_FALSE(fitStatistics(pts, 1.0)) << "the report of a fit never throws";
    }
}

TEST(BayesianBand, HalfWidthIsDySqrtAiiAroundTheFittedValues)
{
    const Points d = generated(120, 30.0, 2.0, 1.0, false, 61);
    const SmoothingPoints pts = load(d);
    SplineCore solver(pts.x, pts.y, pts.dy, pts.n);
    // fitForS leaves the fitted values g(x_i) in workArrays().a; they are copied out before the
    // band and statistics calls that follow.
    const SplineFit fit = solver.fitForS(1.0);
    std::vector<double> fitted(static_cast<std::size_t>(pts.n));
    for (int i = 1; i <= pts.n; ++i)
        fitted[static_cast<std::size_t>(i - 1)] = workArrays().a[i]; // g(x_i) of the fit

    std::vector<std::array<double, 3>> rows;
    const SplineStatistics st = bayesianBand(pts, fit.p, [&](double age, double lower, double upper) {
        rows.push_back({age, lower, upper});
    });
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(pts.n));
    EXPECT_LT(relative(st.F, fit.f2), 1e-12);

    SplineCore core(pts.x, pts.y, pts.dy, pts.n);
    core.setUp();
    // Aii receives the influence matrix diagonal through the pointer argument.
    WorkArray& diagonal = workArrays().Aii;
    core.statistics(fit.p, pts.sigma, &diagonal);
    double sum = 0.0;
    for (int i = 1; i <= pts.n; ++i) {
        const auto& [age, lower, upper] = rows[static_cast<std::size_t>(i - 1)];
        SCOPED_TRACE(i);
        EXPECT_EQ(age, d.x[static_cast<std::size_t>(i - 1)]);
        // dy already holds sigma * multiplier, so the expected half width is the multiplier times
        // sigma * sqrt(A_ii).
        const double g = fitted[static_cast<std::size_t>(i - 1)], half = pts.dy[i] * std::sqrt(diagonal[i]);
        EXPECT_NEAR(0.5 * (lower + upper), g, 1e-15 * (std::fabs(g) + half)) << "around the curve's own value";
        EXPECT_LT(relative(0.5 * (upper - lower), half), 1e-12);
        // Diagonal entries of the influence matrix lie in (0, 1]; together with dy this keeps the
        // band no wider than dy.
        EXPECT_GT(diagonal[i], 0.0);
        EXPECT_LE(diagonal[i], 1.0);
        sum += diagonal[i];
    }
    // The diagonal sums to the trace, which is edf.
    EXPECT_LT(relative(sum, st.edf), 1e-10);
}

} // namespace
} // namespace quorvane
