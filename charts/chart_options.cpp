/*
 * Moves the chart toggles between the settings and a chart. chartOptions reads four booleans and
 * the t multiplier, storeChartOptions writes back only the booleans, and applyChartOptions sets a
 * chart's axes, error bars and envelope shade.
 */
#include "charts/chart_options.h"

#include "app/settings/settings_store.h"
#include "platform/ui/bound_chart.h"
#include "work/parameter_text.h"

namespace quorvane::charts {

ChartOptions chartOptions(const SettingsStore& settings)
{
    ChartOptions o;
    o.reverseAge = settings.boolean(key::ReverseAgeAxis);
    o.reverseValue = settings.boolean(key::ReverseValueAxis);
    o.errorBars = settings.boolean(key::ErrorBars);
    o.shadeBand = settings.boolean(key::ShadeBand);
    // The multiplier is only read here, because storeChartOptions leaves its setting as it is.
    o.tMultiplier = parameterNumber(settings.text(key::StudentsTMultiplier));
    return o;
}

void storeChartOptions(SettingsStore& settings, const ChartOptions& options)
{
    settings.setBoolean(key::ReverseAgeAxis, options.reverseAge);
    settings.setBoolean(key::ReverseValueAxis, options.reverseValue);
    settings.setBoolean(key::ErrorBars, options.errorBars);
    settings.setBoolean(key::ShadeBand, options.shadeBand);
}

QColor envelopeTint(const QColor& lower, const QColor& upper)
{
    // Each channel is averaged with integer division, and alpha is set to 60 of 255; for example,
    // red (255,0,0) and blue (0,0,255) give (127,0,127,60).
    return QColor((lower.red() + upper.red()) / 2, (lower.green() + upper.green()) / 2,
                  (lower.blue() + upper.blue()) / 2, 60);
}

void applyChartOptions(ui::DBChart& chart, const ChartOptions& options)
{
    chart.setAgeAxisReversed(options.reverseAge);
    chart.setValueAxisReversed(options.reverseValue);
    chart.setErrorBars(options.errorBars ? std::optional<double>(options.tMultiplier) : std::nullopt);
    const ui::ChartSeries* lower = chart.envelopeLower();
    const ui::ChartSeries* upper = chart.envelopeUpper();
    // An invalid QColor() goes in when the toggle is off or either envelope curve is missing.
    chart.shadeEnvelope(options.shadeBand && lower && upper ? envelopeTint(lower->color(), upper->color()) : QColor());
}

} // namespace quorvane::charts
