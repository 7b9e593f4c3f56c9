#pragma once
// `TXlsImport`: the import window's face of the engine. It opens one workbook of any kind
// the engine reads, lists its sheets, makes one active and answers the value of any cell
// of the active sheet. Rows and columns are 1-based here.
#include "xls/xlsfile.h"

#include <memory>
#include <string>

namespace quorvane::xls {

class TXlsImport : private TXLSAdapterObserver {
public:
    TXlsImport() = default;
    TXlsImport(const TXlsImport&) = delete;
    TXlsImport& operator=(const TXlsImport&) = delete;
    ~TXlsImport();

    /// The adapter that creates file objects; cleared when the adapter is destroyed.
    TXLSAdapter* Adapter() const noexcept { return adapter_; }
    void SetAdapter(TXLSAdapter* adapter);

    /// Opens the workbook, replacing any open one: an Excel 97 workbook (.xls), or an .xlsx,
    /// .ods or .csv file, the kind recognised from the file's content whatever its
    /// extension (TXLSFile::openFile). This is the one call that opens a workbook of any
    /// kind for reading its cells. Without an adapter fails with "There is no Adapter linked
    /// to the report"; a failed open leaves no workbook open and passes the error on.
    void OpenWorkbook(const std::string& path);
    /// Closes the open workbook, if any; errors while closing are ignored.
    void CloseWorkbook() noexcept;
    bool IsOpen() const noexcept { return file_ != nullptr; }
    const std::string& Path() const noexcept { return path_; }

    /// Number of sheets (BOUNDSHEET records).
    int SheetCount() const;
    int ActiveSheet() const;
    /// Makes sheet n active and marks it as the selected tab; no range check.
    void SetActiveSheet(int n);
    /// Name of the active sheet.
    std::u16string SheetName() const;
    /// Value of the cell (row, col) of the active sheet: empty, number, text, boolean or
    /// an error's text. Fails with "Invalid Row (%d)" / "Invalid Column (%d)" (0-based
    /// number) outside 1..65536 / 1..256 in an Excel 97 workbook, outside 1..1048576 /
    /// 1..16384 in the other kinds.
    CellVariant CellValue(int row, int col) const { return openFile().cellVariant(row, col); }
    /// The last row the active sheet can have: 65536 in an Excel 97 workbook, 1048576 in
    /// the other kinds (and for a sheet that is no worksheet, whose cells are all empty,
    /// 65536).
    int RowLimit() const;

    /// The open file object (for the sheet grid), or null.
    TXLSFile* File() const noexcept { return file_.get(); }

private:
    void adapterDestroyed() noexcept override { adapter_ = nullptr; }
    TXLSFile& openFile() const
    {
        if (!file_)
            TXLSFile::throwNoOpenFile();
        return *file_;
    }

    TXLSAdapter* adapter_ = nullptr;
    std::unique_ptr<TXLSFile> file_;
    std::string path_;
};

} // namespace quorvane::xls
