/*
 * Decodes the formatting records a sheet grid draws with, and writes column and row sizes back
 * into the sheet. Palette, FONT and XF bodies are read at fixed offsets into Rgb, FontInfo and
 * CellStyle, and cellStyle calls fontInfo for the XF's font. Size checks in the font, XF and
 * column decoders fall back to defaults when a record is short. Pictures come from two OfficeArt
 * streams: one joined from the workbook's drawing-group records, one from the sheet's drawing
 * records. Both are walked with walkArt, and each shape's pib is matched to the n-th FBSE image of
 * the workbook's store.
 */
#include "xls/grid/sheetstyle.h"

#include "xls/palette.h"

#include <algorithm>
#include <array>
#include <functional>

namespace quorvane::xls::grid {

namespace {

// Splits a packed value into red (bits 16..23), green (8..15) and blue (0..7); each cast keeps
// only the low byte of its shift, so bits above 23 are ignored.
Rgb fromHex(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Returns `fallback` when the two bytes lie past the end of the body, so decoders can read
// optional fields of short records without checks of their own.
std::uint16_t u16At(ByteSpan b, std::size_t off, std::uint16_t fallback = 0) noexcept
{
    return fits(b, off, 2) ? getU16(b.data() + off) : fallback;
}
// Like u16At for four bytes, with 0 when they do not fit.
std::uint32_t u32At(ByteSpan b, std::size_t off) noexcept { return fits(b, off, 4) ? getU32(b.data() + off) : 0; }

// COLINFO: first column, last column, width, XF, options (bit 0 hidden), reserved.
constexpr std::size_t ColInfoSize = 12;

// Builds a COLINFO body for columns first..last. The width is clamped to 0xFFFF because the field
// holds 16 bits, so 70000 is stored as 65535. The reserved bytes stay zero from the
// value-initialised array.
std::unique_ptr<TBaseRecord> makeColInfo(int first, int last, std::uint32_t width, std::uint16_t xf,
                                         std::uint16_t options)
{
    std::array<std::uint8_t, ColInfoSize> b{};
    putU16(b.data(), static_cast<std::uint16_t>(first));
    putU16(b.data() + 2, static_cast<std::uint16_t>(last));
    putU16(b.data() + 4, static_cast<std::uint16_t>(std::min<std::uint32_t>(width, 0xFFFF)));
    putU16(b.data() + 6, xf);
    putU16(b.data() + 8, options);
    return createRecord(rid::ColInfo, ByteSpan(b.data(), b.size()));
}

} // namespace

// Indices 0..7 read the first eight default entries. Indices 8..63 read the PALETTE record when it
// holds that entry, and otherwise default entry index - 8, so both ranges index the default table
// from its start. Example: index 10 reads bytes 10..12 of the PALETTE body (2 + 2 * 4), provided
// its count is at least 3.
std::optional<Rgb> paletteColor(const TWorkbookGlobals& g, int index) noexcept
{
    if (index >= 0 && index < 8)
        return fromHex(DefaultPalette[static_cast<std::size_t>(index)]);
    if (index < 8 || index > 63)
        return std::nullopt;
    // PALETTE: a count, then RGB and one unused byte per colour from index 8.
    if (g.palette) {
        const ByteSpan b = g.palette->body();
        const std::size_t off = 2 + static_cast<std::size_t>(index - 8) * 4;
        // Both the declared count and the body size must cover the entry; a record declaring fewer
        // colours than it holds gives the default for the rest.
        if (u16At(b, 0) > index - 8 && fits(b, off, 3))
            return Rgb{b[off], b[off + 1], b[off + 2]};
    }
    return fromHex(DefaultPalette[static_cast<std::size_t>(index - 8)]);
}

// `index` counts as XF records do, skipping the fourth slot: 0..3 map to fonts[0..3] and 5 to
// fonts[4]. An out-of-range index or a body under 16 bytes returns the defaults (Arial, 10
// points).
FontInfo fontInfo(const TWorkbookGlobals& g, int index)
{
    FontInfo f;
    const int at = index >= 4 ? index - 1 : index;
    if (at < 0 || at >= static_cast<int>(g.fonts.size()))
        return f;
    // FONT: height (twips), flags (0x02 italic, 0x08 struck out), colour, weight,
    // escapement, underline, family, charset, reserved, name (1-byte count, flags).
    const ByteSpan b = g.fonts[static_cast<std::size_t>(at)]->body();
    if (b.size() < 16)
        return f;
    // The height is in twips, 20 to the point: 200 gives 10 points.
    f.points = getU16(b.data()) / 20.0;
    const std::uint16_t flags = getU16(b.data() + 2);
    f.italic = flags & 0x02;
    f.strikeOut = flags & 0x08;
    f.colorIndex = getU16(b.data() + 4);
    // A weight of 700 or heavier counts as bold; 400 does not.
    f.bold = getU16(b.data() + 6) >= 700;
    f.underline = b[10] != 0;
    // The character count is at byte 14, and bit 0 of byte 15 selects 2-byte characters starting
    // at byte 16. The loop stops at the body's end, so a count beyond the stored characters gives
    // a shorter name, and an empty name keeps the default.
    const std::size_t count = b[14];
    const bool wide = b[15] & 0x01;
    std::u16string name;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t off = 16 + i * (wide ? 2 : 1);
        if (!fits(b, off, wide ? 2 : 1))
            break;
        name.push_back(wide ? static_cast<char16_t>(getU16(b.data() + off)) : static_cast<char16_t>(b[off]));
    }
    if (!name.empty())
        f.name = name;
    return f;
}

// The font is read before the 20-byte check, so a short XF still gives its font, or font 0 when
// even the first two bytes are missing. Alignment, borders and fill then stay at their defaults.
CellStyle cellStyle(const TWorkbookGlobals& g, int xf)
{
    CellStyle s;
    if (xf < 0 || xf >= static_cast<int>(g.xfs.size()))
        return s;
    const ByteSpan b = g.xfs[static_cast<std::size_t>(xf)]->body();
    s.font = fontInfo(g, u16At(b, 0));
    if (b.size() < 20)
        return s;
    const std::uint8_t align = b[6];
    // In the alignment byte, bits 0..2 are horizontal, capped at 6 (CentreAcross) so that 7 cannot
    // leave the enum. Bit 3 is wrap. In bits 4..6, 0 is top, 1 is centre and any other value
    // bottom.
    s.hAlign = static_cast<HAlign>(std::min(align & 0x07, 6));
    s.wrap = align & 0x08;
    const int v = (align >> 4) & 0x07;
    s.vAlign = v == 0 ? VAlign::Top : v == 1 ? VAlign::Centre : VAlign::Bottom;
    const std::uint32_t border1 = u32At(b, 10), border2 = u32At(b, 14);
    // The first border field holds the four line styles as nibbles from bit 0 (left, right, top,
    // bottom) and the left and right colours at bits 16 and 23. The second holds the top and
    // bottom colours at bits 0 and 7.
    s.left = {static_cast<int>(border1 & 0x0F), static_cast<int>((border1 >> 16) & 0x7F)};
    s.right = {static_cast<int>((border1 >> 4) & 0x0F), static_cast<int>((border1 >> 23) & 0x7F)};
    s.top = {static_cast<int>((border1 >> 8) & 0x0F), static_cast<int>(border2 & 0x7F)};
    s.bottom = {static_cast<int>((border1 >> 12) & 0x0F), static_cast<int>((border2 >> 7) & 0x7F)};
    // Diagonals: bits 30 and 31 of the first border field; colour (bits 14..20) and style
    // (bits 21..24) of the second.
    s.diagonalDown = border1 & 0x40000000u;
    s.diagonalUp = border1 & 0x80000000u;
    s.diagonal = {static_cast<int>((border2 >> 21) & 0x0F), static_cast<int>((border2 >> 14) & 0x7F)};
    // The fill pattern is bits 26..31 of the second border field.
    s.fillPattern = static_cast<int>((border2 >> 26) & 0x3F);
    const std::uint16_t fill = u16At(b, 18);
    // Both fill colours share one 16-bit field, 7 bits each: 0x208A gives foreground 10 and
    // background 65.
    s.fillFg = fill & 0x7F;
    s.fillBg = (fill >> 7) & 0x7F;
    return s;
}

// The first COLINFO whose [first, last] range covers `col` decides, and records shorter than 10
// bytes are passed over. A column that no record covers gets the sheet's default width and is
// shown.
ColumnSize columnSize(const TWorkSheet& ws, int col)
{
    for (const auto& rec : ws.colInfos) {
        const ByteSpan b = rec->body();
        if (b.size() < 10)
            continue;
        if (col >= getU16(b.data()) && col <= getU16(b.data() + 2))
            return {getU16(b.data() + 4), (getU16(b.data() + 8) & 0x0001) != 0};
    }
    return {ws.defaultColumnWidth, false};
}

RowSize rowSize(const TWorkSheet& ws, int row)
{
    // ROW: height at offset 6 (15 bits), flags at 12 (0x20: height zero, hidden).
    if (const TRowData* r = ws.cells.rowRecord(row)) {
        const ByteSpan b = r->body();
        // The hidden flag is read only when the body reaches past offset 12. Bit 15 is dropped
        // from the height.
        const bool hidden = fits(b, 12, 2) && (getU16(b.data() + 12) & 0x0020);
        return {static_cast<std::uint16_t>(r->height() & 0x7FFF), hidden};
    }
    return {ws.defaultRowHeight, false};
}

void setColumnWidth(TWorkSheet& ws, int col, std::uint32_t width)
{
    for (std::size_t i = 0; i < ws.colInfos.size(); ++i) {
        const ByteSpan b = ws.colInfos[i]->body();
        if (b.size() < 10)
            continue;
        const int first = getU16(b.data()), last = getU16(b.data() + 2);
        if (col < first || col > last)
            continue;
        const std::uint32_t oldWidth = getU16(b.data() + 4);
        const std::uint16_t xf = getU16(b.data() + 6), options = getU16(b.data() + 8);
        // Split [first, last] into the part before, the column itself and the part after.
        std::vector<std::unique_ptr<TBaseRecord>> parts;
        if (first < col)
            parts.push_back(makeColInfo(first, col - 1, oldWidth, xf, options));
        parts.push_back(makeColInfo(col, col, width, xf, options));
        if (col < last)
            parts.push_back(makeColInfo(col + 1, last, oldWidth, xf, options));
        // Erasing before inserting makes `i` the slot where the pieces go, in order.
        ws.colInfos.erase(ws.colInfos.begin() + static_cast<std::ptrdiff_t>(i));
        for (std::size_t k = 0; k < parts.size(); ++k)
            ws.colInfos.insert(ws.colInfos.begin() + static_cast<std::ptrdiff_t>(i + k), std::move(parts[k]));
        return;
    }
    // No record covers the column: add one in column order. XF 15 is the default cell XF.
    auto pos = std::find_if(ws.colInfos.begin(), ws.colInfos.end(),
                            [col](const auto& r) { return r->bodySize() >= 2 && getU16(r->body().data()) > col; });
    ws.colInfos.insert(pos, makeColInfo(col, col, width, 15, 0));
}

void setRowHeight(TWorkSheet& ws, int row, std::uint16_t height)
{
    // A missing ROW record is created with `height`. The pointer is fetched again after
    // addRowRecord because the first lookup gave null.
    TRowData* r = ws.cells.mutableRowRecord(row);
    if (!r) {
        std::uint8_t b[16];
        rowRecordBody(b, static_cast<std::uint16_t>(row), 0, 0, height);
        ws.cells.addRowRecord(row, ByteSpan(b, sizeof b));
        r = ws.cells.mutableRowRecord(row);
    }
    RecordBody& body = r->mutableBody();
    // The height keeps 15 bits. The flag below is written only when the body reaches offset 14,
    // which a record created above does with its 16 bytes.
    putU16(body.data() + 6, static_cast<std::uint16_t>(height & 0x7FFF));
    // 0x40: the height no longer follows the font (set by the user).
    if (body.size() >= 14)
        putU16(body.data() + 12, static_cast<std::uint16_t>(getU16(body.data() + 12) | 0x0040));
}

// ---------------------------------------------------------------------------
// Pictures (OfficeArt records inside MSODRAWINGGROUP and MSODRAWING).

namespace {

// One OfficeArt record header: version in the low 4 bits of the first word, instance in the other
// 12, then the record type and the body length.
struct ArtHeader {
    std::uint16_t ver = 0, instance = 0, type = 0;
    std::uint32_t length = 0;
};

constexpr std::uint16_t ArtFBSE = 0xF007;
constexpr std::uint16_t ArtSpContainer = 0xF004;
constexpr std::uint16_t ArtFOPT = 0xF00B;
constexpr std::uint16_t ArtClientAnchor = 0xF010;
constexpr std::uint16_t ArtBlipFirst = 0xF018, ArtBlipLast = 0xF117;
constexpr std::uint16_t ArtBlipJpeg = 0xF01D, ArtBlipPng = 0xF01E, ArtBlipDib = 0xF01F, ArtBlipJpeg2 = 0xF02A;
constexpr std::uint16_t PropPib = 0x0104;
// Caps container nesting in walkArt, so deeply nested data cannot recurse without bound.
constexpr int MaxDepth = 16;

// Concatenates, in list order, the body of every record with `id`, each followed by its
// continuations, so OfficeArt data split over several records reads as one buffer. An empty result
// makes the walks do nothing.
std::vector<std::uint8_t> joined(const RecordList& records, std::uint16_t id)
{
    std::vector<std::uint8_t> out;
    for (const auto& r : records) {
        if (r->id() != id)
            continue;
        for (const TBaseRecord* p = r.get(); p; p = p->continuation()) {
            const ByteSpan b = p->body();
            out.insert(out.end(), b.begin(), b.end());
        }
    }
    return out;
}

// Calls visit(header, offset of the body) for each record in [begin, end), descending
// into containers; stops at the first header that does not fit.
void walkArt(ByteSpan s, std::size_t begin, std::size_t end, int depth,
             const std::function<void(const ArtHeader&, std::size_t)>& visit)
{
    std::size_t off = begin;
    while (depth < MaxDepth && fits(s, off, 8) && off + 8 <= end) {
        ArtHeader h;
        const std::uint16_t vi = getU16(s.data() + off);
        h.ver = vi & 0x0F;
        h.instance = vi >> 4;
        h.type = getU16(s.data() + off + 2);
        h.length = getU32(s.data() + off + 4);
        const std::size_t body = off + 8;
        // bodyEnd keeps the recursion inside both the container's declared length and the caller's
        // range. The length is cut to the buffer size before adding, so the sum cannot overflow.
        const std::size_t bodyEnd = std::min<std::size_t>(end, body + std::min<std::size_t>(h.length, s.size()));
        // The visit comes before the recursion, so a container is seen ahead of the records inside
        // it.
        visit(h, body);
        if (h.ver == 0x0F)
            walkArt(s, body, bodyEnd, depth + 1, visit);
        // A length reaching past `end` ends this walk after the visit, instead of moving the
        // offset outside the range.
        if (h.length > end - body)
            return;
        off = body + h.length;
    }
}

// Returns the stored image as file bytes. It returns nothing when the blip is shorter than its
// prefix, does not fit the buffer, or is any kind other than PNG, JPEG or DIB.
std::vector<std::uint8_t> imageOfBlip(ByteSpan s, const ArtHeader& h, std::size_t body)
{
    // The blip's own UIDs and tag byte come first: 17 bytes, or 33 with a second UID
    // (the odd instance of each kind).
    const std::size_t skip = (h.instance & 1) ? 33 : 17;
    if (!fits(s, body, h.length) || h.length < skip)
        return {};
    const std::uint8_t* data = s.data() + body + skip;
    const std::size_t n = h.length - skip;
    if (h.type == ArtBlipPng || h.type == ArtBlipJpeg || h.type == ArtBlipJpeg2)
        return {data, data + n};
    if (h.type == ArtBlipDib && n >= 40) {
        // A device-independent bitmap: give it the 14-byte file header a BMP file has.
        const std::uint32_t headerSize = getU32(data);
        const std::uint16_t bits = getU16(data + 14);
        const std::uint32_t colours = getU32(data + 32);
        // The palette holds the used-colour count, or 2^bits entries for 8 bits or fewer, at 4
        // bytes each. Example: 8 bits with count 0 give 1024 bytes, so with a 40-byte header the
        // pixels start at 14 + 40 + 1024 = 1078.
        const std::uint32_t paletteBytes = (colours ? colours : (bits <= 8 ? 1u << bits : 0u)) * 4;
        std::vector<std::uint8_t> bmp(14);
        bmp[0] = 'B';
        bmp[1] = 'M';
        const std::uint32_t total = static_cast<std::uint32_t>(14 + n);
        const std::uint32_t pixels = 14 + headerSize + paletteBytes;
        // File size and pixel offset go low byte first into the BMP header fields at bytes 2 and
        // 10.
        for (int i = 0; i < 4; ++i) {
            bmp[2 + i] = static_cast<std::uint8_t>(total >> (8 * i));
            bmp[10 + i] = static_cast<std::uint8_t>(pixels >> (8 * i));
        }
        bmp.insert(bmp.end(), data, data + n);
        return bmp;
    }
    return {};
}

} // namespace

std::vector<Picture> sheetPictures(const TWorkbook& wb, const TWorkSheet& ws)
{
    // The picture store: the n-th FBSE (1-based) holds the image of pib n.
    const std::vector<std::uint8_t> group = joined(wb.globals().drawingGroup.records, rid::MsoDrawingGroup);
    // Each FBSE adds one entry, empty when its image cannot be read, so entry n-1 stays the image
    // of pib n.
    std::vector<std::vector<std::uint8_t>> store;
    const ByteSpan gs(group.data(), group.size());
    walkArt(gs, 0, gs.size(), 0, [&](const ArtHeader& h, std::size_t body) {
        if (h.type != ArtFBSE)
            return;
        std::vector<std::uint8_t> image;
        if (fits(gs, body, 36) && h.length >= 36) {
            // The FBSE's name length is at byte 33, and the embedded blip header follows the 36
            // fixed bytes and the name.
            const std::size_t nameSize = gs[body + 33];
            const std::size_t blip = body + 36 + nameSize;
            if (fits(gs, blip, 8)) {
                ArtHeader bh;
                bh.instance = getU16(gs.data() + blip) >> 4;
                bh.type = getU16(gs.data() + blip + 2);
                bh.length = getU32(gs.data() + blip + 4);
                if (bh.type >= ArtBlipFirst && bh.type <= ArtBlipLast)
                    image = imageOfBlip(gs, bh, blip + 8);
            }
        }
        store.push_back(std::move(image));
    });

    const std::vector<std::uint8_t> drawing = joined(ws.drawing.records, rid::MsoDrawing);
    const ByteSpan ds(drawing.data(), drawing.size());
    std::vector<Picture> pictures;
    // Each shape container holds its properties (pib) and its anchor.
    walkArt(ds, 0, ds.size(), 0, [&](const ArtHeader& h, std::size_t body) {
        if (h.type != ArtSpContainer)
            return;
        int pib = 0;
        bool anchored = false;
        Picture p;
        // The inner walk covers only this container's body, clipped to the buffer, so the
        // properties and anchor come from this shape alone.
        const std::size_t end = std::min<std::size_t>(ds.size(), body + h.length);
        walkArt(ds, body, end, 1, [&](const ArtHeader& c, std::size_t cb) {
            if (c.type == ArtFOPT) {
                // The FOPT instance is its property count. Each property is a 2-byte id (low 14
                // bits kept) and a 4-byte value.
                for (std::size_t k = 0; k < c.instance && fits(ds, cb + k * 6, 6); ++k) {
                    const std::uint16_t id = getU16(ds.data() + cb + k * 6) & 0x3FFF;
                    if (id == PropPib)
                        pib = static_cast<int>(getU32(ds.data() + cb + k * 6 + 2));
                }
            } else if (c.type == ArtClientAnchor && fits(ds, cb, 18)) {
                // The anchor's first two bytes are skipped. Then come column, x offset, row and y
                // offset for the top-left corner, and the same for the bottom-right.
                const std::uint8_t* a = ds.data() + cb + 2;
                p.col1 = getU16(a), p.dx1 = getU16(a + 2), p.row1 = getU16(a + 4), p.dy1 = getU16(a + 6);
                p.col2 = getU16(a + 8), p.dx2 = getU16(a + 10), p.row2 = getU16(a + 12), p.dy2 = getU16(a + 14);
                anchored = true;
            }
        });
        // Only a shape with an anchor and a pib that points at a decoded image becomes a picture.
        if (anchored && pib >= 1 && pib <= static_cast<int>(store.size()) &&
            !store[static_cast<std::size_t>(pib - 1)].empty()) {
            p.image = store[static_cast<std::size_t>(pib - 1)];
            pictures.push_back(std::move(p));
        }
    });
    return pictures;
}

} // namespace quorvane::xls::grid
