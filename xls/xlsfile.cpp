/*
 * Creates file objects and loads workbooks into them, from a template store, a path or bytes in
 * memory. TXLSAdapter passes its overwrite flag, save formats and template store to each TXLSFile
 * it creates, and tells its observers when it is destroyed. TXLSFile::connect must come first:
 * without a workbook, workbook() throws NoOpenFile. A compound document yields its workbook stream
 * for TWorkbook::load, and every other element is kept in storages_. Any other content goes to
 * kinds::readWorkbook. After each load, the active sheet is taken from WINDOW1, and setActiveSheet
 * later rewrites the WINDOW1 and WINDOW2 selection fields.
 */
#include "xls/xlsfile.h"

#include "xls/errors.h"
#include "xls/kinds/readers.h"
#include "xls/messages.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <strings.h>

namespace quorvane::xls {

// --- adapter ---------------------------------------------------------------

TXLSAdapter::~TXLSAdapter()
{
    // The loop walks a copy of the list, so an observer that removes itself during
    // adapterDestroyed does not invalidate the iteration.
    for (TXLSAdapterObserver* o : std::vector<TXLSAdapterObserver*>(observers_))
        o->adapterDestroyed();
}

std::unique_ptr<TXLSFile> TXLSAdapter::createFile() const
{
    return std::make_unique<TXLSFile>(allowOverwriting_, saveFormat_, templateStore_);
}

void TXLSAdapter::addObserver(TXLSAdapterObserver* o)
{
    // A second registration of the same observer is ignored, so each observer is notified once.
    if (std::find(observers_.begin(), observers_.end(), o) == observers_.end())
        observers_.push_back(o);
}

void TXLSAdapter::removeObserver(TXLSAdapterObserver* o) noexcept
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

// --- file object -----------------------------------------------------------

TXLSFile::TXLSFile(bool allowOverwriting, std::set<TSaveFormat> saveFormat, const TXlsStorageList* templateStore)
    : allowOverwriting_(allowOverwriting), saveFormat_(std::move(saveFormat)), templateStore_(templateStore)
{
}

void TXLSFile::connect()
{
    // Resets every piece of per-workbook state, so a reconnected object starts with an empty
    // workbook, no kept elements and sheet 1 active.
    markedKnown_ = false;
    workbook_ = std::make_unique<TWorkbook>();
    storages_.clear();
    activeSheet_ = 1;
}

void TXLSFile::disconnect() noexcept
{
    // Once the workbook is gone, every query through workbook() throws NoOpenFile until connect is
    // called again.
    workbook_.reset();
    storages_.clear();
}

TWorkbook& TXLSFile::workbook()
{
    if (!workbook_)
        throw QueryError(msg::NoOpenFile);
    return *workbook_;
}

void TXLSFile::throwNoOpenFile() { throw QueryError(msg::NoOpenFile); }

namespace {

// Leading and trailing blanks and control characters are not part of a path.
std::string trimmed(const std::string& s)
{
    // Any byte up to 0x20 counts as blank, so "  a.xls\n" becomes "a.xls". UTF-8 bytes are at
    // least 0x80 and are never trimmed.
    std::size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ')
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ')
        --b;
    return s.substr(a, b - a);
}

bool exists(const std::string& path)
{
    std::error_code ec;
    // The error_code overload turns a path that cannot be examined into "absent" instead of an
    // exception.
    return std::filesystem::exists(path, ec);
}

bool isCompoundFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::uint8_t head[8] = {};
    // A file shorter than the 8 signature bytes is not a compound document.
    if (!in.read(reinterpret_cast<char*>(head), sizeof head))
        return false;
    return hasCompoundSignature(head, sizeof head);
}

// The whole file, or nothing when it cannot be read (a folder, a file gone meanwhile).
std::optional<std::vector<std::uint8_t>> wholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    char buffer[65536];
    // The last partial read fails but still sets gcount. A 70000-byte file is appended as 65536
    // bytes, then 4464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// A compound document may hold an encrypted Office Open XML package instead of a
// workbook stream (ECMA-376 document encryption).
constexpr const char* EncryptedPackageStream = "EncryptedPackage";

bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Some writers store a BIFF8 record stream under the Excel 5 name "Book" (corpus:
// calamine/capitalized_wbook_stream.xls, poi/BOOK_in_capitals.xls). Such a stream is read
// when there is no "Workbook" stream and it starts with a BIFF8 BOF; a real Excel 5
// workbook still has no "Workbook" stream and is refused.
constexpr const char* Biff5StreamName = "Book";

bool startsWithBiff8Bof(const std::vector<std::uint8_t>& s)
{
    // The BOF header is 2 bytes of id and 2 of length, so the version field at body offset 0 sits
    // at byte 4.
    return s.size() >= 8 && getU16(s.data()) == rid::Bof && getU16(s.data() + 4) == bof::Biff8Version;
}

} // namespace

void TXLSFile::openFile(const std::string& path, Kinds kinds)
{
    const std::string stream = msg::WorkbookStreamName;
    if (templateStore_) {
        storages_.clear();
        const TXlsStorage* book = nullptr;
        for (const TXlsStorage& e : *templateStore_) {
            // The first non-storage element whose name matches the workbook stream, ignoring case,
            // becomes the workbook. Every other element, including later matches, is kept for
            // writing.
            if (!book && !e.isStorage && sameName(e.name, stream))
                book = &e;
            else
                storages_.push_back(e);
        }
        if (!book)
            throwRecordsInvalid();
        markedKnown_ = false;
        workbook().load(book->bytes);
        settleActiveSheet();
        return;
    }

    std::string name = trimmed(path);
    // An empty name skips the lookup and later fails as an invalid file. A missing name is retried
    // with ".xls" appended, and the not-found message quotes the path as given.
    if (!name.empty()) {
        if (!exists(name)) {
            if (exists(name + ".xls"))
                name += ".xls";
            else
                throw StorageError(formatMessage(msg::FileNotFound, path.c_str()));
        }
    }
    // The signature alone decides how the file is read, not its extension.
    if (isCompoundFile(name)) {
        const CompoundDocument doc = CompoundDocument::openFile(name);
        loadFromDocument(doc);
        return;
    }
    // Another kind of workbook (.xlsx, .ods, .csv), whatever the file's extension says.
    if (kinds == Kinds::Excel97)
        throw StorageError(formatMessage(msg::FileInvalid, name.c_str()));
    std::optional<std::vector<std::uint8_t>> bytes = wholeFile(name);
    if (!bytes)
        throw StorageError(formatMessage(msg::FileInvalid, name.c_str()));
    loadOtherKind(std::move(*bytes), name);
}

void TXLSFile::openBytes(ByteSpan document)
{
    // This is the same split as openFile, without any path lookup or Kinds restriction.
    if (!hasCompoundSignature(document.data(), document.size())) {
        loadOtherKind(std::vector<std::uint8_t>(document.begin(), document.end()), "");
        return;
    }
    const CompoundDocument doc = CompoundDocument::openBytes(std::vector<std::uint8_t>(document.begin(),
                                                                                       document.end()),
                                                             "");
    loadFromDocument(doc);
}

void TXLSFile::loadOtherKind(std::vector<std::uint8_t> bytes, const std::string& name)
{
    storages_.clear();
    markedKnown_ = false;
    kinds::readWorkbook(std::move(bytes), name, workbook());
    settleActiveSheet();
}

void TXLSFile::loadFromDocument(const CompoundDocument& doc)
{
    TWorkbook& book = workbook();
    std::string streamName = msg::WorkbookStreamName;
    std::optional<std::vector<std::uint8_t>> bytes = doc.readStream(streamName);
    if (!bytes) {
        auto biff5 = doc.readStream(Biff5StreamName);
        if (biff5 && startsWithBiff8Bof(*biff5)) {
            bytes = std::move(biff5);
            streamName = Biff5StreamName;
        }
    }
    // An encrypted package gets the password message. Otherwise storages_ is filled before the
    // throw, so the other elements are still held after the failure.
    if (!bytes) {
        if (doc.readStream(EncryptedPackageStream))
            throw RecordError(msg::PasswordProtected);
        storages_ = doc.copyElements(streamName);
        throwRecordsInvalid();
    }
    storages_ = doc.copyElements(streamName);
    // Resetting this makes the next setActiveSheet clear the marks of every sheet, since the marks
    // stored in the file are unknown.
    markedKnown_ = false;
    book.load(*bytes);
    settleActiveSheet();
}

void TXLSFile::settleActiveSheet()
{
    const TWindow1Record* w1 = workbook_->globals().window1;
    // activeTab is 0-based and activeSheet_ is 1-based, so tab 2 gives sheet 3.
    activeSheet_ = w1 ? w1->activeTab() + 1 : 1;
}

int TXLSFile::sheetCount() const { return static_cast<int>(workbook().globals().boundSheets.size()); }

void TXLSFile::setActiveSheet(int n)
{
    activeSheet_ = n;
    TWorkbook& book = workbook();
    if (TWindow1Record* w1 = book.globals().window1)
        w1->setTabs(static_cast<std::uint16_t>(n - 1), 0, 1);
    const auto& sheets = book.sheets();
    constexpr std::uint16_t marks = TWindow2Record::Selected | TWindow2Record::Paged;
    auto window2 = [&](std::size_t i) -> TWindow2Record* {
        auto* ws = i < sheets.size() ? dynamic_cast<TWorkSheet*>(sheets[i].get()) : nullptr;
        return ws ? ws->window2 : nullptr;
    };
    // On the first call after a load, every sheet is listed for clearing. Later calls clear only
    // the sheet marked last time.
    if (!markedKnown_) {
        marked_.clear();
        for (std::size_t i = 0; i < sheets.size(); ++i)
            marked_.push_back(i);
        markedKnown_ = true;
    }
    for (std::size_t i : marked_)
        if (TWindow2Record* w2 = window2(i))
            w2->setFlags(w2->flags() & ~marks);
    marked_.clear();
    // If n is below 1, or names a sheet without WINDOW2 (a chart or raw sheet), no sheet is left
    // marked.
    if (n >= 1) {
        if (TWindow2Record* w2 = window2(static_cast<std::size_t>(n - 1))) {
            w2->setFlags(w2->flags() | marks);
            marked_.push_back(static_cast<std::size_t>(n - 1));
        }
    }
}

std::u16string TXLSFile::sheetName() const
{
    const auto& bound = workbook().globals().boundSheets;
    const int index = activeSheet_ - 1;
    // If activeSheet_ is 0, the index is -1 and the error quotes -1.
    if (index < 0 || index >= static_cast<int>(bound.size()))
        throw QueryError(formatNumber(msg::ListIndex, index));
    return bound.name(static_cast<std::size_t>(index));
}

void TXLSFile::throwListIndex(int index) { throw QueryError(formatNumber(msg::ListIndex, index)); }

void TXLSFile::throwPosition(long long row, long long col, bool badRow)
{
    if (badRow)
        throw QueryError(formatNumber(msg::InvalidRow, row));
    throw QueryError(formatNumber(msg::InvalidColumn, col));
}

TXlsCellValue TXLSFile::cellValue(int row, int col) const
{
    const TWorkSheet* ws = queriedSheet(row, col);
    // Row and column are turned from 1-based to 0-based. A sheet that cannot be queried, or a
    // missing cell, gives an empty value.
    const CellRef cell = ws ? ws->cells.cell(row - 1, col - 1) : CellRef();
    return cell ? cell.cellValue() : TXlsCellValue{};
}

} // namespace quorvane::xls
