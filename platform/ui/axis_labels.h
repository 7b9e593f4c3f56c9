#pragma once
// The ticks and labels of a chart's value axis. Labels follow the pattern
// "#,##0.0##" (thousands grouped, at least one decimal, the user's locale) but
// carry as many decimals as the distance between ticks needs, so that every axis
// shows at least four labels and no two alike: a strontium curve between 0.7077
// and 0.7092 reads 0.7078, 0.7080 … 0.7092 rather than 0.708 and 0.709.
//
// The functions know nothing of a chart; AxisLabelTicker hands them to the chart
// library, and whatever draws an axis (a window's chart, a saved or printed
// graph) labels it the same way.
#include <QLocale>
#include <QString>
#include <vector>

#include <qcustomplot.h>

namespace quorvane::ui {

/// Fewest labelled ticks an axis shows over any range.
inline constexpr int MinimumAxisLabels = 4;

struct AxisTick {
    double value;
    /// Decimals of its label: enough to tell it from its neighbours, at least one.
    int decimals;
};

struct AxisTicks {
    std::vector<AxisTick> ticks;  ///< ascending, all within the range
    std::vector<double> subTicks; ///< unlabelled marks between them, within the range
};

/// The ticks of a value axis running from `lower` to `upper` (lower < upper).
///
/// Linear: the multiples of one step of 1, 2 or 5 times a power of ten that fall
/// in the range, with the largest such step that gives at least
/// MinimumAxisLabels of them (so between 4 and 10), all labelled with the step's
/// decimals. Logarithmic (positive ranges only): decades, every n-th decade where
/// there are many, or 1-2-5 and 1…9 within decades where there are few, each
/// labelled with its own decimals; a range too narrow for those takes the linear
/// ticks. An empty, reversed or non-finite range gives no ticks.
AxisTicks axisTicks(double lower, double upper, bool logarithmic);

/// A tick's label: thousands grouped, exactly `decimals` decimals (at least one),
/// rounded half away from zero, the locale's separators; no sign on a value that
/// rounds to zero.
QString axisLabel(double value, int decimals, const QLocale& locale);

/// The chart library's ticker over axisTicks and axisLabel, with the labels in the
/// user's locale.
class AxisLabelTicker final : public QCPAxisTicker {
public:
    explicit AxisLabelTicker(bool logarithmic) : logarithmic_(logarithmic) {}
    bool logarithmic() const noexcept { return logarithmic_; }

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision, QVector<double>& ticks,
                  QVector<double>* subTicks, QVector<QString>* tickLabels) override;

private:
    bool logarithmic_;
};

} // namespace quorvane::ui
