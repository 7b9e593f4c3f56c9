/*
 * Stores a sheet's cells as 16-byte slots in one array, where each row is a span of begin, size
 * and capacity, and a whole record is kept only for a cell no slot can represent. While a file is
 * read, append() adds slots at the array's end and notes rows that fall out of column order.
 * settle() must then sort those rows and drop duplicate columns, since later lookups and edits
 * bisect on sorted rows. put(), insert() and remove() keep rows sorted. A row that outgrows its
 * room moves to the end, and compactIfSparse() later reclaims the holes it leaves. Text slots hold
 * references in the shared string table, and ROW record bodies are kept per row beside the cells.
 */
#include "xls/cellstore.h"

#include "xls/errors.h"
#include "xls/messages.h"
#include "xls/sst.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace quorvane::xls {

// --- memory ----------------------------------------------------------------

void* detail::allocateArray(std::size_t bytes)
{
    // A zero-byte request asks malloc for 1 byte, so that a null result always means failure.
    if (bytes < LargeBlock) {
        void* p = std::malloc(bytes ? bytes : 1);
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    // aligned_alloc needs a size that is a multiple of the alignment. A 3 MiB request, for
    // example, becomes 4 MiB. The madvise result is ignored because it is only a hint.
    const std::size_t size = (bytes + LargeBlock - 1) / LargeBlock * LargeBlock;
    void* p = std::aligned_alloc(LargeBlock, size);
    if (!p)
        throw std::bad_alloc();
    ::madvise(p, size, MADV_HUGEPAGE);
    return p;
}

// Memory from both malloc and aligned_alloc is released by free, so the size is not needed.
void detail::freeArray(void* p, std::size_t) noexcept { std::free(p); }

// --- slots -----------------------------------------------------------------

CellSlot CellSlot::blank(std::uint16_t col, std::uint16_t xf) noexcept
{
    // The other factories start from this one, so col, xf and zero flags are set in one place.
    CellSlot s;
    s.col = col;
    s.xf = xf;
    s.kind = CellKind::Blank;
    return s;
}

CellSlot CellSlot::numberCell(std::uint16_t col, std::uint16_t xf, double v) noexcept
{
    CellSlot s = blank(col, xf);
    s.kind = CellKind::Number;
    s.number = v;
    return s;
}

CellSlot CellSlot::rkCell(std::uint16_t col, std::uint16_t xf, std::uint32_t rk) noexcept
{
    CellSlot s = blank(col, xf);
    s.kind = CellKind::Rk;
    s.rk = rk;
    return s;
}

CellSlot CellSlot::textCell(std::uint16_t col, std::uint16_t xf, std::uint32_t entry) noexcept
{
    CellSlot s = blank(col, xf);
    s.kind = CellKind::Text;
    s.entry = entry;
    return s;
}

CellSlot CellSlot::boolCell(std::uint16_t col, std::uint16_t xf, bool v) noexcept
{
    CellSlot s = blank(col, xf);
    s.kind = CellKind::BoolErr;
    // boolErr[1] stays 0 and marks a boolean; errorCell sets it to 1 to mark an error code.
    s.boolErr[0] = v ? 1 : 0;
    return s;
}

CellSlot CellSlot::errorCell(std::uint16_t col, std::uint16_t xf, std::uint8_t code) noexcept
{
    CellSlot s = blank(col, xf);
    s.kind = CellKind::BoolErr;
    s.boolErr[0] = code;
    s.boolErr[1] = 1;
    return s;
}

// --- views -----------------------------------------------------------------

const TFormulaRecord* CellRef::formula() const noexcept
{
    const TCellRecord* r = record();
    return r && r->isFormula() ? static_cast<const TFormulaRecord*>(r) : nullptr;
}

std::uint16_t CellRef::id() const noexcept
{
    // Inline kinds report the id they would be written as; only a Record slot asks its record.
    switch (slot_->kind) {
    case CellKind::Blank: return rid::Blank;
    case CellKind::Number: return rid::Number;
    case CellKind::Rk: return rid::Rk;
    case CellKind::Text: return rid::LabelSst;
    case CellKind::BoolErr: return rid::BoolErr;
    case CellKind::Record: break;
    }
    return record()->id();
}

CellVariant CellRef::otherValue() const
{
    switch (slot_->kind) {
    case CellKind::Blank: return {};
    case CellKind::Number: return slot_->number;
    case CellKind::Rk: return decodeRK(slot_->rk);
    // Once the strings are detached, a Text cell reads as empty.
    case CellKind::Text: return cells_->sst_ ? CellVariant(cells_->sst_->text(slot_->entry)) : CellVariant();
    case CellKind::BoolErr:
        if (slot_->boolErr[1] != 0)
            return CellError{errorText(slot_->boolErr[0])};
        return slot_->boolErr[0] != 0;
    case CellKind::Record: break;
    }
    return record()->value();
}

std::uint32_t CellRef::rk() const noexcept
{
    // A record-backed cell reads bytes 6 to 9 of its body when the body has at least 10 bytes, and
    // gives 0 otherwise.
    if (const TCellRecord* r = record())
        return r->bodySize() >= 10 ? getU32(r->body().data() + 6) : 0;
    return slot_->rk;
}

// --- store -----------------------------------------------------------------

TCells::TCells(TCells&& other) noexcept
    : sst_(other.sst_), slots_(std::move(other.slots_)), rows_(std::move(other.rows_)),
      cellCount_(std::exchange(other.cellCount_, 0)), holes_(std::exchange(other.holes_, 0)),
      records_(std::move(other.records_)), freeRecords_(std::move(other.freeRecords_)),
      rowRecords_(std::move(other.rowRecords_)), unordered_(std::move(other.unordered_))
{
    // The source is emptied explicitly, so its destructor finds no rows and releases no string
    // references a second time.
    other.slots_.clear();
    other.rows_.clear();
}

TCells& TCells::operator=(TCells&& other) noexcept
{
    if (this == &other)
        return *this;
    // This store's own references are given back before it takes over the other's slots.
    releaseAll();
    sst_ = other.sst_;
    slots_ = std::move(other.slots_);
    rows_ = std::move(other.rows_);
    cellCount_ = std::exchange(other.cellCount_, 0);
    holes_ = std::exchange(other.holes_, 0);
    records_ = std::move(other.records_);
    freeRecords_ = std::move(other.freeRecords_);
    rowRecords_ = std::move(other.rowRecords_);
    unordered_ = std::move(other.unordered_);
    other.slots_.clear();
    other.rows_.clear();
    return *this;
}

TCells::~TCells() { releaseAll(); }

void TCells::releaseAll() noexcept
{
    // Without a table (detached or never bound) there is nothing to release; the unique_ptrs free
    // the records.
    if (!sst_)
        return;
    // Only the slots inside each row's size are visited. Holes and spare capacity may still hold
    // copies of live slots, and walking them would release an entry twice.
    for (const RowSpan& rs : rows_)
        for (std::uint32_t i = 0; i < rs.size; ++i)
            if (slots_[rs.begin + i].kind == CellKind::Text)
                sst_->release(slots_[rs.begin + i].entry);
}

void TCells::clear()
{
    releaseAll();
    slots_.clear();
    rows_.clear();
    cellCount_ = 0;
    holes_ = 0;
    records_.clear();
    freeRecords_.clear();
    rowRecords_.clear();
    unordered_.clear();
}

// The records_ entry becomes null, which records() exposes, and its index goes on the free list
// for keepRecord.
void TCells::releaseSlot(const CellSlot& s) noexcept
{
    if (s.kind == CellKind::Text) {
        if (sst_)
            sst_->release(s.entry);
    } else if (s.kind == CellKind::Record) {
        records_[s.index].reset();
        freeRecords_.push_back(s.index);
    }
}

std::uint32_t TCells::keepRecord(std::unique_ptr<TCellRecord> r)
{
    // The most recently freed index is reused first.
    if (!freeRecords_.empty()) {
        const std::uint32_t i = freeRecords_.back();
        freeRecords_.pop_back();
        records_[i] = std::move(r);
        return i;
    }
    records_.push_back(std::move(r));
    return static_cast<std::uint32_t>(records_.size() - 1);
}

void TCells::reserve(std::size_t cells, std::size_t rows)
{
    slots_.reserve(cells);
    rows_.reserve(rows);
    rowRecords_.reserve(rows);
}

void TCells::compactIfSparse()
{
    // Compacting costs a pass over the cells: only worth it once holes are most of them.
    if (holes_ < 4096 || holes_ < slots_.size() / 2)
        return;
    detail::Array<CellSlot> packed;
    packed.reserve(cellCount_ + cellCount_ / 4);
    for (RowSpan& rs : rows_) {
        const std::uint32_t begin = static_cast<std::uint32_t>(packed.size());
        packed.insert(packed.end(), slots_.begin() + rs.begin, slots_.begin() + rs.begin + rs.size);
        rs.begin = begin;
        // Capacity shrinks to size, so the next cell added to any row but the last moves that row
        // again.
        rs.capacity = rs.size;
    }
    slots_ = std::move(packed);
    holes_ = 0;
}

// There are three paths: spare room returns at once; a row ending the array grows in place by one
// slot; any other row moves to the end with doubled capacity, at least 4. For example, a full row
// of capacity 3 in the middle moves with capacity 6 and leaves 3 holes.
TCells::RowSpan& TCells::growRow(int r)
{
    RowSpan* rs = &rows_[static_cast<std::size_t>(r)];
    if (rs->size < rs->capacity)
        return *rs;
    // An empty row with no room is placed at the end, so it takes the in-place path.
    if (rs->capacity == 0)
        rs->begin = static_cast<std::uint32_t>(slots_.size());
    if (rs->begin + rs->capacity == slots_.size()) {
        // The row ends the array (every row while a file is read): it grows in place.
        if (slots_.size() >= UINT32_MAX)
            throw RecordError(msg::RecordRead);
        slots_.emplace_back();
        ++rs->capacity;
        return *rs;
    }
    // The row's begin is read again after compaction, which may have moved every row.
    compactIfSparse();
    rs = &rows_[static_cast<std::size_t>(r)];
    const std::uint32_t capacity = std::max<std::uint32_t>(4, rs->capacity * 2);
    // Every slot offset must stay below UINT32_MAX, because spans store 32-bit positions.
    if (slots_.size() + capacity >= UINT32_MAX)
        throw RecordError(msg::RecordRead);
    const auto begin = static_cast<std::uint32_t>(slots_.size());
    slots_.resize(slots_.size() + capacity);
    // The copy follows resize because resize may reallocate. The old run is counted as holes.
    std::copy_n(slots_.begin() + rs->begin, rs->size, slots_.begin() + begin);
    holes_ += rs->capacity;
    rs->begin = begin;
    rs->capacity = capacity;
    return *rs;
}

// The fast path covers a new or full row that ends the array. Any other case goes through growRow.
// A row is noted as unordered when its new column is not above its last one.
void TCells::append(int row, const CellSlot& slot)
{
    rowFor(row);
    RowSpan& last = rows_[static_cast<std::size_t>(row)];
    if (last.size == last.capacity && (last.capacity == 0 || last.begin + last.capacity == slots_.size()) &&
        slots_.size() < UINT32_MAX) {
        // The row ends the array, as every row does while a file is read: the slot goes at
        // the end.
        if (last.capacity == 0)
            last.begin = static_cast<std::uint32_t>(slots_.size());
        else if (slots_.back().col >= slot.col && (unordered_.empty() || unordered_.back() != row))
            unordered_.push_back(row);
        slots_.push_back(slot);
        ++last.capacity;
        ++last.size;
        ++cellCount_;
        // The reference is taken as put() takes it, so that releaseSlot and releaseAll balance it
        // later.
        if (slot.kind == CellKind::Text && sst_)
            sst_->addRef(slot.entry);
        return;
    }
    RowSpan& rs = growRow(row);
    CellSlot* base = slots_.data() + rs.begin;
    if (rs.size > 0 && base[rs.size - 1].col >= slot.col && (unordered_.empty() || unordered_.back() != row))
        unordered_.push_back(row);
    base[rs.size++] = slot;
    ++cellCount_;
    if (slot.kind == CellKind::Text && sst_)
        sst_->addRef(slot.entry);
}

void TCells::append(std::unique_ptr<TCellRecord> cell)
{
    // The row is read before the record may be moved into records_.
    const int row = cell->row();
    CellSlot slot;
    if (!slotOf(*cell, slot)) {
        slot.col = cell->col();
        slot.xf = cell->xf();
        slot.kind = CellKind::Record;
        slot.index = keepRecord(std::move(cell));
    }
    append(row, slot);
}

void TCells::settle()
{
    // Rows are appended interleaved, so a row can be listed several times; sort and unique leave
    // each row once.
    std::sort(unordered_.begin(), unordered_.end());
    unordered_.erase(std::unique(unordered_.begin(), unordered_.end()), unordered_.end());
    for (int r : unordered_) {
        RowSpan& rs = rows_[static_cast<std::size_t>(r)];
        CellSlot* first = slots_.data() + rs.begin;
        // stable_sort keeps equal columns in reading order. For columns 3, 1, 3' the order becomes
        // 1, 3, 3', and 1 and 3' are kept.
        std::stable_sort(first, first + rs.size, [](const CellSlot& a, const CellSlot& b) { return a.col < b.col; });
        // Keep the last of each run of equal columns.
        std::uint32_t out = 0;
        for (std::uint32_t i = 0; i < rs.size; ++i) {
            if (i + 1 < rs.size && first[i + 1].col == first[i].col) {
                // The discarded duplicate gives back its string reference or its record.
                releaseSlot(first[i]);
                --cellCount_;
                continue;
            }
            first[out++] = first[i];
        }
        rs.size = out;
    }
    unordered_.clear();
}

std::uint32_t TCells::findColumn(const CellSlot* first, std::uint32_t size, int col) noexcept
{
    // lower_bound needs the row sorted by column, which holds only after settle() or through
    // put().
    const CellSlot* it = std::lower_bound(first, first + size, col, [](const CellSlot& s, int c) { return s.col < c; });
    return static_cast<std::uint32_t>(it - first);
}

TCellRecord* TCells::record(int r, int c) noexcept
{
    const CellRef ref = cell(r, c);
    // The store owns the records, so a mutable pointer can be handed out. It is null unless the
    // slot is a Record.
    return ref ? const_cast<TCellRecord*>(ref.record()) : nullptr;
}

TFormulaRecord* TCells::formula(int r, int c) noexcept
{
    TCellRecord* rec = record(r, c);
    return rec && rec->isFormula() ? static_cast<TFormulaRecord*>(rec) : nullptr;
}

const TFormulaRecord* TCells::formula(int r, int c) const noexcept
{
    const CellRef ref = cell(r, c);
    return ref ? ref.formula() : nullptr;
}

RowView TCells::row(int r) const noexcept
{
    if (r < 0 || r >= rowCount())
        return {};
    const RowSpan& rs = rows_[static_cast<std::size_t>(r)];
    return {this, slots_.data() + rs.begin, rs.size, r};
}

void TCells::put(int row, const CellSlot& slot)
{
    // The new reference is taken before the old slot is released. When both refer to the same
    // entry, its count then never drops to zero in between.
    if (slot.kind == CellKind::Text && sst_)
        sst_->addRef(slot.entry);
    rowFor(row);
    RowSpan* rs = &rows_[static_cast<std::size_t>(row)];
    // The position is found before growRow. A moved row keeps its order, so at stays valid.
    std::uint32_t at = findColumn(slots_.data() + rs->begin, rs->size, slot.col);
    if (at < rs->size && slots_[rs->begin + at].col == slot.col) {
        const CellSlot old = slots_[rs->begin + at];
        slots_[rs->begin + at] = slot;
        releaseSlot(old);
        return;
    }
    rs = &growRow(row);
    CellSlot* first = slots_.data() + rs->begin;
    // Slots from at onward shift right by one into the room growRow made.
    std::copy_backward(first + at, first + rs->size, first + rs->size + 1);
    first[at] = slot;
    ++rs->size;
    ++cellCount_;
}

void TCells::insert(std::unique_ptr<TCellRecord> cell)
{
    const int row = cell->row();
    CellSlot slot;
    if (slotOf(*cell, slot)) {
        put(row, slot); // the record goes, and gives back its own string reference
        return;
    }
    slot.col = cell->col();
    slot.xf = cell->xf();
    slot.kind = CellKind::Record;
    slot.index = keepRecord(std::move(cell));
    put(row, slot);
}

void TCells::remove(int r, int c)
{
    if (r < 0 || r >= rowCount())
        return;
    RowSpan& rs = rows_[static_cast<std::size_t>(r)];
    CellSlot* first = slots_.data() + rs.begin;
    const std::uint32_t at = findColumn(first, rs.size, c);
    if (at == rs.size || first[at].col != c)
        return;
    const CellSlot old = first[at];
    // Shifting left keeps the order; the freed slot stays inside the row's capacity.
    std::copy(first + at + 1, first + rs.size, first + at);
    --rs.size;
    --cellCount_;
    releaseSlot(old);
}

bool TCells::slotOf(const TCellRecord& r, CellSlot& out) const
{
    // Records with CONTINUE records stay whole.
    if (r.continuation())
        return false;
    const ByteSpan b = r.body();
    const std::uint16_t col = r.col(), xf = r.xf();
    switch (r.id()) {
    case rid::Blank:
        if (b.size() != 6)
            return false;
        out = CellSlot::blank(col, xf);
        return true;
    case rid::Number:
        if (b.size() != 14)
            return false;
        out = CellSlot::numberCell(col, xf, getF64(b.data() + 6));
        return true;
    case rid::Rk:
        if (b.size() != 10)
            return false;
        out = CellSlot::rkCell(col, xf, getU32(b.data() + 6));
        return true;
    case rid::LabelSst: {
        const auto& label = static_cast<const TLabelSSTRecord&>(r);
        // A label is turned into a slot only when it is bound to this store's table, since its
        // entry offset means nothing in another table.
        if (b.size() != 10 || !sst_ || label.sst() != sst_)
            return false;
        out = CellSlot::textCell(col, xf, label.entry());
        return true;
    }
    case rid::BoolErr:
        if (b.size() != 8)
            return false;
        // BOOLERR bytes 6 and 7 are copied raw, as the value and error flag that otherValue reads.
        out = CellSlot::blank(col, xf);
        out.kind = CellKind::BoolErr;
        out.boolErr[0] = b[6];
        out.boolErr[1] = b[7];
        return true;
    default: return false;
    }
}

std::unique_ptr<TCellRecord> TCells::recordOf(const CellRef& cell) const
{
    if (const TCellRecord* r = cell.record())
        return std::unique_ptr<TCellRecord>(static_cast<TCellRecord*>(r->clone().release()));
    // Every body starts with row, column and xf, with the value at offset 6. Fourteen bytes hold
    // the largest of them, NUMBER.
    std::uint8_t b[14] = {};
    putU16(b, static_cast<std::uint16_t>(cell.row()));
    putU16(b + 2, cell.col());
    putU16(b + 4, cell.xf());
    const CellSlot& s = cell.slot();
    switch (s.kind) {
    case CellKind::Number:
        putF64(b + 6, s.number);
        return std::make_unique<TNumberRecord>(rid::Number, ByteSpan(b, 14));
    case CellKind::Rk: putU32(b + 6, s.rk); return std::make_unique<TRKRecord>(rid::Rk, ByteSpan(b, 10));
    case CellKind::Text: {
        auto label = std::make_unique<TLabelSSTRecord>(rid::LabelSst, ByteSpan(b, 10));
        if (sst_)
            label->bind(*sst_, s.entry);
        return label;
    }
    case CellKind::BoolErr:
        b[6] = s.boolErr[0];
        b[7] = s.boolErr[1];
        return std::make_unique<TBoolErrRecord>(rid::BoolErr, ByteSpan(b, 8));
    // Record slots returned earlier, so only Blank reaches this branch.
    default: return std::make_unique<TBlankRecord>(rid::Blank, ByteSpan(b, 6));
    }
}

// --- ROW records -----------------------------------------------------------

void TCells::addRowRecord(int row, ByteSpan body, bool read)
{
    // Bodies shorter than 10 bytes are rejected before any field is read.
    if (body.size() < 10)
        throwRecordsInvalid();
    if (row >= rowRecordCount())
        rowRecords_.resize(static_cast<std::size_t>(row) + 1);
    TRowData& d = rowRecords_[static_cast<std::size_t>(row)];
    // A non-empty body means the row already has a record.
    if (d.body_.size() != 0)
        throw RecordError(msg::DuplicatedRow);
    d.body_.assign(body);
    putU16(d.body_.data(), static_cast<std::uint16_t>(row));
    // The slot at offset 8 is cleared because that position belonged only to the file the record
    // was read from.
    if (read)
        putU16(d.body_.data() + 8, 0);
}

void TCells::addRowRecord(std::unique_ptr<TRowRecord> r) { addRowRecord(r->row(), r->body()); }

const TRowData* TCells::rowRecord(int r) const noexcept
{
    if (r < 0 || r >= rowRecordCount())
        return nullptr;
    const TRowData& d = rowRecords_[static_cast<std::size_t>(r)];
    return d.body_.size() != 0 ? &d : nullptr;
}

TRowData* TCells::mutableRowRecord(int r) noexcept
{
    return const_cast<TRowData*>(static_cast<const TCells*>(this)->rowRecord(r));
}

void TCells::removeRowRecord(int r) noexcept
{
    // An emptied body means no record; the list shrinks only in dropEmptyTrailingRows.
    if (r >= 0 && r < rowRecordCount())
        rowRecords_[static_cast<std::size_t>(r)].body_.resize(0);
}

void TCells::dropEmptyTrailingRows() noexcept
{
    while (!rowRecords_.empty() && rowRecords_.back().body_.size() == 0)
        rowRecords_.pop_back();
    while (!rows_.empty() && rows_.back().size == 0) {
        // A dropped row's capacity becomes holes, so the compaction test still counts it.
        holes_ += rows_.back().capacity;
        rows_.pop_back();
    }
}

void TCells::addMissingRowRecords(std::uint16_t height)
{
    auto lacksRecord = [&](int r) { return rows_[static_cast<std::size_t>(r)].size != 0 && !rowRecord(r); };
    // The last row lacking a record is found first, so rowRecords_ grows once.
    int last = rowCount() - 1;
    while (last >= 0 && !lacksRecord(last))
        --last;
    if (last >= rowRecordCount())
        rowRecords_.resize(static_cast<std::size_t>(last) + 1);
    for (int r = 0; r <= last; ++r) {
        if (!lacksRecord(r))
            continue;
        const RowSpan& rs = rows_[static_cast<std::size_t>(r)];
        std::uint8_t b[16];
        // The span runs from the first slot's column to the last slot's column + 1, which relies
        // on the row being sorted. The body is 16 bytes long.
        rowRecordBody(b, static_cast<std::uint16_t>(r), slots_[rs.begin].col,
                      static_cast<std::uint16_t>(slots_[rs.begin + rs.size - 1].col + 1), height);
        rowRecords_[static_cast<std::size_t>(r)].body_.assign(ByteSpan(b, sizeof b));
    }
}

} // namespace quorvane::xls
