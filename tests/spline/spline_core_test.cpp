// The spline core alone: its curve, its fits for p and for S, and its
// statistics against an independent dense computation (numpy, in
// dense_influence.py beside this file: the Green and Silverman penalty, the
// influence matrix formed and inverted whole).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "spline/calc_fixture.h"
#include "spline/spline_core.h"

namespace quorvane {
namespace {

// dy and sigma are kept apart: dy = sigma * wmult weights the fit, sigma scales chi2.
struct Data {
    std::vector<double> x, y, dy, sigma;
    int n() const { return static_cast<int>(x.size()); }
};

/// Irregular ages over `span`, a curve with structure at several scales plus
/// noise of the points' own sigma, weights sigma * wmult.
Data generated(int n, double span, double wmult, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    Data d;
    double age = 0.0;
    for (int i = 0; i < n; ++i) {
        age += span / n * (0.2 + 1.6 * unit(rng));
        const double phase = age / span * 6.283185307179586;
        // Sigma falls in [0.02, 0.1), so the weights differ from point to point.
        const double sigma = 0.02 + 0.08 * unit(rng);
        d.x.push_back(age);
        // Periods of 2 and 9 over the span, plus a 0.7 offset, give the curve structure at two
        // scales beside the noise.
        d.y.push_back(0.7 + std::sin(2 * phase) + 0.3 * std::cos(9 * phase) + sigma * normal(rng));
        d.sigma.push_back(sigma);
        d.dy.push_back(sigma * wmult);
    }
    return d;
}

/// The work arrays X, Y, E, E0 hold the points.
void load(const Data& d)
{
    WorkArrays& w = workArrays();
    for (int i = 1; i <= d.n(); ++i) {
        const auto k = static_cast<std::size_t>(i - 1);
        w.X[i] = d.x[k];
        w.Y[i] = d.y[k];
        w.E[i] = d.dy[k];
        w.E0[i] = d.sigma[k];
    }
}

// Builds the core on the shared work arrays just loaded, so a later load changes what the same
// slots hold.
SplineCore coreOn(const Data& d)
{
    load(d);
    const WorkArrays& w = workArrays();
    return SplineCore(w.X, w.Y, w.E, d.n());
}

double relative(double got, double want) { return std::fabs(got - want) / std::max(std::fabs(want), 1e-300); }

struct Dense {
    double edf = 0, chi2 = 0, gcv = 0, F = 0;
    std::vector<double> A;
};

/// Runs the dense computation at each p; empty when it failed (the output says why).
std::vector<Dense> dense(const std::string& python, const test::TempDir& dir, const Data& d,
                         const std::vector<double>& ps, std::string& output)
{
    const std::string csv = dir.file("points.csv");
    {
        std::ofstream out(csv);
        out << "x,y,dy,sigma\n";
        for (int i = 0; i < d.n(); ++i) {
            const auto k = static_cast<std::size_t>(i);
            out << test::exact(d.x[k]) << ',' << test::exact(d.y[k]) << ',' << test::exact(d.dy[k]) << ','
                << test::exact(d.sigma[k]) << '\n';
        }
    }
    std::string cmd = python + " " + QUORVANE_SOURCE_DIR "/tests/spline/dense_influence.py " + csv;
    for (double p : ps)
        cmd += " " + test::exact(p);
    // A nonzero exit returns an empty result, so the size check fails and prints the script's
    // output.
    if (test::runCommand(cmd, output) != 0)
        return {};
    std::vector<Dense> results;
    std::istringstream in(output);
    std::string word;
    while (in >> word) {
        // After "p" come its value and four name/value pairs in the fixed order edf, chi2, gcv, F;
        // the names are read and dropped, so the order must match the script's.
        if (word == "p") {
            Dense r;
            double p;
            std::string name;
            in >> p >> name >> r.edf >> name >> r.chi2 >> name >> r.gcv >> name >> r.F;
            results.push_back(r);
        } else if (word == "A" && !results.empty()) {
            for (int i = 0; i < d.n(); ++i) {
                double a;
                in >> a;
                results.back().A.push_back(a);
            }
        }
    }
    return results;
}

TEST(SplineCore, StatisticsAgreeWithTheDenseInfluenceMatrix)
{
    QUORVANE_REQUIRE_ORACLE(python);
    struct Case {
        const char* name;
        int n;
        double span;
        double wmult;
        unsigned seed;
    };
    const Case cases[] = {
        {"200 points over 100 age units", 200, 100.0, 1.96, 11},
        {"190 points over 5000, t = 2.5", 190, 5000.0, 2.5, 12},
        {"210 points over 0.5", 210, 0.5, 1.0, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Data d = generated(c.n, c.span, c.wmult, c.seed);
        SplineCore core = coreOn(d);
        // Multipliers from near interpolation to heavy smoothing: those of the
        // iteration for S = 0.2, 0.6 and 1.5 (S = 1 is about the noise).
        std::vector<double> ps;
        // Each S goes through fitForS, so the multipliers are the ones the solver's iteration
        // would choose.
        for (double S : {0.2, 0.6, 1.5})
            ps.push_back(core.fitForS(S).p);
        // setUp runs before statistics is called, the same order the other tests use.
        core.setUp();

        test::TempDir dir;
        std::string output;
        const std::vector<Dense> want = dense(python, dir, d, ps, output);
        ASSERT_EQ(want.size(), ps.size()) << output;
        for (std::size_t k = 0; k < ps.size(); ++k) {
            SCOPED_TRACE("p = " + test::exact(ps[k]));
            // YEnv serves as scratch space for the diagonal.
            WorkArray& diagonal = workArrays().YEnv;
            const SplineStatistics got = core.statistics(ps[k], workArrays().E0, &diagonal);
            EXPECT_LT(relative(got.edf, want[k].edf), 1e-8) << got.edf << " vs " << want[k].edf;
            EXPECT_LT(relative(got.chi2, want[k].chi2), 1e-8) << got.chi2 << " vs " << want[k].chi2;
            EXPECT_LT(relative(got.gcv, want[k].gcv), 1e-8) << got.gcv << " vs " << want[k].gcv;
            EXPECT_LT(relative(got.F, want[k].F), 1e-8) << got.F << " vs " << want[k].F;
            // F is weighted by dy = sigma * wmult and chi2 by sigma, so chi2 = F * wmult^2 to
            // rounding.
            EXPECT_LT(relative(got.chi2, got.F * c.wmult * c.wmult), 1e-12) << "chi2 is F in units of sigma";
            ASSERT_EQ(want[k].A.size(), static_cast<std::size_t>(c.n));
            double worst = 0.0;
            int worstAt = 0;
            // Only the worst relative error over all points is checked, and its index is reported.
            for (int i = 1; i <= c.n; ++i) {
                const double rel = relative(diagonal[i], want[k].A[static_cast<std::size_t>(i - 1)]);
                if (rel > worst) {
                    worst = rel;
                    worstAt = i;
                }
            }
            EXPECT_LT(worst, 1e-8) << "A_ii at i = " << worstAt << ": " << diagonal[worstAt] << " vs "
                                   << want[k].A[static_cast<std::size_t>(worstAt - 1)];
            double sum = 0.0;
            for (int i = 1; i <= c.n; ++i)
                sum += diagonal[i];
            EXPECT_LT(relative(sum, got.edf), 1e-10) << "the diagonal sums to the trace";
        }
    }
}

} // namespace
} // namespace quorvane
