// The spline window at the largest sizes an import leads to: 65,535 raw points
// (the rows of a sheet), averaged into about 10,000 bins, and NSpl = 131,070
// (twice the raw count), so each curve holds about 130,000 rows. Measures
// showing the Graph tab with its chart drawn, and a Calculate with the window
// open against the same run with no window at all: the window must add no
// repaint per row, and at most a fifth to the run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "app/settings/settings_store.h"
#include "bench/support/gui_bench.h"
#include "data/dm_sea.h"
#include "import/delta_t.h"
#include "platform/ui/bound_chart.h"
#include "spline/spline_run.h"
#include "spline/window/spline_fit.h"
#include "work/nspl.h"

namespace {

using namespace quorvane;

constexpr int RawPoints = 65535;

struct Setup {
    std::string folder;
    data::TdmSea dm;
    // The same tables in a folder of their own, for the runs without a window:
    // tables of the window would tell its views of every change.
    std::string headlessFolder;
    data::TdmSea headless;

    Setup()
    {
        char pattern[] = "/tmp/quorvane-bench-XXXXXX";
        folder = std::string(::mkdtemp(pattern)) + "/internal";
        data::seedInternalFolder(folder);
        SettingsStore& s = settingsStore();
        s.setText(key::InternalFiles, folder);
        s.setText(key::StudentsTMultiplier, "2");
        s.setText(key::MinimumUncertainty, "0.00002");
        s.setText(key::RequiredSmoothingPrecision, "1");
        s.setText(key::AgeRangeToAverage, "0.65"); // ages 0 .. 6553.4 in about 10,000 bins
        s.setText(key::AgeFrom, "0");
        s.setText(key::AgeTo, "7000");

        data::CurveTable& raw = dm.cdsSeaRaw;
        raw.loadFromFile(data::TdmSea::filePath(folder, raw));
        dm.cdsDeltaT.loadFromFile(data::TdmSea::filePath(folder, dm.cdsDeltaT));
        for (int i = 0; i < RawPoints; ++i) {
            const double age = i * 0.1;
            raw.append();
            raw.setFloat(0, age);
            raw.setFloat(1, 0.708 + 0.0002 * std::sin(age / 300) + 0.00005 * std::sin(i * 12.9898));
            raw.setFloat(2, 0.00003);
            raw.post();
        }
        rebuildDeltaT(raw, dm.cdsDeltaT);
        for (data::CurveTable* t : {&raw, &dm.cdsDeltaT})
            t->saveToFile(data::TdmSea::filePath(folder, *t));
        NSpl() = 2 * RawPoints;
        headlessFolder = folder + "-headless";
        std::filesystem::copy(folder, headlessFolder);
        if (!data::loadTables(data::splineWindowPlan(headless), headlessFolder, [](const std::string&) {}))
            std::abort();
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void runHeadless()
{
    NullStatusSink status;
    SplineFields fields{"2", "0.00002", "1", "0.65", "0", "7000", std::to_string(2 * RawPoints)};
    SplineCurveRun run(setup().headless, settingsStore(), status);
    run.bbDefineClick(fields, SplineSelections{true, true, true, true});
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Window {
    spline::TfmSplineFit w{setup().dm};
    Window()
    {
        quorvane::bench::showOnScreen(w);
        for (QCheckBox* c : {w.cbDoRawAverages, w.cbSpline, w.cbSplineP, w.cbSplineM})
            c->setChecked(true);
    }
    // Wall milliseconds of each Calculate: the run itself, then the drawing that follows it.
    std::vector<double> runMs, redrawMs;
    void calculate()
    {
        w.eNSpl->setText(QString::number(2 * RawPoints));
        QElapsedTimer clock;
        clock.start();
        w.bbDefineClick();
        runMs.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        QCoreApplication::processEvents(); // the one queued redraw of each chart
        redrawMs.push_back(clock.nsecsElapsed() / 1e6);
    }
};

void BM_ShowGraphTab(benchmark::State& state)
{
    Window win;
    win.calculate();
    for (auto _ : state) {
        win.w.pcSpline->setCurrentWidget(win.w.tsDefine);
        QCoreApplication::processEvents();
        win.w.pcSpline->setCurrentWidget(win.w.tsGraph);
        win.w.DBChart1->redraw();
        QCoreApplication::processEvents();
    }
    state.counters["curve rows"] = setup().dm.cdsSeaSpl.rowCount();
    state.counters["raw rows"] = setup().dm.cdsSeaRaw.rowCount();
}
BENCHMARK(BM_ShowGraphTab)->Unit(benchmark::kMillisecond);

void BM_CalculateWindowOpen(benchmark::State& state)
{
    // Each Calculate with the window open is followed by the same run headless, in
    // the same process on a copy of the same tables: both meet the memory and the
    // files in the same state, so the medians compare the window's cost alone.
    Window win;
    std::vector<double> windowMs, headlessMs;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        win.calculate();
        windowMs.push_back(clock.nsecsElapsed() / 1e6);
        state.PauseTiming();
        clock.restart();
        runHeadless();
        headlessMs.push_back(clock.nsecsElapsed() / 1e6);
        state.ResumeTiming();
    }
    state.counters["curve rows"] = setup().dm.cdsSeaSpl.rowCount();
    // Medians of wall time: the Calculate, its split into the run and the charts
    // drawing its curves, and the headless run beside it.
    state.counters["window ms"] = median(windowMs);
    state.counters["run ms"] = median(win.runMs);
    state.counters["redraw ms"] = median(win.redrawMs);
    state.counters["headless ms"] = median(headlessMs);
    state.counters["window/headless"] = median(windowMs) / median(headlessMs);
    state.counters["status repaints"] = win.w.sbSpline->repaintCount() / static_cast<double>(windowMs.size());
}
BENCHMARK(BM_CalculateWindowOpen)->Unit(benchmark::kMillisecond)->Iterations(41);

void BM_CalculateHeadless(benchmark::State& state)
{
    for (auto _ : state)
        runHeadless();
    state.counters["curve rows"] = setup().headless.cdsSeaSpl.rowCount();
}
BENCHMARK(BM_CalculateHeadless)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
