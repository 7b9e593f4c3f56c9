// Choosing the smoothing at the largest size the work area takes, N = 14999, on
// the data of the spline benchmark (ages on [0, 5000] with random spacing, a
// smooth signal plus noise, sigma in [0.015, 0.05], t multiplier 1.96): the GCV
// optimum alone, the 40-value smoothing table with both suggested fits, and the
// Bayesian band at the multiplier of a central fit (the fit itself not timed).
//
// R's smooth.spline chooses its smoothing by GCV too: where Rscript is
// installed, the same points (at the spline's own spacings) are fitted there
// in the same run and its median time and degrees of freedom printed beside
// ours. It searches its own parameter range with its own penalty constant, so
// its optimum is close to ours, not the same.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "spline/smoothing.h"

namespace {

using namespace quorvane;

constexpr int N = MaxPoints - 1;
constexpr double Multiplier = 1.96;

/// The points in X, Y, E0 and E; the same every time.
void loadPoints()
{
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> age(0.0, 5000.0), noise(-0.05, 0.05), sd(0.03, 0.1);
    std::vector<double> x(N);
    for (double& v : x)
        v = age(rng);
    std::sort(x.begin(), x.end());
    for (int i = 1; i < N; ++i) // ages more than 1e-7 apart
        x[static_cast<std::size_t>(i)] = std::max(x[static_cast<std::size_t>(i)],
                                                  x[static_cast<std::size_t>(i - 1)] + 1e-6);
    WorkArrays& w = workArrays();
    for (int i = 1; i <= N; ++i) {
        const double xi = x[static_cast<std::size_t>(i - 1)];
        w.X[i] = xi;
        w.Y[i] = 4.0 + 0.6 * std::sin(xi / 41.0) + 0.3 * std::sin(xi / 23.0) + noise(rng);
        w.E0[i] = sd(rng) / 2;
        w.E[i] = w.E0[i] * Multiplier;
    }
}

SmoothingPoints points()
{
    const WorkArrays& w = workArrays();
    return {w.X, w.Y, w.E, w.E0, N, Multiplier};
}

void BM_GcvOptimum(benchmark::State& state)
{
    loadPoints();
    SplineStatistics best;
    int evaluations = 0, sweeps = 0;
    for (auto _ : state) {
        SmoothingAnalysis analysis(points());
        best = analysis.gcvOptimum();
        evaluations = analysis.evaluations();
        sweeps = analysis.sweeps();
    }
    state.counters["edf"] = best.edf;
    state.counters["fits"] = evaluations;
    state.counters["sweeps"] = sweeps;
}
BENCHMARK(BM_GcvOptimum)->Unit(benchmark::kMillisecond);

void BM_SmoothingTable(benchmark::State& state)
{
    loadPoints();
    const SmoothingGrid grid = SmoothingGrid::defaultFor(N);
    int evaluations = 0, sweeps = 0;
    for (auto _ : state) {
        SmoothingAnalysis analysis(points());
        benchmark::DoNotOptimize(analysis.table(grid));
        evaluations = analysis.evaluations();
        sweeps = analysis.sweeps();
    }
    state.counters["rows"] = grid.steps;
    state.counters["fits"] = evaluations;
    state.counters["sweeps"] = sweeps;
}
BENCHMARK(BM_SmoothingTable)->Unit(benchmark::kMillisecond);

void BM_BandBeyondCentralFit(benchmark::State& state)
{
    loadPoints();
    const WorkArrays& w = workArrays();
    const double p = SplineCore(w.X, w.Y, w.E, N).fitForS(1.0).p;
    double sum = 0.0;
    for (auto _ : state)
        bayesianBand(points(), p, [&](double, double lower, double upper) { sum += upper - lower; });
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_BandBeyondCentralFit)->Unit(benchmark::kMillisecond);

// One evaluation of the statistics at p, alone and four at once.
void BM_Statistics(benchmark::State& state)
{
    loadPoints();
    const WorkArrays& w = workArrays();
    SplineCore core(w.X, w.Y, w.E, N);
    core.setUp();
    SplineBatch batch(core, w.E0);
    const double p[SplineBatch::Lanes] = {1e-2, 1e-1, 1, 10};
    SplineStatistics out[SplineBatch::Lanes];
    double dF[SplineBatch::Lanes];
    const int lanes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (lanes == 0)
            out[0] = core.statistics(p[0], w.E0);
        else
            batch.statistics(p, lanes, out, dF);
    }
    benchmark::DoNotOptimize(out);
}
BENCHMARK(BM_Statistics)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

/// R's smooth.spline with its GCV search on the same points, fitted where the
/// spline fits them (the ages moved by the 1e-7 of every spacing).
void printPeer()
{
    if (std::system("command -v Rscript >/dev/null 2>&1") != 0) {
        std::printf("R smooth.spline GCV: Rscript absent, no peer figure\n");
        return;
    }
    loadPoints();
    char pattern[] = "/tmp/quorvane-bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string csv = dir + "/points.csv", script = dir + "/gcv.R";
    {
        const WorkArrays& w = workArrays();
        std::ofstream out(csv);
        out.precision(17);
        out << "t,y,dy\n";
        double t = w.X[1];
        for (int i = 1; i <= N; ++i) {
            if (i > 1)
                t += (w.X[i] - w.X[i - 1]) - 1e-7;
            out << t << ',' << w.Y[i] << ',' << w.E[i] << '\n';
        }
        std::ofstream r(script);
        r << "p <- read.csv('" << csv
          << "'); w <- 1 / p$dy^2; tf <- numeric(7)\n"
             "for (i in 1:7) { t0 <- proc.time()[['elapsed']]\n"
             "  fit <- smooth.spline(p$t, p$y, w = w, all.knots = TRUE)\n"
             "  tf[i] <- proc.time()[['elapsed']] - t0 }\n"
             "cat(sprintf('R smooth.spline GCV: N=%d median %.1f ms (min %.1f ms), df %.4f\\n', nrow(p),"
             " 1000 * median(tf), 1000 * min(tf), fit$df))\n";
    }
    std::fflush(stdout);
    if (std::system(("Rscript " + script).c_str()) != 0)
        std::printf("R smooth.spline GCV: Rscript failed\n");
    std::filesystem::remove_all(dir);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printPeer();
    return 0;
}
