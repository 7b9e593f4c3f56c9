// A chart bound to curve tables at the largest sizes an import leads to: the
// raw points (at most 65,535 rows of a sheet) as points and curves of 130,000
// rows as lines. Measures the bulk refill after a table change, the drawing at
// the spline window's chart size, and Save Graph's file of each kind; the chart
// samples adaptively, the data are never thinned here.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "bench/support/gui_bench.h"

#include <QApplication>
#include <cmath>

#include "data/curve_table.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/chart_saving.h"

namespace {

using namespace quorvane;

std::unique_ptr<data::CurveTable> table(int rows, double noise)
{
    auto t = std::make_unique<data::CurveTable>("T",
                                                std::vector<data::FieldDef>{{"Age", data::FieldType::Float, ""},
                                                                            {"Ratio", data::FieldType::Float, ""}});
    t->createDataSet();
    t->disableControls();
    for (int i = 0; i < rows; ++i) {
        const double age = i * (6553.5 / rows);
        t->append();
        t->setFloat(0, age);
        t->setFloat(1, 0.708 + 0.0002 * std::sin(age / 300) + noise * std::sin(i * 12.9898));
        t->post();
    }
    t->enableControls();
    return t;
}

struct Fixture {
    std::unique_ptr<data::CurveTable> raw = table(65535, 0.00005);
    std::unique_ptr<data::CurveTable> curve = table(130000, 0);
    ui::DBChart chart;
    Fixture()
    {
        chart.resize(846, 420);
        chart.addPointSeries("Data", ui::ChartSeries::PointStyle::Circle, 2, QColor(128, 0, 64))
            .setTable(raw.get(), "Ratio");
        for (const char* title : {"Spline", "+95%", "-95%"})
            chart.addLineSeries(title, Qt::red, 2).setTable(curve.get(), "Ratio");
        chart.addPointSeries("Data (av)", ui::ChartSeries::PointStyle::Square, 2).setTable(raw.get(), "Ratio");
        chart.show();
        chart.redraw();
    }
};

// Made on first use and destroyed when the benchmarks end, before the
// application object: a widget must not outlive it.
std::unique_ptr<Fixture>& fixtureSlot()
{
    static std::unique_ptr<Fixture> f;
    return f;
}

Fixture& fixture()
{
    if (!fixtureSlot()) {
        fixtureSlot() = std::make_unique<Fixture>();
        quorvane::bench::atBenchmarksEnd([] { fixtureSlot().reset(); });
    }
    return *fixtureSlot();
}

// A table change: every series refilled from its table, then one drawing.
void BM_ChartRefillAndRedraw(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        for (int i = 0; i < f.chart.seriesCount(); ++i)
            f.chart.series(i).tableChanged();
        f.chart.redraw();
    }
}
BENCHMARK(BM_ChartRefillAndRedraw)->Unit(benchmark::kMillisecond);

// Drawing alone, as a repaint after hiding or showing a series. Argument: the
// series drawn (bit i: series i), to see which kind costs what.
void BM_ChartRedraw(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto mask = state.range(0);
    for (int i = 0; i < f.chart.seriesCount(); ++i)
        f.chart.series(i).setVisible((mask >> i) & 1);
    for (auto _ : state)
        f.chart.redraw();
    for (int i = 0; i < f.chart.seriesCount(); ++i)
        f.chart.series(i).setVisible(true);
}
// All five; the three lines; the two point series.
BENCHMARK(BM_ChartRedraw)->Arg(0b11111)->Arg(0b01110)->Arg(0b10001)->Unit(benchmark::kMillisecond);

// The spline window's chart at 15,000 raw points with the chart settings off and
// on (argument: bit 0 both axes reversed, bit 1 error bars on the points, bit 2
// the envelope shaded). A table change: every series refilled, then one drawing.
struct SettingsFixture {
    std::unique_ptr<data::CurveTable> raw =
        std::make_unique<data::CurveTable>("Raw", std::vector<data::FieldDef>{{"Age", data::FieldType::Float, ""},
                                                                              {"Ratio", data::FieldType::Float, ""},
                                                                              {"Error", data::FieldType::Float, ""}});
    std::unique_ptr<data::CurveTable> curve = table(30000, 0);
    ui::DBChart chart;
    SettingsFixture()
    {
        raw->createDataSet();
        raw->disableControls();
        for (int i = 0; i < 15000; ++i) {
            const double age = i * 0.01;
            raw->append();
            raw->setFloat(0, age);
            raw->setFloat(1, 0.708 + 0.0002 * std::sin(age / 30) + 0.00005 * std::sin(i * 12.9898));
            raw->setFloat(2, 0.00002);
            raw->post();
        }
        raw->enableControls();
        chart.resize(846, 420);
        auto& data = chart.addPointSeries("Data", ui::ChartSeries::PointStyle::Circle, 2, QColor(128, 0, 64));
        data.setTable(raw.get(), "Ratio");
        data.setErrorField("Error");
        chart.addLineSeries("Spline", Qt::red, 2).setTable(curve.get(), "Ratio");
        auto& plus = chart.addLineSeries("+95%", Qt::darkGreen, 1);
        plus.setTable(curve.get(), "Ratio");
        auto& minus = chart.addLineSeries("-95%", Qt::blue, 1);
        minus.setTable(curve.get(), "Ratio");
        chart.setEnvelope(minus, plus);
        chart.show();
        chart.redraw();
    }
    void settings(int mask)
    {
        chart.setAgeAxisReversed(mask & 1);
        chart.setValueAxisReversed(mask & 1);
        chart.setErrorBars(mask & 2 ? std::optional<double>(1.96) : std::nullopt);
        chart.shadeEnvelope(mask & 4 ? QColor(0, 64, 128, 60) : QColor());
    }
};

std::unique_ptr<SettingsFixture>& settingsSlot()
{
    static std::unique_ptr<SettingsFixture> f;
    return f;
}

void BM_ChartSettingsRefillAndRedraw(benchmark::State& state)
{
    if (!settingsSlot()) {
        settingsSlot() = std::make_unique<SettingsFixture>();
        quorvane::bench::atBenchmarksEnd([] { settingsSlot().reset(); });
    }
    SettingsFixture& f = *settingsSlot();
    f.settings(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < f.chart.seriesCount(); ++i)
            f.chart.series(i).tableChanged();
        f.chart.redraw();
    }
    f.settings(0);
}
BENCHMARK(BM_ChartSettingsRefillAndRedraw)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond);

// Save Graph's bytes at the chart's size, with the line under the title. Argument:
// the kind (0 PNG, 1 SVG, 2 PDF); the file's size is reported as "bytes". A PNG
// stamps its points as the screen does; a drawing holds every point as a shape.
void BM_ChartSave(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto format = static_cast<ui::ChartFormat>(state.range(0));
    const QString note = QStringLiteral("S = 0.8; Student's t multiplier = 1.96; minimum standard deviation = 0.00001; "
                                        "bin width = 0.5; 13107 averaged points; MSWD = 1.023");
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = ui::renderChart(f.chart, format, QSize(846, 420), note).size();
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ChartSave)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
