// The comparative graphs window at the sizes an import leads to: 65,535 raw
// points, a spline of 131,070 rows (NSpl twice the raw count) and a moving
// average of 15,000 rows. Measures opening the window (loading the three tables
// from their files, and again with the tables kept) and drawing the comparison chart.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>
#include <cmath>
#include <memory>
#include <unistd.h>

#include "app/settings/settings_store.h"
#include "bench/support/gui_bench.h"
#include "data/dm_sea.h"
#include "graphs/graphs_window.h"
#include "platform/ui/bound_chart.h"

namespace {

using namespace quorvane;

constexpr int RawPoints = 65535;
constexpr int SplineRows = 2 * RawPoints;
constexpr int MovAvRows = 15000;

double curve(double age) { return 0.708 + 0.0002 * std::sin(age / 300); }

struct Setup {
    std::string folder;
    data::TdmSea dm;

    Setup()
    {
        char pattern[] = "/tmp/quorvane-bench-XXXXXX";
        folder = std::string(::mkdtemp(pattern)) + "/internal";
        data::seedInternalFolder(folder);
        settingsStore().setText(key::InternalFiles, folder);
        data::TdmSea scratch;
        auto fill = [&](data::CurveTable& t, int rows, double step, double scatter) {
            t.createDataSet();
            for (int i = 0; i < rows; ++i) {
                const double age = i * step;
                t.append();
                t.setFloat(0, age);
                t.setFloat(1, curve(age) + scatter * std::sin(i * 12.9898));
                t.post();
            }
            t.saveToFile(data::TdmSea::filePath(folder, t));
        };
        fill(scratch.cdsSeaRaw, RawPoints, 0.1, 0.00005);
        fill(scratch.cdsSeaSpl, SplineRows, 0.05, 0.0);
        fill(scratch.cdsMovAv, MovAvRows, 0.1 * RawPoints / MovAvRows, 0.0);
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

// The first opening in a run: the tables are read from their files (a fresh data
// module each time, as after a start).
void BM_OpenWindow(benchmark::State& state)
{
    setup(); // the files, and the settings naming their folder
    for (auto _ : state) {
        state.PauseTiming();
        auto dm = std::make_unique<data::TdmSea>();
        state.ResumeTiming();
        {
            graphs::TfmGraphs w(*dm);
            quorvane::bench::showOnScreen(w);
            w.close();
        }
        state.PauseTiming();
        dm.reset();
        state.ResumeTiming();
    }
    state.counters["rows loaded"] = RawPoints + SplineRows + MovAvRows;
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond);

// Opening it again: the tables kept their rows, their files being unchanged.
void BM_OpenWindowAgain(benchmark::State& state)
{
    for (auto _ : state) {
        graphs::TfmGraphs w(setup().dm);
        quorvane::bench::showOnScreen(w);
        w.close();
    }
}
BENCHMARK(BM_OpenWindowAgain)->Unit(benchmark::kMillisecond);

// The part of the first opening that is the internal files: the window's three
// tables read as it reads them, with no window.
void BM_LoadTheWindowsTables(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto dm = std::make_unique<data::TdmSea>();
        state.ResumeTiming();
        data::loadTables(data::graphsWindowPlan(*dm), setup().folder, [](const std::string&) {});
        state.PauseTiming();
        dm.reset();
        state.ResumeTiming();
    }
    state.counters["rows loaded"] = RawPoints + SplineRows + MovAvRows;
}
BENCHMARK(BM_LoadTheWindowsTables)->Unit(benchmark::kMillisecond);

void BM_DrawComparisonChart(benchmark::State& state)
{
    graphs::TfmGraphs w(setup().dm);
    quorvane::bench::showOnScreen(w);
    for (auto _ : state)
        w.DBChart1->redraw();
    state.counters["points"] = RawPoints + SplineRows + MovAvRows;
    w.close();
}
BENCHMARK(BM_DrawComparisonChart)->Unit(benchmark::kMillisecond);

} // namespace
