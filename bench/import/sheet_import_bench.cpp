// Importing the 65,536 x 3 numeric sheet into SeaRaw and DeltaT, both saved to internal
// files: the import proper (emptying the rows of the previous import, the row loop,
// saving SeaRaw, rebuilding and saving DeltaT), for the sheet of each kind the engine
// reads; and, for the .xlsx that LibreOffice saved, opening the workbook and importing it
// as one run. The inputs are made here (bench/support/big_workbooks.h).
#include "big_workbooks.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "data/dm_sea.h"
#include "import/sheet_import.h"
#include "platform/status_sink.h"
#include "xls/xlsimport.h"

namespace {

using quorvane::bench::BigWorkbook;

struct Tables {
    Tables()
    {
        folder = (std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX").string();
        if (!::mkdtemp(folder.data()))
            folder.clear();
        for (quorvane::data::CurveTable* t : {&dm.cdsSeaRaw, &dm.cdsDeltaT}) {
            t->createDataSet();
            t->bindToFile(quorvane::data::TdmSea::filePath(folder, *t));
        }
    }
    ~Tables() { std::filesystem::remove_all(folder); }
    std::string folder;
    quorvane::data::TdmSea dm;
};

void BM_ImportWholeSheet(benchmark::State& state, const BigWorkbook& (*input)())
{
    const BigWorkbook& w = input();
    if (w.path.empty()) {
        state.SkipWithError(w.maker.c_str());
        return;
    }
    Tables t;
    quorvane::xls::TXLSAdapter adapter;
    quorvane::xls::TXlsImport workbook;
    workbook.SetAdapter(&adapter);
    workbook.OpenWorkbook(w.path);
    workbook.SetActiveSheet(1);
    quorvane::NullStatusSink status;
    quorvane::SheetImport import(workbook, t.dm.cdsSeaRaw, t.dm.cdsDeltaT, t.folder, status);
    quorvane::SheetImportOutcome outcome;
    for (auto _ : state)
        outcome = import.run({1, quorvane::bench::BigRows, 1, 2, 3});
    state.SetLabel(w.maker);
    state.counters["rows"] = outcome.imported;
    state.counters["deltaT_rows"] = t.dm.cdsDeltaT.rowCount();
}

// What a user waits for: the workbook opened, the end-of-data search, the import, the
// workbook closed.
void BM_OpenAndImport(benchmark::State& state, const BigWorkbook& (*input)())
{
    const BigWorkbook& w = input();
    if (w.path.empty()) {
        state.SkipWithError(w.maker.c_str());
        return;
    }
    Tables t;
    quorvane::xls::TXLSAdapter adapter;
    quorvane::NullStatusSink status;
    quorvane::SheetImportOutcome outcome;
    for (auto _ : state) {
        quorvane::xls::TXlsImport workbook;
        workbook.SetAdapter(&adapter);
        workbook.OpenWorkbook(w.path);
        workbook.SetActiveSheet(1);
        int toRow = 0;
        quorvane::findLastRow(workbook, 1, toRow);
        quorvane::SheetImport import(workbook, t.dm.cdsSeaRaw, t.dm.cdsDeltaT, t.folder, status);
        outcome = import.run({1, toRow, 1, 2, 3});
    }
    state.SetLabel(w.maker);
    state.counters["rows"] = outcome.imported;
}

} // namespace

BENCHMARK_CAPTURE(BM_ImportWholeSheet, xls, &quorvane::bench::bigXls)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportWholeSheet, xlsx, &quorvane::bench::bigXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportWholeSheet, ods, &quorvane::bench::bigOds)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportWholeSheet, csv, &quorvane::bench::bigCsv)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenAndImport, xlsx, &quorvane::bench::bigXlsx)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
