/*
 * Each TXlsImport owns at most one file object, created through its adapter, and registers with
 * that adapter so it learns when the adapter is destroyed. Opening always closes the current
 * workbook first, and the queries pass through openFile(), which fails with "There is no open
 * file" when nothing is open.
 */
#include "xls/xlsimport.h"

#include "xls/errors.h"
#include "xls/messages.h"

namespace quorvane::xls {

TXlsImport::~TXlsImport()
{
    // The adapter is reached only if still set, because adapterDestroyed clears it.
    CloseWorkbook();
    if (adapter_)
        adapter_->removeObserver(this);
}

void TXlsImport::SetAdapter(TXLSAdapter* adapter)
{
    if (adapter_ == adapter)
        return;
    if (adapter_)
        adapter_->removeObserver(this);
    adapter_ = adapter;
    if (adapter_)
        adapter_->addObserver(this);
}

void TXlsImport::CloseWorkbook() noexcept
{
    if (file_)
        file_->disconnect();
    file_.reset();
    path_.clear();
}

void TXlsImport::OpenWorkbook(const std::string& path)
{
    if (!adapter_)
        throw QueryError(msg::NoAdapter);
    CloseWorkbook();
    std::unique_ptr<TXLSFile> file = adapter_->createFile();
    file->connect();
    file->openFile(path); // on failure the new file object is freed here
    // A remembered active sheet past the end falls back to 1 (e.g. 3 in a two-sheet workbook);
    // otherwise the same sheet is set again so its tab is marked selected.
    if (file->activeSheet() > file->sheetCount())
        file->setActiveSheet(1);
    else
        file->setActiveSheet(file->activeSheet());
    // Stored only after every step succeeded, so a throw leaves IsOpen false.
    file_ = std::move(file);
    path_ = path;
}

int TXlsImport::SheetCount() const { return openFile().sheetCount(); }
int TXlsImport::ActiveSheet() const { return openFile().activeSheet(); }
void TXlsImport::SetActiveSheet(int n) { openFile().setActiveSheet(n); }
std::u16string TXlsImport::SheetName() const { return openFile().sheetName(); }

int TXlsImport::RowLimit() const
{
    const TXLSFile& file = openFile();
    const auto& sheets = file.workbook().sheets();
    const int index = file.activeSheet() - 1;
    // An out-of-range active sheet gives MaxRows instead of an error, as does a sheet that is no
    // worksheet.
    if (index < 0 || index >= static_cast<int>(sheets.size()))
        return MaxRows;
    const TWorkSheet* ws = sheets[static_cast<std::size_t>(index)]->asWorksheet();
    return ws ? ws->rowLimit : MaxRows;
}

} // namespace quorvane::xls
