#pragma once
// Pieces that the calculation and chart windows build from: a chart title that
// takes no room until it is first set, the show/hide buttons of chart series,
// the panels of a grid, a navigator and a row count bound to one table at a
// time, and a window that Escape does not close.
#include <QString>
#include <initializer_list>
#include <utility>
#include <vector>

class QDialog;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quorvane::data {
class CurveTable;
}

namespace quorvane::ui {

class ChartSeries;
class DBChart;
class DBGrid;
class DBNavigator;

/// Sets the one-line title above the plot area and shows it. A chart gets its
/// title row only when a title is first set, so a chart without one keeps all
/// its height for the plot.
void setChartTitle(DBChart& chart, const QString& title);
/// The title shown, or an empty text when the chart shows none.
QString chartTitle(const DBChart& chart);

/// Shows `series` if it is hidden, or hides it, and sets the button's caption
/// to `showCaption` after hiding or `hideCaption` after showing. A hidden series
/// leaves the legend as well as the plot, so neither the screen nor a print
/// shows it; the legend keeps the series order.
void toggleSeries(QPushButton& button, DBChart& chart, ChartSeries& series, const char* showCaption,
                  const char* hideCaption);

/// The column a calculation or chart window is laid out in: no margins, no
/// spacing, and the window takes the size it is placed at, as stored, even below
/// what its contents would ask for.
QVBoxLayout* windowColumn(QWidget& window);

/// The row of commands along the top of the calculation and chart windows
/// ("pnButtons"): "&Close" with the standard close icon, "PrinterSetup", the
/// window's own commands (object name and caption, such as "bbCalculate" and
/// "Calculate"), then "Print Graph" and "Save Graph", enabled or not as asked,
/// then the window's commands that come after them, all to the left. Enter in a
/// field presses none of them.
struct CommandBar {
    QWidget* widget;
    QPushButton *close, *printerSetup, *printGraph, *saveGraph;
    std::vector<QPushButton*> commands, trailing;
};
using CommandList = std::initializer_list<std::pair<const char*, const char*>>;
CommandBar commandBar(QWidget& window, CommandList commands, bool graphEnabled, CommandList trailing = {});

/// A page of a chart window: a row for the window's own controls of the chart
/// (its show and hide buttons, its axis limits), a row for the chart settings
/// under it, and the chart, which takes the rest of the height. A row left empty
/// takes no room.
struct ChartPage {
    QWidget* page;
    QHBoxLayout* controls;
    QHBoxLayout* options;
    DBChart* chart;
};
ChartPage chartPage(const char* pageName, const char* chartName);

/// A button of a window's bars that Enter in a field does not press.
QPushButton* barButton(const QString& caption, const char* name);

/// Keeps Escape from closing `window`, which closes only by its Close button or
/// its frame: a stray key must not lose half-typed parameters and an open chart.
/// Escape still does what it does inside a control (leaving a grid edit).
void keepOpenOnEscape(QDialog& window);

/// A grid, its navigator and the field showing its row count.
struct TablePanel {
    DBGrid* grid;
    DBNavigator* navigator;
    QLineEdit* count;

    /// Binds grid and navigator to `table` and shows its row count as a decimal
    /// integer. A closed table shows an empty grid, disabled buttons and 0.
    void bind(data::CurveTable& table) const;
    /// Unbinds grid and navigator and clears the count.
    void unbind() const;
};

} // namespace quorvane::ui
