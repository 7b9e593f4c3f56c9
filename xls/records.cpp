/*
 * Builds and streams BIFF8 record objects, where each record owns its body and a singly linked
 * chain of CONTINUE records that clone, save and the size queries walk from the head. createRecord
 * maps a header id to the class that decodes it, and rejects bodies too short for the fixed
 * offsets that class reads. readRecord reads one record and then peeks at the next header.
 * CONTINUE records are appended to the chain, an ARRAY or TABLE after a formula and a screen tip
 * after a hyperlink are read recursively and attached, and any other header is stepped back over
 * for the next call. Formula records decode their cached result when built and rewrite their body
 * so they are saved as needing calculation.
 */
#include "xls/records.h"

#include "xls/errors.h"
#include "xls/excelstring.h"
#include "xls/messages.h"
#include "xls/sst.h"

namespace quorvane::xls {

// --- TBaseRecord -----------------------------------------------------------

TBaseRecord::~TBaseRecord()
{
    // A file may hold long runs of CONTINUE records: release the chain iteratively so
    // that destroying it never recurses once per link.
    std::unique_ptr<TContinueRecord> next = std::move(continuation_);
    while (next) {
        // The cast names continuation_ through TBaseRecord, where its private access applies;
        // moving it out first detaches the rest of the chain, so reassigning next frees exactly
        // one link.
        std::unique_ptr<TContinueRecord> after = std::move(static_cast<TBaseRecord&>(*next).continuation_);
        next = std::move(after);
    }
}

// A record takes one direct continuation; longer runs chain through the continuation itself, as
// readRecord attaches each new CONTINUE to the previous link.
void TBaseRecord::attachContinuation(std::unique_ptr<TContinueRecord> next)
{
    if (continuation_)
        throw RecordError(msg::TwoContinues);
    continuation_ = std::move(next);
}

std::unique_ptr<TBaseRecord> TBaseRecord::clone() const
{
    // cloneSelf copies the dynamic type's id, body and own fields but leaves continuation_ empty;
    // the loop rebuilds the chain as fresh TContinueRecord objects from each link's id and body.
    std::unique_ptr<TBaseRecord> copy = cloneSelf();
    TBaseRecord* tail = copy.get();
    for (const TBaseRecord* c = continuation_.get(); c; c = c->continuation_.get()) {
        tail->continuation_ = std::make_unique<TContinueRecord>(c->id(), c->body());
        tail = tail->continuation_.get();
    }
    return copy;
}

void TBaseRecord::save(std::vector<std::uint8_t>& out) const
{
    // Each link is written with its own header, id then body length; a 10-byte body followed by a
    // 3-byte CONTINUE appends 4 + 10 + 4 + 3 = 21 bytes.
    for (const TBaseRecord* r = this; r; r = r->continuation_.get()) {
        std::uint8_t header[4];
        putU16(header, r->id_);
        putU16(header + 2, static_cast<std::uint16_t>(r->body_.size()));
        out.insert(out.end(), header, header + 4);
        out.insert(out.end(), r->body_.data(), r->body_.data() + r->body_.size());
    }
}

// Counts the same bytes save appends: 21 for the example chain above.
std::size_t TBaseRecord::totalSize() const noexcept
{
    std::size_t n = 0;
    for (const TBaseRecord* r = this; r; r = r->continuation_.get())
        n += 4 + r->body_.size();
    return n;
}

// Headers excluded: 13 for the same chain.
std::size_t TBaseRecord::bodySizeWithContinuations() const noexcept
{
    std::size_t n = 0;
    for (const TBaseRecord* r = this; r; r = r->continuation_.get())
        n += r->body_.size();
    return n;
}

// --- cell records ----------------------------------------------------------

CellVariant TLabelRecord::value() const
{
    // Reading starts at body offset 6, past row, column and XF; the 2 is the width of the
    // character count.
    ChainReader reader(*this, 6);
    return TExcelString::read(reader, 2).text();
}

CellVariant TBoolErrRecord::value() const
{
    // Byte 7 nonzero selects the error text for the code at byte 6; otherwise any nonzero code
    // reads as true.
    if (isError())
        return CellError{errorText(code())};
    return code() != 0;
}

TLabelSSTRecord::TLabelSSTRecord(const TLabelSSTRecord& other) : RecordOf(other)
{
    // sst_ starts null here from its default initializer, so bind takes a new reference and
    // releases none the copy never held.
    if (other.sst_)
        bind(*other.sst_, other.entry_);
}

TLabelSSTRecord::~TLabelSSTRecord()
{
    // Gives back the one reference bind took; an unbound record holds none.
    if (sst_)
        sst_->release(entry_);
}

void TLabelSSTRecord::bind(TSST& sst, std::uint32_t entryOffset)
{
    // The new reference is taken before the old one is released, so rebinding to the same entry
    // never drops its count to zero in between.
    sst.addRef(entryOffset);
    if (sst_)
        sst_->release(entry_);
    sst_ = &sst;
    entry_ = entryOffset;
}

CellVariant TLabelSSTRecord::value() const
{
    // An unbound record yields the empty variant.
    if (!sst_)
        return {};
    return sst_->text(entry_);
}

// Cached results (MS-XLS FormulaValue): a double unless the 16 bits at offset 12 are
// 0xFFFF; then the byte at 6 is the type: 0 text (from the following STRING), 1
// boolean, 2 error, 3 empty text.
TFormulaRecord::TFormulaRecord(std::uint16_t id, ByteSpan b) : RecordOf(id, b)
{
    // The factory guarantees at least 22 bytes, so offsets 6 to 21 exist.
    std::uint8_t* p = mutableBody().data();
    if (getU16(p + 12) != 0xFFFF) {
        cached_ = getF64(p + 6);
    } else {
        // Only reached when bytes 12 and 13 are 0xFFFF; the type byte at 6 picks the decoding, and
        // the payload byte sits at 8.
        switch (p[6]) {
        // An empty string here; the text itself is in the STRING record, which readRecord leaves
        // in the stream.
        case 0: cached_ = std::u16string(); break;
        case 1: cached_ = p[8] == 1; break;
        case 2:
            // An unknown error code leaves cached_ default-constructed, as do types 3 and above.
            if (auto text = knownErrorText(p[8]))
                cached_ = CellError{*text};
            break;
        default: break;
        }
    }
    // Written back as needing calculation: type 2 with the 0xFFFF marker, no cache
    // chain, calculate on load.
    for (int i = 6; i < 14; ++i)
        p[i] = 0;
    // After offsets 6 to 13 are zeroed, this yields type 2 with payload 0 at byte 8.
    p[6] = 2;
    putU16(p + 12, 0xFFFF);
    for (int i = 16; i < 20; ++i)
        p[i] = 0;
    p[14] |= 0x02;
}

// ARRAY and TABLE are deep-copied; the casts hold because clone() reproduces the dynamic type,
// which createRecord chose from the id.
TFormulaRecord::TFormulaRecord(const TFormulaRecord& other)
    : RecordOf(other), cached_(other.cached_),
      array_(other.array_ ? std::unique_ptr<TArrayRecord>(static_cast<TArrayRecord*>(other.array_->clone().release()))
                          : nullptr),
      table_(other.table_ ? std::unique_ptr<TTableRecord>(static_cast<TTableRecord*>(other.table_->clone().release()))
                          : nullptr)
{
}

ByteSpan TFormulaRecord::tokens() const noexcept
{
    const ByteSpan b = body();
    const std::size_t len = getU16(b.data() + 20);
    // The 22-byte minimum keeps this from wrapping; with a 30-byte body and a length field of 12,
    // avail is 8 and only 8 token bytes are returned.
    const std::size_t avail = b.size() - 22;
    return b.subspan(22, len < avail ? len : avail);
}

ByteSpan TFormulaRecord::extraData() const noexcept
{
    const ByteSpan b = body();
    // A 40-byte body with 10 token bytes gives used 32 and 8 extra bytes; tokens reaching the body
    // end give an empty span.
    const std::size_t used = 22 + tokens().size();
    return used < b.size() ? b.subspan(used) : ByteSpan{};
}

std::vector<std::unique_ptr<TCellRecord>> TMulRKRecord::expand() const
{
    // row, first column, (XF, RK) per cell, last column: cell k while 6k + 10 < size.
    std::vector<std::unique_ptr<TCellRecord>> cells;
    const ByteSpan b = body();
    const std::uint16_t row = getU16(b.data());
    const std::uint16_t first = getU16(b.data() + 2);
    // A two-cell body is 4 + 12 + 2 = 18 bytes: k = 0 (10 < 18) and k = 1 (16 < 18) run, k = 2
    // (22) stops, so the final column field is never copied.
    for (std::size_t k = 0; 6 * k + 10 < b.size(); ++k) {
        std::uint8_t rk[10];
        putU16(rk, row);
        // Each expanded RK body is row, column and the 6 copied bytes (XF then RK); the column
        // wraps at 16 bits.
        putU16(rk + 2, static_cast<std::uint16_t>(first + k));
        std::memcpy(rk + 4, b.data() + 4 + 6 * k, 6);
        cells.push_back(std::make_unique<TRKRecord>(rid::Rk, ByteSpan(rk, sizeof rk)));
    }
    return cells;
}

std::vector<std::unique_ptr<TCellRecord>> TMulBlankRecord::expand() const
{
    // row, first column, one XF per cell, last column: cell k while 2k + 6 < size.
    std::vector<std::unique_ptr<TCellRecord>> cells;
    const ByteSpan b = body();
    const std::uint16_t row = getU16(b.data());
    const std::uint16_t first = getU16(b.data() + 2);
    // A three-cell body is 4 + 6 + 2 = 12 bytes: k = 0, 1 and 2 pass (6, 8, 10 < 12) and k = 3
    // stops.
    for (std::size_t k = 0; 2 * k + 6 < b.size(); ++k) {
        std::uint8_t blank[6];
        putU16(blank, row);
        putU16(blank + 2, static_cast<std::uint16_t>(first + k));
        std::memcpy(blank + 4, b.data() + 4 + 2 * k, 2);
        cells.push_back(std::make_unique<TBlankRecord>(rid::Blank, ByteSpan(blank, sizeof blank)));
    }
    return cells;
}

// --- other decoded kinds ---------------------------------------------------

TBOFRecord::TBOFRecord(std::uint16_t id, ByteSpan b) : RecordOf(id, b)
{
    // The version is checked before the full length, so a 2- or 3-byte body with a wrong version
    // reports the version error.
    if (b.size() < 2)
        throwRecordsInvalid();
    if (getU16(b.data()) != bof::Biff8Version)
        throw RecordError(msg::InvalidVersion);
    // Four bytes cover substreamType at offset 2.
    if (b.size() < 4)
        throwRecordsInvalid();
}

std::u16string TBoundSheetRecord::name() const
{
    // The name's 1-byte count sits at offset 6; the factory's 8-byte minimum covers it and the
    // flags byte after it.
    ChainReader reader(*this, 6);
    return TExcelString::read(reader, 1).text();
}

// The factory's 10-byte minimum guarantees that offsets 8 and 9 exist for the clearing below.
TRowRecord::TRowRecord(std::uint16_t id, ByteSpan b) : RecordOf(id, b)
{
    // Offset 8 locates the row block's DBCELL in the file read; it means nothing here.
    putU16(mutableBody().data() + 8, 0);
}

std::unique_ptr<TRowRecord> TRowRecord::create(std::uint16_t row, std::uint16_t firstCol, std::uint16_t lastColPlus1,
                                               std::uint16_t height)
{
    std::uint8_t b[16];
    // The body carries the fixed flags and default XF 15 in its last four bytes.
    rowRecordBody(b, row, firstCol, lastColPlus1, height);
    return std::make_unique<TRowRecord>(rid::Row, ByteSpan(b, sizeof b));
}

void TWindow1Record::setTabs(std::uint16_t active, std::uint16_t firstVisible, std::uint16_t selectedCount) noexcept
{
    // Bodies shorter than 16 bytes are left unchanged; otherwise all three fields are written
    // together.
    if (!hasTabFields())
        return;
    std::uint8_t* p = mutableBody().data();
    putU16(p + 10, active);
    putU16(p + 12, firstVisible);
    putU16(p + 14, selectedCount);
}

// The screen tip is deep-copied like the formula's attachments.
THLinkRecord::THLinkRecord(const THLinkRecord& other)
    : RecordOf(other),
      tip_(other.tip_ ? std::unique_ptr<TScreenTipRecord>(static_cast<TScreenTipRecord*>(other.tip_->clone().release()))
                      : nullptr)
{
}

// --- factory ---------------------------------------------------------------

namespace {

template <typename T>
std::unique_ptr<TBaseRecord> make(std::uint16_t id, ByteSpan body, std::size_t minSize = 0)
{
    // With the default minimum of 0 any body, even an empty one, is accepted; kinds read at fixed
    // offsets pass their own minimum.
    if (body.size() < minSize)
        throwRecordsInvalid();
    return std::make_unique<T>(id, body);
}

} // namespace

std::unique_ptr<TBaseRecord> createRecord(std::uint16_t id, ByteSpan b)
{
    switch (id) {
    // 22 bytes is the fixed part ahead of the tokens, through the token length at 20.
    case rid::Formula: return make<TFormulaRecord>(id, b, 22);
    case rid::FormulaBiff3:
    case rid::FormulaBiff4:
        // Met in BIFF8 files (corpus: poi/WrongFormulaRecordType.xls); read as the BIFF8
        // FORMULA they stand for, and so written back.
        return make<TFormulaRecord>(rid::Formula, b, 22);
    case rid::Eof: return make<TEOFRecord>(id, b);
    case rid::Precision: return make<TPrecisionRecord>(id, b);
    case rid::RefMode: return make<TRefModeRecord>(id, b);
    case rid::Header: return make<TPageHeaderRecord>(id, b);
    case rid::Footer: return make<TPageFooterRecord>(id, b);
    case rid::ExternSheet: return make<TExternSheetRecord>(id, b);
    case rid::Name: return make<TNameRecord>(id, b);
    case rid::VerticalPageBreaks: return make<TVPageBreakRecord>(id, b);
    case rid::HorizontalPageBreaks: return make<THPageBreakRecord>(id, b);
    case rid::Note: return make<TNoteRecord>(id, b);
    case rid::Date1904: return make<T1904Record>(id, b);
    case rid::ExternName:
    case rid::ExternName2: return make<TExternNameRecord>(id, b);
    case rid::LeftMargin:
    case rid::RightMargin:
    case rid::TopMargin:
    case rid::BottomMargin: return make<TMarginRecord>(id, b);
    case rid::PrintGridLines: return make<TPrintGridLinesRecord>(id, b);
    // Encrypted workbooks are refused as soon as FILEPASS is met.
    case rid::FilePass: throw RecordError(msg::PasswordProtected);
    case rid::Font: return make<TFontRecord>(id, b);
    case rid::Continue: return make<TContinueRecord>(id, b);
    case rid::Window1: return make<TWindow1Record>(id, b);
    case rid::Pane: return make<TPaneRecord>(id, b);
    case rid::Pls: return make<TPlsRecord>(id, b);
    case rid::DefColWidth: return make<TDefColWidthRecord>(id, b);
    case rid::Xct:
    case rid::Crn:
    case rid::DbCell:
    case rid::MsoDrawingSelection:
    case rid::ExtSst:
    case rid::RecalcId:
    case rid::Index:
    case rid::ChartFontX: return make<TIgnoreRecord>(id, b);
    case rid::Obj: return make<TObjRecord>(id, b);
    case rid::ColInfo: return make<TColInfoRecord>(id, b);
    case rid::Guts: return make<TGutsRecord>(id, b);
    case rid::WsBool: return make<TWsBoolRecord>(id, b);
    // 8 bytes cover offsets 0 to 5, the count at 6 and the flags byte at 7.
    case rid::BoundSheet: return make<TBoundSheetRecord>(id, b, 8);
    case rid::Palette: return make<TPaletteRecord>(id, b);
    case rid::StandardWidth: return make<TStandardWidthRecord>(id, b);
    case rid::Scl: return make<TSCLRecord>(id, b);
    case rid::Setup: return make<TSetupRecord>(id, b);
    // 6 bytes is row, first column and last column, which expands to no cells.
    case rid::MulRk: return make<TMulRKRecord>(id, b, 6);
    case rid::MulBlank: return make<TMulBlankRecord>(id, b, 6);
    case rid::ObProj: return make<TObProjRecord>(id, b);
    case rid::BookBool: return make<TBookBoolRecord>(id, b);
    case rid::Xf: return make<TXFRecord>(id, b);
    case rid::MergedCells: return make<TCellMergingRecord>(id, b);
    case rid::MsoDrawingGroup: return make<TDrawingGroupRecord>(id, b);
    case rid::MsoDrawing: return make<TDrawingRecord>(id, b);
    case rid::Sst: return make<TSSTRecord>(id, b);
    // 6 bytes of row, column and XF plus the 4-byte string index.
    case rid::LabelSst: return make<TLabelSSTRecord>(id, b, 10);
    case rid::SupBook: return make<TSupBookRecord>(id, b);
    case rid::CondFmt: return make<TCondFmtRecord>(id, b);
    case rid::Cf: return make<TCFRecord>(id, b);
    case rid::DVal: return make<TDValRecord>(id, b);
    case rid::Txo: return make<TTXORecord>(id, b);
    case rid::HLink: return make<THLinkRecord>(id, b);
    case rid::CodeName: return make<TCodeNameRecord>(id, b);
    case rid::Dimensions: return make<TDimensionsRecord>(id, b);
    case rid::Blank: return make<TBlankRecord>(id, b, 6);
    // The double is read at offsets 6 to 13.
    case rid::Number: return make<TNumberRecord>(id, b, 14);
    case rid::Label: return make<TLabelRecord>(id, b, 8); // an empty text may lack its flags byte
    // Offsets 6 and 7 hold the code and the error flag.
    case rid::BoolErr: return make<TBoolErrRecord>(id, b, 8);
    case rid::String: return make<TStringRecord>(id, b);
    // Covers the clearing of offset 8 in the constructor.
    case rid::Row: return make<TRowRecord>(id, b, 10);
    case rid::Array: return make<TArrayRecord>(id, b);
    case rid::DefaultRowHeight: return make<TDefRowHeightRecord>(id, b);
    case rid::Table: return make<TTableRecord>(id, b);
    case rid::Window2: return make<TWindow2Record>(id, b);
    // The 32-bit RK value is read at offset 6.
    case rid::Rk: return make<TRKRecord>(id, b, 10);
    case rid::Style: return make<TStyleRecord>(id, b);
    case rid::Format: return make<TFormatRecord>(id, b);
    case rid::ShrFmla: return make<TShrFmlaRecord>(id, b);
    case rid::ScreenTip: return make<TScreenTipRecord>(id, b);
    case rid::Bof: return make<TBOFRecord>(id, b);
    case rid::ChartAI: return make<TChartAIRecord>(id, b);
    // Any other id stays a plain record, written back as read.
    default: return std::make_unique<TBaseRecord>(id, b);
    }
}

// --- stream ----------------------------------------------------------------

namespace {

// Kinds after which a STRING record may follow.
bool takesString(std::uint16_t id) noexcept
{
    return id == rid::Formula || id == rid::ShrFmla || id == rid::Array || id == rid::Table;
}

} // namespace

std::unique_ptr<TBaseRecord> readRecord(RecordStream& s, RecordHeader h)
{
    // readBytes fails when fewer than h.size bytes remain.
    std::unique_ptr<TBaseRecord> rec = createRecord(h.id, s.readBytes(h.size));

    // The rules apply to the record just read; a run of CONTINUE records forms a chain,
    // each attached to the one before, and the last of the run peeks at what follows.
    // Iterative, so that a long run costs no stack.
    TBaseRecord* cur = rec.get();
    RecordHeader next;
    // The loop repeats only for CONTINUE; any other header ends it after one pass, and the end of
    // the stream ends it with nothing consumed.
    while (s.readHeader(next)) {
        if (next.id == rid::Continue) {
            auto cont = std::make_unique<TContinueRecord>(next.id, s.readBytes(next.size));
            TContinueRecord* raw = cont.get();
            cur->attachContinuation(std::move(cont));
            cur = raw;
            continue;
        }
        if (next.id == rid::String) {
            // cur is the last link of the chain, so its id decides; a valid STRING is stepped back
            // over and read later as its own record.
            if (!takesString(cur->id()))
                throwRecordsInvalid();
            s.unreadHeader();
        } else if (next.id == rid::Array || next.id == rid::Table) {
            // Fails when cur is a CONTINUE link or any record other than a formula.
            auto* formula = dynamic_cast<TFormulaRecord*>(cur);
            if (!formula)
                throwRecordsInvalid();
            // The recursive read lets the attached record take its own CONTINUE run and peeks.
            std::unique_ptr<TBaseRecord> attached = readRecord(s, next);
            if (next.id == rid::Array)
                formula->attachArray(std::unique_ptr<TArrayRecord>(static_cast<TArrayRecord*>(attached.release())));
            else
                formula->attachTable(std::unique_ptr<TTableRecord>(static_cast<TTableRecord*>(attached.release())));
        } else if (next.id == rid::ScreenTip) {
            auto* link = dynamic_cast<THLinkRecord*>(cur);
            if (!link)
                throwRecordsInvalid();
            std::unique_ptr<TBaseRecord> tip = readRecord(s, next);
            // The cast holds because createRecord maps the screen tip id to TScreenTipRecord.
            link->attachScreenTip(std::unique_ptr<TScreenTipRecord>(static_cast<TScreenTipRecord*>(tip.release())));
        } else {
            // An unrelated header is stepped back over, so the next read starts there.
            s.unreadHeader();
        }
        break;
    }
    return rec;
}

std::unique_ptr<TBaseRecord> readNextRecord(RecordStream& s)
{
    RecordHeader h;
    // Fewer than 4 bytes left means the substream ended before its EOF.
    if (!s.readHeader(h))
        throwRecordsInvalid();
    return readRecord(s, h);
}

} // namespace quorvane::xls
