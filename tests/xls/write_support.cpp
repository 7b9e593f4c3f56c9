/*
 * Builds the inputs and the observations that the writer's tests compare. emptyWorkbookStream
 * emits a small BIFF record stream through Biff, openStream wraps it in a compound document and
 * opens it as a file, and recordsOf splits a written stream back into its records. engineCells and
 * formulaCells filter and order worksheets the same way, so the per-sheet positions from
 * formulaCells line up with the sheets xlrdCells reports and can be passed as its skip list.
 * xlrdCells runs a python script on a saved file and parses its tab-separated output into the same
 * SeenBook shape engineCells returns, so the two compare directly.
 */
#include "write_support.h"

#include "xls/text.h"
#include "xls/write/compound_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace quorvane::xls::test {

Bytes emptyWorkbookStream(const std::vector<std::string>& sheets)
{
    // Globals as spreadsheet programs expect them: one FONT (Arial 10 pt), style XFs 0..14,
    // cell XFs 15..47 (readers look up the XF of every cell), WINDOW1, the sheets.
    Biff b;
    b.bof(0x0005);
    b.window1(0);
    Bytes font;
    put16(font, 200);
    put16(font, 0);
    put16(font, 0x7FFF);
    put16(font, 400);
    put16(font, 0);
    font.insert(font.end(), {0, 0, 0, 0});
    const Bytes name = str8("Arial", true);
    font.insert(font.end(), name.begin(), name.end());
    for (int i = 0; i < 5; ++i)
        b.rec(0x0031, font); // font index 4 does not exist: five records give 0..3 and 5
    for (int i = 0; i < 48; ++i) {
        Bytes xf;
        put16(xf, 0);
        put16(xf, 0);
        put16(xf, i < 15 ? 0xFFF5 : 0x0001); // style XF, or cell XF locked with parent 0
        put16(xf, 0x20);
        // After the four 16-bit fields, each XF body is padded with zeros to 20 bytes.
        xf.resize(20, 0);
        b.rec(0x00E0, xf);
    }
    // BOUNDSHEET order fixes sheet order, and the substreams below follow in that same order.
    for (const auto& s : sheets)
        b.boundSheet(s);
    b.eof();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        b.bof(0x0010);
        // Only the first sheet gets 0x06B6, the value the tests also use to mark the selected
        // sheet; every other sheet gets 0x04B6.
        b.window2(i == 0 ? 0x06B6 : 0x04B6);
        b.eof();
    }
    return b.data;
}

std::unique_ptr<TXLSFile> openStream(const Bytes& stream, bool allowOverwriting)
{
    auto file = std::make_unique<TXLSFile>(allowOverwriting, std::set<TSaveFormat>{TSaveFormat::snXLS}, nullptr);
    file->connect();
    // The element list is empty, so the stream is the only content put into the document.
    file->openBytes(buildCompoundDocument({}, stream));
    return file;
}

// at() throws for an index past the sheet list, and dynamic_cast to a reference throws
// std::bad_cast when that sheet is not a worksheet.
TWorkSheet& worksheet(TWorkbook& book, std::size_t i) { return dynamic_cast<TWorkSheet&>(*book.sheets().at(i)); }

std::vector<WrittenRecord> recordsOf(const Bytes& s)
{
    std::vector<WrittenRecord> out;
    std::size_t pos = 0;
    // Each record is a 4-byte header, a 16-bit id and then a 16-bit body length, both
    // little-endian. For bytes 34 12 02 00 AA BB the id is 0x1234, the body is AA BB and the next
    // header is at 6.
    while (pos + 4 <= s.size()) {
        const std::uint16_t id = static_cast<std::uint16_t>(s[pos] | s[pos + 1] << 8);
        const std::size_t n = static_cast<std::size_t>(s[pos + 2] | s[pos + 3] << 8);
        // A body that runs past the end stops the scan, so a truncated last record is dropped
        // rather than returned short.
        if (pos + 4 + n > s.size())
            break;
        out.push_back({id, pos,
                       Bytes(s.begin() + static_cast<long>(pos + 4), s.begin() + static_cast<long>(pos + 4 + n))});
        pos += 4 + n;
    }
    return out;
}

SeenBook engineCells(const TWorkbook& book)
{
    SeenBook seen;
    for (std::size_t i = 0; i < book.sheets().size(); ++i) {
        // Worksheets only: python3-xlrd leaves chart and macro sheets out.
        const auto* ws = dynamic_cast<const TWorkSheet*>(book.sheets()[i].get());
        // Non-worksheets and sheets whose BOUNDSHEET type is nonzero are skipped here and in
        // formulaCells alike, which keeps the sheet indexes of both results in step.
        if (!ws || book.globals().boundSheets.record(i).sheetType() != 0)
            continue;
        seen.names.push_back(toUtf8(book.globals().boundSheets.name(i)));
        SeenSheet cells;
        {
            for (int r = 0; r < ws->cells.rowCount(); ++r) {
                for (const auto& cell : *ws->cells.row(r)) {
                    // Formula cells are left out, and values of any other variant type reach the
                    // final continue, so a sheet's map holds only the four kinds.
                    if (cell->isFormula())
                        continue;
                    const CellVariant v = cell->value();
                    SeenCell c;
                    if (const auto* d = std::get_if<double>(&v))
                        c = {"number", "", *d};
                    else if (const auto* t = std::get_if<std::u16string>(&v))
                        c = {"text", toUtf8(*t)};
                    else if (const auto* b = std::get_if<bool>(&v))
                        c = {"bool", *b ? "TRUE" : "FALSE"};
                    else if (const auto* e = std::get_if<CellError>(&v))
                        c = {"error", toUtf8(e->text)};
                    else
                        continue;
                    // Cells are keyed by (row, column), and a later cell at the same position
                    // replaces an earlier one.
                    cells[{r, cell->col()}] = c;
                }
            }
        }
        seen.sheets.push_back(std::move(cells));
    }
    return seen;
}

std::vector<std::vector<std::pair<int, int>>> formulaCells(const TWorkbook& book)
{
    std::vector<std::vector<std::pair<int, int>>> out;
    for (std::size_t i = 0; i < book.sheets().size(); ++i) {
        const auto* ws = dynamic_cast<const TWorkSheet*>(book.sheets()[i].get());
        if (!ws || book.globals().boundSheets.record(i).sheetType() != 0)
            continue;
        out.emplace_back();
        {
            for (int r = 0; r < ws->cells.rowCount(); ++r)
                for (const auto& cell : *ws->cells.row(r))
                    if (cell->isFormula())
                        out.back().push_back({r, cell->col()});
        }
    }
    return out;
}

std::optional<std::string> xlrdPython()
{
    // The absolute interpreter is tried before whatever python3 PATH finds. The first one whose
    // import of xlrd exits with 0 is returned.
    for (const char* py : {"/usr/bin/python3", "python3"}) {
        const std::string cmd = std::string(py) + " -c 'import xlrd' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0)
            return std::string(py);
    }
    return std::nullopt;
}

namespace {

std::string unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Ordinary characters, and a backslash at the very end, pass through unchanged.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char n = s[++i];
        // \t, \n and \r become control characters. Any other escaped character stands for itself,
        // so a doubled backslash gives one.
        out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    }
    return out;
}

} // namespace

SeenBook xlrdCells(const std::string& python, const std::string& path,
                   const std::vector<std::vector<std::pair<int, int>>>& skip)
{
    // stderr is merged into the captured text, so a failing run's message ends up in the returned
    // name.
    const std::string cmd = python + " " QUORVANE_SOURCE_DIR "/tests/xls/xlrd_cells.py '" + path + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string text;
    std::array<char, 65536> buf{};
    // A failed popen leaves p null: the loop is skipped and rc becomes -1, which takes the failure
    // branch.
    while (p) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), p);
        if (n == 0)
            break;
        text.append(buf.data(), n);
    }
    const int rc = p ? ::pclose(p) : -1;
    SeenBook seen;
    // On failure the book has a single name starting with "xlrd failed: " and no sheets, so
    // comparing it with an engine book fails visibly.
    if (rc != 0) {
        seen.names.push_back("xlrd failed: " + text);
        return seen;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t at = 0;
        for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
            f.push_back(line.substr(at, tab - at));
        f.push_back(line.substr(at));
        // A two-field line "sheet<TAB>name" opens a new sheet, and the cell lines after it fill
        // that sheet.
        if (f.size() == 2 && f[0] == "sheet") {
            seen.names.push_back(unescape(f[1]));
            seen.sheets.emplace_back();
            continue;
        }
        // Cell lines have row, column, kind and value. Lines with other field counts, and cells
        // before the first sheet line, are ignored.
        if (f.size() != 4 || seen.sheets.empty())
            continue;
        const std::pair<int, int> at2{std::stoi(f[0]), std::stoi(f[1])};
        const std::size_t sheet = seen.sheets.size() - 1;
        // skip is indexed by the sheet's position among the sheets reported so far, which matches
        // the order formulaCells produces.
        if (sheet < skip.size() && std::find(skip[sheet].begin(), skip[sheet].end(), at2) != skip[sheet].end())
            continue;
        // Numbers keep text empty and parse the value with strtod. Other kinds keep the unescaped
        // value as text, the same way engineCells fills SeenCell.
        SeenCell c{f[2], f[2] == "number" ? "" : unescape(f[3])};
        if (f[2] == "number")
            c.number = std::strtod(f[3].c_str(), nullptr);
        seen.sheets.back()[at2] = c;
    }
    return seen;
}

} // namespace quorvane::xls::test
