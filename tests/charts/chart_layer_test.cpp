// The chart layer drawn offscreen: the charts by the chart settings (the axes
// reversed, error bars, the shaded envelope), read back from the axes and from
// the pixels of the drawn chart, and the chart unchanged with every setting off.
#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <algorithm>
#include <map>
#include <optional>

#include "app/settings/settings_store.h"
#include "charts/chart_options.h"
#include "charts/curve_charts.h"
#include "data/dm_sea.h"
#include "platform/ui/bound_chart.h"

namespace quorvane {
namespace {

struct Row {
    double age, ratio;
    std::optional<double> error = std::nullopt;
    std::optional<double> yPrime = std::nullopt;
};

void fill(data::CurveTable& t, const std::vector<Row>& rows)
{
    t.createDataSet();
    for (const Row& r : rows) {
        t.append();
        t.setFloat(t.field("Age"), r.age);
        t.setFloat(t.field("Ratio"), r.ratio);
        if (r.error)
            t.setFloat(t.field("Error"), *r.error);
        if (r.yPrime)
            t.setFloat(t.field("YPrime"), *r.yPrime);
        t.post();
    }
}

/// Points well below the curves, so that bars, shade and curves never meet: raw
/// points at 1.0 ± 0.1, averaged ones at 0.5 ± 0.05, the curve at 2.0 between
/// 1.5 and 2.5.
class ChartLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        fill(dm.cdsSeaRaw, {{2, 1.0, 0.1}, {4, 1.0, 0.1}, {6, 1.0, 0.1}, {8, 1.0, 0.1}});
        fill(dm.cdsSeaRawAv, {{3, 0.5, 0.05}, {7, 0.5, 0.05}});
        std::vector<Row> spline, plus, minus;
        for (int i = 0; i <= 10; ++i) {
            spline.push_back({double(i), 2.0, std::nullopt, -0.25 + 0.01 * i});
            plus.push_back({double(i), 2.5});
            minus.push_back({double(i), 1.5});
        }
        fill(dm.cdsSeaSpl, spline);
        fill(dm.cdsSeaSplP, plus);
        fill(dm.cdsSeaSplM, minus);
    }

    /// The chart drawn at a fixed size without antialiasing, so colours are exact.
    static QImage draw(ui::DBChart& chart)
    {
        chart.resize(700, 500);
        chart.setNotAntialiasedElements(QCP::aeAll);
        chart.redraw();
        return chart.toPixmap(700, 500).toImage();
    }

    static charts::ChartOptions options(bool reverseAge, bool reverseValue, bool errorBars, bool shade)
    {
        charts::ChartOptions o;
        o.reverseAge = reverseAge;
        o.reverseValue = reverseValue;
        o.errorBars = errorBars;
        o.shadeBand = shade;
        o.tMultiplier = 2.0;
        return o;
    }

    data::TdmSea dm;
};

/// The pixel of a point of the chart.
QPoint pixel(ui::DBChart& chart, double age, double value)
{
    return QPoint(qRound(chart.xAxis->coordToPixel(age)), qRound(chart.yAxis->coordToPixel(value)));
}

/// Pixels of exactly `colour` in the square of `half` pixels about `at`.
int pixelsOf(const QImage& image, QPoint at, const QColor& colour, int half = 2)
{
    int n = 0;
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx)
            n += QColor(image.pixel(at + QPoint(dx, dy))) == colour;
    return n;
}

/// `tint` laid over white, within a step of rounding.
bool overWhite(const QColor& seen, const QColor& tint)
{
    const double a = tint.alphaF();
    const auto near = [a](int seen, int c) { return std::abs(seen - (255 + (c - 255) * a)) <= 2.0; };
    return near(seen.red(), tint.red()) && near(seen.green(), tint.green()) && near(seen.blue(), tint.blue());
}

TEST_F(ChartLayer, ReversedAxesRunTheirLabelsTheOtherWay)
{
    struct Case {
        const char* name;
        bool reverseAge, reverseValue;
    };
    for (const Case c : {Case{"as usual", false, false}, Case{"age reversed", true, false},
                         Case{"value reversed", false, true}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        ui::DBChart chart;
        charts::buildSplineChart(chart, dm);
        charts::applyChartOptions(chart, options(c.reverseAge, c.reverseValue, false, false));
        draw(chart);
        EXPECT_EQ(chart.ageAxisReversed(), c.reverseAge);
        EXPECT_EQ(chart.valueAxisReversed(), c.reverseValue);

        // The age labels as read from left to right, the value labels from top to bottom.
        const auto read = [](QCPAxis* axis) {
            std::map<double, double> byPixel;
            const QVector<double> ticks = axis->tickVector();
            const QVector<QString> labels = axis->tickVectorLabels();
            for (int i = 0; i < ticks.size(); ++i)
                byPixel[axis->coordToPixel(ticks[i])] = QLocale::c().toDouble(QString(labels[i]).remove(','));
            std::vector<double> out;
            for (const auto& [px, v] : byPixel)
                out.push_back(v);
            return out;
        };
        const std::vector<double> ages = read(chart.xAxis), values = read(chart.yAxis);
        ASSERT_GE(ages.size(), 6u);
        ASSERT_GE(values.size(), 4u);
        EXPECT_EQ(std::is_sorted(ages.rbegin(), ages.rend()), c.reverseAge) << "age labels decrease left to right";
        EXPECT_EQ(std::is_sorted(ages.begin(), ages.end()), !c.reverseAge);
        EXPECT_EQ(std::is_sorted(values.begin(), values.end()), c.reverseValue) << "values grow downwards";
        // The points are where their axes put them: the oldest right or left.
        EXPECT_EQ(pixel(chart, 8, 1.0).x() < pixel(chart, 2, 1.0).x(), c.reverseAge);
    }
}

TEST_F(ChartLayer, ErrorBarsAndTheShadedEnvelopeShowInTheirColours)
{
    ui::DBChart plain, styled;
    const charts::SplineChart p = charts::buildSplineChart(plain, dm);
    const charts::SplineChart s = charts::buildSplineChart(styled, dm);
    charts::applyChartOptions(styled, options(false, false, true, true));
    const QImage without = draw(plain), with = draw(styled);

    // A bar reaches 2 x 0.1 above and below each raw point, 2 x 0.05 about each
    // averaged one; half way along it is far beyond the point's own pixels.
    struct Bar {
        const char* name;
        const ui::ChartSeries* series;
        double age, value, reach;
    };
    const Bar bars[] = {{"raw above", s.data, 4, 1.0, 0.1},
                        {"raw below", s.data, 6, 1.0, -0.1},
                        {"average above", s.dataAv, 3, 0.5, 0.05},
                        {"average below", s.dataAv, 7, 0.5, -0.05}};
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.name);
        const QPoint at = pixel(styled, b.age, b.value + b.reach);
        EXPECT_GE(pixelsOf(with, at, b.series->color()), 3) << "a bar in the series' colour";
        EXPECT_EQ(pixelsOf(without, at, b.series->color()), 0);
    }
    ASSERT_NE(s.data->errorBars(), nullptr);
    EXPECT_EQ(p.data->errorBars(), nullptr);
    EXPECT_EQ(s.spline->errorBars(), nullptr) << "a curve carries no bars";

    // Between the +95% and -95% curves, away from the central one: the light tint
    // of the envelope's colours over the white background.
    const QColor tint = charts::envelopeTint(s.minus->color(), s.plus->color());
    int shaded = 0, whiteBefore = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const QPoint at = pixel(styled, 5.1, 2.27) + QPoint(dx, dy);
            shaded += overWhite(QColor(with.pixel(at)), tint);
            whiteBefore += QColor(without.pixel(at)) == QColor(Qt::white);
        }
    EXPECT_GE(shaded, 40) << "the band is shaded";
    EXPECT_GE(whiteBefore, 40) << "and was white without the shade";
    // Outside the envelope nothing is shaded.
    EXPECT_EQ(QColor(with.pixel(pixel(styled, 5.1, 1.3))), QColor(Qt::white));

    // The curves are drawn over the shade: the +95% curve keeps its colour.
    EXPECT_GE(pixelsOf(with, pixel(styled, 5.1, 2.5), s.plus->color(), 1), 3);
    // Hiding one curve of the envelope takes the shade away.
    s.plus->setVisible(false);
    const QImage half = draw(styled);
    EXPECT_FALSE(overWhite(QColor(half.pixel(pixel(styled, 5.1, 2.27))), tint));
}

TEST_F(ChartLayer, EverySettingOffDrawsTheChartAsItWas)
{
    // Built alone; with the settings off; with every setting on and then off again.
    ui::DBChart alone, off, undone;
    for (ui::DBChart* c : {&alone, &off, &undone})
        charts::buildSplineChart(*c, dm);
    charts::applyChartOptions(off, options(false, false, false, false));
    charts::applyChartOptions(undone, options(true, true, true, true));
    charts::applyChartOptions(undone, options(false, false, false, false));
    const QImage reference = draw(alone);
    EXPECT_TRUE(draw(off) == reference);
    EXPECT_TRUE(draw(undone) == reference);
    EXPECT_EQ(undone.plottableCount(), alone.plottableCount()) << "no bars or shade left behind";
}

TEST_F(ChartLayer, SettingsKeepTheFourTogglesAndReadTheMultiplier)
{
    SettingsStore& s = settingsStore();
    s.clear();
    const charts::ChartOptions defaults = charts::chartOptions(s);
    EXPECT_FALSE(defaults.reverseAge || defaults.reverseValue || defaults.errorBars || defaults.shadeBand)
        << "all off by default";
    s.setText(key::StudentsTMultiplier, "2.5");
    const charts::ChartOptions on = [] {
        charts::ChartOptions o;
        o.reverseAge = o.reverseValue = o.errorBars = o.shadeBand = true;
        return o;
    }();
    charts::storeChartOptions(s, on);
    for (const char* k : {key::ReverseAgeAxis, key::ReverseValueAxis, key::ErrorBars, key::ShadeBand})
        EXPECT_TRUE(s.boolean(k)) << k;
    const charts::ChartOptions read = charts::chartOptions(s);
    EXPECT_TRUE(read.reverseAge && read.reverseValue && read.errorBars && read.shadeBand);
    EXPECT_EQ(read.tMultiplier, 2.5);
    s.clear();
}

TEST_F(ChartLayer, TheDerivativeAxisSaysItsScaleAndAgesTakeNoNeedlessDecimal)
{
    ui::DBChart chart;
    charts::buildDerivativeChart(chart, dm);
    EXPECT_EQ(chart.leftAxis().title(), QString::fromUtf8("Y Prime × 10⁴"));
    draw(chart);
    const QVector<QString> ages = chart.xAxis->tickVectorLabels();
    EXPECT_EQ(QStringList(ages.begin(), ages.end()).join(' '), "0 2 4 6 8 10");
}

} // namespace
} // namespace quorvane
