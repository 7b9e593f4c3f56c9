/*
 * Reads a BIFF8 workbook stream into one globals part and one object per sheet substream.
 * TWorkbook::load takes each BOF in turn and hands the stream to the matching loadFromStream,
 * which reads up to that substream's EOF. All of them share one TSST, filled from the SST record
 * of the globals. Cells refer to strings by entry offset, found with entryAt(index) while the
 * table is still in file order, so the table is sorted only after every substream is read.
 * TWorkSheet::loadFromStream takes common cell records straight into its cells, keeps one
 * read-ahead record in `pending`, and expands shared formulas once its EOF is reached.
 */
#include "xls/workbook.h"

#include "xls/errors.h"
#include "xls/excelstring.h"
#include "xls/formula.h"
#include "xls/messages.h"
#include "xls/text.h"

#include <algorithm>
#include <map>

namespace quorvane::xls {

namespace {

// Takes ownership without any check: the caller's id test must guarantee that `r` really is a T.
template <typename T>
std::unique_ptr<T> downcast(std::unique_ptr<TBaseRecord> r)
{
    return std::unique_ptr<T>(static_cast<T*>(r.release()));
}

// The kinds the factory makes TIgnoreRecord (by id: no cast per record on the hot path).
bool isIgnored(const TBaseRecord& r) noexcept
{
    switch (r.id()) {
    case rid::Xct:
    case rid::Crn:
    case rid::DbCell:
    case rid::MsoDrawingSelection:
    case rid::ExtSst:
    case rid::RecalcId:
    case rid::Index:
    case rid::ChartFontX: return true;
    default: return false;
    }
}

// These kinds go into the sheet's cells as record objects when readCellRecord leaves them to
// readNextRecord.
bool isCell(std::uint16_t id) noexcept
{
    switch (id) {
    case rid::Blank:
    case rid::Number:
    case rid::Rk:
    case rid::Label:
    case rid::LabelSst:
    case rid::BoolErr:
    case rid::Formula: return true;
    default: return false;
    }
}

// Peeks whether another record follows; the caller then reads it.
bool hasRecord(RecordStream& s) noexcept
{
    // Reading a header consumes it, so it is put back; the result is false when no header can be
    // read.
    RecordHeader h;
    if (!s.readHeader(h))
        return false;
    s.unreadHeader();
    return true;
}

// Reads the records of a substream that an embedded BOF opened, up to its EOF, into `out`.
void readSubstream(RecordStream& s, std::unique_ptr<TBaseRecord> bof, RecordList& out)
{
    // `depth` counts BOFs nested inside the embedded one, and each EOF closes the innermost. With
    // the embedded BOF already taken, the records BOF, EOF, EOF give depth 1, then 0 at the first
    // EOF; the second EOF, met at depth 0, ends the substream. Every record, the closing EOF
    // included, goes to `out`.
    out.push_back(std::move(bof));
    int depth = 0;
    for (;;) {
        std::unique_ptr<TBaseRecord> r = readNextRecord(s);
        const std::uint16_t id = r->id();
        out.push_back(std::move(r));
        if (id == rid::Bof)
            ++depth;
        else if (id == rid::Eof && depth-- == 0)
            return;
    }
}

} // namespace

// --- bound sheets ----------------------------------------------------------

void TBoundSheetList::add(std::unique_ptr<TBoundSheetRecord> r)
{
    // A name already in known_ fails with SheetNameExists before anything is stored. records_ and
    // names_ therefore stay parallel, each name at its record's index.
    std::u16string name = r->name();
    if (!known_.insert(name).second)
        throw RecordError(formatMessage(msg::SheetNameExists, toUtf8(name).c_str()));
    records_.push_back(std::move(r));
    names_.push_back(std::move(name));
}

void TBoundSheetList::clear()
{
    known_.clear();
    records_.clear();
    names_.clear();
}

// --- globals ---------------------------------------------------------------

std::optional<std::uint16_t> TReferences::internalSupBook() const
{
    // `index` counts SUPBOOK records only, so the result is the internal SUPBOOK's position among
    // them. For the records SUPBOOK, EXTERNNAME, internal SUPBOOK, the result is 1. The internal
    // one has a 4-byte body whose second u16 is SupBookInternal.
    std::uint16_t index = 0;
    for (const auto& r : records) {
        if (r->id() != rid::SupBook)
            continue;
        if (r->bodySize() == 4 && getU16(r->body().data() + 2) == SupBookInternal)
            return index;
        ++index;
    }
    return std::nullopt;
}

// The non-owning record pointers are reset together with misc, which owns the records they point
// at. The shared table is emptied only when one is bound.
void TWorkbookGlobals::clear()
{
    bof_.reset();
    eof_.reset();
    misc.clear();
    boundSheets.clear();
    references.clear();
    names.clear();
    drawingGroup.records.clear();
    xfs.clear();
    fonts.clear();
    formats.clear();
    window1 = nullptr;
    date1904 = nullptr;
    bookBool = nullptr;
    precision = nullptr;
    palette = nullptr;
    paletteInsertionPoint = 0;
    hasMacros = false;
    codeName.clear();
    if (sst)
        sst->clear();
}

// `sst` is bound before clear() so that clear() also empties the table that the SST record fills.
// The first XF, FONT and FORMAT each leave a TSubListRecord marker in misc where that list begins.
// The lists themselves go to xfs, fonts and formats, and any record given no other place goes to
// misc. Pointers such as palette and window1 point into records that misc then owns.
void TWorkbookGlobals::loadFromStream(RecordStream& s, std::unique_ptr<TBOFRecord> bof, TSST& table)
{
    sst = &table;
    clear();
    bof_ = std::move(bof);
    bool xfPlaced = false, fontPlaced = false, formatPlaced = false;
    for (;;) {
        std::unique_ptr<TBaseRecord> rec = readNextRecord(s);
        const std::uint16_t id = rec->id();

        if (id == rid::Xf && !xfPlaced) {
            misc.push_back(std::make_unique<TSubListRecord>(TSubListRecord::List::XF));
            xfPlaced = true;
        } else if (id == rid::Font && !fontPlaced) {
            misc.push_back(std::make_unique<TSubListRecord>(TSubListRecord::List::Font));
            fontPlaced = true;
        } else if (id == rid::Format && !formatPlaced) {
            misc.push_back(std::make_unique<TSubListRecord>(TSubListRecord::List::Format));
            formatPlaced = true;
        }

        switch (id) {
        case rid::Palette: palette = static_cast<TPaletteRecord*>(rec.get()); break;
        case rid::Xf:
        // paletteInsertionPoint follows the latest XF or STYLE. After an XF it is the end of misc
        // at that moment; for a STYLE it is the slot that STYLE is about to take in misc.
        case rid::Style: paletteInsertionPoint = misc.size(); break;
        case rid::ObProj: hasMacros = true; break;
        // The name is read here, and the record still goes to misc below.
        case rid::CodeName: {
            ChainReader reader(*rec, 0);
            codeName = TExcelString::read(reader, 2).text();
            break;
        }
        // A BOF inside the globals substream is invalid, because no embedded substream is accepted
        // here.
        case rid::Bof: throwRecordsInvalid();
        default: break;
        }

        if (isIgnored(*rec))
            continue;
        switch (id) {
        case rid::BoundSheet: boundSheets.add(downcast<TBoundSheetRecord>(std::move(rec))); break;
        case rid::Name: names.push_back(std::move(rec)); break;
        case rid::Xf: xfs.push_back(std::move(rec)); break;
        case rid::Font: fonts.push_back(std::move(rec)); break;
        case rid::Format: formats.push_back(std::move(rec)); break;
        case rid::Eof: eof_ = downcast<TEOFRecord>(std::move(rec)); return;
        // The SST record's strings are appended to the table, and the record itself is not kept.
        case rid::Sst: table.loadFromRecord(*rec); break;
        case rid::SupBook:
        case rid::ExternName:
        case rid::ExternName2: references.records.push_back(std::move(rec)); break;
        case rid::ExternSheet: {
            // Count, then per entry SUPBOOK index, first and last sheet (16 bits each).
            ChainReader reader(*rec, 0);
            const std::uint16_t n = reader.u16();
            // The count is checked against the bytes left before any entry is read; n = 3 needs 18
            // bytes. Only the parsed entries are kept, not the EXTERNSHEET record.
            if (static_cast<std::size_t>(n) * 6 > reader.remaining())
                throw RecordError(msg::RecordRead);
            for (std::uint16_t i = 0; i < n; ++i) {
                ExternSheetRef ref;
                ref.supBook = reader.u16();
                ref.firstSheet = reader.u16();
                ref.lastSheet = reader.u16();
                references.externSheets.push_back(ref);
            }
            references.hasExternSheet = true;
            break;
        }
        case rid::MsoDrawingGroup: drawingGroup.records.push_back(std::move(rec)); break;
        default:
            switch (id) {
            case rid::Window1: window1 = static_cast<TWindow1Record*>(rec.get()); break;
            case rid::Date1904: date1904 = static_cast<T1904Record*>(rec.get()); break;
            case rid::BookBool: bookBool = static_cast<TBookBoolRecord*>(rec.get()); break;
            case rid::Precision: precision = static_cast<TPrecisionRecord*>(rec.get()); break;
            default: break;
            }
            misc.push_back(std::move(rec));
            break;
        }
    }
}

// --- raw sheets ------------------------------------------------------------

void TRawSheet::loadFromStream(RecordStream& s, std::unique_ptr<TBOFRecord> bof, TSST&)
{
    // Keeps every record, embedded BOF and EOF records included, until the EOF at depth 0, which
    // becomes eof_ instead of joining records. The shared table is not used.
    clear();
    bof_ = std::move(bof);
    int depth = 0; // embedded substreams
    for (;;) {
        std::unique_ptr<TBaseRecord> rec = readNextRecord(s);
        if (rec->id() == rid::Bof) {
            ++depth;
        } else if (rec->id() == rid::Eof) {
            if (depth == 0) {
                eof_ = downcast<TEOFRecord>(std::move(rec));
                return;
            }
            --depth;
        }
        records.push_back(std::move(rec));
    }
}

// --- worksheet -------------------------------------------------------------

void TWorkSheet::clear()
{
    bof_.reset();
    eof_.reset();
    head.clear();
    tail.clear();
    hPageBreaks.clear();
    vPageBreaks.clear();
    colInfos.clear();
    cells.clear();
    mergedCells.clear();
    condFormats.clear();
    notes.clear();
    hyperlinks.clear();
    drawing.records.clear();
    drawing.objects.clear();
    codeName.reset();
    header = footer = leftMargin = rightMargin = topMargin = bottomMargin = nullptr;
    printGridLines = pls = wsBool = scl = setup = pane = guts = refMode = nullptr;
    window2 = nullptr;
    // These defaults stand until DEFAULTROWHEIGHT, DEFCOLWIDTH or STANDARDWIDTH replace them while
    // loading.
    defaultRowHeight = DefaultRowHeight;
    defaultColumnWidth = DefaultColumnWidth;
    dimensions = {};
}

std::vector<CellRange> TWorkSheet::mergedRanges() const
{
    // The ranges of every MERGEDCELLS record, joined in record order.
    std::vector<CellRange> out;
    for (const auto& m : mergedCells)
        out.insert(out.end(), m.ranges.begin(), m.ranges.end());
    return out;
}

namespace {

// OBJ records start with their common data (ftCmo: ft 0x15, size, object type, id).
int objectId(const TBaseRecord& obj) noexcept
{
    // The id sits at offset 6, after ft, size and object type. The result is -1 when the body is
    // shorter than 8 bytes or does not start with ftCmo.
    const ByteSpan b = obj.body();
    if (b.size() < 8 || getU16(b.data()) != 0x15)
        return -1;
    return getU16(b.data() + 6);
}

// Reads the drawing records that follow an MSODRAWING, and returns the first record that
// is not one of them (null at the end of the stream).
std::unique_ptr<TBaseRecord> loadDrawing(TDrawing& d, std::unique_ptr<TBaseRecord> first, RecordStream& s)
{
    // MSODRAWING and TXO records join d.records. Each OBJ also stores its index in d.records
    // together with its object id. An embedded BOF brings its whole chart substream along.
    d.records.push_back(std::move(first));
    while (hasRecord(s)) {
        std::unique_ptr<TBaseRecord> rec = readNextRecord(s);
        switch (rec->id()) {
        case rid::MsoDrawing:
        case rid::Txo: d.records.push_back(std::move(rec)); break;
        case rid::Obj:
            d.objects.emplace_back(d.records.size(), objectId(*rec));
            d.records.push_back(std::move(rec));
            break;
        case rid::Bof: readSubstream(s, std::move(rec), d.records); break; // an embedded chart
        default: return rec;
        }
    }
    return nullptr;
}

std::uint32_t cellKey(std::uint16_t row, std::uint16_t col) noexcept
{
    // The row goes in the high 16 bits and the column in the low 16: row 3, column 5 gives
    // 0x00030005, so keys order by row, then column.
    return (static_cast<std::uint32_t>(row) << 16) | col;
}

// The body size of each cell record that a slot holds whole.
constexpr std::size_t BlankSize = 6, RkSize = 10, LabelSstSize = 10, BoolErrSize = 8, NumberSize = 14;

// Reads the next record straight into the cells when it is a cell or ROW record that
// needs no record object: a BLANK, NUMBER, RK, LABELSST or BOOLERR of its usual size, a
// MULRK or MULBLANK, a ROW. Anything else (other records, unusual sizes, a record that
// a CONTINUE, STRING, ARRAY, TABLE or screen tip follows) is left in the stream for
// readNextRecord, which applies its rules; false then. The checks are those of the
// record path: a LABELSST past the shared strings fails the same way.
bool readCellRecord(RecordStream& s, TSST& sst, TCells& cells)
{
    // `start` is the position before the header, so leave() rewinds fully and readNextRecord sees
    // the record untouched.
    const std::size_t start = s.position();
    RecordHeader h;
    if (!s.readHeader(h))
        return false;
    const auto leave = [&] {
        s.seek(start);
        return false;
    };
    switch (h.id) {
    case rid::Blank:
        if (h.size != BlankSize)
            return leave();
        break;
    case rid::Number:
        if (h.size != NumberSize)
            return leave();
        break;
    case rid::Rk:
        if (h.size != RkSize)
            return leave();
        break;
    case rid::LabelSst:
        if (h.size != LabelSstSize)
            return leave();
        break;
    case rid::BoolErr:
        if (h.size != BoolErrSize)
            return leave();
        break;
    case rid::MulRk:
    case rid::MulBlank:
        if (h.size < 6)
            return leave();
        break;
    case rid::Row:
        if (h.size < 10)
            return leave();
        break;
    default: return leave();
    }
    // A body that runs past the stream's end is left to readNextRecord to report.
    if (s.size() - s.position() < h.size)
        return leave();
    const ByteSpan b = s.readBytes(h.size);
    RecordHeader next;
    // The next header is only peeked: unreadHeader puts the stream back right after this body.
    if (s.readHeader(next)) {
        s.unreadHeader();
        switch (next.id) {
        case rid::Continue:
        case rid::String:
        case rid::Array:
        case rid::Table:
        case rid::ScreenTip: return leave();
        default: break;
        }
    }
    const std::uint8_t* p = b.data();
    // Every accepted kind starts with row and column. The third u16 is used as the XF only by the
    // single-cell kinds.
    const std::uint16_t row = getU16(p), col = getU16(p + 2), xf = getU16(p + 4);
    switch (h.id) {
    case rid::Blank: cells.append(row, CellSlot::blank(col, xf)); break;
    case rid::Number: cells.append(row, CellSlot::numberCell(col, xf, getF64(p + 6))); break;
    case rid::Rk: cells.append(row, CellSlot::rkCell(col, xf, getU32(p + 6))); break;
    case rid::LabelSst: {
        const std::uint32_t index = getU32(p + 6);
        // The index is checked against the table, then mapped to its entry's offset while the
        // table is still in file order.
        if (index >= sst.count())
            throwRecordsInvalid();
        cells.append(row, CellSlot::textCell(col, xf, sst.entryAt(index)));
        break;
    }
    case rid::BoolErr: {
        CellSlot slot = CellSlot::blank(col, xf);
        slot.kind = CellKind::BoolErr;
        slot.boolErr[0] = p[6];
        slot.boolErr[1] = p[7];
        cells.append(row, slot);
        break;
    }
    // A MULRK of 18 bytes holds two cells, since 10 and 16 are below 18, at columns col and col +
    // 1, with the XF at 4 + 6k and the RK at 6 + 6k.
    case rid::MulRk:
        // row, first column, (XF, RK) per cell, last column: cell k while 6k + 10 < size.
        for (std::size_t k = 0; 6 * k + 10 < b.size(); ++k)
            cells.append(row, CellSlot::rkCell(static_cast<std::uint16_t>(col + k), getU16(p + 4 + 6 * k),
                                               getU32(p + 6 + 6 * k)));
        break;
    // A MULBLANK of 10 bytes holds two cells: 6 and 8 are below 10, and 10 is not.
    case rid::MulBlank:
        // row, first column, one XF per cell, last column: cell k while 2k + 6 < size.
        for (std::size_t k = 0; 2 * k + 6 < b.size(); ++k)
            cells.append(row, CellSlot::blank(static_cast<std::uint16_t>(col + k), getU16(p + 4 + 2 * k)));
        break;
    case rid::Row: {
        cells.addRowRecord(row, b, true);
        break;
    }
    default: break;
    }
    return true;
}

} // namespace

// `target` gets the records that have no other place: head until WINDOW2, and tail from WINDOW2
// on. A record read ahead by the drawing or conditional-format loops waits in `pending` and is
// handled next. readCellRecord is skipped while a record waits, since the stream is already past
// that record. lastFormula is the latest FORMULA record; a following SHRFMLA, STRING or ARRAY
// belongs to it.
void TWorkSheet::loadFromStream(RecordStream& s, std::unique_ptr<TBOFRecord> bof, TSST& sst)
{
    clear();
    bof_ = std::move(bof);
    RecordList* target = &head;
    TFormulaRecord* lastFormula = nullptr;
    std::map<std::uint32_t, std::unique_ptr<TBaseRecord>> shared; // SHRFMLA by anchor cell
    std::uint16_t lastDefColWidth = 8;
    bool standardWidthSet = false;
    std::unique_ptr<TBaseRecord> pending;

    cells.bindStrings(&sst);
    for (;;) {
        if (!pending && readCellRecord(s, sst, cells))
            continue;
        std::unique_ptr<TBaseRecord> rec = pending ? std::move(pending) : readNextRecord(s);
        const std::uint16_t id = rec->id();
        const ByteSpan b = rec->body();

        if (id == rid::Window2)
            target = &tail;
        switch (id) {
        case rid::Header: header = rec.get(); break;
        case rid::Footer: footer = rec.get(); break;
        case rid::LeftMargin: leftMargin = rec.get(); break;
        case rid::RightMargin: rightMargin = rec.get(); break;
        case rid::TopMargin: topMargin = rec.get(); break;
        case rid::BottomMargin: bottomMargin = rec.get(); break;
        case rid::PrintGridLines: printGridLines = rec.get(); break;
        case rid::Pls: pls = rec.get(); break;
        case rid::WsBool: wsBool = rec.get(); break;
        case rid::Scl: scl = rec.get(); break;
        case rid::Setup: setup = rec.get(); break;
        case rid::Window2: window2 = static_cast<TWindow2Record*>(rec.get()); break;
        case rid::Pane: pane = rec.get(); break;
        case rid::Guts: guts = rec.get(); break;
        case rid::RefMode: refMode = rec.get(); break;
        case rid::Formula: lastFormula = static_cast<TFormulaRecord*>(rec.get()); break;
        // DEFCOLWIDTH v sets the width to v * 293, unless a STANDARDWIDTH has been applied and v
        // is 8. STANDARDWIDTH applies only while the latest DEFCOLWIDTH is 8, which is also the
        // starting value. So STANDARDWIDTH 2500 followed by DEFCOLWIDTH 8 keeps 2500. DEFCOLWIDTH
        // 10 gives 2930 and shuts out any later STANDARDWIDTH.
        case rid::DefColWidth:
            if (b.size() >= 2) {
                const std::uint16_t v = getU16(b.data());
                if (!(standardWidthSet && v == 8))
                    defaultColumnWidth = static_cast<std::uint32_t>(v) * 293;
                lastDefColWidth = v;
            }
            break;
        case rid::StandardWidth:
            if (b.size() >= 2 && lastDefColWidth == 8) {
                defaultColumnWidth = getU16(b.data());
                standardWidthSet = true;
            }
            break;
        case rid::DefaultRowHeight:
            // The height is the record's second u16; the first is skipped.
            if (b.size() >= 4)
                defaultRowHeight = getU16(b.data() + 2);
            break;
        // On the record path, a LABELSST is bound to its entry with the same index check that
        // readCellRecord applies.
        case rid::LabelSst: {
            auto* label = static_cast<TLabelSSTRecord*>(rec.get());
            if (label->sstIndex() >= sst.count())
                throwRecordsInvalid();
            label->bind(sst, sst.entryAt(label->sstIndex()));
            break;
        }
        case rid::Label:
            // Decoded once here so that a malformed text fails the open, not a later query.
            static_cast<TLabelRecord*>(rec.get())->value();
            break;
        case rid::Bof: throwRecordsInvalid();
        default: break;
        }

        // The drawing loop reads on past this record. The first record that is not part of the
        // drawing comes back as `pending`, or null at the stream's end.
        if (id == rid::MsoDrawing) {
            pending = loadDrawing(drawing, std::move(rec), s);
            continue;
        }
        if (isIgnored(*rec))
            continue;
        if (isCell(id)) {
            cells.append(downcast<TCellRecord>(std::move(rec)));
            continue;
        }
        switch (id) {
        case rid::Dimensions:
            // For rows 0 to 100, columns 0 to 10 and 3000 bytes left, 500 cells are reserved (3000
            // / 6, not 1000) and 100 rows (not 150). An empty or inverted range reserves nothing.
            if (b.size() >= 12) {
                dimensions.firstRow = getU32(b.data());
                dimensions.lastRowPlus1 = getU32(b.data() + 4);
                dimensions.firstCol = getU16(b.data() + 8);
                dimensions.lastColPlus1 = getU16(b.data() + 10);
                // Room for the cells the sheet says it has, as far as the rest of the
                // stream can hold them (a cell takes at least 6 bytes, a row 20).
                const std::size_t left = s.size() - s.position();
                const std::size_t rows = std::min<std::size_t>(dimensions.lastRowPlus1 > dimensions.firstRow
                                                                   ? dimensions.lastRowPlus1 - dimensions.firstRow
                                                                   : 0,
                                                               MaxRows);
                const std::size_t cols = dimensions.lastColPlus1 > dimensions.firstCol
                                             ? dimensions.lastColPlus1 - dimensions.firstCol
                                             : 0;
                cells.reserve(std::min(rows * cols, left / 6), std::min(rows, left / 20));
            }
            break;
        // drawingIndex stays -1 until an OBJ with the note's object id is matched after loading.
        case rid::Note: notes.push_back(TNote{std::move(rec), -1}); break; // ordered by row below
        case rid::ColInfo: colInfos.push_back(std::move(rec)); break;
        case rid::MulRk:
        case rid::MulBlank:
            for (auto& cell : static_cast<const TMultipleValueRecord&>(*rec).expand())
                cells.append(std::move(cell));
            break;
        case rid::Row: cells.addRowRecord(downcast<TRowRecord>(std::move(rec))); break;
        // Collects the CF records that follow, keeping the CONDFMT record and its rules in one
        // entry. The first record of another kind becomes `pending`.
        case rid::CondFmt: {
            TCondFmt cf;
            cf.record = std::move(rec);
            while (hasRecord(s)) {
                std::unique_ptr<TBaseRecord> next = readNextRecord(s);
                if (next->id() != rid::Cf) {
                    pending = std::move(next);
                    break;
                }
                cf.rules.push_back(std::move(next));
            }
            condFormats.push_back(std::move(cf));
            break;
        }
        case rid::MergedCells: {
            // Count, then per range first row, last row, first column, last column.
            TMergedCells m;
            // The declared count is clamped to the ranges the body holds: a count of 5 in a
            // 26-byte body gives (26 - 2) / 8 = 3 ranges.
            const std::size_t count = b.size() >= 2 ? getU16(b.data()) : 0;
            const std::size_t fitting = b.size() >= 2 ? (b.size() - 2) / 8 : 0;
            for (std::size_t i = 0; i < std::min(count, fitting); ++i) {
                const std::uint8_t* p = b.data() + 2 + 8 * i;
                m.ranges.push_back({getU16(p), getU16(p + 2), getU16(p + 4), getU16(p + 6)});
            }
            m.record = std::move(rec);
            mergedCells.push_back(std::move(m));
            break;
        }
        case rid::HLink: hyperlinks.push_back(downcast<THLinkRecord>(std::move(rec))); break;
        // A SHRFMLA follows the FORMULA of its anchor cell, so it is filed under that cell's key.
        // One with no FORMULA before it is invalid, and a later one for the same anchor replaces
        // the earlier one.
        case rid::ShrFmla:
            if (!lastFormula)
                throwRecordsInvalid();
            shared[cellKey(lastFormula->row(), lastFormula->col())] = std::move(rec);
            break;
        case rid::HorizontalPageBreaks: hPageBreaks.push_back(std::move(rec)); break;
        case rid::VerticalPageBreaks: vPageBreaks.push_back(std::move(rec)); break;
        // Sets the string result of the latest FORMULA; a STRING with no FORMULA before it is
        // invalid.
        case rid::String: {
            if (!lastFormula)
                throwRecordsInvalid();
            ChainReader reader(*rec, 0);
            lastFormula->setCachedResult(TExcelString::read(reader, 2).text());
            break;
        }
        case rid::Array:
            if (!lastFormula)
                throwRecordsInvalid();
            lastFormula->attachArray(downcast<TArrayRecord>(std::move(rec)));
            break;
        // The normal way out of the loop: the rest of the loading runs once the EOF is stored.
        case rid::Eof: eof_ = downcast<TEOFRecord>(std::move(rec)); goto loaded;
        case rid::CodeName: codeName = std::move(rec); break;
        default: target->push_back(std::move(rec)); break;
        }
    }
loaded:
    cells.settle();
    // The sort is stable, so notes of one row keep their file order.
    std::stable_sort(notes.begin(), notes.end(), [](const TNote& a, const TNote& b) { return a.row() < b.row(); });
    std::map<int, std::size_t> objectsById; // the last OBJ of an id wins, as a file read in order
    for (const auto& [index, id] : drawing.objects)
        objectsById[id] = index;
    for (auto& note : notes) {
        const ByteSpan nb = note.record->body();
        if (nb.size() < 8)
            continue;
        // A note's object id is the u16 at offset 6 of its body; notes without a matching OBJ keep
        // drawingIndex -1.
        if (auto it = objectsById.find(getU16(nb.data() + 6)); it != objectsById.end())
            note.drawingIndex = static_cast<int>(it->second);
    }

    // A formula that only points at a shared formula (PtgExp with the anchor cell) takes
    // the shared tokens, re-based onto its own cell.
    if (!shared.empty()) {
        // Only a FORMULA record of 27 bytes qualifies: its token length at offset 20 must be 5 and
        // its first token PtgExp. The anchor row and column follow at offsets 23 and 25.
        for (int r = 0; r < cells.rowCount(); ++r) {
            for (const CellRef& ref : cells.row(r)) {
                if (ref.kind() != CellKind::Record || ref.id() != rid::Formula)
                    continue;
                auto* cell = const_cast<TCellRecord*>(ref.record());
                const ByteSpan fb = cell->body();
                if (fb.size() != 27 || getU16(fb.data() + 20) != 5 || fb[22] != formula::PtgExp)
                    continue;
                auto it = shared.find(cellKey(getU16(fb.data() + 23), getU16(fb.data() + 25)));
                if (it == shared.end())
                    continue;
                const ByteSpan sb = it->second->body();
                // The expanded body must still fit a record (its size is written in 16 bits).
                if (sb.size() < 10 || sb.size() + 12 > MaxRecordBody)
                    throwRecordsInvalid();
                // The new body is the formula's first 20 bytes followed by the SHRFMLA body from
                // offset 8, so the token length at offset 20 now comes from the shared formula. A
                // 30-byte SHRFMLA gives a 42-byte body, and a SHRFMLA under 10 bytes has no token
                // length and fails.
                std::vector<std::uint8_t> body(fb.begin(), fb.begin() + 20);
                body.insert(body.end(), sb.begin() + 8, sb.end());
                RecordBody& mb = cell->mutableBody();
                mb.assign(body);
                // The token length is clamped to the bytes after offset 22, so rebaseShared never
                // reads past the body. A token it cannot re-base is reported with the cell's
                // 1-based row and column.
                const std::size_t len = std::min<std::size_t>(getU16(mb.data() + 20), mb.size() - 22);
                const auto bad = formula::rebaseShared({mb.data() + 22, len}, cell->row(), cell->col());
                if (bad)
                    throw RecordError(formatMessage(msg::FormulaNotSupported, cell->row() + 1, cell->col() + 1,
                                                    static_cast<unsigned>(*bad)));
            }
        }
    }
    cells.addMissingRowRecords(defaultRowHeight);
}

// --- workbook --------------------------------------------------------------

TWorkbook::TWorkbook() : globals_(std::make_unique<TWorkbookGlobals>()) { globals_->sst = &sst_; }

// clearSheets detaches the worksheets' cells from the shared table before the members are
// destroyed.
TWorkbook::~TWorkbook() { clearSheets(); }

// dynamic_cast picks out the worksheets; other sheet kinds are destroyed without detaching.
void TWorkbook::clearSheets() noexcept
{
    // The shared strings go with the sheets: no cell needs to give its reference back.
    for (auto& sheet : sheets_)
        if (auto* ws = dynamic_cast<TWorkSheet*>(sheet.get()))
            ws->cells.detachStrings();
    sheets_.clear();
}

// The sheets go first, because globals_->clear() empties the shared table and the cells must be
// detached before that.
void TWorkbook::clear()
{
    clearSheets();
    globals_->clear();
}

// Reads substreams until the headers run out or a record id of 0 appears. Between substreams only
// EOF records are passed over; any other record outside a BOF-EOF pair is invalid. A globals BOF
// reloads the single globals object. Any other type appends a sheet, and unknown types are kept as
// TXlsUnsupportedSheet.
void TWorkbook::load(ByteSpan stream)
{
    clear();
    RecordStream s(stream);
    RecordHeader h;
    while (s.readHeader(h) && h.id != 0) {
        std::unique_ptr<TBaseRecord> rec = readRecord(s, h);
        if (rec->id() == rid::Eof)
            continue; // between substreams
        if (rec->id() != rid::Bof)
            throwRecordsInvalid();
        auto bofRecord = downcast<TBOFRecord>(std::move(rec));
        switch (bofRecord->substreamType()) {
        case bof::Globals: globals_->loadFromStream(s, std::move(bofRecord), sst_); break;
        case bof::Worksheet: {
            sheets_.push_back(std::make_unique<TWorkSheet>());
            sheets_.back()->loadFromStream(s, std::move(bofRecord), sst_);
            break;
        }
        case bof::Chart:
            sheets_.push_back(std::make_unique<TXlsChartSheet>());
            sheets_.back()->loadFromStream(s, std::move(bofRecord), sst_);
            break;
        default:
            sheets_.push_back(std::make_unique<TXlsUnsupportedSheet>());
            sheets_.back()->loadFromStream(s, std::move(bofRecord), sst_);
            break;
        }
    }
    // The sort comes only now: until here, LABELSST indices were turned into entry offsets through
    // entryAt in file order. Sorting reorders only the entry list, so those offsets stay valid.
    sst_.sort();
}

} // namespace quorvane::xls
