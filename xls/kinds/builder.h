#pragma once
// Fills the workbook model from a workbook of another kind (.xlsx, .ods, .csv), so that
// the grid, the import and the cell dump read it as they read an Excel 97 workbook: the
// sheet names in order (BOUNDSHEET records), the cells (compact slots, texts in the
// shared string table), and the formats the grid shows, made into the records it reads
// (FONT, FORMAT, XF, PALETTE, COLINFO, ROW, WINDOW1, WINDOW2, 1904).
//
// A workbook built here has no BOF or EOF records: the writer refuses to write it back
// (the report templates, the only workbooks written, are Excel 97 workbooks).
#include "xls/workbook.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane::xls::kinds {

/// A colour of a format: automatic, an index of the Excel 97 palette, or RGB.
struct Colour {
    enum class Kind { Auto, Indexed, Rgb };
    Kind kind = Kind::Auto;
    int index = 0;
    std::uint32_t rgb = 0; // 0xRRGGBB

    static Colour automatic() noexcept { return {}; }
    static Colour indexed(int i) noexcept { return {Kind::Indexed, i, 0}; }
    static Colour fromRgb(std::uint32_t v) noexcept { return {Kind::Rgb, 0, v & 0xFFFFFF}; }
};

struct FontSpec {
    std::u16string name = u"Arial";
    double points = 10;
    bool bold = false, italic = false, underline = false, strikeOut = false;
    Colour colour;
};

/// An edge: the XF line style (0 none, 1 thin, 2 medium, 3 dashed, 4 dotted, 5 thick,
/// 6 double, 7 hair, 8 medium dashed, 9 dash-dot, 10 medium dash-dot, 11 dash-dot-dot,
/// 12 medium dash-dot-dot, 13 slanted dash-dot) and its colour.
struct BorderSpec {
    int style = 0;
    Colour colour;
};

/// A cell format, as an XF record holds it.
struct CellFormatSpec {
    int font = 0;         ///< as font() gave it
    int numberFormat = 0; ///< a format index: built-in (0..49) or as numberFormat() gave it
    int hAlign = 0;       ///< 0 general, 1 left, 2 centre, 3 right, 4 fill, 5 justify, 6 centre across
    int vAlign = 2;       ///< 0 top, 1 centre, 2 bottom, 3 justify
    bool wrap = false;
    int fillPattern = 0; ///< 0 none, 1 solid, 2..18 the Excel 97 patterns
    Colour fillFg, fillBg;
    BorderSpec left, right, top, bottom, diagonal;
    bool diagonalDown = false, diagonalUp = false;
};

/// BOUNDSHEET visibility.
enum class SheetVisibility : std::uint8_t { Visible = 0, Hidden = 1, VeryHidden = 2 };

class WorkbookBuilder {
public:
    /// The most cells one workbook may hold (16 bytes each): past it a file is refused.
    static constexpr std::size_t MaxCells = std::size_t{1} << 25;
    /// The longest text a cell keeps (the limit of the spreadsheet programs).
    static constexpr std::size_t MaxText = 32767;

    /// Empties `book`; `path` names the file in messages.
    WorkbookBuilder(TWorkbook& book, std::string path);

    const std::string& path() const noexcept { return path_; }

    // --- formats -----------------------------------------------------------

    /// Adds a FONT record and returns the index XF records give it (index 4 is skipped).
    int font(const FontSpec& f);
    /// A FORMAT record for `code` (the same code gives the same index); "General" is 0.
    int numberFormat(std::u16string_view code);
    /// A FORMAT record with a given index (a workbook's own numbering, 164 and up, or a
    /// built-in index it redefines).
    void defineNumberFormat(int index, std::u16string_view code);
    /// Adds an XF record and returns its index.
    std::uint16_t cellFormat(const CellFormatSpec& f);
    /// The palette index of a colour, a palette entry being given to a new RGB colour
    /// while entries are left (the nearest entry after that). `automatic` is the index
    /// an automatic colour takes where it is used.
    int colourIndex(const Colour& c, int automatic);
    /// Replaces the palette entries 8..63 (a workbook's own indexed colours).
    void setPalette(const std::array<std::uint32_t, 56>& colours);

    // --- texts and sheets --------------------------------------------------

    /// The shared string entry of a text, one entry for equal texts.
    std::uint32_t text(std::u16string_view s);
    /// A new shared string entry in table order (a workbook's own string table).
    std::uint32_t listText(std::u16string_view s);

    /// Adds a worksheet (rows up to MaxLargeRows, columns up to MaxLargeColumns).
    TWorkSheet& addWorksheet(std::u16string_view name, SheetVisibility visibility);
    /// Adds a sheet the engine lists but holds no cells of (a chart sheet, a macro sheet).
    void addOtherSheet(std::u16string_view name, SheetVisibility visibility, std::uint8_t sheetType);

    /// Appends a cell to a worksheet while its rows are read; cells out of order are
    /// ordered by finish(). Fails with TooManyCells past MaxCells.
    void putCell(TWorkSheet& ws, int row, const CellSlot& slot);
    /// Fails with TooManyCells when `cells` × `times` more cells would pass MaxCells.
    void reserveCells(std::size_t cells, std::size_t times) const;
    /// Fails with SheetTooLarge when (row, col), 0-based, lies outside the sheet's limits.
    void checkPosition(const TWorkSheet& ws, long long row, long long col) const;
    /// The name of a worksheet added here, for messages.
    std::u16string sheetName(const TWorkSheet& ws) const;

    /// Sets a column range's width (1/256 character), hidden flag and XF (COLINFO).
    void setColumns(TWorkSheet& ws, int first, int last, std::uint32_t width, bool hidden, std::uint16_t xf);
    /// Sets a row's height (twips) and hidden flag (a ROW record, custom height).
    void setRow(TWorkSheet& ws, int row, std::uint16_t height, bool hidden, bool customHeight);
    /// Sets the sheet's grid lines and headings (WINDOW2).
    void setView(TWorkSheet& ws, bool gridLines, bool headings);
    void addMergedRange(TWorkSheet& ws, const CellRange& r);

    /// Ends the workbook: orders each sheet's cells, gives each row with cells a ROW
    /// record, writes the palette, WINDOW1 (the active sheet, 0-based) and the date system,
    /// and sorts the shared strings.
    void finish(int activeSheet, bool date1904);

private:
    std::uint32_t storeText(std::u16string_view s);

    TWorkbook& book_;
    std::string path_;
    std::vector<TWorkSheet*> worksheets_;
    std::vector<std::u16string> worksheetNames_;
    std::unordered_map<std::u16string, std::uint32_t> texts_;
    std::unordered_map<std::u16string, int> formatCodes_;
    int nextFormat_ = 164;
    std::array<std::uint32_t, 56> palette_{};
    std::array<bool, 56> paletteTaken_{};
    std::size_t cells_ = 0;
};

/// Days since 30 December 1899 (the 1900 date system, with its fictitious 29 February
/// 1900: serials before 1 March 1900 are one less than a calendar count gives), or since
/// 1 January 1904 when `date1904`.
double serialOfDate(int year, int month, int day, bool date1904) noexcept;

/// The BIFF8 code of one of the seven error texts ("#N/A" 0x2A ...), or none.
std::optional<std::uint8_t> knownErrorCode(std::u16string_view text) noexcept;
/// The same, where texts the Excel 97 codes do not know (a newer program's
/// "#GETTING_DATA", LibreOffice's "Err:502") read as #N/A.
std::uint8_t errorCodeOf(std::u16string_view text) noexcept;

} // namespace quorvane::xls::kinds
