#pragma once
// `TXLSAdapter` and `TXLSFile`: the file object that opens one workbook from a compound
// document, holds it with the document's other elements, and answers sheet and cell
// queries. The writer and the template filler work on the same object.
#include "xls/cellvalue.h"
#include "xls/storage.h"
#include "xls/workbook.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvane::xls {

class TXLSFile;

/// Output formats of a save; the system only ever uses snXLS.
enum class TSaveFormat { snXLS, snCSVComma, snCSVSemiColon, snTabDelimited };

/// Told when an adapter is destroyed, so that components drop their reference to it.
class TXLSAdapterObserver {
public:
    virtual void adapterDestroyed() noexcept = 0;

protected:
    ~TXLSAdapterObserver() = default;
};

/// `TXLSAdapter`: creates file objects. Its properties are copied into each file object
/// when it is created.
class TXLSAdapter {
public:
    TXLSAdapter() = default;
    TXLSAdapter(const TXLSAdapter&) = delete;
    TXLSAdapter& operator=(const TXLSAdapter&) = delete;
    ~TXLSAdapter();

    bool AllowOverwritingFiles() const noexcept { return allowOverwriting_; }
    void SetAllowOverwritingFiles(bool v) noexcept { allowOverwriting_ = v; }
    const std::set<TSaveFormat>& SaveFormat() const noexcept { return saveFormat_; }
    void SetSaveFormat(std::set<TSaveFormat> v) { saveFormat_ = std::move(v); }
    /// When set, workbooks are opened from these elements instead of a file; the
    /// caller keeps the store alive while file objects use it.
    const TXlsStorageList* TemplateStore() const noexcept { return templateStore_; }
    void SetTemplateStore(const TXlsStorageList* store) noexcept { templateStore_ = store; }

    /// A new file object bound to this adapter; the caller owns it.
    std::unique_ptr<TXLSFile> createFile() const;

    void addObserver(TXLSAdapterObserver* o);
    void removeObserver(TXLSAdapterObserver* o) noexcept;

private:
    bool allowOverwriting_ = false;
    std::set<TSaveFormat> saveFormat_{TSaveFormat::snXLS};
    const TXlsStorageList* templateStore_ = nullptr;
    std::vector<TXLSAdapterObserver*> observers_;
};

/// `TXLSFile`: one opened workbook.
class TXLSFile {
public:
    TXLSFile(bool allowOverwriting, std::set<TSaveFormat> saveFormat, const TXlsStorageList* templateStore);

    /// Creates an empty workbook / frees it.
    void connect();
    void disconnect() noexcept;
    bool isConnected() const noexcept { return workbook_ != nullptr; }

    /// The kinds of workbook openFile takes.
    enum class Kinds {
        Any,     ///< .xls, .xlsx, .ods, .csv, recognised from the content
        Excel97, ///< only what can be written back: the templates and `copy`
    };
    /// Reads the named workbook (the caller has connected first): an Excel 97 workbook,
    /// or, with Kinds::Any, a workbook of another kind (.xlsx, .ods, .csv), recognised from
    /// the file's content whatever its extension. Fails with the texts "Can't find the file
    /// "%s"", "The file "%s" is invalid", "Can't read file "%s"", "Error reading Excel
    /// records. File invalid", "File is password protected" (an encrypted workbook of any
    /// kind), those of the record layer and those of the other kinds' readers
    /// (xls/messages.h).
    void openFile(const std::string& path, Kinds kinds = Kinds::Any);
    /// The same from an in-memory copy of a whole file.
    void openBytes(ByteSpan document);

    /// The workbook; fails with "There is no open file" when not connected.
    TWorkbook& workbook();
    const TWorkbook& workbook() const
    {
        if (!workbook_)
            throwNoOpenFile();
        return *workbook_;
    }
    [[noreturn]] static void throwNoOpenFile();

    /// The compound document's elements other than the "Workbook" stream, as read.
    TXlsStorageList& storages() noexcept { return storages_; }
    const TXlsStorageList& storages() const noexcept { return storages_; }

    bool allowOverwritingFiles() const noexcept { return allowOverwriting_; }
    const std::set<TSaveFormat>& saveFormat() const noexcept { return saveFormat_; }

    /// Added to the 0-based column of the template filler's cell operations.
    int columnOffset = 0;
    /// Last column of the band that set the offset.
    int lastColumn = 0;

    // --- sheet and cell queries (1-based) ---
    int sheetCount() const;
    int activeSheet() const noexcept { return activeSheet_; }
    /// Makes sheet n active and marks it as the selected tab (WINDOW1 and WINDOW2); no
    /// range check.
    void setActiveSheet(int n);
    /// Name of the active sheet; "List index out of bounds (%d)" outside the sheets.
    std::u16string sheetName() const;
    /// The sheet that `n` names (1-based); "List index out of bounds (%d)" outside the list.
    const TSheet& sheet(int n) const
    {
        const auto& sheets = workbook().sheets();
        const int index = n - 1;
        if (index < 0 || index >= static_cast<int>(sheets.size()))
            throwListIndex(index);
        return *sheets[static_cast<std::size_t>(index)];
    }
    /// Value, XF and formula flag of a cell of the active sheet. Fails with "Invalid Row
    /// (%d)" / "Invalid Column (%d)" (0-based number) outside the sheet's rows and columns.
    TXlsCellValue cellValue(int row, int col) const;
    /// The value alone.
    CellVariant cellVariant(int row, int col) const
    {
        const TWorkSheet* ws = queriedSheet(row, col);
        const CellRef cell = ws ? ws->cells.cell(row - 1, col - 1) : CellRef();
        return cell ? cell.value() : CellVariant{};
    }

private:
    void loadFromDocument(const CompoundDocument& doc);
    void loadOtherKind(std::vector<std::uint8_t> bytes, const std::string& name);
    void settleActiveSheet();
    /// The active sheet when it is a worksheet, after the position's check; null else.
    /// Inline, with the texts thrown out of line: the import asks it for every cell.
    const TWorkSheet* queriedSheet(int row, int col) const
    {
        const TWorkSheet* ws = sheet(activeSheet_).asWorksheet();
        if (!ws)
            return nullptr;
        const long long r = static_cast<long long>(row) - 1;
        const long long c = static_cast<long long>(col) - 1;
        if (r < 0 || r >= ws->rowLimit || c < 0 || c >= ws->columnLimit)
            throwPosition(r, c, r < 0 || r >= ws->rowLimit);
        return ws;
    }
    [[noreturn]] static void throwListIndex(int index);
    [[noreturn]] static void throwPosition(long long row, long long col, bool badRow);

    bool allowOverwriting_;
    std::set<TSaveFormat> saveFormat_;
    const TXlsStorageList* templateStore_;
    std::unique_ptr<TWorkbook> workbook_;
    TXlsStorageList storages_;
    int activeSheet_ = 1;
    /// Sheets whose WINDOW2 may carry the selected or paged mark: all of them until the
    /// first setActiveSheet, then the one it marked, so that selecting each sheet of a
    /// workbook in turn costs one pass in all rather than one per sheet.
    std::vector<std::size_t> marked_;
    bool markedKnown_ = false;
};

} // namespace quorvane::xls
