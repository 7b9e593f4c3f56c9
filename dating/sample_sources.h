#pragma once
// Where samples come from and where the results go outside the tables: a CSV file
// with the header Sample,Ratio,Error, a sheet of a workbook read as the import
// window reads it, tab-separated rows from the clipboard, and the CSV of the
// results for the command line.
//
// The same rule everywhere: a row with neither name nor ratio (nor error) is a
// blank row and is skipped; a ratio that is not a number is left empty (the
// sample is then reported with "no ratio"); an error that is not a number refuses
// the whole input with a message naming the sample, since an error taken as 0
// would date the sample far too narrowly.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "dating/sample_dating.h"

class QLocale;

namespace quorvane {
struct ImportEntryKeys;
struct ImportNumbers;
struct SheetImportRange;
} // namespace quorvane
namespace quorvane::xls {
class TXlsImport;
}

namespace quorvane::dating {

namespace text {
inline constexpr const char* CsvNoSampleHeader = "The file %s has no header naming the columns Sample and Ratio";
} // namespace text

/// The fields of one CSV line or record (RFC 4180: commas, fields in double quotes
/// holding commas, doubled quotes and line breaks), read from `in` up to the end of
/// the record. Returns false at the end of the input.
bool readCsvRecord(std::istream& in, std::vector<std::string>& fields);

/// Samples from a CSV file whose header names the columns Sample and Ratio, and
/// optionally Error (any order, any case); numbers with a decimal point. Throws
/// Error "Cannot read the file ..." or CsvNoSampleHeader, and DatingError for an
/// error that is not a number.
std::vector<Sample> readSamplesCsv(const std::string& path);

/// The process-wide row and column numbers of the imports of samples (0 at
/// start-up), apart from those of the raw points so that neither import moves the
/// other's rows; the end-of-data search raises the to-row number here too.
ImportNumbers& sampleImportNumbers();
/// "Sample From Row", "Sample To Row", "Sample Column", "Sample Ratio Column",
/// "Sample Error Column": where the import of samples keeps its five entries.
const ImportEntryKeys& sampleEntryKeys();

/// Samples from rows of the active sheet: the name from the first column of
/// `range` (the cell's text; "0" omits it), the ratio from the second and the
/// error from the third, each cell as the import takes its numbers (15 digits, a
/// text in the user's locale). Rows below 1 are not visited and the rows end at
/// the last row a sheet can have; a row whose cells cannot be read is skipped.
/// Throws DatingError for an error that is not a number.
std::vector<Sample> readSamplesFromSheet(const xls::TXlsImport& workbook, const SheetImportRange& range);

/// Samples from text pasted from a spreadsheet: one line per row, cells separated
/// by tabs, in the order name, ratio, error; numbers in `locale` (the user's) as
/// table fields read them, without group separators, so that "0,708" is no number
/// where the comma groups thousands. A first line whose ratio cell holds text that is
/// not a number is a header and skipped. Throws DatingError for an error that is not
/// a number.
std::vector<Sample> readSamplesFromClipboardText(std::string_view text, const QLocale& locale);

/// The results as CSV: the header Sample,Ratio,Error,Solution,Age,AgeMin,AgeMax,Note,
/// then one line per row; numbers with 17 significant digits and a decimal point,
/// Solution as a whole number, empty fields empty, texts quoted where they must be.
void writeDatedCsv(std::ostream& out, const std::vector<DatedRow>& rows);

} // namespace quorvane::dating
