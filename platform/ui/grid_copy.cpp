/*
 * Builds the clipboard text of a grid's selection and connects both the copy key and a
 * context-menu action to it. selectionText gathers every row and column touched by a selected
 * range, or by the current cell when nothing is selected. It then writes a line of column titles
 * and one tab-separated line per row. Each cell is read through ExactTextRole first and quoted by
 * field() when needed. enableCopy installs a CopyKey filter that consumes the copy key and adds a
 * "Copy" action; both end in copySelection.
 */
#include "platform/ui/grid_copy.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <algorithm>
#include <vector>

namespace quorvane::ui {

namespace {

/// A field as a spreadsheet reads it back from tab-separated text: in double
/// quotes, its quotes doubled, when it holds a tab, a line break or a quote.
QString field(QString text)
{
    // Only a field holding a tab, CR, LF or quote is quoted. For example, 5" pipe becomes "5""
    // pipe".
    if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
        !text.contains(QLatin1Char('"')))
        return text;
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString cellText(const QAbstractItemModel& model, const QModelIndex& index)
{
    // An invalid variant means the model gives no exact text for this cell, so the shown text is
    // used instead.
    const QVariant exact = model.data(index, ExactTextRole);
    return exact.isValid() ? exact.toString() : model.data(index, Qt::DisplayRole).toString();
}

void copySelection(const QAbstractItemView& view)
{
    const QString text = selectionText(view);
    // The clipboard is left as it was when there is nothing to copy.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

/// Takes the copy key before any shortcut and before the view's own handling
/// (which copies only the current cell's shown text).
class CopyKey final : public QObject {
public:
    explicit CopyKey(QAbstractItemView& view) : QObject(&view), view_(view) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Both events are taken. Accepting ShortcutOverride keeps a shortcut from firing, and
        // copying only on KeyPress makes the copy happen once.
        if (watched == &view_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                copySelection(view_);
            // Returning true keeps the view from handling the key itself.
            return true;
        }
        return false;
    }

private:
    QAbstractItemView& view_;
};

} // namespace

QString selectionText(const QAbstractItemView& view)
{
    const QAbstractItemModel* model = view.model();
    if (!model)
        return {};
    // The selection's ranges, not its cells: a whole table selected is one range.
    std::vector<char> rowTaken(static_cast<std::size_t>(std::max(0, model->rowCount())));
    std::vector<char> columnTaken(static_cast<std::size_t>(std::max(0, model->columnCount())));
    bool any = false;
    // Marks rows top..bottom and columns left..right, clipped to the model's size. `any` records
    // that a non-empty range was seen, even when clipping drops all of it.
    const auto take = [&](int top, int bottom, int left, int right) {
        for (int r = std::max(0, top); r <= bottom && r < static_cast<int>(rowTaken.size()); ++r)
            rowTaken[static_cast<std::size_t>(r)] = 1;
        for (int c = std::max(0, left); c <= right && c < static_cast<int>(columnTaken.size()); ++c)
            columnTaken[static_cast<std::size_t>(c)] = 1;
        any = any || (top <= bottom && left <= right);
    };
    if (view.selectionModel())
        for (const QItemSelectionRange& range : view.selectionModel()->selection())
            take(range.top(), range.bottom(), range.left(), range.right());
    // With no selection, the current cell alone is copied.
    if (!any && view.currentIndex().isValid()) {
        const QModelIndex current = view.currentIndex();
        take(current.row(), current.row(), current.column(), current.column());
    }
    if (!any)
        return {};
    // Rows and columns come out in ascending model order, and every row is paired with every
    // column. Selecting cells (0,1) and (2,3) therefore also copies (0,3) and (2,1).
    std::vector<int> rows, columns;
    for (std::size_t r = 0; r < rowTaken.size(); ++r)
        if (rowTaken[r])
            rows.push_back(static_cast<int>(r));
    for (std::size_t c = 0; c < columnTaken.size(); ++c)
        if (columnTaken[c])
            columns.push_back(static_cast<int>(c));
    QStringList line;
    for (int c : columns)
        line << field(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    // The title line comes first. Every line, the last one included, ends with '\n'.
    QString text = line.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r : rows) {
        line.clear();
        for (int c : columns)
            line << field(cellText(*model, model->index(r, c)));
        text += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void enableCopy(QAbstractItemView& view)
{
    // The filter is a child of the view, so it is deleted with it.
    view.installEventFilter(new CopyKey(view));
    auto* copy = new QAction(QStringLiteral("Copy"), &view);
    copy->setObjectName(QStringLiteral("acCopy"));
    // Shown in the menu; the key itself is taken by the filter above.
    copy->setShortcut(QKeySequence::Copy);
    // WidgetShortcut limits the shortcut to when the view has focus.
    copy->setShortcutContext(Qt::WidgetShortcut);
    // The view is captured by reference. The action is the view's child, so it cannot outlive it.
    QObject::connect(copy, &QAction::triggered, &view, [&view] { copySelection(view); });
    view.addAction(copy);
    // Shows the view's actions, this one included, as its context menu.
    view.setContextMenuPolicy(Qt::ActionsContextMenu);
}

} // namespace quorvane::ui
