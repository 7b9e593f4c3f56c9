/*
 * Shows one worksheet of the open workbook in a Qt table view, and turns edits and dragged sizes
 * back into records. SheetModel answers each cell on demand from the sheet's cell store: it
 * renders values through a numfmt::CellFormatter and caches the decoded CellStyle of each XF.
 * SheetDelegate uses those views to paint fill, grid lines, text that runs across empty
 * neighbours, and borders. TXlsGrid::LoadSheet must run before anything shows; it sizes the grid,
 * resets the model, sets merges and WINDOW2 flags and calls recalcSizes, which converts twips and
 * 1/256-character widths into pixels at the zoom. StoreLayout converts dragged sizes back, and the
 * public methods number rows and columns from 1 while the model counts from 0.
 */
#include "xls/grid/xlsgrid.h"

#include "platform/decimal_text.h"
#include "xls/excelstring.h"
#include "xls/formula_text/cell_formula.h"
#include "xls/formula_text/formula_text.h"
#include "xls/grid/cellentry.h"
#include "xls/text.h"
#include "xls/write/cells.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

#include <algorithm>
#include <climits>
#include <cmath>

namespace quorvane::xls {

namespace {

// SetZoom clamps the zoom to this range.
constexpr int MinZoom = 10, MaxZoom = 400;
// 1440 twips to the inch over 96 dots per inch: a 255-twip row is 17 pixels at zoom factor 1.
constexpr double TwipsPerPixel = 15.0;
// A width of 2560 (ten characters) is 70 pixels at zoom factor 1.
constexpr double ColumnUnitsPerPixel = 256.0 / 7.0; // 1/256 character, 7 pixels a character
// The row-header width for five digits; headerColumnPixels scales it for longer row numbers.
constexpr int HeaderColumnPixels = 48;
// How far left an empty cell looks for text that overflows into it.
constexpr int OverflowReach = 64;
const QColor GridLineColour(0xD4, 0xD4, 0xD4);
const QColor HeaderHighlight(0xF6, 0xD5, 0x8E);

QString qs(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

std::u16string u16(const QString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

// Indices that paletteColor refuses, such as 64 and up or the automatic 0x7FFF, take `fallback`.
QColor colourOf(const TWorkbookGlobals& g, int index, QColor fallback)
{
    if (const auto rgb = grid::paletteColor(g, index))
        return QColor(rgb->r, rgb->g, rgb->b);
    return fallback;
}

// Only the first character of each locale separator is used; an empty separator leaves the numfmt
// default.
numfmt::Symbols symbolsOf(const QLocale& l)
{
    numfmt::Symbols s;
    const QString d = l.decimalPoint(), g = l.groupSeparator();
    if (!d.isEmpty())
        s.decimal = d.at(0).unicode();
    if (!g.isEmpty())
        s.group = g.at(0).unicode();
    return s;
}

} // namespace

// ---------------------------------------------------------------------------

/// The cells of the shown sheet, answered on demand.
class SheetModel final : public QAbstractTableModel {
public:
    // `style` points into SheetModel::styles_ and stays valid until reset or formatsChanged clears
    // that cache. colorIndex -1 means the number format gave no colour.
    struct CellView {
        QString text;
        const grid::CellStyle* style = nullptr;
        int colorIndex = -1;
        bool empty = true;
        bool isText = false;
        bool isNumber = false;
    };

    explicit SheetModel(TXlsGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

    // Between begin/endResetModel the view drops all its indexes. A null workbook leaves no
    // formatter, so every cell reads as empty.
    void reset(int rows, int cols, TWorkbook* wb)
    {
        beginResetModel();
        rows_ = rows;
        cols_ = cols;
        wb_ = wb;
        styles_.clear();
        formatter_ = wb ? std::make_unique<numfmt::CellFormatter>(*wb, symbolsOf(QLocale())) : nullptr;
        endResetModel();
    }
    // Called after new FORMAT or XF records: styles are decoded again and the formatter is reset,
    // without resetting the view.
    void formatsChanged()
    {
        styles_.clear();
        if (formatter_)
            formatter_->reset();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : cols_; }

    // Each style is decoded on first use and kept in a std::map, whose nodes do not move on
    // insertion, so earlier references and CellView::style pointers stay valid. Callers reach this
    // only with a workbook loaded.
    const grid::CellStyle& style(int xf) const
    {
        auto it = styles_.find(xf);
        if (it == styles_.end())
            it = styles_.emplace(xf, grid::cellStyle(wb_->globals(), xf)).first;
        return it->second;
    }

    // Goes through the grid's sheet(), which is null before LoadSheet or while the import is
    // closed; that gives an empty CellRef.
    CellRef record(int r, int c) const
    {
        const TWorkSheet* ws = grid_->sheet();
        return ws ? ws->cells.cell(r, c) : CellRef();
    }

    // A cell counts as empty when its value is empty or its format renders no text, so a value
    // that shows nothing lets neighbouring text run over it.
    CellView view(int r, int c) const
    {
        CellView v;
        const CellRef cell = record(r, c);
        if (!cell || !formatter_)
            return v;
        const CellVariant value = cell->value();
        v.style = &style(cell->xf());
        v.empty = isEmpty(value);
        v.isText = std::holds_alternative<std::u16string>(value);
        v.isNumber = std::holds_alternative<double>(value);
        if (v.empty)
            return v;
        const numfmt::Rendered shown = formatter_->render(value, cell->xf());
        v.text = qs(shown.text);
        v.colorIndex = shown.colorIndex;
        v.empty = v.text.isEmpty();
        return v;
    }

    // A formula is edited as its text. When its tokens have no text, and for every other cell, the
    // edit starts from the shown value.
    QString editText(int r, int c) const
    {
        const CellRef cell = record(r, c);
        if (const TFormulaRecord* f = cell ? cell.formula() : nullptr) {
            try {
                formula::WorkbookSheets sheets(*wb_);
                return qs(formula::formulaText(*f, &sheets));
            } catch (const formula::FormulaTextError&) {
                // Tokens with no text: the editor starts with the value, as drawn.
            }
        }
        return view(r, c).text;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole)
            return view(index.row(), index.column()).text;
        if (role == Qt::EditRole)
            return editText(index.row(), index.column());
        if (role == TXlsGrid::ExactTextRole)
            return exactText(index.row(), index.column());
        return {};
    }

    /// A number that is not shown as a date or a time in every digit that reads
    /// back (the locale's decimal point); nothing for any other cell, which is
    /// copied as shown.
    QVariant exactText(int r, int c) const
    {
        const CellRef cell = record(r, c);
        if (!cell || !formatter_)
            return {};
        const CellVariant value = cell->value();
        const double* number = std::get_if<double>(&value);
        if (!number || formatter_->formatOfXF(cell->xf()).isDateTime())
            return {};
        const QString point = QLocale().decimalPoint();
        // Only a single ASCII decimal point is passed to shortestDecimal; any other locale point
        // falls back to '.'.
        const char decimalPoint = point.size() == 1 && point.at(0).unicode() < 0x80 ? point.at(0).toLatin1() : '.';
        return QString::fromStdString(shortestDecimal(*number, decimalPoint));
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid())
            return false;
        // Model rows and columns count from 0 and AcceptEdit's from 1, hence the +1.
        grid_->AcceptEdit(index.row() + 1, index.column() + 1, value.toString());
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        const CellRef cell = record(index.row(), index.column());
        // A cell is editable unless the grid is read-only, or unless formulas are read-only and
        // the cell holds one.
        if (!grid_->readOnly_ && !(grid_->formulaReadOnly_ && cell && cell.isFormula()))
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (role == Qt::DisplayRole)
            return o == Qt::Horizontal ? TXlsGrid::ColumnTitle(section + 1) : QString::number(section + 1);
        // The current cell's row and column headers get the highlight colour and a bold font
        // unless the cursor is hidden. currentChanged refreshes those sections.
        const QModelIndex cur = grid_->currentIndex();
        const bool current = !grid_->hideCursor_ && cur.isValid() &&
                             (o == Qt::Horizontal ? cur.column() == section : cur.row() == section);
        if (role == Qt::BackgroundRole && current)
            return HeaderHighlight;
        if (role == Qt::FontRole && current) {
            QFont f = grid_->font();
            f.setBold(true);
            return f;
        }
        return {};
    }

    TWorkbook* workbook() const noexcept { return wb_; }

private:
    TXlsGrid* grid_;
    int rows_ = 0, cols_ = 0;
    TWorkbook* wb_ = nullptr;
    std::unique_ptr<numfmt::CellFormatter> formatter_;
    mutable std::map<int, grid::CellStyle> styles_;
};

// ---------------------------------------------------------------------------

/// Paints a cell as the sheet styles it, and text overflowing from the left.
class SheetDelegate final : public QStyledItemDelegate {
public:
    SheetDelegate(TXlsGrid* grid, SheetModel* model) : QStyledItemDelegate(grid), grid_(grid), model_(model) {}

    // The editor is held in a QPointer, so openEditor gives null once Qt has destroyed it; endEdit
    // relies on that.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        editor_ = w;
        return w;
    }
    QWidget* openEditor() const { return editor_; }

    // The pixel size is points * 4/3 * zoom, so 10 points at factor 1 give 13 pixels (13.33
    // rounded), and it is never under 1. Without a style the font is plain 10-point Arial.
    QFont fontOf(const grid::CellStyle* s) const
    {
        QFont f(s ? qs(s->font.name) : QStringLiteral("Arial"));
        const double points = s ? s->font.points : 10.0;
        // A point is 4/3 pixel at the sheet's 96 dots per inch.
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(points * 4.0 / 3.0 * grid_->ZoomFactor()))));
        if (s) {
            f.setBold(s->font.bold);
            f.setItalic(s->font.italic);
            f.setUnderline(s->font.underline);
            f.setStrikeOut(s->font.strikeOut);
        }
        return f;
    }

    // Only unwrapped text with general or left alignment runs on into right neighbours; numbers
    // never do.
    static bool overflows(const SheetModel::CellView& v)
    {
        return v.isText && v.style && !v.style->wrap &&
               (v.style->hAlign == grid::HAlign::General || v.style->hAlign == grid::HAlign::Left);
    }

    // Right-aligned text runs on to the left.
    static bool overflowsLeft(const SheetModel::CellView& v)
    {
        return v.isText && v.style && !v.style->wrap && v.style->hAlign == grid::HAlign::Right;
    }

    // Merged cells neither run their text on nor take text from neighbours.
    bool isMerged(int r, int c) const { return grid_->rowSpan(r, c) > 1 || grid_->columnSpan(r, c) > 1; }

    // The column whose text reaches into empty cell (r, c), or -1.
    int overflowSource(int r, int c, QRect cellRect) const
    {
        // Scans at most 64 columns to the left, and the first non-empty cell decides. A merged
        // cell, or a non-empty cell whose text does not overflow, stops the search. The source's
        // text ends at its left edge plus 2 pixels of padding plus the text's advance, and it
        // reaches here when that passes this cell's left edge.
        for (int s = c - 1; s >= 0 && s >= c - OverflowReach; --s) {
            if (isMerged(r, s))
                return -1;
            const SheetModel::CellView v = model_->view(r, s);
            if (v.empty)
                continue;
            if (!overflows(v))
                return -1;
            const QRect src = grid_->visualRect(model_->index(r, s));
            const int textRight = src.left() + 2 + QFontMetrics(fontOf(v.style)).horizontalAdvance(v.text);
            return textRight > cellRect.left() ? s : -1;
        }
        return -1;
    }

    // The column right of empty cell (r, c) whose right-aligned text reaches into it, and
    // where that text begins, or -1.
    int leftOverflowSource(int r, int c, QRect cellRect, int* textLeft) const
    {
        // Scans right in the same way, bounded by the column count. The source's text starts at
        // its right edge, less 2 pixels and the text's advance.
        for (int s = c + 1; s < model_->columnCount() && s <= c + OverflowReach; ++s) {
            if (isMerged(r, s))
                return -1;
            const SheetModel::CellView v = model_->view(r, s);
            if (v.empty)
                continue;
            if (!overflowsLeft(v))
                return -1;
            const QRect src = grid_->visualRect(model_->index(r, s));
            *textLeft = src.right() - 2 - QFontMetrics(fontOf(v.style)).horizontalAdvance(v.text);
            return *textLeft < cellRect.right() ? s : -1;
        }
        return -1;
    }

    // The colour comes from the number format first (index >= 0), then from the font. General
    // alignment puts numbers right, text left and other values, such as booleans, centred. The
    // text is inset 2 pixels at each side and 1 at the bottom, and clipping to `clip` makes text
    // from another cell paint only this cell's slice.
    void drawText(QPainter* p, const SheetModel::CellView& v, QRect textRect, QRect clip) const
    {
        const TWorkbookGlobals& g = model_->workbook()->globals();
        QColor colour = Qt::black;
        if (v.colorIndex >= 0)
            colour = colourOf(g, v.colorIndex, Qt::black);
        else if (v.style)
            colour = colourOf(g, v.style->font.colorIndex, Qt::black);
        int align = Qt::AlignLeft;
        switch (v.style ? v.style->hAlign : grid::HAlign::General) {
        case grid::HAlign::General:
            align = v.isNumber ? Qt::AlignRight : (v.isText ? Qt::AlignLeft : Qt::AlignHCenter);
            break;
        case grid::HAlign::Right: align = Qt::AlignRight; break;
        case grid::HAlign::Centre:
        case grid::HAlign::CentreAcross: align = Qt::AlignHCenter; break;
        default: align = Qt::AlignLeft; break;
        }
        const grid::VAlign va = v.style ? v.style->vAlign : grid::VAlign::Bottom;
        align |= va == grid::VAlign::Top      ? Qt::AlignTop
                 : va == grid::VAlign::Centre ? Qt::AlignVCenter
                                              : Qt::AlignBottom;
        if (v.style && v.style->wrap)
            align |= Qt::TextWordWrap;
        p->save();
        p->setClipRect(clip);
        p->setFont(fontOf(v.style));
        p->setPen(colour);
        p->drawText(textRect.adjusted(2, 0, -2, -1), align, v.text);
        p->restore();
    }

    // Style 0 draws nothing. Styles 2 and 8 get a 2-pixel pen and 5 and 6 a 3-pixel pen, the
    // others 1 pixel. Styles 3, 8 and 9 up are dashed, and 4 and 7 dotted.
    void drawBorder(QPainter* p, const grid::BorderLine& b, QPoint from, QPoint to) const
    {
        if (b.style == 0)
            return;
        QPen pen(colourOf(model_->workbook()->globals(), b.colorIndex, Qt::black));
        pen.setWidth(b.style == 2 || b.style == 8 ? 2 : b.style == 5 || b.style == 6 ? 3 : 1);
        if (b.style == 3 || b.style == 8 || b.style >= 9)
            pen.setStyle(Qt::DashLine);
        else if (b.style == 4 || b.style == 7)
            pen.setStyle(Qt::DotLine);
        p->setPen(pen);
        p->drawLine(from, to);
    }

    // Pattern 1 is solid in the pattern colour; 2..18 draw the pattern colour over the
    // background colour in the hatch or grey the XF names.
    static void paintFill(QPainter* p, QRect rect, const grid::CellStyle* st, const TWorkbookGlobals& g)
    {
        // Without a style, or with pattern 0, the cell is white.
        if (!st || st->fillPattern <= 0) {
            p->fillRect(rect, Qt::white);
            return;
        }
        const QColor fg = colourOf(g, st->fillFg, Qt::black);
        if (st->fillPattern == 1) {
            p->fillRect(rect, fg);
            return;
        }
        static constexpr Qt::BrushStyle Hatches[] = {
            Qt::Dense4Pattern, Qt::Dense2Pattern, Qt::Dense6Pattern,    Qt::HorPattern,       Qt::VerPattern,
            Qt::BDiagPattern,  Qt::FDiagPattern,  Qt::DiagCrossPattern, Qt::DiagCrossPattern, Qt::HorPattern,
            Qt::VerPattern,    Qt::BDiagPattern,  Qt::FDiagPattern,     Qt::CrossPattern,     Qt::DiagCrossPattern,
            Qt::Dense6Pattern, Qt::Dense7Pattern,
        }; // patterns 2..18
        p->fillRect(rect, colourOf(g, st->fillBg, Qt::white));
        // Pattern 2 takes the first hatch; patterns past the table's end, 19 and up, fall back to
        // Dense4Pattern. The background is filled first so that it shows through the hatch's gaps.
        const std::size_t k = static_cast<std::size_t>(st->fillPattern - 2);
        p->fillRect(rect, QBrush(fg, k < std::size(Hatches) ? Hatches[k] : Qt::Dense4Pattern));
    }

    // Painting goes fill, grid lines, text, then borders. Each cell draws only its right and
    // bottom grid lines; the left and top lines come from its neighbours.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int r = index.row(), c = index.column();
        const QRect rect = option.rect;
        const SheetModel::CellView v = model_->view(r, c);
        const grid::CellStyle* st = v.style;
        const TWorkbookGlobals& g = model_->workbook()->globals();

        paintFill(p, rect, st, g);

        // Where this cell's text runs on into its right neighbour, no line parts them.
        bool runsOn = false;
        int source = -1;
        // An empty unmerged cell may show text from the left. A non-empty overflowing cell runs on
        // when its text passes its own right edge.
        if (v.empty && !isMerged(r, c))
            source = overflowSource(r, c, rect);
        if (!v.empty && overflows(v) && !isMerged(r, c))
            runsOn = rect.left() + 2 + QFontMetrics(fontOf(st)).horizontalAdvance(v.text) > rect.right();
        // A cell showing borrowed text hides its right line only while that text continues past it
        // into an empty next column.
        if (source >= 0) {
            const SheetModel::CellView next = model_->view(r, c + 1);
            const int textRight =
                grid_->visualRect(model_->index(r, source)).left() + 2 +
                QFontMetrics(fontOf(model_->view(r, source).style)).horizontalAdvance(model_->view(r, source).text);
            runsOn = next.empty && textRight > rect.right() && c + 1 < model_->columnCount();
        } else if (runsOn) {
            runsOn = c + 1 < model_->columnCount() && model_->view(r, c + 1).empty;
        }

        int leftSource = -1, textLeft = 0;
        if (v.empty && source < 0 && !isMerged(r, c))
            leftSource = leftOverflowSource(r, c, rect, &textLeft);
        if (leftSource >= 0)
            runsOn = true; // the text covers this cell's right edge

        if (grid_->showGridLines_) {
            p->setPen(GridLineColour);
            // Leaving out the right line lets running text cross from cell to cell without a
            // break.
            if (!runsOn)
                p->drawLine(rect.topRight(), rect.bottomRight());
            p->drawLine(rect.bottomLeft(), rect.bottomRight());
        }

        if (source >= 0) {
            const SheetModel::CellView sv = model_->view(r, source);
            QRect src = grid_->visualRect(model_->index(r, source));
            // The source's rect is stretched 4096 pixels to the right and clipped to this cell, so
            // the text keeps its position from the source cell and this cell paints only its own
            // part.
            src.setRight(rect.right() + 4096);
            drawText(p, sv, src, rect);
        } else if (leftSource >= 0) {
            QRect src = grid_->visualRect(model_->index(r, leftSource));
            src.setLeft(rect.left() - 4096);
            drawText(p, model_->view(r, leftSource), src, rect);
        } else if (!v.empty) {
            QRect textRect = rect;
            if (runsOn)
                textRect.setRight(rect.right() + 4096);
            if (overflowsLeft(v) && !isMerged(r, c))
                textRect.setLeft(rect.left() - 4096); // clipped to the cell; its left part runs on
            drawText(p, v, textRect, rect);
        }

        // Borders come last, so fills and running text never cover them.
        if (st) {
            drawBorder(p, st->left, rect.topLeft(), rect.bottomLeft());
            drawBorder(p, st->right, rect.topRight(), rect.bottomRight());
            drawBorder(p, st->top, rect.topLeft(), rect.topRight());
            drawBorder(p, st->bottom, rect.bottomLeft(), rect.bottomRight());
            if (st->diagonalDown)
                drawBorder(p, st->diagonal, rect.topLeft(), rect.bottomRight());
            if (st->diagonalUp)
                drawBorder(p, st->diagonal, rect.bottomLeft(), rect.topRight());
        }
    }

private:
    TXlsGrid* grid_;
    SheetModel* model_;
    mutable QPointer<QWidget> editor_;
};

// ---------------------------------------------------------------------------

TXlsGrid::TXlsGrid(QWidget* parent) : QTableView(parent)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11); // 8 points, font height -11
    setFont(f);
    model_ = new SheetModel(this);
    delegate_ = new SheetDelegate(this, model_);
    setModel(model_);
    setItemDelegate(delegate_);
    setShowGrid(false); // the delegate draws the lines, so that text can run across them
    setWordWrap(false);
    // A minimum section size of 0 lets zoomed-out or very small sizes go below Qt's default
    // minimum.
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Qt's own section highlight is off; headerData draws the current row and column instead.
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setHighlightSections(false);
    // Ranges of cells are selected as in a spreadsheet, to be copied.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    applyEditTriggers();
}

TXlsGrid::~TXlsGrid() = default;

void TXlsGrid::SetXlsImport(TXlsImport* import) { import_ = import; }

void TXlsGrid::SetReadOnly(bool v)
{
    readOnly_ = v;
    applyEditTriggers();
}

void TXlsGrid::SetHideCursor(bool v)
{
    hideCursor_ = v;
    // Every header section is refreshed so the highlight appears or disappears. max(0, ...) keeps
    // the range valid for an empty model.
    model_->headerDataChanged(Qt::Horizontal, 0, std::max(0, model_->columnCount() - 1));
    model_->headerDataChanged(Qt::Vertical, 0, std::max(0, model_->rowCount() - 1));
}

void TXlsGrid::applyEditTriggers()
{
    setEditTriggers(readOnly_ ? QAbstractItemView::NoEditTriggers
                              : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::AnyKeyPressed);
}

// Null until LoadSheet has run, while the import is closed, when the loaded 1-based sheet number
// is out of range, or when that sheet is not a TWorkSheet.
TWorkSheet* TXlsGrid::sheet() const
{
    if (!loaded_ || !import_ || !import_->IsOpen())
        return nullptr;
    auto& sheets = import_->File()->workbook().sheets();
    if (loadedSheet_ < 1 || loadedSheet_ > static_cast<int>(sheets.size()))
        return nullptr;
    return dynamic_cast<TWorkSheet*>(sheets[static_cast<std::size_t>(loadedSheet_ - 1)].get());
}

int TXlsGrid::headerColumnPixels() const
{
    // Five digits fit the usual width; the row numbers of a larger sheet (past 99999) get
    // room for their digits.
    const int rows = model_->rowCount();
    if (rows <= 99999)
        return HeaderColumnPixels;
    // Example: 1,048,576 rows need 7 digits, so 48 * 7 / 5 = 67 pixels before zoom.
    const int digits = rows <= 999999 ? 6 : 7;
    return HeaderColumnPixels * digits / 5;
}

int TXlsGrid::toPixels(double units) const { return static_cast<int>(std::lround(units * ZoomFactor())); }

// Commits and closes an open editor, so its text reaches AcceptEdit before the sheet is reloaded
// or sizes are stored.
void TXlsGrid::endEdit()
{
    QWidget* editor = delegate_->openEditor();
    if (state() == QAbstractItemView::EditingState && editor) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TXlsGrid::LoadSheet()
{
    // Loads the import's active sheet. Pictures come first because they can enlarge the grid,
    // followed by the grid size, widening, merges and WINDOW2 flags, and last the pixel sizes.
    endEdit();
    if (!import_ || !import_->IsOpen())
        return;
    TWorkbook& wb = import_->File()->workbook();
    const int active = import_->ActiveSheet();
    auto& sheets = wb.sheets();
    TWorkSheet* ws = active >= 1 && active <= static_cast<int>(sheets.size())
                         ? dynamic_cast<TWorkSheet*>(sheets[static_cast<std::size_t>(active - 1)].get())
                         : nullptr;
    loaded_ = true;
    loadedSheet_ = active;

    // images_ stays parallel to pictures_: entry i decodes picture i, and it is null when the
    // bytes are not an image Qt can read.
    pictures_.clear();
    images_.clear();
    if (ws) {
        pictures_ = grid::sheetPictures(wb, *ws);
        for (const grid::Picture& p : pictures_)
            images_.push_back(QImage::fromData(p.image.data(), static_cast<int>(p.image.size())));
    }

    int rows = 0, cols = 0;
    const int rowLimit = ws ? ws->rowLimit : MaxRows;
    const int columnLimit = ws ? ws->columnLimit : MaxColumns;
    // A full worksheet shows the sheet's limits. Otherwise the grid covers the row records, the
    // last used column of any row and each picture's bottom-right cell, within the limits and
    // never below 1 by 1.
    if (fullWorksheet_) {
        rows = rowLimit;
        cols = columnLimit;
    } else if (ws) {
        rows = ws->cells.rowRecordCount();
        for (int r = 0; r < rows; ++r)
            if (const TRowData* rr = ws->cells.rowRecord(r))
                cols = std::max<int>(cols, rr->lastColPlus1());
        // Pictures lie inside the grid, below the data as well as to its right.
        for (const grid::Picture& p : pictures_) {
            cols = std::max(cols, p.col2 + 1);
            rows = std::max(rows, p.row2 + 1);
        }
        cols = std::min(cols, columnLimit);
        rows = std::min(rows, rowLimit);
    }
    rows = std::max(rows, 1);
    cols = std::max(cols, 1);

    // The model is reset before widening because the widening loop reads cells through the model's
    // views.
    model_->reset(rows, cols, &wb);
    // The previous sheet's spans are cleared before the new merges are set.
    clearSpans();

    if (ws && !fullWorksheet_) {
        // Widen to the right while the last text of a row runs past the last column.
        auto colPx = [&](int c) {
            const grid::ColumnSize cs = grid::columnSize(*ws, c);
            // A hidden column counts as 0 pixels.
            return cs.hidden ? 0 : toPixels(cs.width / ColumnUnitsPerPixel);
        };
        int widened = cols;
        for (int r = 0; r < ws->cells.rowCount(); ++r) {
            const RowView row = ws->cells.row(r);
            if (!row || row.empty())
                continue;
            // Only a text runs on: a row without one is passed over unrendered (a sheet of
            // numbers has a million of them at most).
            bool anyText = false;
            for (const CellRef& cell : row) {
                anyText = cell.kind() == CellKind::Text ||
                          (cell.kind() == CellKind::Record && std::holds_alternative<std::u16string>(cell.value()));
                if (anyText)
                    break;
            }
            if (!anyText)
                continue;
            // The last cell that shows something: formatted blanks after a text do not
            // stop it from running on.
            CellRef last;
            SheetModel::CellView v;
            for (auto it = row.rbegin(); it != row.rend() && !last; ++it) {
                if ((*it).kind() == CellKind::Blank)
                    continue; // shows nothing, whatever its format
                v = model_->view(r, (*it).col());
                if (!v.empty)
                    last = *it;
            }
            // Only an unmerged last cell whose text runs on can widen the grid.
            if (!last || !SheetDelegate::overflows(v) || delegate_->isMerged(r, last.col()))
                continue;
            const QFontMetrics fm(delegate_->fontOf(v.style));
            int room = 0;
            // room is the width from the text's own column to the grid's right edge.
            for (int c = last.col(); c < cols; ++c)
                room += colPx(c);
            // Cheap bound first: most texts fit without measuring.
            if (4 + v.text.size() * fm.maxWidth() <= room)
                continue;
            // Walks right from the text's column until the columns add up to its width. Example: a
            // need of 150 pixels over 64-pixel columns from column 5 stops at column 7 (64, then
            // 128, then 192 would cover it). The grid then widens to at least 8 columns, never
            // past columnLimit.
            int need = 4 + fm.horizontalAdvance(v.text);
            int c = last.col();
            int width = 0;
            while (c < columnLimit && width + colPx(c) < need) {
                width += colPx(c);
                ++c;
            }
            widened = std::max(widened, std::min(c + 1, columnLimit));
        }
        // The model is reset again only when the column count changed.
        if (widened != cols) {
            cols = widened;
            model_->reset(rows, cols, &wb);
        }
    }

    if (ws) {
        // Merges are clipped to the grid, those starting outside it are skipped, and single cells
        // are not spanned. firstRow is clamped to INT_MAX before the int conversion so that huge
        // values compare as outside.
        for (const CellRange& m : ws->mergedRanges()) {
            const int firstRow = static_cast<int>(std::min<std::uint32_t>(m.firstRow, INT_MAX));
            if (firstRow >= rows || m.firstCol >= cols)
                continue;
            const int lastRow = static_cast<int>(std::min<std::uint32_t>(m.lastRow,
                                                                         static_cast<std::uint32_t>(rows - 1)));
            const int rs = lastRow - firstRow + 1;
            const int cs = std::min<int>(m.lastCol, cols - 1) - m.firstCol + 1;
            if (rs > 1 || cs > 1)
                setSpan(firstRow, m.firstCol, rs, cs);
        }
    }

    // WINDOW2: grid lines (0x0002) and headings (0x0004); both shown without one.
    const std::uint16_t flags = ws && ws->window2 ? ws->window2->flags()
                                                  : (TWindow2Record::ShowGridLines | TWindow2Record::ShowHeadings);
    showGridLines_ = flags & TWindow2Record::ShowGridLines;
    showHeadings_ = flags & TWindow2Record::ShowHeadings;

    // recalcSizes reads showHeadings_, so the flags are set first.
    recalcSizes();
    // With fixed cells the cursor stays where it is.
    if (!useFixedCells_)
        setCurrentIndex(model_->index(0, 0));
    viewport()->update();
}

// Default sizes go to the headers. Columns are then set one by one from COLINFO, and rows only
// where a ROW record exists. Header visibility changes only once a sheet is loaded.
void TXlsGrid::recalcSizes()
{
    const TWorkSheet* ws = sheet();
    const int defaultRowPx = toPixels((ws ? ws->defaultRowHeight : TWorkSheet::DefaultRowHeight) / TwipsPerPixel);
    const int defaultColPx = toPixels((ws ? ws->defaultColumnWidth : TWorkSheet::DefaultColumnWidth) /
                                      ColumnUnitsPerPixel);
    QHeaderView* vh = verticalHeader();
    QHeaderView* hh = horizontalHeader();
    vh->setDefaultSectionSize(std::max(defaultRowPx, 0));
    hh->setDefaultSectionSize(std::max(defaultColPx, 0));
    if (showHeadings_ && loaded_) {
        vh->setVisible(true);
        hh->setVisible(true);
        vh->setFixedWidth(toPixels(headerColumnPixels()));
        hh->setFixedHeight(defaultRowPx);
    } else if (loaded_) {
        vh->setVisible(false);
        hh->setVisible(false);
    }
    if (!ws)
        return;
    const int rows = model_->rowCount(), cols = model_->columnCount();
    for (int c = 0; c < cols; ++c) {
        const grid::ColumnSize cs = grid::columnSize(*ws, c);
        setColumnHidden(c, cs.hidden);
        if (!cs.hidden)
            setColumnWidth(c, toPixels(cs.width / ColumnUnitsPerPixel));
    }
    // Only rows with a ROW record can differ from the default height.
    const int withRecords = std::min(rows, ws->cells.rowRecordCount());
    for (int r = 0; r < withRecords; ++r) {
        if (!ws->cells.rowRecord(r))
            continue;
        const grid::RowSize rs = grid::rowSize(*ws, r);
        if (rs.hidden) {
            setRowHidden(r, true);
            continue;
        }
        // A row hidden for the previous sheet is shown again.
        if (isRowHidden(r))
            setRowHidden(r, false);
        const int px = toPixels(rs.height / TwipsPerPixel);
        // A height is set only when it differs, so unchanged rows are left alone.
        if (px != vh->sectionSize(r))
            setRowHeight(r, px);
    }
}

void TXlsGrid::SetZoom(int v)
{
    // Storing the layout at the old zoom first keeps sizes dragged by the user from being lost
    // when pixels are recomputed at the new factor.
    StoreLayout();
    zoom_ = std::clamp(v, MinZoom, MaxZoom);
    recalcSizes();
    viewport()->update();
    emit ZoomChanged(v);
}

// Pixels become twips as px * 15 / zoom factor, so 20 pixels at factor 1 store 300 twips. A size
// is written only when it differs from what the records already give at this zoom, so untouched
// rows and columns gain no new records, and hidden ones are skipped.
void TXlsGrid::StoreLayout()
{
    endEdit();
    TWorkSheet* ws = sheet();
    if (!ws)
        return;
    const double zf = ZoomFactor();
    const int rows = model_->rowCount(), cols = model_->columnCount();
    for (int r = 0; r < rows; ++r) {
        if (isRowHidden(r))
            continue;
        const int px = rowHeight(r);
        if (px != toPixels(grid::rowSize(*ws, r).height / TwipsPerPixel))
            grid::setRowHeight(*ws, r, static_cast<std::uint16_t>(std::lround(px * TwipsPerPixel / zf)));
    }
    for (int c = 0; c < cols; ++c) {
        if (isColumnHidden(c))
            continue;
        const int px = columnWidth(c);
        if (px != toPixels(grid::columnSize(*ws, c).width / ColumnUnitsPerPixel))
            grid::setColumnWidth(*ws, c, static_cast<std::uint32_t>(std::lround(px * ColumnUnitsPerPixel / zf)));
    }
}

// Both counts are one above the model's, matching the public numbering from 1.
int TXlsGrid::RowCount() const { return model_->rowCount() + 1; }

int TXlsGrid::ColCount() const { return model_->columnCount() + 1; }

// Hidden rows and columns report 0 pixels, whatever their section size.
int TXlsGrid::ColumnPixels(int col) const { return isColumnHidden(col - 1) ? 0 : columnWidth(col - 1); }

int TXlsGrid::RowPixels(int row) const { return isRowHidden(row - 1) ? 0 : rowHeight(row - 1); }

int TXlsGrid::HeaderColumnWidth() const { return showHeadings_ ? toPixels(headerColumnPixels()) : 0; }

int TXlsGrid::HeaderRowHeight() const
{
    if (!showHeadings_)
        return 0;
    const TWorkSheet* ws = sheet();
    return toPixels((ws ? ws->defaultRowHeight : TWorkSheet::DefaultRowHeight) / TwipsPerPixel);
}

// Example: 28 gives (27 / 26) - 1 = 0, 'A', then 27 % 26 = 1, 'B', so "AB". From 703 the loop
// builds the letters from the last one, and 703 gives "AAA".
QString TXlsGrid::ColumnTitle(int col)
{
    // "A".."Z", "AA".."ZZ", then three letters ("AAA".."XFD" in the widest sheets).
    if (col <= 26)
        return QString(QChar(u'A' + col - 1));
    if (col <= 26 + 26 * 26)
        return QString(QChar(u'A' + (col - 1) / 26 - 1)) + QChar(u'A' + (col - 1) % 26);
    QString title;
    for (int n = col; n > 0; n = (n - 1) / 26)
        title.prepend(QChar(u'A' + (n - 1) % 26));
    return title;
}

// CellText, CellFont and EditText take 1-based positions and answer as the delegate draws and as
// the editor opens.
QString TXlsGrid::CellText(int row, int col) const { return model_->view(row - 1, col - 1).text; }

QFont TXlsGrid::CellFont(int row, int col) const { return delegate_->fontOf(model_->view(row - 1, col - 1).style); }

QString TXlsGrid::EditText(int row, int col) const { return model_->editText(row - 1, col - 1); }

namespace {

// The XF like `baseXf` with number format `code`: an existing FORMAT record or built-in
// format of that code, else a new FORMAT record; an existing XF that differs only in its
// format, else a copy of `baseXf`.
int xfWithFormat(TWorkbook& wb, int baseXf, const std::u16string& code)
{
    TWorkbookGlobals& g = wb.globals();
    const numfmt::CellFormatter formats(wb);
    int index = -1;
    // highest starts just below the first user format, so the first new FORMAT record gets 164.
    int highest = 163; // user formats start at 164
    for (const auto& rec : g.formats) {
        if (rec->bodySize() < 2)
            continue;
        const int i = getU16(rec->body().data());
        highest = std::max(highest, i);
        if (index < 0 && formats.formatCode(i) == code)
            index = i;
    }
    // Built-in formats 0..49 are tried only when no FORMAT record has the code.
    for (int i = 0; index < 0 && i <= 49; ++i)
        if (numfmt::builtinFormat(i) == code)
            index = i;
    if (index < 0) {
        index = highest + 1;
        std::vector<std::uint8_t> body(2);
        putU16(body.data(), static_cast<std::uint16_t>(index));
        const std::vector<std::uint8_t> s = TExcelString::fromText(code).storedForm();
        body.insert(body.end(), s.begin(), s.end());
        g.formats.push_back(createRecord(rid::Format, ByteSpan(body.data(), body.size())));
    }
    // An unusable base falls back to DefaultCellXF, which is returned as it is when the workbook
    // has no such XF.
    if (baseXf < 0 || baseXf >= static_cast<int>(g.xfs.size()))
        baseXf = DefaultCellXF;
    if (baseXf >= static_cast<int>(g.xfs.size()))
        return baseXf;
    std::vector<std::uint8_t> wanted(g.xfs[static_cast<std::size_t>(baseXf)]->body().begin(),
                                     g.xfs[static_cast<std::size_t>(baseXf)]->body().end());
    if (wanted.size() < 4)
        return baseXf;
    // Offset 2 of an XF body is its format index. An identical existing XF is reused, so repeated
    // edits with one format add no XFs.
    putU16(wanted.data() + 2, static_cast<std::uint16_t>(index));
    for (std::size_t i = 0; i < g.xfs.size(); ++i) {
        const ByteSpan b = g.xfs[i]->body();
        if (std::equal(b.begin(), b.end(), wanted.begin(), wanted.end()))
            return static_cast<int>(i);
    }
    g.xfs.push_back(createRecord(rid::Xf, ByteSpan(wanted.data(), wanted.size())));
    return static_cast<int>(g.xfs.size()) - 1;
}

} // namespace

void TXlsGrid::AcceptEdit(int row, int col, const QString& text)
{
    TWorkSheet* ws = sheet();
    if (!ws)
        return;
    TWorkbook& wb = import_->File()->workbook();
    const int r = row - 1, c = col - 1;
    // Positions outside the sheet's limits are ignored.
    if (r < 0 || r >= ws->rowLimit || c < 0 || c >= ws->columnLimit)
        return;
    const CellRef existing = ws->cells.cell(r, c);
    // An empty cell takes defaultFormat's XF for its position. A formula and a date keep that XF's
    // style, while numbers, booleans and text pass -1 to setCellValue.
    const int xf = existing ? existing.xf() : defaultFormat(*ws, r, c);

    bool stored = false;
    // Text starting with '=' is tried as a formula first, and a failure falls through to the value
    // interpretation below.
    if (text.startsWith(u'=')) {
        try {
            formula::setCellFormula(wb, *ws, r, c, u16(text), xf);
            stored = true;
        } catch (const formula::FormulaTextError&) {
            // Not a formula after all: the text is taken as a value, without a message.
        }
    }
    if (!stored) {
        const grid::Entry e = grid::interpretEntry(text, QLocale());
        if (const double* v = std::get_if<double>(&e)) {
            setCellValue(*ws, wb.sst(), r, c, *v, -1);
        } else if (const bool* b = std::get_if<bool>(&e)) {
            setCellValue(*ws, wb.sst(), r, c, *b, -1);
        } else if (const grid::DateTimeEntry* d = std::get_if<grid::DateTimeEntry>(&e)) {
            const int dateXf = xfWithFormat(wb, xf, u16(d->formatCode));
            setCellValue(*ws, wb.sst(), r, c, d->serial, dateXf);
            // The new XF or FORMAT record invalidates the cached styles and formats.
            model_->formatsChanged();
        } else {
            setCellValue(*ws, wb.sst(), r, c, u16(std::get<QString>(e)), -1);
        }
    }
    const QModelIndex i = model_->index(r, c);
    emit model_->dataChanged(i, i);
    viewport()->update();
}

void TXlsGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // The old and new current cells' header sections are both refreshed, so the highlight moves.
    for (const QModelIndex& i : {previous, current}) {
        if (!i.isValid())
            continue;
        emit model_->headerDataChanged(Qt::Horizontal, i.column(), i.column());
        emit model_->headerDataChanged(Qt::Vertical, i.row(), i.row());
    }
}

void TXlsGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    // Pictures are drawn after the table, over the cells. A picture is skipped when its image
    // failed to decode or its top-left cell lies outside the grid, and anchors past the grid end
    // at the last column or row.
    if (pictures_.empty())
        return;
    QPainter p(viewport());
    for (std::size_t i = 0; i < pictures_.size(); ++i) {
        const grid::Picture& pic = pictures_[i];
        if (images_[i].isNull() || pic.col1 >= model_->columnCount() || pic.row1 >= model_->rowCount())
            continue;
        // Anchor offsets: columns in 1/1024 of the column width, rows in 1/255 of the height.
        auto x = [&](int col, int dx) {
            col = std::min(col, model_->columnCount() - 1);
            // Offsets are capped at a full cell: dx 512 in an 80-pixel column lands 40 pixels in.
            return columnViewportPosition(col) + columnWidth(col) * std::min(dx, 1024) / 1024;
        };
        auto y = [&](int row, int dy) {
            row = std::min(row, model_->rowCount() - 1);
            return rowViewportPosition(row) + rowHeight(row) * std::min(dy, 255) / 255;
        };
        // QRect's corner form is inclusive, so one pixel is taken off the far corner.
        const QRect target(QPoint(x(pic.col1, pic.dx1), y(pic.row1, pic.dy1)),
                           QPoint(x(pic.col2, pic.dx2) - 1, y(pic.row2, pic.dy2) - 1));
        if (target.isValid() && target.intersects(viewport()->rect()))
            p.drawImage(target, images_[i]);
    }
}

} // namespace quorvane::xls
