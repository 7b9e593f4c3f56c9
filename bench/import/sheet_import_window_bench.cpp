// The import window at the largest import a sheet allows: 65,536 rows of age,
// value and uncertainty (a header row and 65,535 points), imported with the window
// open against the same import with no window at all. The window shows the row
// being imported in its status bar; it must not repaint for every row. Run it under
// a real X server (QT_QPA_PLATFORM=xcb) for the figure a user meets: there every
// repaint is a round trip to the display.
//
// The workbook is written by the project's own writer from the example workbook
// (its header row and formats), in a temporary folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <cmath>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "app/settings/settings_store.h"
#include "bench/support/gui_bench.h"
#include "data/dm_sea.h"
#include "import/sheet_import.h"
#include "import/window/sheet_import_window.h"
#include "platform/paths.h"
#include "platform/status_sink.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/panel_status_bar.h"
#include "xls/write/cells.h"
#include "xls/write/save.h"
#include "xls/xlsfile.h"
#include "xls/xlsimport.h"

namespace {

using namespace quorvane;

constexpr int SheetRows = 65536;

/// Answers the open dialog with the benchmark's workbook.
class Answers final : public ui::DialogService {
public:
    explicit Answers(QString workbook) : workbook_(std::move(workbook)) {}
    void message(QWidget*, const QString&) override {}
    void warning(QWidget*, const QString&) override {}
    std::optional<QString> openFile(QWidget*, const ui::FileDialogOptions&) override { return workbook_; }
    std::optional<QString> saveFile(QWidget*, const ui::FileDialogOptions&) override { return std::nullopt; }
    bool printerSetup(QWidget*, QPrinter&) override { return false; }

private:
    QString workbook_;
};

struct Setup {
    std::string folder;
    std::string workbook;
    data::TdmSea dm;

    Setup()
    {
        char pattern[] = "/tmp/quorvane-bench-XXXXXX";
        const std::string dir = ::mkdtemp(pattern);
        folder = dir + "/internal";
        workbook = dir + "/big.xls";
        data::seedInternalFolder(folder);
        settingsStore().setText(key::InternalFiles, folder);

        // The example's sheet, filled down to the last row a sheet has.
        xls::TXLSAdapter adapter;
        adapter.SetAllowOverwritingFiles(true);
        auto file = adapter.createFile();
        file->connect();
        file->openFile(QUORVANE_SOURCE_DIR "/examples/quorvane_example.xls");
        xls::TWorkbook& book = file->workbook();
        auto& sheet = dynamic_cast<xls::TWorkSheet&>(*book.sheets().at(0));
        for (int r = 1; r < SheetRows; ++r) {
            const double age = r * 0.001;
            xls::setCellValue(sheet, book.sst(), r, 0, xls::CellVariant(age));
            xls::setCellValue(sheet, book.sst(), r, 1, xls::CellVariant(0.708 + 0.0002 * std::sin(age)));
            xls::setCellValue(sheet, book.sst(), r, 2, xls::CellVariant(0.00002));
        }
        xls::saveFile(*file, workbook);

        for (data::CurveTable* t : {&dm.cdsSeaRaw, &dm.cdsDeltaT})
            t->loadFromFile(data::TdmSea::filePath(folder, *t));
    }
    ~Setup() { std::filesystem::remove_all(std::filesystem::path(folder).parent_path()); }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_ImportWindowOpen(benchmark::State& state)
{
    Setup& s = setup();
    Answers answers(QString::fromStdString(s.workbook));
    ui::setDialogs(&answers);
    for (auto _ : state) {
        state.PauseTiming(); // opening and reading the workbook is not the import, nor freeing it
        auto w = std::make_unique<TfmSheetImport>(s.dm);
        w->resize(800, 530);
        quorvane::bench::showOnScreen(*w);
        w->eFromRow->setText("1");
        w->eToRow->setText(QString::number(SheetRows));
        w->eX->setText("A");
        w->eY->setText("B");
        w->eYerr->setText("C");
        state.ResumeTiming();
        w->bbImportClick();
        QCoreApplication::processEvents(); // what is left to paint
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    ui::setDialogs(nullptr);
    state.counters["rows"] = s.dm.cdsSeaRaw.rowCount();
}
BENCHMARK(BM_ImportWindowOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportHeadless(benchmark::State& state)
{
    Setup& s = setup();
    NullStatusSink status;
    for (auto _ : state) {
        // The workbook read afresh for each import, as the window reads it.
        state.PauseTiming();
        auto adapter = std::make_unique<xls::TXLSAdapter>();
        auto workbook = std::make_unique<xls::TXlsImport>();
        workbook->SetAdapter(adapter.get());
        workbook->OpenWorkbook(s.workbook);
        workbook->SetActiveSheet(1);
        state.ResumeTiming();
        SheetImport import(*workbook, s.dm.cdsSeaRaw, s.dm.cdsDeltaT, s.folder, status);
        import.run({1, SheetRows, 1, 2, 3});
        state.PauseTiming();
        workbook.reset();
        adapter.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = s.dm.cdsSeaRaw.rowCount();
}
BENCHMARK(BM_ImportHeadless)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

namespace {

// The status bar alone: a progress text for each row of a sheet, as the import
// loop reports them.
void BM_ProgressTextPerRow(benchmark::State& state)
{
    QWidget window;
    auto* bar = new quorvane::ui::PanelStatusBar(&window, {100, 50});
    window.resize(400, 40);
    quorvane::bench::showOnScreen(window);
    for (auto _ : state) {
        for (int r = 1; r <= SheetRows; ++r)
            bar->setProgressText(0, std::to_string(r));
        bar->showProgress();
    }
    state.counters["repaints"] = bar->repaintCount();
}
BENCHMARK(BM_ProgressTextPerRow)->Unit(benchmark::kMillisecond);

// For comparison, what a repaint for every row costs: 4,096 rows each shown and
// painted at once (the figure for a whole sheet is 16 times that).
void BM_RepaintForEveryRow(benchmark::State& state)
{
    QWidget window;
    auto* bar = new quorvane::ui::PanelStatusBar(&window, {100, 50});
    window.resize(400, 40);
    quorvane::bench::showOnScreen(window);
    for (auto _ : state)
        for (int r = 1; r <= 4096; ++r)
            bar->setPanelText(0, std::to_string(r));
}
BENCHMARK(BM_RepaintForEveryRow)->Unit(benchmark::kMillisecond);

} // namespace
