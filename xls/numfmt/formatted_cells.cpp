/*
 * Writes a tab-separated dump of the cells of one sheet or of all sheets. Each cell line gives the
 * 1-based row and column, the value's kind, the value as its number format shows it, and the
 * formula text for formula cells. The workbook is opened through a TXLSAdapter file, and one
 * CellFormatter and one formula::WorkbookSheets serve every cell. All output is built in a string
 * and written to out only at the end, so a failure partway through writes nothing.
 */
#include "xls/numfmt/formatted_cells.h"

#include "xls/dumpcells.h"
#include "xls/errors.h"
#include "xls/formula_text/formula_text.h"
#include "xls/messages.h"
#include "xls/numfmt/cellformat.h"
#include "xls/xlsfile.h"

#include <sstream>

namespace quorvane::xls::numfmt {

namespace {

// The case numbers follow CellVariant's alternative order; any other index, including the empty
// one, reads as blank.
const char* kindOf(const CellVariant& v)
{
    switch (v.index()) {
    case 1: return "number";
    case 2: return "text";
    case 3: return "bool";
    case 4: return "error";
    default: return "blank";
    }
}

} // namespace

void dumpFormattedCells(const std::string& path, std::optional<int> sheet, std::ostream& out)
{
    TXLSAdapter adapter;
    std::unique_ptr<TXLSFile> file = adapter.createFile();
    file->connect();
    file->openFile(path);

    TWorkbook& wb = file->workbook();
    const auto& bound = wb.globals().boundSheets;
    const int count = static_cast<int>(bound.size());
    // sheet is 1-based; when it is absent, every bound sheet is dumped.
    int first = 1, last = count;
    if (sheet) {
        if (*sheet < 1 || *sheet > count)
            throw QueryError(formatNumber(msg::ListIndex, static_cast<long long>(*sheet) - 1));
        first = last = *sheet;
    }

    const CellFormatter formatter(wb);
    formula::WorkbookSheets sheets(wb);
    std::ostringstream text;
    for (int i = first; i <= last; ++i) {
        // Each bound sheet gets its header line. When there is no worksheet behind it (past the
        // end of sheets(), or not a TWorkSheet), no cell lines follow.
        text << "sheet\t" << i << '\t' << escapedDumpText(bound.name(static_cast<std::size_t>(i - 1))) << '\n';
        if (i - 1 >= static_cast<int>(wb.sheets().size()))
            continue;
        const auto* ws = dynamic_cast<const TWorkSheet*>(wb.sheets()[static_cast<std::size_t>(i - 1)].get());
        if (!ws)
            continue;
        for (int r = 0; r < ws->cells.rowCount(); ++r) {
            for (const auto& cell : *ws->cells.row(r)) {
                const CellVariant v = cell->value();
                text << (r + 1) << '\t' << (cell->col() + 1) << '\t' << kindOf(v) << '\t'
                     << escapedDumpText(formatter.render(v, cell->xf()).text);
                if (const TFormulaRecord* f = cell.formula()) {
                    // "?" is written when the formula cannot be turned into text; other exceptions
                    // pass through.
                    std::string shown = "?";
                    try {
                        shown = escapedDumpText(formula::formulaText(*f, &sheets));
                    } catch (const formula::FormulaTextError&) {
                    }
                    text << '\t' << shown;
                }
                text << '\n';
            }
        }
    }
    out << text.str();
}

} // namespace quorvane::xls::numfmt
