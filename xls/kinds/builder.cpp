/*
 * Fills a TWorkbook in memory record by record. The constructor clears the book; callers then add
 * fonts, number formats and cell formats (XFs), shared texts, sheets, cells, column and row
 * records, and views, each building a record body in a byte vector and appending it to the book.
 * Colour choices share one 56-entry palette with a taken flag per entry, and format codes and
 * texts are cached so repeats reuse their index. finish() must come last: it adds defaults, the
 * PALETTE, WINDOW1 and 1904 records, widens ROW records to cover their cells and merged ranges,
 * and sorts the shared strings.
 */
#include "xls/kinds/builder.h"

#include "xls/errors.h"
#include "xls/excelstring.h"
#include "xls/messages.h"
#include "xls/numfmt/numfmt.h"
#include "xls/palette.h"
#include "xls/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::xls::kinds {

namespace {

// Automatic colours as the records take them: a font's, and the system window colours
// that fills and borders use.
constexpr int AutoFontColour = 0x7FFF;
// Indexes just past the palette range 8..63, used as the automatic colour of borders and fills; a
// font's automatic colour is AutoFontColour instead.
constexpr int SystemForeground = 64, SystemBackground = 65;

// BOUNDSHEET sheet types.
constexpr std::uint8_t WorksheetType = 0x00, ChartSheetType = 0x02;

// Every text the builder stores, format codes included, is cut to MaxText code units first, so the
// cache key in text() and the stored string agree.
std::vector<std::uint8_t> storedText(std::u16string_view s)
{
    return TExcelString::fromText(std::u16string(s.substr(0, WorkbookBuilder::MaxText))).storedForm();
}

template <typename T>
std::unique_ptr<T> makeRecord(std::uint16_t id, const std::vector<std::uint8_t>& body)
{
    return std::make_unique<T>(id, ByteSpan(body.data(), body.size()));
}

} // namespace

// Clearing first means the builder always starts from an empty workbook. The palette starts as the
// default colours with no entry marked taken.
WorkbookBuilder::WorkbookBuilder(TWorkbook& book, std::string path) : book_(book), path_(std::move(path))
{
    book_.clear();
    for (std::size_t i = 0; i < palette_.size(); ++i)
        palette_[i] = DefaultPalette[i];
}

// --- formats ---------------------------------------------------------------

int WorkbookBuilder::colourIndex(const Colour& c, int automatic)
{
    // Result is a record colour index. Auto gives the caller's automatic value. Indexed passes
    // through, marking palette slots 8..63 taken so a later RGB colour never overwrites them. RGB
    // tries an exact match, then claims a free slot, then falls back to the nearest colour.
    switch (c.kind) {
    case Colour::Kind::Auto: return automatic;
    case Colour::Kind::Indexed:
        if (c.index >= 8 && c.index < 64)
            paletteTaken_[static_cast<std::size_t>(c.index - 8)] = true;
        return c.index;
    case Colour::Kind::Rgb: break;
    }
    for (std::size_t i = 0; i < palette_.size(); ++i)
        if (palette_[i] == c.rgb) {
            paletteTaken_[i] = true;
            return static_cast<int>(i) + 8;
        }
    // A free entry from the end of the palette, where the colours least used by default
    // are; once none is left, the nearest colour.
    for (std::size_t k = palette_.size(); k-- > 0;)
        if (!paletteTaken_[k]) {
            palette_[k] = c.rgb;
            paletteTaken_[k] = true;
            return static_cast<int>(k) + 8;
        }
    // Distance is the sum of squared channel differences. For example, 0x102030 against 0x000000
    // gives 16²+32²+48² = 3584. The first entry with the smallest distance wins.
    auto part = [](std::uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xFF); };
    long best = std::numeric_limits<long>::max();
    int index = 8;
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        long d = 0;
        for (int shift : {16, 8, 0}) {
            const long x = part(palette_[i], shift) - part(c.rgb, shift);
            d += x * x;
        }
        if (d < best) {
            best = d;
            index = static_cast<int>(i) + 8;
        }
    }
    return index;
}

// Replaces all 56 colours but leaves the taken flags as they are.
void WorkbookBuilder::setPalette(const std::array<std::uint32_t, 56>& colours) { palette_ = colours; }

// Appends a FONT record each call, without looking for an equal font, and returns the index cells
// use to refer to it.
int WorkbookBuilder::font(const FontSpec& f)
{
    // FONT: height (twips), flags (0x02 italic, 0x08 struck out), colour, weight,
    // escapement, underline, family, charset, reserved, name (1-byte count, flags).
    std::vector<std::uint8_t> b(16, 0);
    // Height in twips is kept between 1 and about 409.5 points. For example, 11 points gives 220.
    const double twips = std::clamp(f.points * 20.0, 20.0, 8191.0);
    putU16(b.data(), static_cast<std::uint16_t>(std::lround(twips)));
    putU16(b.data() + 2, static_cast<std::uint16_t>((f.italic ? 0x02 : 0) | (f.strikeOut ? 0x08 : 0)));
    putU16(b.data() + 4, static_cast<std::uint16_t>(colourIndex(f.colour, AutoFontColour)));
    putU16(b.data() + 6, f.bold ? 700 : 400);
    b[10] = f.underline ? 1 : 0;
    // Cut to 255 because the name count is one byte.
    const std::u16string name = f.name.substr(0, 255);
    b[14] = static_cast<std::uint8_t>(name.size());
    b[15] = 0x01; // 16-bit characters
    for (char16_t ch : name) {
        b.push_back(static_cast<std::uint8_t>(ch));
        b.push_back(static_cast<std::uint8_t>(ch >> 8));
    }
    auto& fonts = book_.globals().fonts;
    fonts.push_back(makeRecord<TFontRecord>(rid::Font, b));
    const int position = static_cast<int>(fonts.size()) - 1;
    // Font references skip index 4. The first four fonts map to 0..3, and the fifth (position 4)
    // maps to 5.
    return position < 4 ? position : position + 1;
}

// Returns 0 for an empty code or General. Otherwise it reuses a cached index, then a matching
// built-in format 1..49, then defines the code under the next index no FORMAT record already uses.
int WorkbookBuilder::numberFormat(std::u16string_view code)
{
    if (code.empty() || code == u"General")
        return 0;
    const std::u16string key(code);
    if (auto it = formatCodes_.find(key); it != formatCodes_.end())
        return it->second;
    for (int i = 1; i <= 49; ++i)
        if (numfmt::builtinFormat(i) == code && numfmt::builtinFormat(i) != u"General") {
            formatCodes_.emplace(key, i);
            return i;
        }
    // When the indexes run out, the code falls back to General (0) rather than failing.
    while (nextFormat_ < 0xFFFF && formatCodes_.size() < 0xFFFF) {
        const int index = nextFormat_++;
        bool used = false;
        for (const auto& rec : book_.globals().formats)
            used = used || (rec->bodySize() >= 2 && getU16(rec->body().data()) == index);
        if (used)
            continue;
        defineNumberFormat(index, code);
        return index;
    }
    return 0;
}

void WorkbookBuilder::defineNumberFormat(int index, std::u16string_view code)
{
    // Out-of-range indexes are ignored silently, with no record and no cache entry.
    if (index < 0 || index > 0xFFFF)
        return;
    // FORMAT: index, then the code with a 2-byte count.
    std::vector<std::uint8_t> b(2);
    putU16(b.data(), static_cast<std::uint16_t>(index));
    const std::vector<std::uint8_t> s = storedText(code);
    b.insert(b.end(), s.begin(), s.end());
    book_.globals().formats.push_back(makeRecord<TFormatRecord>(rid::Format, b));
    // emplace keeps an existing mapping, so the first index defined for a code is the one
    // numberFormat returns.
    formatCodes_.emplace(std::u16string(code), index);
}

std::uint16_t WorkbookBuilder::cellFormat(const CellFormatSpec& f)
{
    // XF: font, format, type and protection (a cell XF whose parent is style XF 0,
    // locked), alignment, rotation, indent, used attributes, border lines and colours,
    // fill pattern and colours.
    std::vector<std::uint8_t> b(20, 0);
    putU16(b.data(), static_cast<std::uint16_t>(std::clamp(f.font, 0, 0xFFFF)));
    putU16(b.data() + 2, static_cast<std::uint16_t>(std::clamp(f.numberFormat, 0, 0xFFFF)));
    putU16(b.data() + 4, 0x0001);
    // Bits 0-2 hold the horizontal alignment, bit 3 wrap, and bits 4-6 the vertical alignment. For
    // example, hAlign 2 with wrap and vAlign 1 gives 2|8|16 = 0x1A.
    b[6] = static_cast<std::uint8_t>((std::clamp(f.hAlign, 0, 6)) | (f.wrap ? 0x08 : 0) |
                                     (std::clamp(f.vAlign, 0, 3) << 4));
    b[9] = 0xF8; // the cell's own format, font, alignment, border and fill
    const auto style = [](const BorderSpec& s) { return static_cast<std::uint32_t>(std::clamp(s.style, 0, 15)); };
    const auto colour = [&](const BorderSpec& s) {
        // Colour fields in the border words are 7 bits wide, hence the mask. Every border side
        // asks colourIndex, even with style 0, so each can claim a palette slot.
        return static_cast<std::uint32_t>(colourIndex(s.colour, SystemForeground) & 0x7F);
    };
    // Four 4-bit line styles in bits 0-15. The left colour goes in bits 16-22 and the right colour
    // in bits 23-29, leaving bits 30 and 31 for the diagonal flags.
    std::uint32_t border1 = style(f.left) | (style(f.right) << 4) | (style(f.top) << 8) | (style(f.bottom) << 12);
    border1 |= colour(f.left) << 16 | colour(f.right) << 23;
    if (f.diagonalDown)
        border1 |= 0x40000000u;
    if (f.diagonalUp)
        border1 |= 0x80000000u;
    // Top, bottom and diagonal colours take 7 bits each, from bit 0. The diagonal style starts at
    // bit 21, and the fill pattern takes bits 26 and up.
    std::uint32_t border2 = colour(f.top) | (colour(f.bottom) << 7) | (colour(f.diagonal) << 14) |
                            (style(f.diagonal) << 21);
    border2 |= static_cast<std::uint32_t>(std::clamp(f.fillPattern, 0, 18)) << 26;
    putU32(b.data() + 10, border1);
    putU32(b.data() + 14, border2);
    const int fg = colourIndex(f.fillFg, SystemForeground) & 0x7F;
    const int bg = colourIndex(f.fillBg, SystemBackground) & 0x7F;
    // Foreground in bits 0-6, background in bits 7-13. Automatic fills give 64 | 65<<7 = 0x20C0.
    putU16(b.data() + 18, static_cast<std::uint16_t>(fg | (bg << 7)));
    auto& xfs = book_.globals().xfs;
    // Past 0xFFFF XFs no record is added and 0 is returned, so every returned index fits 16 bits.
    if (xfs.size() >= 0xFFFF)
        return 0;
    xfs.push_back(makeRecord<TXFRecord>(rid::Xf, b));
    return static_cast<std::uint16_t>(xfs.size() - 1);
}

// --- texts and sheets ------------------------------------------------------

std::uint32_t WorkbookBuilder::storeText(std::u16string_view s)
{
    const std::vector<std::uint8_t> stored = storedText(s);
    return book_.sst().loadString(ByteSpan(stored.data(), stored.size()));
}

// Deduplicates through texts_, keyed on the truncated text, and returns the shared-string entry
// cells refer to.
std::uint32_t WorkbookBuilder::text(std::u16string_view s)
{
    const std::u16string key(s.substr(0, MaxText));
    if (auto it = texts_.find(key); it != texts_.end())
        return it->second;
    const std::uint32_t entry = storeText(key);
    texts_.emplace(key, entry);
    return entry;
}

// Skips the texts_ cache, so each call goes to the shared-string table anew.
std::uint32_t WorkbookBuilder::listText(std::u16string_view s) { return storeText(s); }

namespace {

// Stream position bytes 0-3 stay zero; flag 0x01 marks 16-bit characters, as in FONT.
std::unique_ptr<TBoundSheetRecord> boundSheet(std::u16string_view name, SheetVisibility visibility, std::uint8_t type)
{
    // BOUNDSHEET: stream position (none here), visibility, type, name (1-byte count).
    const std::u16string n(name.substr(0, 255));
    std::vector<std::uint8_t> b(8, 0);
    b[4] = static_cast<std::uint8_t>(visibility);
    b[5] = type;
    b[6] = static_cast<std::uint8_t>(n.size());
    b[7] = 0x01;
    for (char16_t ch : n) {
        b.push_back(static_cast<std::uint8_t>(ch));
        b.push_back(static_cast<std::uint8_t>(ch >> 8));
    }
    return makeRecord<TBoundSheetRecord>(rid::BoundSheet, b);
}

} // namespace

TWorkSheet& WorkbookBuilder::addWorksheet(std::u16string_view name, SheetVisibility visibility)
{
    // The BOUNDSHEET and the sheet object are appended together, so sheet i of the book matches
    // bound sheet i. worksheets_ and worksheetNames_ stay parallel for sheetName().
    book_.globals().boundSheets.add(boundSheet(name, visibility, WorksheetType));
    auto sheet = std::make_unique<TWorkSheet>();
    sheet->cells.bindStrings(&book_.sst());
    // New worksheets take the large sheet limits that checkPosition tests against.
    sheet->rowLimit = MaxLargeRows;
    sheet->columnLimit = MaxLargeColumns;
    TWorkSheet& ws = *sheet;
    book_.sheets().push_back(std::move(sheet));
    worksheets_.push_back(&ws);
    worksheetNames_.emplace_back(name);
    setView(ws, true, true);
    return ws;
}

void WorkbookBuilder::addOtherSheet(std::u16string_view name, SheetVisibility visibility, std::uint8_t sheetType)
{
    book_.globals().boundSheets.add(boundSheet(name, visibility, sheetType));
    // Any type other than a chart sheet gets an unsupported-sheet placeholder. These sheets are
    // not in worksheets_, so finish() leaves them alone and sheetName() returns an empty name for
    // them.
    if (sheetType == ChartSheetType)
        book_.sheets().push_back(std::make_unique<TXlsChartSheet>());
    else
        book_.sheets().push_back(std::make_unique<TXlsUnsupportedSheet>());
}

std::u16string WorkbookBuilder::sheetName(const TWorkSheet& ws) const
{
    for (std::size_t i = 0; i < worksheets_.size(); ++i)
        if (worksheets_[i] == &ws)
            return worksheetNames_[i];
    return {};
}

void WorkbookBuilder::checkPosition(const TWorkSheet& ws, long long row, long long col) const
{
    // Positions are 0-based; a limit itself is already out of range.
    if (row < 0 || col < 0 || row >= ws.rowLimit || col >= ws.columnLimit)
        throw RecordError(formatMessage(msg::SheetTooLarge, toUtf8(sheetName(ws)).c_str()));
}

void WorkbookBuilder::reserveCells(std::size_t cells, std::size_t times) const
{
    // Tests the division first so cells*times is computed only when it cannot overflow. Zero cells
    // always passes. Nothing is counted here; putCell does the counting.
    if (cells != 0 && (times > MaxCells / cells || cells_ + cells * times > MaxCells))
        throw RecordError(formatMessage(msg::TooManyCells, path_.c_str(), static_cast<int>(MaxCells)));
}

void WorkbookBuilder::putCell(TWorkSheet& ws, int row, const CellSlot& slot)
{
    // The counter grows before the test, so the cell that fails is counted too.
    if (++cells_ > MaxCells)
        throw RecordError(formatMessage(msg::TooManyCells, path_.c_str(), static_cast<int>(MaxCells)));
    ws.cells.append(row, slot);
}

void WorkbookBuilder::setColumns(TWorkSheet& ws, int first, int last, std::uint32_t width, bool hidden,
                                 std::uint16_t xf)
{
    // COLINFO: first and last column, width, XF, options (0x01 hidden), reserved.
    std::vector<std::uint8_t> b(12, 0);
    putU16(b.data(), static_cast<std::uint16_t>(first));
    putU16(b.data() + 2, static_cast<std::uint16_t>(last));
    // Widths beyond 16 bits are capped; first and last are written unchecked.
    putU16(b.data() + 4, static_cast<std::uint16_t>(std::min<std::uint32_t>(width, 0xFFFF)));
    putU16(b.data() + 6, xf);
    putU16(b.data() + 8, hidden ? 0x0001 : 0x0000);
    ws.colInfos.push_back(makeRecord<TColInfoRecord>(rid::ColInfo, b));
}

void WorkbookBuilder::setRow(TWorkSheet& ws, int row, std::uint16_t height, bool hidden, bool customHeight)
{
    std::uint8_t b[16];
    // Height is masked to 15 bits. An existing ROW record for the row is replaced, so each row
    // keeps one.
    rowRecordBody(b, static_cast<std::uint16_t>(row), 0, 0, static_cast<std::uint16_t>(height & 0x7FFF));
    // Options: 0x20 hidden, 0x40 a height of its own.
    b[12] = static_cast<std::uint8_t>(b[12] | (hidden ? 0x20 : 0) | (customHeight ? 0x40 : 0));
    if (ws.cells.rowRecord(row))
        ws.cells.removeRowRecord(row);
    ws.cells.addRowRecord(row, ByteSpan(b, sizeof b));
}

void WorkbookBuilder::setView(TWorkSheet& ws, bool gridLines, bool headings)
{
    // WINDOW2: options (grid lines, headings, zeros shown, automatic grid colour, outline
    // symbols), first row and column, grid colour index, reserved.
    std::vector<std::uint8_t> b(18, 0);
    std::uint16_t options = 0x0010 | 0x0020 | 0x0080;
    if (gridLines)
        options |= TWindow2Record::ShowGridLines;
    if (headings)
        options |= TWindow2Record::ShowHeadings;
    putU16(b.data(), options);
    // Grid colour index 64, the automatic colour.
    putU16(b.data() + 6, 64);
    // Drops the sheet's previous WINDOW2 so the tail holds only one, then points window2 at the
    // new record.
    for (auto it = ws.tail.begin(); it != ws.tail.end(); ++it)
        if (it->get() == ws.window2) {
            ws.tail.erase(it);
            break;
        }
    ws.tail.push_back(makeRecord<TWindow2Record>(rid::Window2, b));
    ws.window2 = static_cast<TWindow2Record*>(ws.tail.back().get());
}

void WorkbookBuilder::addMergedRange(TWorkSheet& ws, const CellRange& r)
{
    if (ws.mergedCells.empty())
        ws.mergedCells.emplace_back();
    ws.mergedCells.back().ranges.push_back(r);
}

void WorkbookBuilder::finish(int activeSheet, bool date1904)
{
    TWorkbookGlobals& g = book_.globals();
    // At least the 16 XFs an Excel 97 workbook has, the last of them the default cell
    // format that cells typed into the grid take.
    if (g.xfs.empty())
        cellFormat(CellFormatSpec{});
    if (g.fonts.empty())
        font(FontSpec{});
    while (g.xfs.size() < 16)
        g.xfs.push_back(g.xfs.front()->clone());

    // PALETTE: a count, then RGB and one unused byte per colour from index 8.
    std::vector<std::uint8_t> p(2 + 4 * palette_.size(), 0);
    putU16(p.data(), static_cast<std::uint16_t>(palette_.size()));
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        p[2 + 4 * i] = static_cast<std::uint8_t>(palette_[i] >> 16);
        p[3 + 4 * i] = static_cast<std::uint8_t>(palette_[i] >> 8);
        p[4 + 4 * i] = static_cast<std::uint8_t>(palette_[i]);
    }
    g.misc.push_back(makeRecord<TPaletteRecord>(rid::Palette, p));
    g.palette = static_cast<TPaletteRecord*>(g.misc.back().get());

    // WINDOW1: position and size, options, active tab, first visible tab, selected tabs,
    // tab bar width.
    std::vector<std::uint8_t> w(18, 0);
    const int sheets = static_cast<int>(g.boundSheets.size());
    // An out-of-range active sheet falls back to the first tab.
    const int active = activeSheet >= 0 && activeSheet < sheets ? activeSheet : 0;
    putU16(w.data() + 8, 0x0038);
    putU16(w.data() + 10, static_cast<std::uint16_t>(active));
    putU16(w.data() + 14, 1);
    putU16(w.data() + 16, 600);
    g.misc.push_back(makeRecord<TWindow1Record>(rid::Window1, w));
    g.window1 = static_cast<TWindow1Record*>(g.misc.back().get());

    std::vector<std::uint8_t> d(2, 0);
    putU16(d.data(), date1904 ? 1 : 0);
    g.misc.push_back(makeRecord<T1904Record>(rid::Date1904, d));
    g.date1904 = static_cast<T1904Record*>(g.misc.back().get());

    for (TWorkSheet* ws : worksheets_) {
        TCells& cells = ws->cells;
        // Cells are settled before their rows are read for the ROW spans below.
        cells.settle();
        // A ROW record made for a row's height spans the row's cells, as the grid reads them.
        for (int r = 0; r < cells.rowCount() && r < cells.rowRecordCount(); ++r) {
            TRowData* rr = cells.mutableRowRecord(r);
            const RowView row = cells.row(r);
            if (!rr || row.empty())
                continue;
            // Bytes 2 and 4 of a ROW body are the first column and the last column plus one. Cells
            // in columns 2..5 give 2 and 6.
            putU16(rr->mutableBody().data() + 2, row.front().col());
            putU16(rr->mutableBody().data() + 4, static_cast<std::uint16_t>(row.back().col() + 1));
        }
        // Rows that have cells but no ROW record get one at the sheet's default height.
        cells.addMissingRowRecords(ws->defaultRowHeight);
        // A merged range reaches the grid's extent, as the blank cells an Excel 97 workbook
        // keeps under it do: its last row gets a ROW record spanning its columns.
        for (const CellRange& m : ws->mergedRanges()) {
            const int last = static_cast<int>(m.lastRow);
            TRowData* rr = cells.mutableRowRecord(last);
            if (!rr) {
                std::uint8_t b[16];
                rowRecordBody(b, static_cast<std::uint16_t>(last), m.firstCol,
                              static_cast<std::uint16_t>(m.lastCol + 1), ws->defaultRowHeight);
                cells.addRowRecord(last, ByteSpan(b, sizeof b));
            } else if (rr->lastColPlus1() <= m.lastCol) {
                putU16(rr->mutableBody().data() + 4, static_cast<std::uint16_t>(m.lastCol + 1));
            }
        }
    }
    // Sorting waits until every text has been added.
    book_.sst().sort();
}

// --- values ----------------------------------------------------------------

double serialOfDate(int year, int month, int day, bool date1904) noexcept
{
    // The 1904 shift makes 2 January 1904 serial 1 rather than 1463.
    const double serial = numfmt::dateSerial(year, month, day);
    // 1 January 1904 is 1462 in the 1900 date system.
    return date1904 ? serial - 1462.0 : serial;
}

std::optional<std::uint8_t> knownErrorCode(std::u16string_view text) noexcept
{
    // Only texts that start with '#' and are at most 7 characters long can match the error texts,
    // so the loop is skipped for all others.
    if (text.empty() || text.front() != u'#' || text.size() > 7)
        return std::nullopt;
    for (const std::uint8_t code : {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A})
        if (const auto known = knownErrorText(code); known && *known == text)
            return code;
    return std::nullopt;
}

// Text that is not a known error maps to the last code in knownErrorCode's list.
std::uint8_t errorCodeOf(std::u16string_view text) noexcept { return knownErrorCode(text).value_or(0x2A); }

} // namespace quorvane::xls::kinds
