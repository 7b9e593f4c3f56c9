/*
 * Implements the curve table: rows of up to eight doubles, each with a null bitmask and a posting
 * sequence number, are opened from a bound file or created empty, walked by a cursor and changed
 * through one pending row. Rows posted out of Age order are appended after sortedCount_, and
 * ensureSorted merges them in before any reader indexes rows; the cursor row is found again by its
 * sequence number. Closing writes changed rows back, alone or through saveTogether, and then keeps
 * rows that equal the bound file. A later open or loadFromFile reuses those kept rows while the
 * file's stamp is unchanged. Every change of rows raises version_ and tells observers unless their
 * controls are disabled.
 */
#include "data/curve_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/stat.h>

#include <QLocale>
#include <QString>

#include "data/table_file.h"
#include "data/table_replacement.h"
#include "platform/decimal_text.h"
#include "platform/paths.h"

namespace quorvane::data {

namespace {

// Compares byte by byte through tolower on unsigned char, so "age", "Age" and "AGE" name the same
// field.
bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

QLocale userLocale()
{
    QLocale locale = QLocale::system();
    // Group separators are neither written nor read: "1.000" is no whole number in a
    // German locale.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

} // namespace

std::optional<double> parseLocaleDecimal(const QString& text, const QLocale& locale)
{
    QString s = text.trimmed();
    // A locale whose signs are not the ASCII ones (U+2212 MINUS SIGN) has its own read too.
    const QString minus = locale.negativeSign(), plus = locale.positiveSign();
    // Only one leading sign is mapped, and only when the locale's sign differs from the ASCII one;
    // a sign inside the text is left for parseDecimalText to refuse.
    if (!minus.isEmpty() && minus != QLatin1String("-") && s.startsWith(minus))
        s.replace(0, minus.size(), QLatin1String("-"));
    else if (!plus.isEmpty() && plus != QLatin1String("+") && s.startsWith(plus))
        s.replace(0, plus.size(), QLatin1String("+"));
    return parseDecimalText(s.toStdString(), locale.decimalPoint().toStdString());
}

CurveTable::CurveTable(std::string name, std::vector<FieldDef> fields)
    : name_(std::move(name)), fields_(std::move(fields))
{
    // The limit follows from Row: nulls is a uint8_t with one bit per field, and v holds MaxFields
    // slots.
    if (fields_.empty() || fields_.size() > static_cast<std::size_t>(MaxFields))
        throw std::logic_error("a curve table has 1 to 8 fields");
    // Unlike fieldIndex, this test is case-sensitive: a first field named "age", or a text field
    // named Age, leaves the rows in posting order.
    ordered_ = fields_[0].name == "Age" && fields_[0].type != FieldType::Text;
}

CurveTable::~CurveTable() { leaveGroup(); }

// The destructor calls this so that a change group never keeps a raw pointer to a destroyed table.
void CurveTable::leaveGroup()
{
    if (!group_)
        return;
    // Removes every occurrence of this table, then drops this table's share of the group.
    auto& members = group_->members;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
    group_.reset();
}

int CurveTable::fieldIndex(std::string_view fieldName) const
{
    for (std::size_t f = 0; f < fields_.size(); ++f)
        if (equalNoCase(fields_[f].name, fieldName))
            return static_cast<int>(f);
    return -1;
}

int CurveTable::field(std::string_view fieldName) const
{
    const int f = fieldIndex(fieldName);
    if (f < 0)
        throw TableError(name_ + ": Field '" + std::string(fieldName) + "' not found");
    return f;
}

// ---- state -------------------------------------------------------------------

void CurveTable::createDataSet()
{
    // Closing first writes back pending changes. Clearing the kept rows afterwards makes a later
    // loadFromFile read the file again.
    if (open_)
        close();
    rows_.clear();
    texts_.clear();
    keptRows_.clear();
    keptTexts_.clear();
    hasKeptRows_ = false;
    sortedCount_ = 0;
    open_ = true;
    changed_ = false;
    // A write still holding an older version no longer clears the changed state in fileWritten.
    ++version_;
    state_ = State::Browse;
    setCursor(-1);
    notifyChanged();
}

void CurveTable::open()
{
    if (open_)
        return;
    // No file to read and no rows of its own: there is nothing to open (a bound file
    // that is missing is no data packet either).
    if (boundFile_.empty() || !paths::fileExists(boundFile_))
        throw TableError(text::MissingDataPacket);
    // Kept rows are reused only for the bound file and only while its stamp is unchanged;
    // otherwise the file is read.
    if (keptRowsMatch(boundFile_))
        openWithKeptRows();
    else
        readFile(boundFile_);
}

bool CurveTable::needsWriteBack() const
{
    // Example: an unchanged, open, bound table whose file was deleted still needs a write.
    return open_ && !boundFile_.empty() && (changed_ || !paths::fileExists(boundFile_));
}

void CurveTable::writeBack()
{
    if (!needsWriteBack())
        return;
    // A table in a change group is written through saveTogether with its group, not by itself.
    if (group_)
        saveTogether({this});
    else
        saveToFile(boundFile_);
}

void CurveTable::close()
{
    if (!open_)
        return;
    if (state_ == State::Insert || state_ == State::Edit)
        cancel();
    writeBack(); // throws with the table still open: nothing is lost
    // Rows equal to the bound file are kept, to be opened again without reading it.
    hasKeptRows_ = stamp_.valid && stampPath_ == boundFile_ && !changed_;
    // Sorting before keeping matters because openWithRows later takes the kept rows as fully
    // sorted (sortedCount_ = size).
    if (hasKeptRows_) {
        ensureSorted();
        keptRows_ = std::move(rows_);
        keptTexts_ = std::move(texts_);
    } else {
        keptRows_.clear();
        keptTexts_.clear();
    }
    // Leaves rows_ and texts_ empty and valid after the moves, and frees them on the branch that
    // keeps nothing.
    rows_ = {};
    texts_ = {};
    sortedCount_ = 0;
    open_ = false;
    changed_ = false;
    state_ = State::Inactive;
    setCursor(-1);
    notifyChanged();
}

void CurveTable::reopen()
{
    if (!open_) {
        open();
        return;
    }
    if (state_ == State::Insert || state_ == State::Edit)
        cancel();
    // The merge is done while open, so observers reloading after the second notifyChanged see rows
    // in order. changed_ and the bound file are untouched, so pending changes are still written
    // later.
    ensureSorted();
    open_ = false;
    state_ = State::Inactive;
    setCursor(-1);
    notifyChanged();
    // Observers are told twice: once with the table closed, once open on its first row, as after a
    // close and an open.
    open_ = true;
    state_ = State::Browse;
    setCursor(rows_.empty() ? -1 : 0);
    eof_ = bof_ = rows_.empty();
    notifyChanged();
}

void CurveTable::loadFromFile(const std::string& path)
{
    close();
    // A path other than the bound file is always read; kept rows stand only for the bound file.
    if (path == boundFile_ && keptRowsMatch(path))
        openWithKeptRows();
    else
        readFile(path);
}

CurveTable::FileStamp CurveTable::stampOf(const std::string& path)
{
    struct stat st {};
    // A missing path or a non-regular file gives an invalid stamp, which keptRowsMatch never
    // accepts.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    FileStamp s;
    s.valid = true;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    // Times become nanoseconds, e.g. 2 s plus 5 ns gives 2000000005. A file rewritten with the
    // same size but a new modification or change time therefore compares unequal.
    s.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

bool CurveTable::keptRowsMatch(const std::string& path) const
{
    // All four conditions are needed; a stamp taken for another path, or rows that were never
    // kept, never match.
    return hasKeptRows_ && stamp_.valid && stampPath_ == path && stampOf(path) == stamp_;
}

void CurveTable::openWithKeptRows()
{
    std::vector<Row> rows = std::move(keptRows_);
    std::vector<std::string> texts = std::move(keptTexts_);
    openWithRows(std::move(rows), std::move(texts));
}

void CurveTable::openWithRows(std::vector<Row> rows, std::vector<std::string> texts)
{
    // The rows are taken as already in Age order: readFile sorts them and close sorts them before
    // keeping them.
    rows_ = std::move(rows);
    texts_ = std::move(texts);
    keptRows_ = {};
    keptTexts_ = {};
    hasKeptRows_ = false;
    // Everything counts as sorted, so no merge runs until a row is posted out of order.
    sortedCount_ = rows_.size();
    open_ = true;
    changed_ = false;
    ++version_;
    state_ = State::Browse;
    // An opened table stands on its first row: a reader that opens it (a report tag)
    // sees that row's values before any first().
    setCursor(rows_.empty() ? -1 : 0);
    eof_ = bof_ = rows_.empty();
    notifyChanged();
}

void CurveTable::readFile(const std::string& path)
{
    // Taken before reading: a file replaced meanwhile then fails the next
    // comparison and is read again, never the other way round.
    const FileStamp stamp = stampOf(path);

    // The rows go straight into the table's own row storage.
    struct Sink final : TableFileSink {
        const CurveTable& table;
        const std::string& path;
        std::vector<Row> rows;
        // Each file row gets the next sequence number, starting at nextSeq_, so the file's order
        // is the posting order among equal ages.
        std::uint64_t seq;
        std::size_t nf;
        Sink(const CurveTable& t, const std::string& p, std::uint64_t s)
            : table(t), path(p), seq(s), nf(t.fields_.size())
        {
        }
        // column[f] is the file position of table field f. Example: a file holding (Ratio, Age)
        // for a table (Age, Ratio) gives {1, 0}. A missing name or a differing type fails the
        // whole read.
        std::vector<int> columns(const std::vector<FieldDef>& fileFields) override
        {
            // The file must hold this table's fields (by name and type, any order).
            if (fileFields.size() != nf)
                throw TableError(format(text::FieldsDiffer, path));
            std::vector<int> column(nf, -1);
            for (std::size_t f = 0; f < nf; ++f) {
                for (std::size_t g = 0; g < fileFields.size(); ++g)
                    if (equalNoCase(fileFields[g].name, table.fields_[f].name) &&
                        fileFields[g].type == table.fields_[f].type)
                        column[f] = static_cast<int>(g);
                if (column[f] < 0)
                    throw TableError(format(text::FieldsDiffer, path));
            }
            return column;
        }
        void reserve(std::size_t count) override { rows.reserve(count); }
        // Copies nf values into the row; the slots past nf keep the 0 of a fresh Row.
        void row(const double* values, std::uint8_t nulls) override
        {
            Row& r = rows.emplace_back();
            std::copy_n(values, nf, r.v.begin());
            r.nulls = nulls;
            r.seq = seq++;
        }
        // A text slot holds a position in the file's texts, which become the table's.
        double text(std::string_view value) override
        {
            // The text's list position is stored as a double in the field's slot; textAt converts
            // it back.
            texts.emplace_back(value);
            return static_cast<double>(texts.size() - 1);
        }
        std::vector<std::string> texts;
    } sink(*this, path, nextSeq_);
    readTableFile(path, sink);

    const auto byAge = [](const Row& a, const Row& b) { return a.v[0] < b.v[0]; };
    // A file written by us is in Age order; a hand-edited one is sorted here.
    if (ordered_ && !std::is_sorted(sink.rows.begin(), sink.rows.end(), byAge))
        std::stable_sort(sink.rows.begin(), sink.rows.end(), byAge);
    // Posts after this read get larger sequence numbers, so they sort after file rows of equal
    // age.
    nextSeq_ = sink.seq;
    // Only a read of the bound file records a valid stamp, so rows loaded from any other path are
    // never kept on close.
    stamp_ = path == boundFile_ ? stamp : FileStamp{};
    stampPath_ = path;
    openWithRows(std::move(sink.rows), std::move(sink.texts));
}

// The lambdas capture this and read rows_ directly. They are valid only while no row is posted or
// deleted, and ensureSorted first makes index r follow Age order.
TableContent CurveTable::content() const
{
    ensureSorted();
    TableContent c;
    c.name = name_;
    c.fields = &fields_;
    c.rowCount = rows_.size();
    c.row = [this](std::size_t r, std::uint8_t& nulls) {
        const Row& row = rows_[r];
        nulls = row.nulls;
        return row.v.data();
    };
    c.text = [this](std::size_t r, std::size_t f) -> const std::string& {
        return textAt(rows_[r], static_cast<int>(f));
    };
    return c;
}

void CurveTable::saveToFile(const std::string& path)
{
    if (!open_)
        return;
    writeTableFile(path, content());
    // version_ is read after the write, which holds exactly these rows, so fileWritten clears the
    // changed state.
    fileWritten(path, version_);
}

void CurveTable::fileWritten(const std::string& path, std::uint64_t version)
{
    // Example: a write of version 5 arriving when the table is at version 6 leaves it changed and
    // keeps its stamp.
    if (path != boundFile_ || version != version_)
        return;
    changed_ = false;
    stamp_ = stampOf(path);
    stampPath_ = path;
    // Once the bound file holds the rows, the table has nothing left to save with its group.
    leaveGroup();
}

// ---- ordering ------------------------------------------------------------------

void CurveTable::ensureSorted() const
{
    // Example: head ages [1, 3, 5] and tail [4, 2] become tail [2, 4] and then [1, 2, 3, 4, 5].
    if (sortedCount_ == rows_.size())
        return;
    const auto byAge = [](const Row& a, const Row& b) { return a.v[0] < b.v[0]; };
    const auto mid = rows_.begin() + static_cast<std::ptrdiff_t>(sortedCount_);
    // The tail keeps posting order among equal ages; inplace_merge is stable and
    // takes equal ages from the head first, which was posted earlier.
    std::stable_sort(mid, rows_.end(), byAge);
    std::inplace_merge(rows_.begin(), mid, rows_.end(), byAge);
    sortedCount_ = rows_.size();
    // post leaves cursorSeq_ set after an out-of-order append; the row is found by its sequence
    // number, or the cursor becomes -1 when it is gone.
    if (cursorSeq_) {
        const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.seq == *cursorSeq_; });
        cursor_ = it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
        cursorSeq_.reset();
    }
}

// Any explicit move drops a pending sequence lookup, so a later merge cannot move the cursor back.
void CurveTable::setCursor(int pos) const
{
    cursor_ = pos;
    cursorSeq_.reset();
}

// ---- cursor ----------------------------------------------------------------------

void CurveTable::requireOpen() const
{
    if (!open_)
        throw TableError(text::DatasetClosed);
}

void CurveTable::first()
{
    requireOpen();
    // Moving the cursor while appending or editing posts the pending row first; first, last, next,
    // prior and moveTo all do this.
    if (state_ == State::Insert || state_ == State::Edit)
        post();
    ensureSorted();
    setCursor(rows_.empty() ? -1 : 0);
    bof_ = true;
    eof_ = rows_.empty();
    notifyCursor();
}

void CurveTable::last()
{
    requireOpen();
    if (state_ == State::Insert || state_ == State::Edit)
        post();
    ensureSorted();
    // On an empty table this gives -1, with eof and bof both true.
    setCursor(static_cast<int>(rows_.size()) - 1);
    eof_ = true;
    bof_ = rows_.empty();
    notifyCursor();
}

void CurveTable::next()
{
    requireOpen();
    if (state_ == State::Insert || state_ == State::Edit)
        post();
    ensureSorted();
    // At the last row next only sets eof; a loop over next therefore ends with the cursor still on
    // the last row.
    if (cursor_ + 1 < static_cast<int>(rows_.size())) {
        setCursor(cursor_ + 1);
        eof_ = false;
    } else {
        eof_ = true; // the cursor stays on the last row
    }
    bof_ = false;
    notifyCursor();
}

void CurveTable::prior()
{
    requireOpen();
    if (state_ == State::Insert || state_ == State::Edit)
        post();
    ensureSorted();
    // At the first row prior only sets bof and keeps the cursor at 0.
    if (cursor_ > 0) {
        setCursor(cursor_ - 1);
        bof_ = false;
    } else {
        bof_ = true;
    }
    eof_ = false;
    notifyCursor();
}

int CurveTable::recNo() const
{
    requireOpen();
    ensureSorted();
    return cursor_;
}

void CurveTable::moveTo(int row)
{
    requireOpen();
    if (state_ == State::Insert || state_ == State::Edit)
        post();
    ensureSorted();
    if (rows_.empty()) {
        setCursor(-1);
        eof_ = bof_ = true;
    } else {
        // Example with 3 rows: moveTo(10) goes to 2 and moveTo(-5) goes to 0.
        setCursor(std::clamp(row, 0, static_cast<int>(rows_.size()) - 1));
        bof_ = eof_ = false;
    }
    notifyCursor();
}

bool CurveTable::locateAge(double age)
{
    requireOpen();
    // Without Age order a binary search has no meaning, so an unordered table never locates.
    if (!ordered_)
        return false;
    ensureSorted();
    // lower_bound finds the first of several rows with equal age; an exact == test decides the
    // match.
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), age,
                                     [](const Row& r, double a) { return r.v[0] < a; });
    if (it == rows_.end() || it->v[0] != age)
        return false;
    moveTo(static_cast<int>(it - rows_.begin()));
    return true;
}

// ---- editing ---------------------------------------------------------------------

void CurveTable::requireEditing() const
{
    if (state_ != State::Insert && state_ != State::Edit)
        throw TableError(text::NotEditing);
}

void CurveTable::append()
{
    requireOpen();
    if (state_ == State::Insert || state_ == State::Edit)
        post();
    pending_ = Row{};
    // All fields start null: 3 fields give 0b111 = 7, and 8 fields give 255.
    pending_.nulls = static_cast<std::uint8_t>((1u << fields_.size()) - 1);
    state_ = State::Insert;
    // The cursor index itself stays where it was; currentRow reads pending_ until post or cancel.
    eof_ = bof_ = true;
}

void CurveTable::edit()
{
    requireOpen();
    // A second edit or an edit during append does nothing, and the pending values are kept.
    if (state_ == State::Edit || state_ == State::Insert)
        return;
    ensureSorted();
    // Editing an empty table starts an append instead, since there is no row to copy.
    if (rows_.empty()) {
        append();
        return;
    }
    editPos_ = cursor_;
    // The copy keeps the row's seq, so post can put it back among equal ages at its old posting
    // rank.
    pending_ = rows_[static_cast<std::size_t>(cursor_)];
    state_ = State::Edit;
}

void CurveTable::post()
{
    requireOpen();
    requireEditing();
    if (state_ == State::Edit) {
        // An edited row may have a new Age: take it out and post it anew, keeping its seq.
        ensureSorted();
        // After ensureSorted every row is sorted, so removing one keeps the whole vector in order.
        rows_.erase(rows_.begin() + editPos_);
        sortedCount_ = rows_.size();
    } else {
        // A new row gets the next sequence number; an edited row keeps its own.
        pending_.seq = nextSeq_++;
    }
    const double age = pending_.v[0];
    // Example: ages [1, 3] with no unsorted tail take a new 3 or 4 in order and a 2 out of order.
    // An equal age counts as in order, since it sorts after the earlier rows.
    const bool inOrder = !ordered_ || (sortedCount_ == rows_.size() && (rows_.empty() || !(age < rows_.back().v[0])));
    if (state_ == State::Edit && !ordered_) {
        // Without an index an edited row keeps its place.
        rows_.insert(rows_.begin() + editPos_, pending_);
        sortedCount_ = rows_.size();
        setCursor(editPos_);
    } else if (state_ == State::Edit) {
        // Place it directly: after every row of equal or smaller age posted before it.
        const auto pos = std::upper_bound(rows_.begin(), rows_.end(), pending_, [](const Row& a, const Row& b) {
            return a.v[0] < b.v[0] || (a.v[0] == b.v[0] && a.seq < b.seq);
        });
        const int at = static_cast<int>(pos - rows_.begin());
        rows_.insert(pos, pending_);
        sortedCount_ = rows_.size();
        setCursor(at);
    } else {
        rows_.push_back(pending_);
        if (inOrder) {
            sortedCount_ = rows_.size();
            setCursor(static_cast<int>(rows_.size()) - 1);
        } else {
            cursorSeq_ = pending_.seq; // found again after the merge
            cursor_ = -1;
        }
    }
    state_ = State::Browse;
    editPos_ = -1;
    // Raising the version makes a write already in progress count as stale in fileWritten.
    changed_ = true;
    ++version_;
    eof_ = bof_ = false;
    notifyChanged();
}

void CurveTable::cancel()
{
    // Edits live only in pending_, so cancelling restores nothing. In Browse state cancel does
    // nothing and sends no notice.
    if (state_ == State::Insert || state_ == State::Edit) {
        state_ = State::Browse;
        editPos_ = -1;
        notifyCursor();
    }
}

void CurveTable::deleteRow()
{
    requireOpen();
    // On an appended row there is nothing in rows_ yet; deleting only abandons it.
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (state_ == State::Edit)
        cancel();
    ensureSorted();
    if (rows_.empty())
        throw TableError(text::DatasetEmpty);
    // The cursor keeps its index, which now shows the following row. Example: 3 rows with the
    // cursor at 2 leave the cursor at 1; deleting the only row leaves -1.
    rows_.erase(rows_.begin() + cursor_);
    sortedCount_ = rows_.size();
    if (cursor_ >= static_cast<int>(rows_.size()))
        setCursor(static_cast<int>(rows_.size()) - 1);
    eof_ = rows_.empty();
    bof_ = rows_.empty();
    changed_ = true;
    ++version_;
    notifyChanged();
}

void CurveTable::emptyTable()
{
    requireOpen();
    // Any pending row is dropped first. The texts go too, since no row refers to them any longer.
    cancel();
    rows_.clear();
    texts_.clear();
    sortedCount_ = 0;
    setCursor(-1);
    eof_ = bof_ = true;
    changed_ = true;
    ++version_;
    notifyChanged();
}

int CurveTable::rowCount() const
{
    requireOpen();
    return static_cast<int>(rows_.size());
}

// ---- fields ----------------------------------------------------------------------

const CurveTable::Row& CurveTable::currentRow() const
{
    requireOpen();
    // While appending or editing, field reads see the uncommitted pending values.
    if (state_ == State::Insert || state_ == State::Edit)
        return pending_;
    ensureSorted();
    if (cursor_ < 0 || cursor_ >= static_cast<int>(rows_.size()))
        throw TableError(text::DatasetEmpty);
    return rows_[static_cast<std::size_t>(cursor_)];
}

CurveTable::Row& CurveTable::editingRow()
{
    requireOpen();
    // A set during Browse starts editing the current row, or an append on an empty table.
    if (state_ == State::Browse)
        edit();
    return pending_;
}

static void checkField(int field, int count)
{
    if (field < 0 || field >= count)
        throw RangeError();
}

bool CurveTable::isNull(int field) const
{
    checkField(field, fieldCount());
    // An open, empty, browsing table reads every field as null instead of throwing; a closed table
    // throws in currentRow.
    if (open_ && state_ == State::Browse && rows_.empty())
        return true;
    return currentRow().nulls & (1u << field);
}

double CurveTable::asFloat(int field) const
{
    checkField(field, fieldCount());
    // The empty-table case and text fields give 0 before currentRow is reached, so neither throws.
    if ((open_ && state_ == State::Browse && rows_.empty()) || isText(field))
        return 0.0;
    const Row& row = currentRow();
    return (row.nulls & (1u << field)) ? 0.0 : row.v[static_cast<std::size_t>(field)];
}

std::string CurveTable::asText(int field) const
{
    if (isNull(field))
        return {};
    if (isText(field))
        return textAt(currentRow(), field);
    const double v = asFloat(field);
    // Example: a SmallInt holding 7 gives "7". In a German locale the Float 2.5 gives "2,5", and
    // 1234.5 shows no group separator.
    if (fields_[static_cast<std::size_t>(field)].type == FieldType::SmallInt)
        return std::to_string(static_cast<int>(v));
    return userLocale().toString(v, 'g', 15).toStdString();
}

void CurveTable::setFloat(int field, double value)
{
    checkField(field, fieldCount());
    if (isText(field))
        throw std::logic_error("a text field takes text, not a number");
    Row& row = editingRow();
    if (fields_[static_cast<std::size_t>(field)].type == FieldType::SmallInt) {
        // Written with a negation so that NaN fails the range test too. Example: 40000 throws, 3.9
        // becomes 3 and -3.9 becomes -3.
        if (!(value >= -32768.0 && value <= 32767.0))
            throw RangeError();
        value = std::trunc(value);
    }
    row.v[static_cast<std::size_t>(field)] = value;
    row.nulls &= static_cast<std::uint8_t>(~(1u << field));
}

void CurveTable::setNull(int field)
{
    checkField(field, fieldCount());
    Row& row = editingRow();
    // A null field also gets 0 in its slot, so raw readers such as forEachRow see a defined value.
    row.v[static_cast<std::size_t>(field)] = 0.0;
    row.nulls |= static_cast<std::uint8_t>(1u << field);
}

void CurveTable::setText(int field, std::string_view textValue)
{
    checkField(field, fieldCount());
    // Trimming decides emptiness and feeds the number parse. A text field stores the untrimmed
    // textValue, so "  abc " keeps its spaces, while "   " makes the field null.
    const QString s = QString::fromUtf8(textValue.data(), static_cast<qsizetype>(textValue.size())).trimmed();
    if (s.isEmpty()) {
        setNull(field);
        return;
    }
    if (isText(field)) {
        Row& row = editingRow();
        // The new text is appended and the field points at it; the text it replaces stays in
        // texts_.
        row.v[static_cast<std::size_t>(field)] = static_cast<double>(texts_.size());
        texts_.emplace_back(textValue);
        row.nulls &= static_cast<std::uint8_t>(~(1u << field));
        return;
    }
    bool ok = false;
    if (fields_[static_cast<std::size_t>(field)].type == FieldType::SmallInt) {
        // userLocale rejects group separators here too. setFloat then range-checks, so "40000"
        // parses but throws RangeError.
        const int v = userLocale().toInt(s, &ok);
        if (!ok)
            throw TableError(format(text::NotInteger, textValue));
        setFloat(field, v);
        return;
    }
    // Only a sign, digits with at most one decimal separator of the user's locale and
    // an exponent: a group separator would silently change the number ("1.000" in a
    // German locale read as 1000), so a text holding one is no number.
    const std::optional<double> v = parseLocaleDecimal(s, userLocale());
    // A value beyond the double range parses to an infinity, which is refused; "1e400" fails like
    // bad text.
    if (!v || !std::isfinite(*v))
        throw TableError(format(text::NotFloat, textValue));
    setFloat(field, *v);
}

// ---- direct access ---------------------------------------------------------------

double CurveTable::value(int row, int field) const
{
    requireOpen();
    ensureSorted();
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        throw RangeError();
    checkField(field, fieldCount());
    const Row& r = rows_[static_cast<std::size_t>(row)];
    // A null or text field reads as 0, like asFloat.
    return (r.nulls & (1u << field)) || isText(field) ? 0.0 : r.v[static_cast<std::size_t>(field)];
}

const std::string& CurveTable::textAt(const Row& row, int field) const
{
    // A static empty string keeps the returned reference valid for null, number and out-of-range
    // slots.
    static const std::string none;
    if (!isText(field) || (row.nulls & (1u << field)))
        return none;
    // A position past the end of texts_ gives empty text, not an out-of-bounds read.
    const auto at = static_cast<std::size_t>(row.v[static_cast<std::size_t>(field)]);
    return at < texts_.size() ? texts_[at] : none;
}

const std::string& CurveTable::text(int row, int field) const
{
    requireOpen();
    ensureSorted();
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        throw RangeError();
    checkField(field, fieldCount());
    return textAt(rows_[static_cast<std::size_t>(row)], field);
}

bool CurveTable::isNull(int row, int field) const
{
    requireOpen();
    ensureSorted();
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        throw RangeError();
    checkField(field, fieldCount());
    return rows_[static_cast<std::size_t>(row)].nulls & (1u << field);
}

std::vector<std::vector<CurveTable::Value>> CurveTable::rows() const
{
    requireOpen();
    ensureSorted();
    std::vector<std::vector<Value>> out;
    out.reserve(rows_.size());
    for (const Row& r : rows_) {
        std::vector<Value>& row = out.emplace_back();
        for (std::size_t f = 0; f < fields_.size(); ++f)
            row.push_back((r.nulls & (1u << f)) || fields_[f].type == FieldType::Text ? Value{} : Value{r.v[f]});
    }
    return out;
}

// ---- observers -------------------------------------------------------------------

void CurveTable::addObserver(TableObserver* observer)
{
    // An observer added twice is told once.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void CurveTable::removeObserver(TableObserver* observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void CurveTable::enableControls()
{
    // Disables nest: only the enable that brings the count back to zero sends a tableChanged, and
    // only if a change came in between. An enable without a matching disable does nothing.
    if (disabled_ > 0 && --disabled_ == 0 && changedWhileDisabled_) {
        changedWhileDisabled_ = false;
        notifyChanged();
    }
}

void CurveTable::notifyChanged()
{
    if (disabled_ > 0) {
        changedWhileDisabled_ = true;
        return;
    }
    // Copy: an observer may unbind itself while being told.
    const auto observers = observers_;
    for (TableObserver* o : observers)
        o->tableChanged();
}

void CurveTable::notifyCursor()
{
    // Cursor moves during a disable are dropped, not replayed; the tableChanged on enable stands
    // in for them.
    if (disabled_ > 0)
        return;
    const auto observers = observers_;
    for (TableObserver* o : observers)
        o->cursorMoved();
}

} // namespace quorvane::data
