/*
 * Runs the widget benchmarks inside one QApplication, offscreen unless QT_QPA_PLATFORM is already
 * set, then runs the registered cleanups while that application still exists.
 */
#include "bench/support/gui_bench.h"

#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>
#include <benchmark/benchmark.h>

namespace quorvane::bench {

namespace {
std::vector<std::function<void()>>& cleanups()
{
    static std::vector<std::function<void()>> list;
    return list;
}
} // namespace

void atBenchmarksEnd(std::function<void()> cleanup) { cleanups().push_back(std::move(cleanup)); }

void showOnScreen(QWidget& w)
{
    w.show();
    QElapsedTimer waited;
    waited.start();
    // Polls in 50 ms slices until the window is exposed or 5000 ms have passed; the last call
    // handles what the exposure queued.
    while (!(w.windowHandle() && w.windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
}

} // namespace quorvane::bench

int main(int argc, char** argv)
{
    // This must be set before QApplication is constructed, which is when the platform is chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& cleanup : quorvane::bench::cleanups())
        cleanup();
    return 0;
}
