#pragma once
// `TCells`: the cells and ROW records of a worksheet in compact storage.
//
// A sheet of numbers holds hundreds of thousands of cells; an object on the heap for
// each costs more than reading the file. Cells live here as 16-byte slots in one array
// per sheet, each row a run of slots in column order; texts are entries of the shared
// string table. Only cells whose record carries more than a slot can hold (a FORMULA
// with its tokens, a LABEL, a record of unusual size or with CONTINUE records) keep
// their record, beside the slots.
//
// Layout:
//   slots_      CellSlot[...]: each row's cells are slots_[begin, begin + size), ordered
//               by column; a row has room for `capacity` slots there. Rows read from a
//               file follow each other without gaps; a row that outgrows its room while
//               cells are edited moves to the end and leaves a hole behind, and the
//               array is compacted when holes make up half of it.
//   rows_       per row (0-based): begin, size, capacity.
//   records_    the records of CellKind::Record slots, by index; freed indexes are
//               reused.
//   rowRecords_ the ROW records' bodies by row; an empty body means no ROW record.
//
// A Text slot holds one reference to its entry of the shared string table (the writer
// writes only entries that cells use). References are given back when the cell goes,
// except when the table goes with the workbook (detachStrings()).
//
// Views (CellRef, RowView) and pointers into the store are valid until the cells of the
// sheet change.
#include "xls/bytes.h"
#include "xls/cellvalue.h"
#include "xls/records.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace quorvane::xls {

class TSST;
class TCells;

namespace detail {
/// Memory of `bytes` for an array of the store: blocks of LargeBlock bytes and more as huge
/// pages where the system allows them, so that filling a sheet's cells costs a few page
/// faults instead of one every 4 KB; smaller ones from the heap.
void* allocateArray(std::size_t bytes);
void freeArray(void* p, std::size_t bytes) noexcept;
inline constexpr std::size_t LargeBlock = std::size_t{2} << 20;

template <typename T>
struct ArrayAllocator {
    using value_type = T;
    ArrayAllocator() noexcept = default;
    template <typename U>
    ArrayAllocator(const ArrayAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(allocateArray(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { freeArray(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const ArrayAllocator<U>&) const noexcept
    {
        return true;
    }
};
template <typename T>
using Array = std::vector<T, ArrayAllocator<T>>;
} // namespace detail

/// How a slot holds its cell.
enum class CellKind : std::uint8_t {
    Blank,   ///< BLANK: a format, no value
    Number,  ///< NUMBER: a double
    Rk,      ///< RK: the 32-bit RK form as read, so that it is written back unchanged
    Text,    ///< LABELSST: an entry of the shared string table
    BoolErr, ///< BOOLERR: a boolean, or an error code
    Record,  ///< a record kept whole (see records_)
};

/// One cell of the store: 16 bytes.
struct CellSlot {
    /// flags: the value is the cached result of a formula that has no record (read from
    /// a workbook of another kind than .xls).
    static constexpr std::uint8_t Formula = 0x01;

    std::uint16_t col = 0;
    std::uint16_t xf = 0;
    CellKind kind = CellKind::Blank;
    std::uint8_t flags = 0;
    /// BOOLERR bytes 6 and 7: the boolean or the error code, and the error flag.
    std::uint8_t boolErr[2] = {};
    union {
        double number;       ///< Number
        std::uint32_t rk;    ///< Rk
        std::uint32_t entry; ///< Text: offset of the entry in the shared string table
        std::uint32_t index; ///< Record: index in the store's records
    };

    CellSlot() noexcept : number(0) {}
    static CellSlot blank(std::uint16_t col, std::uint16_t xf) noexcept;
    static CellSlot numberCell(std::uint16_t col, std::uint16_t xf, double v) noexcept;
    static CellSlot rkCell(std::uint16_t col, std::uint16_t xf, std::uint32_t rk) noexcept;
    static CellSlot textCell(std::uint16_t col, std::uint16_t xf, std::uint32_t entry) noexcept;
    static CellSlot boolCell(std::uint16_t col, std::uint16_t xf, bool v) noexcept;
    /// An error value by its BIFF8 code (cellvalue.h).
    static CellSlot errorCell(std::uint16_t col, std::uint16_t xf, std::uint8_t code) noexcept;
};
static_assert(sizeof(CellSlot) == 16);

/// A cell of a sheet, or none; used like a pointer to it: `if (auto c = cells.cell(r, c))
/// c->value()`. Valid while the cells of the sheet are unchanged.
class CellRef {
public:
    CellRef() noexcept = default;
    CellRef(std::nullptr_t) noexcept {}
    CellRef(const TCells* cells, const CellSlot* slot, int row) noexcept : cells_(cells), slot_(slot), row_(row) {}

    explicit operator bool() const noexcept { return slot_ != nullptr; }
    bool operator==(std::nullptr_t) const noexcept { return slot_ == nullptr; }
    const CellRef* operator->() const noexcept { return this; }
    CellRef operator*() const noexcept { return *this; }

    /// 0-based row and column.
    int row() const noexcept { return row_; }
    std::uint16_t col() const noexcept { return slot_->col; }
    std::uint16_t xf() const noexcept;
    CellKind kind() const noexcept { return slot_->kind; }
    /// The id of the record the cell is written as (BLANK, NUMBER, RK, LABELSST, BOOLERR,
    /// or its own record's).
    std::uint16_t id() const noexcept;
    /// The value the cell gives when read (the cached result for a formula).
    CellVariant value() const;
    /// The value of a Text, BoolErr or Record cell.
    CellVariant otherValue() const;
    bool isFormula() const noexcept;
    TXlsCellValue cellValue() const { return {value(), xf(), isFormula()}; }

    /// RK: the RK value (for a record of id RK, the 32 bits at body offset 6).
    std::uint32_t rk() const noexcept;
    /// Text: the offset of the shared string entry.
    std::uint32_t entry() const noexcept { return slot_->entry; }
    /// The record of a Record cell, else null.
    const TCellRecord* record() const noexcept;
    /// The FORMULA record of a formula cell that has one, else null.
    const TFormulaRecord* formula() const noexcept;
    const CellSlot& slot() const noexcept { return *slot_; }

private:
    const TCells* cells_ = nullptr;
    const CellSlot* slot_ = nullptr;
    int row_ = 0;
};

/// The cells of one row in column order, used like a container of CellRef; also like a
/// pointer to it (`cells.row(r)` is null past the last row).
class RowView {
public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = CellRef;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = CellRef;

        iterator() noexcept = default;
        iterator(const TCells* cells, const CellSlot* p, int row) noexcept : cells_(cells), p_(p), row_(row) {}
        CellRef operator*() const noexcept { return {cells_, p_, row_}; }
        CellRef operator[](difference_type n) const noexcept { return {cells_, p_ + n, row_}; }
        iterator& operator++() noexcept
        {
            ++p_;
            return *this;
        }
        iterator operator++(int) noexcept
        {
            iterator t = *this;
            ++p_;
            return t;
        }
        iterator& operator--() noexcept
        {
            --p_;
            return *this;
        }
        iterator operator--(int) noexcept
        {
            iterator t = *this;
            --p_;
            return t;
        }
        iterator& operator+=(difference_type n) noexcept
        {
            p_ += n;
            return *this;
        }
        iterator& operator-=(difference_type n) noexcept
        {
            p_ -= n;
            return *this;
        }
        iterator operator+(difference_type n) const noexcept { return {cells_, p_ + n, row_}; }
        iterator operator-(difference_type n) const noexcept { return {cells_, p_ - n, row_}; }
        friend iterator operator+(difference_type n, const iterator& i) noexcept { return i + n; }
        difference_type operator-(const iterator& o) const noexcept { return p_ - o.p_; }
        bool operator==(const iterator& o) const noexcept { return p_ == o.p_; }
        auto operator<=>(const iterator& o) const noexcept { return p_ <=> o.p_; }

    private:
        const TCells* cells_ = nullptr;
        const CellSlot* p_ = nullptr;
        int row_ = 0;
    };
    using reverse_iterator = std::reverse_iterator<iterator>;

    RowView() noexcept = default;
    RowView(std::nullptr_t) noexcept {}
    RowView(const TCells* cells, const CellSlot* first, std::size_t size, int row) noexcept
        : cells_(cells), first_(first), size_(size), row_(row), valid_(true)
    {
    }

    explicit operator bool() const noexcept { return valid_; }
    bool operator==(std::nullptr_t) const noexcept { return !valid_; }
    const RowView* operator->() const noexcept { return this; }
    RowView operator*() const noexcept { return *this; }

    int row() const noexcept { return row_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    CellRef operator[](std::size_t i) const noexcept { return {cells_, first_ + i, row_}; }
    CellRef front() const noexcept { return (*this)[0]; }
    CellRef back() const noexcept { return (*this)[size_ - 1]; }
    iterator begin() const noexcept { return {cells_, first_, row_}; }
    iterator end() const noexcept { return {cells_, first_ + size_, row_}; }
    reverse_iterator rbegin() const noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() const noexcept { return reverse_iterator(begin()); }

private:
    const TCells* cells_ = nullptr;
    const CellSlot* first_ = nullptr;
    std::size_t size_ = 0;
    int row_ = 0;
    bool valid_ = false;
};

/// A ROW record as the sheet holds it: row, first column, last column + 1, height
/// (twips, 15 bits), reserved fields, options (offset 12) and default XF (offset 14).
class TRowData {
public:
    std::uint16_t row() const noexcept { return getU16(body_.data()); }
    std::uint16_t firstCol() const noexcept { return getU16(body_.data() + 2); }
    std::uint16_t lastColPlus1() const noexcept { return getU16(body_.data() + 4); }
    std::uint16_t height() const noexcept { return getU16(body_.data() + 6); }
    ByteSpan body() const noexcept { return body_.span(); }
    std::size_t bodySize() const noexcept { return body_.size(); }
    RecordBody& mutableBody() noexcept { return body_; }

private:
    friend class TCells;
    RecordBody body_; // at least 10 bytes while the row has a record, empty otherwise
};

class TCells {
public:
    /// `sst` is the table Text cells refer to (set before any Text cell is stored).
    explicit TCells(TSST* sst = nullptr) noexcept : sst_(sst) {}
    TCells(const TCells&) = delete;
    TCells& operator=(const TCells&) = delete;
    TCells(TCells&& other) noexcept;
    TCells& operator=(TCells&& other) noexcept;
    ~TCells();

    TSST* strings() const noexcept { return sst_; }
    void bindStrings(TSST* sst) noexcept { sst_ = sst; }
    /// The string table is freed with the workbook: the cells keep their references to
    /// it and release nothing when they go.
    void detachStrings() noexcept { sst_ = nullptr; }

    // --- cells -------------------------------------------------------------

    /// The cell at (row, col), or none.
    CellRef cell(int row, int col) const noexcept;
    /// The record of the Record cell at (row, col), else null.
    TCellRecord* record(int row, int col) noexcept;
    /// The FORMULA record at (row, col), else null.
    TFormulaRecord* formula(int row, int col) noexcept;
    const TFormulaRecord* formula(int row, int col) const noexcept;
    /// The cells of row r in column order; none past the last row with cells.
    RowView row(int r) const noexcept;
    /// Number of rows of the cell list (last row with cells + 1).
    int rowCount() const noexcept { return static_cast<int>(rows_.size()); }
    /// Number of cells.
    std::size_t cellCount() const noexcept { return cellCount_; }

    /// Puts a cell in its row; a cell already at its column is replaced. A Text slot
    /// takes a reference to its entry.
    void put(int row, const CellSlot& slot);
    /// Puts a record's cell in its row at its column; a cell already there is replaced.
    /// A record a slot holds whole (a BLANK, NUMBER, RK, LABELSST or BOOLERR of the usual
    /// size, without CONTINUE records) becomes a slot.
    void insert(std::unique_ptr<TCellRecord> cell);
    /// While a sheet is read: appends without ordering (cells of a file normally come in
    /// column order; a hostile file must not make each insertion cost a row's length).
    void append(int row, const CellSlot& slot);
    void append(std::unique_ptr<TCellRecord> cell);
    /// After reading: orders every row by column; of two cells at one column the later
    /// read is kept.
    void settle();
    /// Room for this many cells and rows (a hint while a sheet is read).
    void reserve(std::size_t cells, std::size_t rows);
    /// Removes the cell at (row, col), if any.
    void remove(int row, int col);
    /// A record of the cell (a copy of its own record, or one made from its slot), bound
    /// to the string table when it is a LABELSST. The row field holds the row's low 16
    /// bits.
    std::unique_ptr<TCellRecord> recordOf(const CellRef& cell) const;
    /// The records of Record cells, for passes over every formula (null where freed).
    const std::vector<std::unique_ptr<TCellRecord>>& records() const noexcept { return records_; }

    // --- ROW records -------------------------------------------------------

    /// Stores a ROW record for `row` with `body` (at least 10 bytes; the row field is set to
    /// the row's low 16 bits; `read`: a record as read from a file, whose offset 8, the place
    /// of its row block's DBCELL in that file, is cleared). Fails with "Duplicated ROW
    /// record" when the row has one.
    void addRowRecord(int row, ByteSpan body, bool read = false);
    void addRowRecord(std::unique_ptr<TRowRecord> r);
    const TRowData* rowRecord(int r) const noexcept;
    TRowData* mutableRowRecord(int r) noexcept;
    /// Number of entries of the ROW record list (last row with a ROW record + 1).
    int rowRecordCount() const noexcept { return static_cast<int>(rowRecords_.size()); }
    /// Removes the ROW record of a row, if any.
    void removeRowRecord(int r) noexcept;
    /// Drops the rows at the end that hold neither cells nor a ROW record.
    void dropEmptyTrailingRows() noexcept;
    /// Gives every row that has cells but no ROW record one spanning its cells.
    void addMissingRowRecords(std::uint16_t height);

    void clear();

private:
    friend class CellRef;
    /// The position of column `col` in a row's slots, or where it would go.
    static std::uint32_t findColumn(const CellSlot* first, std::uint32_t size, int col) noexcept;
    struct RowSpan {
        std::uint32_t begin = 0, size = 0, capacity = 0;
    };

    RowSpan& rowFor(int row)
    {
        if (row >= rowCount())
            rows_.resize(static_cast<std::size_t>(row) + 1);
        return rows_[static_cast<std::size_t>(row)];
    }
    /// Makes room for one more slot in row `r` and returns the row's span.
    RowSpan& growRow(int r);
    void compactIfSparse();
    std::uint32_t keepRecord(std::unique_ptr<TCellRecord> r);
    /// Gives back what a slot holds: its string reference, its record.
    void releaseSlot(const CellSlot& s) noexcept;
    /// A slot for a record when the record is of a kind and size a slot holds whole.
    bool slotOf(const TCellRecord& r, CellSlot& out) const;
    void releaseAll() noexcept;

    TSST* sst_ = nullptr;
    detail::Array<CellSlot> slots_;
    detail::Array<RowSpan> rows_;
    std::size_t cellCount_ = 0;
    std::size_t holes_ = 0; // slots no row uses
    std::vector<std::unique_ptr<TCellRecord>> records_;
    std::vector<std::uint32_t> freeRecords_;
    detail::Array<TRowData> rowRecords_;
    std::vector<int> unordered_; // rows that append() left out of column order
};

// --- inline accessors ------------------------------------------------------

inline const TCellRecord* CellRef::record() const noexcept
{
    return slot_->kind == CellKind::Record ? cells_->records_[slot_->index].get() : nullptr;
}

inline std::uint16_t CellRef::xf() const noexcept
{
    return slot_->kind == CellKind::Record ? record()->xf() : slot_->xf;
}

inline bool CellRef::isFormula() const noexcept
{
    return slot_->kind == CellKind::Record ? record()->isFormula() : (slot_->flags & CellSlot::Formula) != 0;
}

inline CellVariant CellRef::value() const
{
    switch (slot_->kind) {
    case CellKind::Number: return slot_->number;
    case CellKind::Rk: return decodeRK(slot_->rk);
    case CellKind::Blank: return {};
    default: return otherValue();
    }
}

inline CellRef TCells::cell(int r, int c) const noexcept
{
    if (r < 0 || r >= rowCount())
        return {};
    const RowSpan& rs = rows_[static_cast<std::size_t>(r)];
    const CellSlot* first = slots_.data() + rs.begin;
    // Rows hold a few cells: a short scan beats bisection there.
    if (rs.size <= 8) {
        for (std::uint32_t i = 0; i < rs.size; ++i)
            if (first[i].col >= c)
                return first[i].col == c ? CellRef(this, first + i, r) : CellRef();
        return {};
    }
    const std::uint32_t at = findColumn(first, rs.size, c);
    if (at == rs.size || first[at].col != c)
        return {};
    return {this, first + at, r};
}

} // namespace quorvane::xls
