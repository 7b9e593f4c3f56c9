// quorvane-batch chart spline|derivative|movav|compare OUT.png|OUT.svg|OUT.pdf: a
// chart of the curve tables as a picture or a drawing, the kind told by the
// extension. The chart is built by the chart layer from the tables in the
// internal files, as the windows build theirs (the spline window's Graph and
// derivative tabs, the moving-average window, the comparative graphs window),
// and saved off screen as Save Graph saves it, with the line that says how its
// curves were made: the same chart code, not a copy of it.
//
// This is the one command that needs the window toolkit and the chart library,
// so it lives in a program of its own (quorvane-chart) that quorvane-batch
// runs in its place: every other command starts without loading them.
#include <array>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <memory>

#include <QApplication>
#include <QString>

#include "app/settings/settings_store.h"
#include "charts/chart_options.h"
#include "charts/curve_charts.h"
#include "cli/cli.h"
#include "data/dm_sea.h"
#include "movav/moving_average.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/bound_grid.h"
#include "platform/ui/chart_saving.h"
#include "spline/curve_parameters.h"

namespace quorvane::cli {

namespace {

int pixels(const Options& opts, const char* name, int fallback)
{
    const std::string* v = opts.value(name);
    if (!v)
        return fallback;
    int n = 0;
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    if (ec != std::errc() || end != v->data() + v->size() || n < 100 || n > 10000)
        throw UsageError(std::string("--") + name + " takes a number of pixels from 100 to 10000");
    return n;
}

/// A chart the command draws: the tables it loads, as the window showing it
/// does, how the chart layer builds it, and which curves the line under its
/// title describes.
struct ChartKind {
    const char* name;
    data::TablePlan (*plan)(data::TdmSea&);
    std::function<void(ui::DBChart&, data::TdmSea&)> build;
    bool splineNote, movingAverageNote;
};

/// The line under the chart's title: how its spline curves and its moving
/// average were made, as the windows print and save it.
QString curveNote(const ChartKind& kind, const data::TdmSea& dm)
{
    const SettingsStore& settings = settingsStore();
    std::string line;
    if (kind.splineNote)
        line = splineParameterLine(describeSplineCurves(dm, settings), ui::displayDecimalPoint());
    if (kind.movingAverageNote)
        if (const std::string movav = movingAverageParameterLine(settings, dm.cdsMovAv); !movav.empty())
            line += (line.empty() ? "" : "; ") + movav;
    return QString::fromStdString(line);
}

const std::array<ChartKind, 4>& chartKinds()
{
    static const std::array<ChartKind, 4> kinds{{
        {"spline", data::splineWindowPlan,
         [](ui::DBChart& c, data::TdmSea& dm) { charts::nameBands(charts::buildSplineChart(c, dm), dm); }, true, false},
        {"derivative", data::splineWindowPlan,
         [](ui::DBChart& c, data::TdmSea& dm) { charts::buildDerivativeChart(c, dm); }, true, false},
        {"movav", data::movingAverageWindowPlan,
         [](ui::DBChart& c, data::TdmSea& dm) { charts::buildMovAvChart(c, dm); }, false, true},
        {"compare", data::graphsWindowPlan, [](ui::DBChart& c, data::TdmSea& dm) { charts::buildCompareChart(c, dm); },
         true, true},
    }};
    return kinds;
}

} // namespace

int chartCommand(const Args& args, CliContext& ctx)
{
    const Options opts(args, {"width", "height"}, {"reverse-age", "reverse-value", "error-bars", "band"});
    if (opts.positional().size() != 2)
        throw UsageError("chart needs spline, derivative, movav or compare and a .png, .svg or .pdf file");
    const std::string& name = opts.positional()[0];
    const ChartKind* kind = nullptr;
    for (const ChartKind& k : chartKinds())
        if (name == k.name)
            kind = &k;
    if (!kind)
        throw UsageError("chart draws spline, derivative, movav or compare, not " + name);
    const int width = pixels(opts, "width", 1100);
    const int height = pixels(opts, "height", 700);
    const std::string& path = opts.positional()[1];
    if (!ui::chartFormatOf(QString::fromStdString(path)))
        throw UsageError("chart writes a .png, .svg or .pdf file, not " + path);

    // Off screen unless there is a display to use.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char argv0[] = "quorvane-batch";
    static char* argv[] = {argv0, nullptr};
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QApplication>(argc, argv);

    // The tables as the window loads them; its warnings go to standard error.
    const bool ready = data::loadTables(kind->plan(ctx.dm), ctx.internalFolder,
                                        [&](const std::string& warning) { ctx.err << warning << '\n'; });
    if (!ready)
        throw Error("The chart's tables could not be loaded from the internal files");

    ui::DBChart chart;
    kind->build(chart, ctx.dm);
    // The options of the picture are those given here, not the windows' settings;
    // the error bars take the t multiplier of the curves.
    charts::ChartOptions options = charts::chartOptions(settingsStore());
    options.reverseAge = opts.has("reverse-age");
    options.reverseValue = opts.has("reverse-value");
    options.errorBars = opts.has("error-bars");
    options.shadeBand = opts.has("band");
    charts::applyChartOptions(chart, options);
    chart.resize(width, height);
    ui::saveChart(chart, QString::fromStdString(path), QSize(width, height), curveNote(*kind, ctx.dm));
    ctx.out << path << '\t' << width << 'x' << height << '\n';
    return 0;
}

} // namespace quorvane::cli
