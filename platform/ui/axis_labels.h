#pragma once
// The ticks and labels of a chart's axes. Value-axis labels follow the pattern
// "#,##0.0##" (thousands grouped, at least one decimal, the user's locale) but
// carry as many decimals as the distance between ticks needs, so that every axis
// shows at least four labels and no two alike: a strontium curve between 0.7077
// and 0.7092 reads 0.7078, 0.7080 … 0.7092 rather than 0.708 and 0.709.
// The age axis takes no decimal its step does not need: 0, 20, 40, or 10.5, 11.0.
//
// The functions know nothing of a chart; AxisLabelTicker hands them to the chart
// library, and whatever draws an axis (a window's chart, a saved or printed
// graph) labels it the same way.
#include <QLocale>
#include <QString>
#include <vector>

#include <qcustomplot.h>

namespace quorvane::ui {

/// Fewest labelled ticks a value axis shows over any range.
inline constexpr int MinimumAxisLabels = 4;

/// How an axis is labelled: the fewest decimals and the fewest labels.
struct AxisStyle {
    int minimumDecimals = 1;
    int minimumLabels = MinimumAxisLabels;
};
/// A value axis: one decimal at least, four labels at least.
inline constexpr AxisStyle ValueAxisStyle{};
/// An age axis, long and read in whole units: no decimal its step does not
/// need, six labels at least.
inline constexpr AxisStyle AgeAxisStyle{0, 6};

struct AxisTick {
    double value;
    /// Decimals of its label: enough to tell it from its neighbours, at least the
    /// minimum asked for (one unless told).
    int decimals;
};

struct AxisTicks {
    std::vector<AxisTick> ticks;  ///< ascending, all within the range
    std::vector<double> subTicks; ///< unlabelled marks between them, within the range
};

/// The ticks of an axis running from `lower` to `upper` (lower < upper).
///
/// Linear: the multiples of one step of 1, 2 or 5 times a power of ten that fall
/// in the range, with the largest such step that gives at least the style's
/// fewest labels (on a value axis 4, so between 4 and 10), all labelled with the
/// step's decimals. Logarithmic (positive ranges only): decades, every n-th decade where
/// there are many, or 1-2-5 and 1…9 within decades where there are few, each
/// labelled with its own decimals; a range too narrow for those takes the linear
/// ticks. An empty, reversed or non-finite range gives no ticks.
AxisTicks axisTicks(double lower, double upper, bool logarithmic, const AxisStyle& style = ValueAxisStyle);

/// A tick's label: thousands grouped, exactly `decimals` decimals (at least
/// `minimumDecimals`), rounded half away from zero, the locale's separators; no
/// sign on a value that rounds to zero.
QString axisLabel(double value, int decimals, const QLocale& locale, int minimumDecimals = 1);

/// The chart library's ticker over axisTicks and axisLabel, with the labels in the
/// user's locale: one decimal at least on a value axis, none on an age axis.
class AxisLabelTicker final : public QCPAxisTicker {
public:
    explicit AxisLabelTicker(bool logarithmic, AxisStyle style = ValueAxisStyle)
        : logarithmic_(logarithmic), style_(style)
    {
    }
    bool logarithmic() const noexcept { return logarithmic_; }
    const AxisStyle& style() const noexcept { return style_; }

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision, QVector<double>& ticks,
                  QVector<double>* subTicks, QVector<QString>* tickLabels) override;

private:
    bool logarithmic_;
    AxisStyle style_;
};

} // namespace quorvane::ui
