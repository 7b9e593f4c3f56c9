#pragma once
// How every chart with an age axis is drawn, from the settings section "Charts":
// the age axis reversed (age increasing to the left), the value axis reversed
// (values increasing downwards), error bars of plus and minus the Student's t
// multiplier times the uncertainty on the points, and the area between the +95%
// and -95% curves shaded. All off, a chart is drawn as it always was.
#include <QColor>

namespace quorvane {
class SettingsStore;
}

namespace quorvane::ui {
class DBChart;
}

namespace quorvane::charts {

struct ChartOptions {
    bool reverseAge = false;
    bool reverseValue = false;
    bool errorBars = false;
    bool shadeBand = false;
    /// The Student's t multiplier the error bars stretch the uncertainties by.
    double tMultiplier = 1.96;

    bool operator==(const ChartOptions&) const = default;
};

/// The four toggles of the section "Charts" and the t multiplier of the curves.
ChartOptions chartOptions(const SettingsStore& settings);
/// Keeps the four toggles in the section "Charts".
void storeChartOptions(SettingsStore& settings, const ChartOptions& options);

/// The light tint the area between two envelope curves is shaded with: their
/// colours mixed, mostly transparent.
QColor envelopeTint(const QColor& lower, const QColor& upper);

/// Draws `chart` by `options`: its axes' directions, the error bars of its series
/// that carry an uncertainty, the shade of its envelope where it has one.
void applyChartOptions(ui::DBChart& chart, const ChartOptions& options);

} // namespace quorvane::charts
