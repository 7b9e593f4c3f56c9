#pragma once
// Marks drawn over a chart's series at given values, bound to no table: a band or
// a line across the plot at values of the left axis (a measured value and its
// uncertainty), and a band or a line at ages (a date and its range). Bands lie
// behind the series, lines in front of them. The automatic left axis takes the
// marks' values in, so a mark beyond the series' values still shows; printing
// draws them with the chart.
#include <QColor>
#include <QPen>
#include <vector>

class QCPAbstractItem;

namespace quorvane::ui {

class DBChart;

class ChartMarks {
public:
    enum class Kind { ValueBand, ValueLine, AgeBand, AgeLine };
    struct Mark {
        Kind kind;
        double from; ///< lower value or earlier age; a line's value or age
        double to;   ///< upper value or later age; equal to `from` for a line
        QColor color;
    };

    explicit ChartMarks(DBChart& chart);
    /// Takes its marks off the chart.
    ~ChartMarks();
    ChartMarks(const ChartMarks&) = delete;
    ChartMarks& operator=(const ChartMarks&) = delete;

    /// Removes every mark.
    void clear();
    /// A band across the whole plot between two values of the left axis (either order).
    void addValueBand(double lower, double upper, const QColor& fill);
    /// A line across the whole plot at a value of the left axis.
    void addValueLine(double value, const QPen& pen);
    /// A band over the plot's height between two ages (either order).
    void addAgeBand(double from, double to, const QColor& fill);
    /// A line over the plot's height at an age.
    void addAgeLine(double age, const QPen& pen);

    /// The marks in the order they were added.
    const std::vector<Mark>& marks() const noexcept { return marks_; }

private:
    void add(Mark mark, QCPAbstractItem* item);
    void updateValueRange();

    DBChart& chart_;
    std::vector<Mark> marks_;
    std::vector<QCPAbstractItem*> items_;
};

} // namespace quorvane::ui
