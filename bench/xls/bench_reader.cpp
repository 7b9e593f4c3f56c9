// Opening a workbook with a 65,536 x 3 numeric sheet, reading every cell with CellValue
// and closing it again, all timed, for each kind the engine reads; beside it, in the same
// run and on the same files, the peers that read them: python3-xlrd (.xls),
// python3-openpyxl in read-only mode and SheetJS (.xlsx), LibreOffice converting the .ods
// to CSV. The inputs are made here (bench/support/big_workbooks.h); a peer that is not
// installed is skipped with a note. Also: the compound document's elements read by the
// storage library and by our own sector reader.
#include "big_workbooks.h"

#include "xls/cfb_reader.h"
#include "xls/storage.h"
#include "xls/xlsimport.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using quorvane::bench::BigWorkbook;
using quorvane::bench::quoted;

double peakRssMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_OpenReadClose(benchmark::State& state, const BigWorkbook& (*input)())
{
    const BigWorkbook& w = input();
    if (w.path.empty()) {
        state.SkipWithError(w.maker.c_str());
        return;
    }
    quorvane::xls::TXLSAdapter adapter;
    double sum = 0;
    for (auto _ : state) {
        auto imp = std::make_unique<quorvane::xls::TXlsImport>();
        imp->SetAdapter(&adapter);
        imp->OpenWorkbook(w.path);
        imp->SetActiveSheet(1);
        for (int r = 1; r <= quorvane::bench::BigRows; ++r)
            for (int c = 1; c <= 3; ++c) {
                const auto v = imp->CellValue(r, c);
                if (const double* d = std::get_if<double>(&v))
                    sum += *d;
            }
        benchmark::DoNotOptimize(sum);
        imp.reset(); // closing is part of the work
    }
    state.SetLabel(w.maker);
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

// A peer that times itself (interpreter and process start-up not counted, except for
// LibreOffice, whose conversion is a whole process) and prints "seconds cpu_seconds
// peak_MiB".
void runPeer(benchmark::State& state, const std::string& command, const std::string& label)
{
    double cpu = 0, rss = 0;
    for (auto _ : state) {
        const auto run = quorvane::bench::runPeer(command);
        if (!run.ok) {
            state.SkipWithError((label + " failed").c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
        cpu += run.cpuSeconds;
        rss = run.peakMiB;
    }
    state.SetLabel(label);
    // The peer's own processor time: on a shared machine the fair one to compare with
    // the engine's CPU column.
    state.counters["peer_cpu_ms"] = benchmark::Counter(cpu * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["peak_rss_MiB"] = rss;
}

void BM_Xlrd(benchmark::State& state)
{
    const BigWorkbook& w = quorvane::bench::bigXls();
    const std::string python = quorvane::bench::peerPython("xlrd");
    if (w.path.empty() || python.empty()) {
        state.SkipWithError(python.empty() ? "python3-xlrd absent" : w.maker.c_str());
        return;
    }
    runPeer(
        state,
        python +
            " -c \"import sys,time,resource,xlrd\n"
            "t=time.perf_counter(); c0=time.process_time(); b=xlrd.open_workbook(sys.argv[1]); s=b.sheet_by_index(0)\n"
            "x=sum(s.cell_value(r,c) for r in range(s.nrows) for c in range(3) if s.cell_type(r,c)==2)\n"
            "b.release_resources()\n"
            "print(time.perf_counter()-t, time.process_time()-c0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss/1024)\" " +
            quoted(w.path),
        "python3-xlrd");
}

void BM_OpenpyxlReadOnly(benchmark::State& state)
{
    const BigWorkbook& w = quorvane::bench::bigXlsx();
    const std::string python = quorvane::bench::peerPython("openpyxl");
    if (w.path.empty() || python.empty()) {
        state.SkipWithError(python.empty() ? "python3-openpyxl absent" : w.maker.c_str());
        return;
    }
    runPeer(
        state,
        python +
            " -c \"import sys,time,resource,openpyxl\n"
            "t=time.perf_counter(); c0=time.process_time()\n"
            "b=openpyxl.load_workbook(sys.argv[1], read_only=True); s=b.worksheets[0]; x=0\n"
            "for row in s.iter_rows(values_only=True):\n"
            "    for v in row:\n"
            "        if isinstance(v, (int, float)): x += v\n"
            "b.close()\n"
            "print(time.perf_counter()-t, time.process_time()-c0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss/1024)\" " +
            quoted(w.path),
        "python3-openpyxl read-only");
}

void BM_SheetJs(benchmark::State& state)
{
    const BigWorkbook& w = quorvane::bench::bigXlsx();
    const std::string module = quorvane::bench::sheetJsModule();
    if (w.path.empty() || module.empty()) {
        state.SkipWithError(module.empty() ? "SheetJS (npm xlsx) absent: set QUORVANE_SHEETJS_DIR" : w.maker.c_str());
        return;
    }
    runPeer(
        state,
        "node -e \"const X=require(process.argv[1]); const t=process.hrtime.bigint(); const c=process.cpuUsage();"
        "const b=X.readFile(process.argv[2]); const s=b.Sheets[b.SheetNames[0]]; const g=X.utils.decode_range(s['!ref']);"
        "let x=0; for(let r=g.s.r;r<=g.e.r;++r) for(let k=0;k<3;++k){const v=s[X.utils.encode_cell({r:r,c:k})];"
        "if(v&&v.t==='n') x+=v.v;} const u=process.cpuUsage(c);"
        "console.log(Number(process.hrtime.bigint()-t)/1e9, (u.user+u.system)/1e6, process.resourceUsage().maxRSS/1024)\" " +
            quoted(module) + " " + quoted(w.path),
        "SheetJS");
}

// LibreOffice's own conversion of the .ods to CSV, as a whole process (its start-up
// included: that is what converting a file costs with it).
void BM_LibreOfficeOdsToCsv(benchmark::State& state)
{
    const BigWorkbook& w = quorvane::bench::bigOds();
    const std::string office = quorvane::bench::soffice();
    const std::string python = quorvane::bench::peerPython("resource");
    if (w.path.empty() || office.empty() || python.empty()) {
        state.SkipWithError(w.path.empty() ? w.maker.c_str() : "LibreOffice absent");
        return;
    }
    const std::string dir = w.path.substr(0, w.path.rfind('/'));
    runPeer(
        state,
        python +
            " -c \"import sys,time,resource,subprocess\n"
            "t=time.perf_counter(); subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)\n"
            "u=resource.getrusage(resource.RUSAGE_CHILDREN)\n"
            "print(time.perf_counter()-t, u.ru_utime+u.ru_stime, u.ru_maxrss/1024)\" " +
            quoted(office) + " --headless --norestore " + quoted("-env:UserInstallation=file://" + dir + "/lo-csv") +
            " --convert-to csv --outdir " + quoted(dir + "/csv") + " " + quoted(w.path),
        "LibreOffice --convert-to csv");
}

} // namespace

std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    std::vector<std::uint8_t> out(std::filesystem::file_size(path));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const std::size_t n = std::fread(out.data(), 1, out.size(), f);
    std::fclose(f);
    out.resize(n);
    return out;
}

// Every element of the big workbook's compound document read into memory: through the
// storage library, and through our own sector reader (the fall-back for documents the
// library refuses although their header is sound).
void BM_CompoundElements(benchmark::State& state, bool ownReader)
{
    const BigWorkbook& w = quorvane::bench::bigXls();
    if (w.path.empty()) {
        state.SkipWithError(w.maker.c_str());
        return;
    }
    const std::vector<std::uint8_t> bytes = fileBytes(w.path);
    std::size_t elements = 0;
    for (auto _ : state) {
        if (ownReader)
            elements += quorvane::xls::readCompoundSectors(bytes)->size();
        else
            elements += quorvane::xls::CompoundDocument::openBytes(bytes, w.path).copyElements(std::nullopt).size();
        benchmark::DoNotOptimize(elements);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(BM_CompoundElements, library, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompoundElements, own_sector_reader, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenReadClose, xls, &quorvane::bench::bigXls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xlrd)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenReadClose, xlsx, &quorvane::bench::bigXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenpyxlReadOnly)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetJs)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenReadClose, ods, &quorvane::bench::bigOds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibreOfficeOdsToCsv)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenReadClose, csv, &quorvane::bench::bigCsv)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
