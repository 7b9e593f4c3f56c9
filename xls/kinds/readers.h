#pragma once
// Readers of the workbook kinds other than Excel 97, each filling the workbook model
// through WorkbookBuilder:
//   .xlsx  Office Open XML spreadsheet packages (Excel 2007 and later, LibreOffice,
//          openpyxl, SheetJS)
//   .ods   OpenDocument spreadsheets
//   .csv   delimited text, as a workbook of one sheet
// Each reader either fills the whole workbook or throws one of the engine's errors
// (quorvane::Error), leaving the workbook emptied.
#include "xls/bytes.h"
#include "xls/workbook.h"

#include <string>
#include <vector>

namespace quorvane::xls::kinds {

class ZipArchive;

/// What a file holds, judged from its content.
enum class WorkbookKind {
    Xls,     ///< a compound document (an Excel 97 workbook, or an encrypted package)
    Xlsx,    ///< a zip package with a spreadsheet as its main part
    Ods,     ///< a zip package of mime type application/vnd.oasis.opendocument.spreadsheet
    Csv,     ///< text
    Unknown, ///< none of these
};

/// The kind of the file whose bytes these are. A zip package is told apart by its parts:
/// an OpenDocument spreadsheet names its mime type, an Office Open XML package has its
/// relationships; a zip of anything else is Unknown. Text is a file without NUL bytes
/// or other control characters (a byte-order mark for UTF-16 aside) that does not start
/// with "<" (HTML and XML files are not tables of values).
WorkbookKind workbookKind(ByteSpan bytes);

/// Reads a workbook of kind Xlsx, Ods or Csv into `book`; `path` names it in messages and
/// names the sheet of a CSV file. Fails with "The file "%s" is invalid" for anything else.
void readWorkbook(std::vector<std::uint8_t> bytes, const std::string& path, TWorkbook& book);

/// True when the package names the OpenDocument spreadsheet mime type.
bool isOdsPackage(ZipArchive& zip);

void readXlsx(ZipArchive& zip, TWorkbook& book);
void readOds(ZipArchive& zip, TWorkbook& book);
void readCsv(ByteSpan bytes, const std::string& path, TWorkbook& book);

} // namespace quorvane::xls::kinds
