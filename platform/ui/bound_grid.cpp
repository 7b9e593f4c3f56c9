/*
 * Presents a curve table in a Qt table view and keeps the two in step. CurveTableModel registers
 * as the table's observer and re-reads its row and column counts on every notification. It formats
 * each cell from the table's values according to the role asked for, and sends edits back through
 * the table's edit, setText and post sequence. DBGrid owns one model and moves the table's cursor
 * when the user changes the current row. It also moves its own current row when the model reports
 * that the cursor moved; movingCursor_ keeps each direction from echoing the other.
 */
#include "platform/ui/bound_grid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>

#include "platform/decimal_text.h"
#include "platform/ui/application.h"
#include "platform/ui/grid_copy.h"

namespace quorvane::ui {

namespace {

// Edit text uses the system locale without group separators, so 12345.5 reaches the editor with
// only the locale's decimal point and no thousands separator.
QLocale editLocale()
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

char displayDecimalPoint()
{
    const QString point = QLocale::system().decimalPoint();
    // Only a single ASCII character fits in a char, so a multi-character or non-ASCII separator
    // falls back to '.'.
    return point.size() == 1 && point.at(0).unicode() < 0x80 ? static_cast<char>(point.at(0).unicode()) : '.';
}

CurveTableModel::CurveTableModel(QObject* parent) : QAbstractTableModel(parent) {}

CurveTableModel::~CurveTableModel()
{
    // Unregisters so that the table no longer notifies a model that is being destroyed.
    if (table_)
        table_->removeObserver(this);
}

void CurveTableModel::setTable(data::CurveTable* table)
{
    if (table == table_)
        return;
    // The reset brackets the whole swap and the new snapshot, so a view never sees one table's
    // counts alongside another table's data.
    beginResetModel();
    if (table_)
        table_->removeObserver(this);
    table_ = table;
    if (table_)
        table_->addObserver(this);
    snapshot();
    endResetModel();
}

void CurveTableModel::snapshot()
{
    // Row and column counts are taken once per change: the view asks for them
    // far more often than the table changes.
    decimalPoint_ = displayDecimalPoint();
    if (!table_) {
        rows_ = columns_ = 0;
        return;
    }
    columns_ = table_->fieldCount();
    // A closed table still shows its field columns and headers, but no rows.
    rows_ = table_->isOpen() ? table_->rowCount() : 0;
    // A row being appended is shown as one extra last row: 10 posted rows in Insert state give
    // rows_ = 11, and row 10 is the pending one.
    if (table_->isOpen() && table_->state() == data::CurveTable::State::Insert)
        ++rows_;
}

bool CurveTableModel::isPendingRow(int row) const
{
    // Depends on rows_ already including the extra row that snapshot() added, and on table_ being
    // non-null, which both callers check first.
    return table_->state() == data::CurveTable::State::Insert && row == rows_ - 1;
}

int CurveTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int CurveTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant CurveTableModel::data(const QModelIndex& index, int role) const
{
    // Bounds are checked against the cached counts, so only cells the view was last told about are
    // read.
    if (!table_ || !table_->isOpen() || !index.isValid() || index.row() >= rows_ || index.column() >= columns_)
        return {};
    // ExactTextRole gives a number's shortest exact decimal form instead of its display format;
    // every other role gets no data.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole && role != ExactTextRole)
        return {};
    const int row = index.row();
    const int field = index.column();
    const data::FieldDef& def = table_->fields()[static_cast<std::size_t>(field)];
    const bool text = def.type == data::FieldType::Text;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((text ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    const bool pending = isPendingRow(row);
    // The pending row is read from the table's current record by field alone, and posted rows by
    // row and field; a null gives an empty string in every text role.
    if (pending ? table_->isNull(field) : table_->isNull(row, field))
        return QString();
    if (text)
        return QString::fromStdString(pending ? table_->asText(field) : table_->text(row, field));
    const double v = pending ? table_->asFloat(field) : table_->value(row, field);
    // Small integers are truncated to int and shown the same way in every role, ignoring the
    // display format.
    if (def.type == data::FieldType::SmallInt)
        return QString::number(static_cast<int>(v));
    if (role == ExactTextRole)
        return QString::fromStdString(shortestDecimal(v, decimalPoint_));
    // The editor gets up to 15 significant digits in the user's locale, so 0.1 appears as "0.1" or
    // "0,1" depending on the locale.
    if (role == Qt::EditRole)
        return editLocale().toString(v, 'g', 15);
    return QString::fromStdString(data::formatDisplay(v, def.displayFormat, decimalPoint_));
}

QVariant CurveTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // No row headers are given; the vertical header is hidden anyway.
    if (orientation == Qt::Vertical)
        return {};
    if (!table_ || section < 0 || section >= columns_)
        return {};
    return QString::fromStdString(table_->fields()[static_cast<std::size_t>(section)].name);
}

Qt::ItemFlags CurveTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool CurveTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !table_ || !table_->isOpen() || !index.isValid() || index.row() >= rows_)
        return false;
    try {
        // The pending row's field is set on the current record without a post, and only this cell
        // is announced as changed.
        if (isPendingRow(index.row())) {
            // The appended row takes its values as they are typed; Post places it.
            table_->setText(index.column(), value.toString().toStdString());
            emit dataChanged(index, index);
            return true;
        }
        if (table_->state() != data::CurveTable::State::Browse)
            table_->post(); // leaving a row being edited posts it, as moving off it would
        table_->moveTo(index.row());
        table_->edit();
        // If setText or post throws, cancel returns the row to its previous values before the
        // error is passed outward; only a std::exception is shown and turned into false, which
        // tells the view the value was not taken.
        try {
            table_->setText(index.column(), value.toString().toStdString());
            table_->post();
        } catch (...) {
            table_->cancel();
            throw;
        }
    } catch (const std::exception& e) {
        showError(e);
        return false;
    }
    return true;
}

void CurveTableModel::tableChanged()
{
    // Any notification rebuilds the whole model. The cursor is then re-reported because the reset
    // cleared the view's current row.
    beginResetModel();
    snapshot();
    endResetModel();
    cursorMoved();
}

void CurveTableModel::cursorMoved()
{
    if (table_ && table_->isOpen())
        emit cursorRowChanged(table_->recNo());
}

DBGrid::DBGrid(QWidget* parent) : QTableView(parent)
{
    setModel(&model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are selected together (shift or control and click) to be copied.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Fixed row height: tens of thousands of rows must not be measured one by one.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The font height plus 4 pixels of padding, the same for every row.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Columns start wide enough for a number like 00000.00000 plus 8 pixels of margin, and the
    // user can resize them.
    horizontalHeader()->setDefaultSectionSize(fontMetrics().horizontalAdvance(QStringLiteral("00000.00000")) + 8);
    connect(&model_, &CurveTableModel::cursorRowChanged, this, &DBGrid::followCursor);
    enableCopy(*this);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // The grid's current row is the table's cursor, so a navigator on the
                // same table acts on the row the user clicked.
                data::CurveTable* t = model_.table();
                // The flag is set while followCursor changes the current index, so that change is
                // not sent back to the table.
                if (movingCursor_ || !t || !t->isOpen() || !current.isValid())
                    return;
                // The cursor stays put while a row is being edited or appended, or when it is
                // already on the clicked row.
                if (t->state() != data::CurveTable::State::Browse || t->recNo() == current.row())
                    return;
                // If moving the cursor notifies the model, followCursor sees the flag and returns
                // instead of reselecting.
                movingCursor_ = true;
                t->moveTo(current.row());
                movingCursor_ = false;
            });
}

void DBGrid::setTable(data::CurveTable* table)
{
    model_.setTable(table);
    // Binding emits no cursorRowChanged, so the first placement is done here.
    if (table && table->isOpen())
        followCursor(table->recNo());
}

void DBGrid::setReadOnly(bool readOnly)
{
    // Only the triggers are switched off; cells still report themselves as editable.
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::AnyKeyPressed);
}

void DBGrid::followCursor(int row)
{
    // Row -1 (an empty table) and rows beyond the model are ignored.
    if (movingCursor_ || row < 0 || row >= model_.rowCount())
        return;
    movingCursor_ = true;
    // Keeps the current column; with no current index the column is -1, so 0 is used.
    const QModelIndex index = model_.index(row, qMax(0, currentIndex().column()));
    // Selects the whole row, replacing any extended selection.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
    movingCursor_ = false;
}

} // namespace quorvane::ui
