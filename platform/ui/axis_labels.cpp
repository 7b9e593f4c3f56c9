#include "platform/ui/axis_labels.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ui/bound_chart.h"

namespace quorvane::ui {

namespace {

// Beyond 2^53 whole multiples of a step are no longer apart as doubles.
constexpr double LargestExactMultiple = 9007199254740992.0;

/// m x 10^e as the double nearest to that decimal value: dividing by an exact
/// power of ten rounds once, where multiplying by 10^-e would round twice.
double decimalValue(double m, int e) { return e >= 0 ? m * std::pow(10.0, e) : m / std::pow(10.0, -e); }

int decimalsOf(int exponent) { return std::max(1, -exponent); }

/// Multiples k of step m x 10^e with lower <= value <= upper, judged on the values
/// as they will be drawn (the chart drops a tick a rounding outside the range).
struct Multiples {
    double first = 0, last = -1;
    double count() const { return last - first + 1; }
};

Multiples multiples(double lower, double upper, double m, int e)
{
    const double step = decimalValue(m, e);
    Multiples k{std::ceil(lower / step), std::floor(upper / step)};
    if (!(std::abs(k.first * m) < LargestExactMultiple && std::abs(k.last * m) < LargestExactMultiple))
        return {};
    while (decimalValue(k.first * m, e) < lower)
        ++k.first;
    while (decimalValue((k.first - 1) * m, e) >= lower)
        --k.first;
    while (decimalValue(k.last * m, e) > upper)
        --k.last;
    while (decimalValue((k.last + 1) * m, e) <= upper)
        ++k.last;
    return k;
}

void keepWithin(std::vector<double>& values, double lower, double upper)
{
    values.erase(std::remove_if(values.begin(), values.end(), [&](double v) { return v < lower || v > upper; }),
                 values.end());
}

/// The step m x 10^e of a linear axis and the multiples of it that it shows.
struct Step {
    double m;
    int e;
    Multiples k;
};

/// From a step above the whole span down through 5, 2, 1 times each power of ten:
/// the first that gives enough ticks is the largest that does. None where the
/// doubles around the range are too coarse to tell that many ticks apart.
std::optional<Step> largestStep(double lower, double upper)
{
    const int top = static_cast<int>(std::ceil(std::log10(upper - lower)));
    for (int e = top; e > top - 64; --e)
        for (double m : {5.0, 2.0, 1.0}) {
            const Multiples k = multiples(lower, upper, m, e);
            if (k.count() >= MinimumAxisLabels)
                return Step{m, e, k};
        }
    return std::nullopt;
}

AxisTicks linearTicks(double lower, double upper)
{
    AxisTicks out;
    if (!(upper - lower > 0) || !std::isfinite(upper - lower))
        return out;
    const std::optional<Step> step = largestStep(lower, upper);
    if (!step)
        return out;
    const auto [m, e, k] = *step;
    for (double i = k.first; i <= k.last; ++i)
        out.ticks.push_back({decimalValue(i * m, e), decimalsOf(e)});
    // A step of 1 or 5 in fifths, a step of 2 in quarters: marks at round values.
    const double parts = m == 2.0 ? 4.0 : 5.0;
    for (double i = k.first - 1; i <= k.last; ++i)
        for (double j = 1; j < parts; ++j)
            out.subTicks.push_back(decimalValue((i * parts + j) * m, e) / parts);
    keepWithin(out.subTicks, lower, upper);
    return out;
}

/// Ticks at mantissa x 10^e for each decade e, or at every n-th power of ten.
AxisTicks logTicks(double lower, double upper)
{
    AxisTicks out;
    if (!(lower > 0) || !(upper > lower) || !std::isfinite(upper))
        return out;
    const int first = static_cast<int>(std::floor(std::log10(lower)));
    const int last = static_cast<int>(std::ceil(std::log10(upper)));

    // Powers of ten, every n-th, so that at most ten of them show.
    const int decades = last - first;
    const int every = std::max(1, (decades + 9) / 10);
    const int from = every * static_cast<int>(std::floor(static_cast<double>(first) / every));
    for (int e = from; e <= last; e += every) {
        const double v = decimalValue(1.0, e);
        if (v >= lower && v <= upper)
            out.ticks.push_back({v, decimalsOf(e)});
    }
    if (static_cast<int>(out.ticks.size()) >= MinimumAxisLabels) {
        if (every == 1) {
            // 2 … 9 times each power of ten, unlabelled.
            for (int e = first; e <= last; ++e)
                for (int m = 2; m <= 9; ++m)
                    out.subTicks.push_back(decimalValue(m, e));
            keepWithin(out.subTicks, lower, upper);
        }
        return out;
    }
    // Fewer decades: 1, 2 and 5, then every digit, in each of them.
    static const std::vector<double> OneTwoFive{1, 2, 5};
    static const std::vector<double> Digits{1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (const std::vector<double>* mantissas : {&OneTwoFive, &Digits}) {
        out.ticks.clear();
        for (int e = first; e <= last; ++e)
            for (double m : *mantissas) {
                const double v = decimalValue(m, e);
                if (v >= lower && v <= upper)
                    out.ticks.push_back({v, decimalsOf(e)});
            }
        if (static_cast<int>(out.ticks.size()) >= MinimumAxisLabels)
            return out;
    }
    // Less than about a decade: on so short a stretch the scale is nearly linear.
    return linearTicks(lower, upper);
}

} // namespace

AxisTicks axisTicks(double lower, double upper, bool logarithmic)
{
    return logarithmic ? logTicks(lower, upper) : linearTicks(lower, upper);
}

QString axisLabel(double value, int decimals, const QLocale& locale)
{
    return formatGroupedNumber(value, QStringLiteral("#,##0.") + QString(std::max(1, decimals), QLatin1Char('0')),
                               locale);
}

void AxisLabelTicker::generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks,
                               QVector<double>* subTicks, QVector<QString>* tickLabels)
{
    const AxisTicks t = axisTicks(range.lower, range.upper, logarithmic_);
    const QLocale locale = QLocale::system();
    ticks.clear();
    if (tickLabels)
        tickLabels->clear();
    for (const AxisTick& tick : t.ticks) {
        ticks.push_back(tick.value);
        if (tickLabels)
            tickLabels->push_back(axisLabel(tick.value, tick.decimals, locale));
    }
    if (subTicks)
        *subTicks = QVector<double>(t.subTicks.begin(), t.subTicks.end());
}

} // namespace quorvane::ui
