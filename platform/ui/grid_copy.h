#pragma once
// Copy from a grid: Ctrl+C and the context menu's "Copy" put the selected cells on
// the clipboard as tab-separated text, the column titles as the first line, one
// line per row. A number goes as the fewest digits that read back as the same
// double (with the user's decimal separator), not as the grid's display format,
// so a paste into a spreadsheet holds the exact values. Works on any item view
// whose model answers ExactTextRole, and falls back to the shown text elsewhere.
#include <QString>
#include <Qt>

class QAbstractItemView;

namespace quorvane::ui {

/// The role under which a model gives a cell's exact text (a QString).
inline constexpr int ExactTextRole = Qt::UserRole + 21;

/// The copied text of the view's selection, or of its current cell when nothing is
/// selected; empty when there is neither. Every row and every column that holds a
/// selected cell is taken, in the view's order.
QString selectionText(const QAbstractItemView& view);

/// Gives the view Ctrl+C (the platform's copy key) and a context menu with "Copy".
void enableCopy(QAbstractItemView& view);

} // namespace quorvane::ui
