// Copying a data grid: every row of a curve table selected (Ctrl+A) and its text
// made as Ctrl+C puts it on the clipboard, at the sizes of the spline window's
// curve tables (30,000 rows) and of an imported sheet (65,535 rows), five fields.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/support/gui_bench.h"

#include "data/curve_table.h"
#include "platform/ui/bound_grid.h"
#include "platform/ui/grid_copy.h"

namespace {

using namespace quorvane;

void BM_CopyEveryRow(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    data::CurveTable t("SeaSpl", {{"Age", data::FieldType::Float, "####0.000"},
                                  {"Ratio", data::FieldType::Float, "##0.00000"},
                                  {"Error", data::FieldType::Float, "##0.00000"},
                                  {"YPrime", data::FieldType::Float, "##0.00000"},
                                  {"S", data::FieldType::Float, "##0.00"}});
    t.createDataSet();
    t.disableControls();
    for (int i = 0; i < rows; ++i) {
        t.append();
        t.setFloat(0, i * 0.1666666666666667);
        t.setFloat(1, 0.708 + 0.0002 * std::sin(i / 300.0));
        t.setFloat(2, 0.0000196);
        t.setFloat(3, 0.2 * std::cos(i / 300.0));
        t.setFloat(4, 0.8);
        t.post();
    }
    t.enableControls();
    ui::DBGrid grid;
    grid.setTable(&t);
    grid.selectAll();
    qsizetype size = 0;
    for (auto _ : state)
        size = ui::selectionText(grid).size();
    state.counters["chars"] = static_cast<double>(size);
}
BENCHMARK(BM_CopyEveryRow)->Arg(30000)->Arg(65535)->Unit(benchmark::kMillisecond);

} // namespace
