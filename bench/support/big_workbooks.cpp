/*
 * Builds the large test workbooks the benchmarks read, once per process, in one temporary folder:
 * an .xls from the project's own writer, and .xlsx, .ods and .csv copies converted from it by
 * LibreOffice or, where that fails, written by python3 or directly. Each public accessor keeps its
 * BigWorkbook in a function-local static, so the first call does the work and every later call
 * returns the same result, failure included. On failure the path is empty and the second field
 * says why. Helpers find peer tools and run peer commands that print their own timings.
 */
#include "big_workbooks.h"

#include "xls/write/cells.h"
#include "xls/write/save.h"
#include "xls/xlsfile.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorvane::bench {

namespace {

namespace fs = std::filesystem;

// The temporary folder of this process's inputs, removed when the process ends.
class Scratch {
public:
    // mkdtemp fills in the XXXXXX in place and returns null on failure; folder_ then stays empty,
    // and the makers check for that before writing.
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "quorvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            folder_ = pattern;
    }
    ~Scratch()
    {
        std::error_code ec;
        // The error_code overload keeps remove_all from throwing inside a destructor.
        if (!folder_.empty())
            fs::remove_all(folder_, ec);
    }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

// The folder is made on first use and removed when static objects are destroyed at a normal exit.
const std::string& scratch()
{
    static Scratch s;
    return s.folder();
}

// True only for a zero exit status from the shell; the command's output and errors are thrown
// away.
bool runQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

BigWorkbook makeXls()
{
    if (scratch().empty())
        return {{}, "no temporary folder"};
    const std::string path = scratch() + "/big.xls";
    try {
        // The example workbook's seed: globals made by a spreadsheet program.
        xls::TXLSAdapter adapter;
        // The seed file is opened rather than a new book created, so its globals are kept and only
        // cells are written.
        auto file = adapter.createFile();
        file->connect();
        file->openFile(std::string(QUORVANE_SOURCE_DIR) + "/examples/example_seed.xls");
        xls::TWorkbook& book = file->workbook();
        auto& sheet = dynamic_cast<xls::TWorkSheet&>(*book.sheets().at(0));
        // Cells 0 to 7 of row 0 are removed from the seed's sheet; the loop below then writes row
        // 0's three cells itself.
        for (int c = 0; c < 8; ++c)
            xls::removeCell(sheet, 0, c);
        for (int k = 0; k < BigRows; ++k) {
            // Columns are k, k/100 and sqrt(k), matching the other makers; row 400, for example,
            // holds 400, 4 and 20.
            xls::setCellValue(sheet, book.sst(), k, 0, static_cast<double>(k), xls::DefaultCellXF);
            xls::setCellValue(sheet, book.sst(), k, 1, k / 100.0, xls::DefaultCellXF);
            xls::setCellValue(sheet, book.sst(), k, 2, std::sqrt(static_cast<double>(k)), xls::DefaultCellXF);
        }
        xls::saveFile(*file, path);
    } catch (const std::exception& e) {
        return {{}, std::string("not written: ") + e.what()};
    }
    return {path, "Quorvane's writer"};
}

// LibreOffice converts the .xls; a profile of its own keeps it apart from any
// LibreOffice already running.
BigWorkbook convertedByLibreOffice(const std::string& extension)
{
    const std::string office = soffice();
    const BigWorkbook& xls = bigXls();
    // Without an .xls source, the .xls maker's own reason is passed on.
    if (office.empty() || xls.path.empty())
        return {{}, office.empty() ? "LibreOffice absent" : xls.maker};
    const std::string target = scratch() + "/big." + extension;
    // A zero exit status is not enough on its own: success also needs the file to exist, e.g.
    // big.xlsx in the scratch folder for "xlsx".
    const std::string command = quoted(office) + " --headless --norestore -env:UserInstallation=file://" + scratch() +
                                "/lo-profile --convert-to " + extension + " --outdir " + quoted(scratch()) + " " +
                                quoted(xls.path);
    if (!runQuietly(command) || !fs::exists(target))
        return {{}, "LibreOffice failed to convert"};
    return {target, "LibreOffice"};
}

BigWorkbook xlsxByOpenpyxl()
{
    const std::string python = peerPython("openpyxl");
    if (python.empty() || scratch().empty())
        return {{}, "neither LibreOffice nor python3-openpyxl installed"};
    const std::string target = scratch() + "/big-openpyxl.xlsx";
    const std::string script = scratch() + "/make_xlsx.py";
    // The script is written first and then run with the target path as its single argument.
    std::ofstream(script) << "import math, sys, openpyxl\n"
                             "wb = openpyxl.Workbook(write_only=True)\n"
                             "ws = wb.create_sheet('Big')\n"
                             "for k in range("
                          << BigRows
                          << "):\n"
                             "    ws.append([k, k / 100, math.sqrt(k)])\n"
                             "wb.save(sys.argv[1])\n";
    if (!runQuietly(python + " " + quoted(script) + " " + quoted(target)) || !fs::exists(target))
        return {{}, "python3-openpyxl failed to write"};
    return {target, "python3-openpyxl"};
}

// Without LibreOffice: the same sheet as an OpenDocument spreadsheet laid out as LibreOffice
// lays it out (a float cell with its value and its text), written by python3's zipfile.
BigWorkbook odsByScript()
{
    const std::string python = peerPython("zipfile");
    if (python.empty() || scratch().empty())
        return {{}, "neither LibreOffice nor python3 installed"};
    const std::string target = scratch() + "/big-own.ods";
    const std::string script = scratch() + "/make_ods.py";
    std::ofstream(script)
        << "import math, sys, zipfile\n"
           "def cell(v):\n"
           "    return '<table:table-cell office:value-type=\"float\" office:value=\"%r\" calcext:value-type=\"float\">"
           "<text:p>%r</text:p></table:table-cell>' % (v, v)\n"
           "rows = ''.join('<table:table-row table:style-name=\"ro1\">' + cell(k) + cell(k / 100) + cell(math.sqrt(k)) +"
           " '</table:table-row>' for k in range("
        << BigRows
        << "))\n"
           "content = ('<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\">"
           "<office:body><office:spreadsheet><table:table table:name=\"Big\">' + rows +"
           " '</table:table></office:spreadsheet></office:body></office:document-content>')\n"
           "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
           "    z.writestr('mimetype', 'application/vnd.oasis.opendocument.spreadsheet', zipfile.ZIP_STORED)\n"
           "    z.writestr('content.xml', content, zipfile.ZIP_DEFLATED)\n";
    if (!runQuietly(python + " " + quoted(script) + " " + quoted(target)) || !fs::exists(target))
        return {{}, "python3 failed to write"};
    return {target, "Quorvane's generator (LibreOffice absent)"};
}

// Without LibreOffice: the same sheet as CSV, numbers in their shortest exact form.
BigWorkbook csvOfOurOwn()
{
    if (scratch().empty())
        return {{}, "no temporary folder"};
    const std::string target = scratch() + "/big-own.csv";
    std::ofstream out(target);
    char line[96];
    for (int k = 0; k < BigRows; ++k) {
        // %.17g gives 17 significant digits, enough for every double to read back as the same
        // value.
        std::snprintf(line, sizeof line, "%d,%.17g,%.17g\n", k, k / 100.0, std::sqrt(static_cast<double>(k)));
        out << line;
    }
    return {target, "Quorvane's generator (LibreOffice absent)"};
}

} // namespace

std::string quoted(const std::string& s)
{
    // Single quotes stop all shell expansion; each embedded quote is closed, escaped and reopened,
    // so it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

const BigWorkbook& bigXls()
{
    static const BigWorkbook made = makeXls();
    return made;
}

const BigWorkbook& bigXlsx()
{
    static const BigWorkbook made = [] {
        // LibreOffice is tried first; the openpyxl result, even a failed one, replaces its result
        // only when no path came back.
        BigWorkbook b = convertedByLibreOffice("xlsx");
        return b.path.empty() ? xlsxByOpenpyxl() : b;
    }();
    return made;
}

const BigWorkbook& bigOds()
{
    static const BigWorkbook made = [] {
        BigWorkbook b = convertedByLibreOffice("ods");
        return b.path.empty() ? odsByScript() : b;
    }();
    return made;
}

const BigWorkbook& bigCsv()
{
    static const BigWorkbook made = [] {
        BigWorkbook b = convertedByLibreOffice("csv");
        return b.path.empty() ? csvOfOurOwn() : b;
    }();
    return made;
}

std::string peerPython(const std::string& module)
{
    // The absolute path is tried before the one found on PATH; the first interpreter that can
    // import the module wins.
    for (const char* python : {"/usr/bin/python3", "python3"})
        if (runQuietly(std::string(python) + " -c 'import " + module + "'"))
            return python;
    return {};
}

std::string sheetJsModule()
{
    if (!runQuietly("node --version"))
        return {};
    std::string candidates[2];
    // A folder named in the environment is preferred over the shared tools folder, and a candidate
    // counts only if it holds package.json.
    if (const char* dir = std::getenv("QUORVANE_SHEETJS_DIR"))
        candidates[0] = dir;
    candidates[1] = std::string(QUORVANE_SHARED_DIR) + "/tools/xls-peers/node/node_modules/xlsx";
    for (const std::string& c : candidates)
        if (!c.empty() && fs::exists(fs::path(c) / "package.json"))
            return fs::absolute(c).string();
    return {};
}

std::string soffice()
{
    // Only these two fixed locations are checked, not PATH.
    for (const char* path : {"/usr/bin/soffice", "/usr/local/bin/soffice"})
        if (fs::exists(path))
            return path;
    return {};
}

PeerRun runPeer(const std::string& command)
{
    PeerRun run;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return run;
    // The command's output must begin with seconds, CPU seconds and peak MiB in that order.
    const int n = std::fscanf(p, "%lf %lf %lf", &run.seconds, &run.cpuSeconds, &run.peakMiB);
    // ok needs a zero exit from pclose, at least the first two numbers read and non-negative
    // seconds, so a missing peak figure does not fail the run.
    run.ok = ::pclose(p) == 0 && n >= 2 && run.seconds >= 0;
    return run;
}

} // namespace quorvane::bench
