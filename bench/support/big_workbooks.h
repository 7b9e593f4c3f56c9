#pragma once
// The inputs of the reader, import and grid benchmarks, made by the benchmarks
// themselves: a sheet of 65,536 rows of three numbers (k, k/100 and the square root of
// k for k = 0 .. 65535, as the peers' big workbooks have), written as .xls by our own
// writer, and from that by LibreOffice as .xlsx, .ods and .csv where LibreOffice is
// installed; without it, the .xlsx by python3-openpyxl (which scripts/install-deps
// installs), the .ods and the CSV by generators of our own. The files go into a temporary
// folder that is removed when the process ends.
//
// The peers that read the same files in the same run, where they are installed:
// python3-xlrd and python3-openpyxl (found through peerPython), SheetJS (the npm module
// `xlsx`, found through sheetJsModule) and LibreOffice.
#include <string>

namespace quorvane::bench {

/// A made input: its path (empty when it could not be made here) and what made it, or
/// why it is missing.
struct BigWorkbook {
    std::string path;
    std::string maker;
};

inline constexpr int BigRows = 65536;

const BigWorkbook& bigXls();
const BigWorkbook& bigXlsx();
const BigWorkbook& bigOds();
const BigWorkbook& bigCsv();

/// A python3 that imports `module` (Debian's /usr/bin/python3 first), or "".
std::string peerPython(const std::string& module);
/// The folder of SheetJS's npm module `xlsx`: QUORVANE_SHEETJS_DIR, else the peers' kit
/// beside the checkout (../shared/tools/xls-peers/node/node_modules/xlsx); "" when
/// neither holds it or node is missing.
std::string sheetJsModule();
/// LibreOffice's soffice, or "".
std::string soffice();
/// Runs a shell command that prints "seconds cpu_seconds [peak_MiB]" and reads them.
struct PeerRun {
    bool ok = false;
    double seconds = 0, cpuSeconds = 0, peakMiB = 0;
};
PeerRun runPeer(const std::string& command);
/// Quotes a path for the shell.
std::string quoted(const std::string& s);

} // namespace quorvane::bench
