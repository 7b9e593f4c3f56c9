#pragma once
// A chart whose series are bound to curve tables. Each series draws the rows of
// its table with Age on the horizontal axis and one field on the vertical axis,
// and follows every change of the table in bulk: a change marks the series stale
// and the chart refills it from the table once, when it next draws (never row by
// row, and not at all while the table's views are suspended).
//
// Left-axis labels follow the pattern "#,##0.0##" in the user's locale, with as
// many decimals as the distance between ticks needs (axis_labels.h); age labels
// the same with no decimal the step does not need. The left
// axis scales automatically to the visible data, or runs between a fixed minimum
// and maximum, linearly or logarithmically. Either axis may run reversed; series
// that carry an uncertainty may show it as error bars, and two envelope curves
// may have the area between them shaded.
#include <QColor>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <qcustomplot.h>

#include "data/curve_table.h"
#include "platform/errors.h"

namespace quorvane::ui {

/// A refusal of the chart (an axis limit past the other one, a logarithmic
/// scale over values that are not positive).
class ChartError : public Error {
public:
    using Error::Error;
};

namespace text {
inline constexpr const char* AxisMinimumAboveMaximum = "Axis Minimum Value must be <= Maximum";
inline constexpr const char* AxisMaximumBelowMinimum = "Axis Maximum Value must be >= Minimum";
inline constexpr const char* AxisLogNeedsPositive = "A logarithmic axis needs positive values";
} // namespace text

/// Formats a number with a pattern of '#', '0', ',' and '.' such as "#,##0.0##":
/// at least as many decimals as '0' after the point and at most as many as '0'
/// and '#' there (rounded half away from zero), thousands grouped when the
/// pattern holds ',', with the locale's group separator and decimal point.
QString formatGroupedNumber(double value, const QString& pattern, const QLocale& locale);

class DBChart;

class ChartSeries final : public data::TableObserver {
public:
    enum class Kind { Line, Points };
    enum class PointStyle { Circle, Square };
    enum class Order { Table, SortedByX };
    /// When the series has an entry in the legend, if it is shown.
    enum class Legend { Always, Never, WhileFilled };

    ChartSeries(const ChartSeries&) = delete;
    ChartSeries& operator=(const ChartSeries&) = delete;
    ~ChartSeries() override;

    QString title() const;
    void setTitle(const QString& title);
    Kind kind() const noexcept { return kind_; }
    void setLegend(Legend legend);
    Legend legend() const noexcept { return legend_; }
    QColor color() const;
    int width() const;
    PointStyle pointStyle() const noexcept { return pointStyle_; }
    /// Half the width of a point, in pixels from its centre.
    int pointSize() const noexcept { return pointSize_; }

    /// Binds the series to `table` (not owned) and a field of it for the
    /// vertical value; nullptr unbinds it and empties it.
    void setTable(data::CurveTable* table, const std::string& yField);
    data::CurveTable* table() const noexcept { return table_; }

    /// Binds a field of the same table that holds each point's uncertainty (one
    /// sigma), drawn as error bars while the chart shows them
    /// (DBChart::setErrorBars); an empty name unbinds it. A table without that
    /// field gives no bars.
    void setErrorField(const std::string& field);
    bool hasErrorField() const noexcept { return !errorFieldName_.empty(); }
    /// The error bars drawn for the series, or nullptr while none are shown.
    QCPErrorBars* errorBars() const noexcept { return errorBars_; }

    /// Table order keeps rows exactly as the table visits them (equal ages in
    /// posting order); SortedByX sorts the points by their horizontal value.
    void setOrder(Order order);
    Order order() const noexcept { return order_; }

    /// Removes the points; the next change of the table fills them again.
    void clear();
    void setVisible(bool visible);
    bool isVisible() const;

    /// The points now drawn (refilled first if the table changed).
    int pointCount();
    /// Horizontal and vertical value of a point, in drawing order.
    double x(int i);
    double y(int i);
    /// The range of the vertical values (only the positive ones for `domain`
    /// sdPositive); `found` is false when there is none.
    QCPRange valueRange(QCP::SignDomain domain, bool& found);

    QCPGraph* graph() const noexcept { return graph_; }
    /// How a point of the series is drawn as a shape (for a point series); on the
    /// screen the chart stamps a picture of that shape instead, which looks the
    /// same and is far quicker for tens of thousands of points.
    const QCPScatterStyle& pointShape() const noexcept { return shape_; }

    void tableChanged() override;

private:
    friend class DBChart;
    friend class ChartAxis;
    ChartSeries(DBChart& chart, QCPGraph* graph, Kind kind);
    void refill();
    /// Tells the graph that its points were replaced (a point series keeps a picture of them).
    void pointsChanged();
    /// Shows the uncertainties times `multiplier` as bars, or removes them.
    void showErrorBars(std::optional<double> multiplier);
    void fillErrorBars();
    /// Draws the points as shapes (vector output) or as stamped pictures (screen).
    void drawPointsAsShapes(bool shapes);

    DBChart& chart_;
    QCPGraph* graph_;
    Kind kind_;
    PointStyle pointStyle_ = PointStyle::Circle;
    int pointSize_ = 0;
    QCPScatterStyle shape_;
    Order order_ = Order::Table;
    Legend legend_ = Legend::Always;
    data::CurveTable* table_ = nullptr;
    int yField_ = -1;
    std::string errorFieldName_;
    int errorField_ = -1;
    /// The points as filled, shared with the chart's data.
    QVector<QCPGraphData> points_;
    /// The uncertainties of the points as filled, in drawing order (NaN where empty).
    QVector<double> errors_;
    QCPErrorBars* errorBars_ = nullptr;
    double errorMultiplier_ = 0.0;
    bool stale_ = false;
    /// The table's version the points were filled from; a table closed and opened
    /// again with the same rows (its version unchanged) is not copied again.
    std::optional<std::uint64_t> filledVersion_;
    /// The range of the finite values as filled: both signs, and positive only.
    struct FilledRange {
        bool found = false;
        QCPRange range;
        void take(double v)
        {
            if (!found) {
                range = QCPRange(v, v);
                found = true;
            } else if (v < range.lower) {
                range.lower = v;
            } else if (v > range.upper) {
                range.upper = v;
            }
        }
    } filled_[2];
    /// valueRange() of the points as filled (with their error bars), both signs and positive only.
    struct RangeCache {
        bool valid = false, found = false;
        QCPRange range;
    } ranges_[2];
};

/// The vertical scale of a chart: automatic or between fixed limits, linear or
/// logarithmic. Limits are checked against each other when they are set.
class ChartAxis {
public:
    explicit ChartAxis(DBChart& chart, QCPAxis* axis);

    void setAutomatic(bool automatic);
    bool automatic() const noexcept { return automatic_; }
    /// Throws ChartError(AxisMinimumAboveMaximum) when `value` is above the maximum.
    void setMinimum(double value);
    /// Throws ChartError(AxisMaximumBelowMinimum) when `value` is below the minimum.
    void setMaximum(double value);
    /// The limits in force: with automatic scaling, those fitted to the data at the last drawing.
    double minimum() const noexcept { return min_; }
    double maximum() const noexcept { return max_; }
    /// Throws ChartError(AxisLogNeedsPositive) when the axis reaches zero or below.
    void setLogarithmic(bool logarithmic);
    bool logarithmic() const noexcept { return log_; }
    void setTitle(const QString& title);
    QString title() const;

    QCPAxis* axis() const noexcept { return axis_; }

private:
    friend class DBChart;
    void apply();

    DBChart& chart_;
    QCPAxis* axis_;
    bool automatic_ = true;
    bool log_ = false;
    double min_ = 0.0;
    double max_ = 0.0;
};

class DBChart : public QCustomPlot {
    Q_OBJECT
public:
    /// White, two-dimensional, no title, a legend of the series titles, the
    /// bottom axis titled "Age", left-axis labels "#,##0.0##" with the decimals
    /// their ticks need, age labels with the decimals theirs need.
    explicit DBChart(QWidget* parent = nullptr);
    ~DBChart() override;

    ChartSeries& addLineSeries(const QString& title, const QColor& color, int width);
    /// `color` invalid: the next colour of the chart's palette.
    ChartSeries& addPointSeries(const QString& title, ChartSeries::PointStyle style, int size,
                                const QColor& color = QColor());
    int seriesCount() const noexcept { return static_cast<int>(series_.size()); }
    ChartSeries& series(int i) { return *series_.at(static_cast<std::size_t>(i)); }
    /// A series by title, or nullptr.
    ChartSeries* series(const QString& title);

    /// A band: the area between two line series filled with `fill` (a light
    /// tint), drawn behind every other series, with one legend entry, `title`,
    /// while it has points (on `upper`; `lower` never has one). Hiding the band
    /// is hiding both series.
    void shadeBetween(ChartSeries& lower, ChartSeries& upper, const QColor& fill, const QString& title);
    /// Registers two line series as the envelope of a curve (lower below upper),
    /// for shadeEnvelope. Their look and legend entries are left as they are.
    void setEnvelope(ChartSeries& lower, ChartSeries& upper);
    /// Fills the area between the envelope curves with `fill` (a light tint)
    /// behind every series while both are shown; an invalid colour removes the
    /// fill. No legend entry is added or taken away.
    void shadeEnvelope(const QColor& fill);
    bool envelopeShaded() const noexcept { return envelopeFill_ != nullptr; }
    /// The registered envelope curves, or nullptr.
    ChartSeries* envelopeLower() const noexcept { return envelopeLower_; }
    ChartSeries* envelopeUpper() const noexcept { return envelopeUpper_; }

    /// Error bars of plus and minus `multiplier` times the uncertainty on every
    /// series that has an error field, in the series' colour; nullopt removes them.
    void setErrorBars(std::optional<double> multiplier);
    bool errorBarsShown() const noexcept { return errorMultiplier_.has_value(); }

    /// Runs the horizontal (age) axis from right to left, the vertical (value)
    /// axis from top to bottom; false restores the usual direction.
    void setAgeAxisReversed(bool reversed);
    void setValueAxisReversed(bool reversed);
    bool ageAxisReversed() const;
    bool valueAxisReversed() const;

    /// Rebuilds the legend: the shown series in their order, each by its rule.
    void updateLegend();

    ChartAxis& leftAxis() noexcept { return left_; }
    void setBottomTitle(const QString& title);

    /// Values that the automatic left axis takes in besides the visible series:
    /// the marks drawn over them (ChartMarks). nullopt for none.
    void setMarkedValueRange(std::optional<QCPRange> range);

    /// Refills the stale series, fits the automatic axes and draws now.
    void redraw();
    /// Refills the stale series and fits the automatic axes, without drawing.
    void refreshData();
    /// Draws at the next turn of the event loop, once however often it is asked;
    /// a hidden chart draws when it is shown.
    void scheduleRedraw();

    /// While it lives, point series draw their points as shapes, not as pictures:
    /// for drawing the chart as vectors (printing, files).
    class PointsAsShapes {
    public:
        explicit PointsAsShapes(DBChart& chart);
        ~PointsAsShapes();
        PointsAsShapes(const PointsAsShapes&) = delete;
        PointsAsShapes& operator=(const PointsAsShapes&) = delete;

    private:
        DBChart& chart_;
    };

protected:
    void showEvent(QShowEvent* event) override;
    /// A hidden chart (a page not shown) takes its new size and draws when shown.
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildLegend();
    /// The layer drawn below the series' own, made when first asked for.
    QCPLayer* bandLayer();

    std::vector<std::unique_ptr<ChartSeries>> series_;
    ChartAxis left_;
    std::optional<QCPRange> markedValues_;
    bool redrawPending_ = false;
    ChartSeries *envelopeLower_ = nullptr, *envelopeUpper_ = nullptr;
    /// Draws only the fill between the envelope curves, over the upper curve's
    /// points (shared, not copied), on the band layer.
    QCPGraph* envelopeFill_ = nullptr;
    std::optional<double> errorMultiplier_;
};

} // namespace quorvane::ui
