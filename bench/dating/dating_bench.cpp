// Dating 10,000 samples against a curve of 30,000 rows with its band: the look-up
// alone (indexing the curve and dating every sample), the window's Calculate on
// the tables (the curve and its band read and checked, the samples read, Dated
// replaced), and, for scale, one scan of the whole curve per sample, which is the
// least that a look-up without an index must do.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "data/dm_sea.h"
#include "dating/date_samples.h"

namespace {

using namespace quorvane;

constexpr int CurveRows = 30000;
constexpr int SampleCount = 10000;

/// A strontium-like curve over 75 age units: a rise with turns on it, so that many
/// ratios meet it several times, and a band of a few parts in 10^5.
dating::CurveBand makeCurve()
{
    dating::CurveBand c;
    for (int k = 0; k < CurveRows; ++k) {
        const double t = 0.0025 * k;
        const double v = 0.7068 + 0.00002 * t + 0.0004 * std::sin(t / 8.0) + 0.0002 * std::sin(t / 3.3);
        const double w = 0.00003 + 0.00001 * (1.0 + std::sin(t / 1.7));
        c.age.push_back(t);
        c.value.push_back(v);
        c.lower.push_back(v - w);
        c.upper.push_back(v + w);
    }
    return c;
}

std::vector<dating::Sample> makeSamples(const dating::CurveBand& c)
{
    const auto [least, most] = std::minmax_element(c.value.begin(), c.value.end());
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> ratio(*least - 0.0001, *most + 0.0001), error(0.0, 0.00004);
    std::vector<dating::Sample> samples;
    for (int i = 0; i < SampleCount; ++i)
        samples.push_back({"S" + std::to_string(i), ratio(rng), error(rng)});
    return samples;
}

void BM_LookUp(benchmark::State& state)
{
    const dating::CurveBand curve = makeCurve();
    const std::vector<dating::Sample> samples = makeSamples(curve);
    std::size_t rows = 0;
    for (auto _ : state) {
        const dating::SampleDating dating(curve);
        const std::vector<dating::DatedRow> dated = dating::dateSamples(dating, samples, 1.96);
        rows = dated.size();
        benchmark::DoNotOptimize(dated.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LookUp)->Unit(benchmark::kMillisecond);

void BM_CalculateOnTheTables(benchmark::State& state)
{
    const dating::CurveBand curve = makeCurve();
    data::TdmSea dm;
    for (data::CurveTable* t : dm.tables())
        if (!t->isOpen())
            t->createDataSet();
    const std::pair<data::CurveTable*, const std::vector<double>*> tables[] = {
        {&dm.cdsSeaSpl, &curve.value}, {&dm.cdsSeaSplP, &curve.upper}, {&dm.cdsSeaSplM, &curve.lower}};
    for (const auto& [table, values] : tables) {
        for (int k = 0; k < CurveRows; ++k) {
            table->append();
            table->setFloat(0, curve.age[static_cast<std::size_t>(k)]);
            table->setFloat(1, (*values)[static_cast<std::size_t>(k)]);
            table->post();
        }
    }
    dating::replaceSamples(dm.cdsSamples, makeSamples(curve));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            dating::runDating(dm, dating::samplesFromTable(dm.cdsSamples), "1.96", false).summary.samples);
    state.counters["rows"] = dm.cdsDated.rowCount();
}
BENCHMARK(BM_CalculateOnTheTables)->Unit(benchmark::kMillisecond);

void BM_ScanPerSample(benchmark::State& state)
{
    const dating::CurveBand c = makeCurve();
    const std::vector<dating::Sample> samples = makeSamples(c);
    for (auto _ : state) {
        std::size_t found = 0;
        for (const dating::Sample& s : samples) {
            const double r = *s.ratio, me = 1.96 * *s.error;
            for (std::size_t k = 0; k + 1 < c.value.size(); ++k) {
                found += (c.value[k] < r) != (c.value[k + 1] < r);
                found += c.lower[k] <= r + me && c.upper[k] >= r - me;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ScanPerSample)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
