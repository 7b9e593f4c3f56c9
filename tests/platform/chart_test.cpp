// The drawing of the charts: value-axis labels that can be read on real data,
// point series in their own colours, and printing as vectors.
#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <QPrinter>
#include <cmath>
#include <iomanip>
#include <random>
#include <set>

#include "data/curve_table.h"
#include "platform/ui/axis_labels.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/chart_printing.h"
#include "support/temp_dir.h"
#include "support/window_checks.h"

using namespace quorvane;
using data::CurveTable;
using data::FieldDef;
using data::FieldType;

namespace {

// Builds a table named SeaSpl with float Age and Ratio fields and posts one row per pair, in the
// order given. The caller owns the result. Series are bound to it through a raw pointer from
// get(), so each test keeps the table alive next to its chart.
std::unique_ptr<CurveTable> curveTable(const std::vector<std::pair<double, double>>& rows)
{
    auto t = std::make_unique<CurveTable>("SeaSpl", std::vector<FieldDef>{{"Age", FieldType::Float, "####0.000"},
                                                                          {"Ratio", FieldType::Float, "##0.00000"}});
    t->createDataSet();
    // Each row is append, then the setters by field index (0 is Age and 1 is Ratio, as in the
    // FieldDef order), then post.
    for (const auto& [age, ratio] : rows) {
        t->append();
        t->setFloat(0, age);
        t->setFloat(1, ratio);
        t->post();
    }
    return t;
}

// Formats every tick at its own decimals. The default C locale gives '.' decimals and ','
// grouping, which is why the expected strings read like "2,000.0".
std::vector<std::string> labels(const ui::AxisTicks& t, const QLocale& locale = QLocale::c())
{
    std::vector<std::string> out;
    for (const ui::AxisTick& tick : t.ticks)
        out.push_back(ui::axisLabel(tick.value, tick.decimals, locale).toStdString());
    return out;
}

using Labels = std::vector<std::string>;

} // namespace

// Worked case: the Sr range 0.7077 to 0.7092 gets ticks every 0.0002 with four decimals. 0.7077 is
// not on that step, so the first label is 0.7078 and the last is the upper end. The derivative
// range, about 1.5e-5 wide, needs six decimals to tell steps of 0.000002 apart.
TEST(AxisLabels, RealDataRangesGetTheDecimalsTheirTicksNeed)
{
    // Ranges a user meets: strontium curves, a published compilation, a zoom, the
    // derivative of a curve, ages, and logarithmic axes over them and over decades.
    struct Case {
        const char* name;
        double lower, upper;
        bool log;
        Labels expected;
    };
    // On the log scale, 3 to 40 stays inside about one decade and is labelled at each integer,
    // then by tens. 0.01 to 1e13 spans fifteen decades and is labelled at every other power of
    // ten.
    const Case cases[] = {
        {"Sr curve 0.7077-0.7092",
         0.7077,
         0.7092,
         false,
         {"0.7078", "0.7080", "0.7082", "0.7084", "0.7086", "0.7088", "0.7090", "0.7092"}},
        {"Cretaceous compilation", 0.70730, 0.70752, false, {"0.70730", "0.70735", "0.70740", "0.70745", "0.70750"}},
        {"zoom 0.7080-0.7085", 0.7080, 0.7085, false, {"0.7080", "0.7081", "0.7082", "0.7083", "0.7084", "0.7085"}},
        {"derivative",
         -1.2e-5,
         3.1e-6,
         false,
         {"-0.000012", "-0.000010", "-0.000008", "-0.000006", "-0.000004", "-0.000002", "0.000000", "0.000002"}},
        {"ages in Ma", 0.17, 64.9, false, {"10.0", "20.0", "30.0", "40.0", "50.0", "60.0"}},
        {"thousands", 1234, 9876, false, {"2,000.0", "4,000.0", "6,000.0", "8,000.0"}},
        {"log Sr curve",
         0.7077,
         0.7092,
         true,
         {"0.7078", "0.7080", "0.7082", "0.7084", "0.7086", "0.7088", "0.7090", "0.7092"}},
        {"log Cretaceous", 0.70730, 0.70752, true, {"0.70730", "0.70735", "0.70740", "0.70745", "0.70750"}},
        {"log decades", 0.001, 1000, true, {"0.001", "0.01", "0.1", "1.0", "10.0", "100.0", "1,000.0"}},
        {"log under two decades", 0.5, 20, true, {"0.5", "1.0", "2.0", "5.0", "10.0", "20.0"}},
        {"log one decade",
         3,
         40,
         true,
         {"3.0", "4.0", "5.0", "6.0", "7.0", "8.0", "9.0", "10.0", "20.0", "30.0", "40.0"}},
        {"log many decades: every other",
         0.01,
         1e13,
         true,
         {"0.01", "1.0", "100.0", "10,000.0", "1,000,000.0", "100,000,000.0", "10,000,000,000.0",
          "1,000,000,000,000.0"}},
    };
    // The trace names the failing case, since the checks compare whole label lists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(labels(ui::axisTicks(c.lower, c.upper, c.log)), c.expected);
    }
}

// The seeded generator gives the same 4000 ranges on every run, so a failure can be repeated from
// its traced bounds.
TEST(AxisLabels, AnyRangeShowsAtLeastFourDistinctLabelsWithinIt)
{
    // Widths from 1e-9 to 1e9 (down to a billionth of the values, which doubles
    // still tell apart) at offsets that make the ticks awkward, on both scales.
    std::mt19937 random(1967);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 4000; ++i) {
        const bool log = i % 2 == 1;
        // Log lower ends lie between 1e-6 and 1e6. Linear ones lie within ±1e6 around zero, and
        // the second factor makes small magnitudes more common.
        const double lower = log ? std::pow(10.0, -6 + 12 * unit(random)) : (unit(random) - 0.5) * 2e6 * unit(random);
        // The floor of a billionth of |lower| keeps upper distinct from lower in a double. For
        // example, lower 1e6 gets a width of at least 1e-3.
        const double width = std::max(std::pow(10.0, -9 + 18 * unit(random)), std::abs(lower) * 1e-9);
        // On the log scale the width is relative: upper is lower·(1+width), so a width of 1e9
        // spans about nine decades.
        const double upper = lower + (log ? lower * width : width);
        SCOPED_TRACE(testing::Message() << (log ? "log " : "linear ") << std::setprecision(17) << lower << " "
                                        << upper);
        const ui::AxisTicks t = ui::axisTicks(lower, upper, log);
        const Labels shown = labels(t);
        // ASSERT returns from the whole test body, so the first range with fewer than four labels
        // ends the run.
        ASSERT_GE(shown.size(), 4u);
        if (!log) {
            // The ten-label cap applies only to linear axes; the log one-decade case above expects
            // eleven labels.
            EXPECT_LE(shown.size(), 10u);
        }
        EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size()) << "labels repeat";
        for (std::size_t k = 0; k < t.ticks.size(); ++k) {
            EXPECT_GE(t.ticks[k].value, lower);
            EXPECT_LE(t.ticks[k].value, upper);
            // At least one decimal matches the axisLabel rule that 5 prints as "5.0".
            EXPECT_GE(t.ticks[k].decimals, 1);
            if (k > 0) {
                EXPECT_LT(t.ticks[k - 1].value, t.ticks[k].value);
            }
            // The label is the tick, to its last decimal.
            const double read = QString::fromStdString(shown[k]).remove(',').toDouble();
            // The tolerance is half a unit in the last decimal shown, for example 0.00005 at four
            // decimals, plus a relative 1e-12 for large values.
            EXPECT_NEAR(read, t.ticks[k].value, 0.5 * std::pow(10.0, -t.ticks[k].decimals) + 1e-12 * std::abs(read));
        }
        // Sub-ticks are only checked to lie within the range.
        for (double s : t.subTicks) {
            EXPECT_GE(s, lower);
            EXPECT_LE(s, upper);
        }
    }
}

TEST(AxisLabels, KeepThePatternInTheUsersLocale)
{
    // The same ticks in de_DE swap the separators: ',' marks decimals and '.' groups thousands.
    EXPECT_EQ(labels(ui::axisTicks(0.7080, 0.7085, false), QLocale("de_DE")),
              (Labels{"0,7080", "0,7081", "0,7082", "0,7083", "0,7084", "0,7085"}));
    EXPECT_EQ(ui::axisLabel(12345.5, 1, QLocale("de_DE")), "12.345,5");
    EXPECT_EQ(ui::axisLabel(-0.00004, 4, QLocale::c()), "0.0000"); // rounds to zero: no sign
    EXPECT_EQ(ui::axisLabel(5, 0, QLocale::c()), "5.0");           // at least one decimal
    // An empty range, a log range reaching zero or below, and an infinite bound all give no ticks.
    EXPECT_TRUE(ui::axisTicks(1, 1, false).ticks.empty());
    EXPECT_TRUE(ui::axisTicks(-1, 1, true).ticks.empty());
    EXPECT_TRUE(ui::axisTicks(0, std::numeric_limits<double>::infinity(), false).ticks.empty());
}

// Reads the labels that the QCustomPlot y axis actually holds after redraw, so the chart's own use
// of the ticks is checked, not axisTicks alone.
TEST(BoundChart, TheLeftAxisOfADefaultSizeChartLabelsRealDataReadably)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> rows;
        bool log;
        // When automatic is true, the limits come from the data and min and max are unused.
        bool automatic;
        double min, max;
    };
    const Case cases[] = {
        {"Sr curve", {{0, 0.7092}, {30, 0.7084}, {65, 0.7077}}, false, true, 0, 0},
        {"Sr curve, log", {{0, 0.7092}, {30, 0.7084}, {65, 0.7077}}, true, true, 0, 0},
        {"Cretaceous", {{66, 0.70752}, {100, 0.70730}}, false, true, 0, 0},
        {"Cretaceous, log", {{66, 0.70752}, {100, 0.70730}}, true, true, 0, 0},
        {"zoom", {{0, 0.7092}, {65, 0.7077}}, false, false, 0.7080, 0.7085},
        {"zoom, log", {{0, 0.7092}, {65, 0.7077}}, true, false, 0.7080, 0.7085},
        {"one value", {{1, 0.709}, {2, 0.709}}, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = curveTable(c.rows);
        ui::DBChart chart;
        chart.resize(800, 400); // the chart of a spline window at its default size
        chart.addLineSeries("Spline", Qt::red, 2).setTable(t.get(), "Ratio");
        ui::ChartAxis& axis = chart.leftAxis();
        if (!c.automatic) {
            // Automatic limits are switched off first so the given limits are kept.
            axis.setAutomatic(false);
            axis.setMaximum(c.max);
            axis.setMinimum(c.min);
        }
        axis.setLogarithmic(c.log);
        // The redraw lets the axis take up the series and settings before its tick vectors are
        // read.
        chart.redraw();
        const QVector<QString> shown = chart.yAxis->tickVectorLabels();
        const QVector<double> ticks = chart.yAxis->tickVector();
        EXPECT_GE(shown.size(), 4);
        EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), shown.size()) << shown.join(' ').toStdString();
        const QCPRange range = chart.yAxis->range();
        for (double v : ticks)
            EXPECT_TRUE(range.contains(v)) << v;
        if (c.automatic) {
            // Only the first data value is checked against the range. The "one value" case has
            // zero-height data, which axisTicks alone leaves empty, so the chart must widen it to
            // get four labels.
            EXPECT_TRUE(range.contains(c.rows.front().second));
        }
    }
}

// The point at (1,1) is the middle of three rows, so it sits in the middle of the plot.
TEST(BoundChart, PointSeriesAreDrawnInTheirOwnColours)
{
    // One point in the middle of the plot; its centre and its edge take the series'
    // colour, with no outline of another colour around it.
    struct Case {
        const char* name;
        ui::ChartSeries::PointStyle style;
        int size;
        QColor color;
    };
    const Case cases[] = {
        {"spline data", ui::ChartSeries::PointStyle::Circle, 2, QColor(128, 0, 64)},
        {"grey circles", ui::ChartSeries::PointStyle::Circle, 3, QColor(128, 128, 128)},
        {"squares", ui::ChartSeries::PointStyle::Square, 2, QColor(0, 128, 128)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = curveTable({{0, 0}, {1, 1}, {2, 2}});
        ui::DBChart chart;
        chart.resize(400, 300);
        chart.addPointSeries("Data", c.style, c.size, c.color).setTable(t.get(), "Ratio");
        // The legend is hidden so that it cannot cover the point.
        chart.legend->setVisible(false);
        chart.redraw();
        // The pixmap has the widget's size, so coordToPixel positions index the image directly.
        const QImage image = chart.toPixmap(400, 300).toImage();
        const QPoint centre(chart.xAxis->coordToPixel(1), chart.yAxis->coordToPixel(1));
        EXPECT_EQ(QColor(image.pixel(centre)), c.color);
        int ofColour = 0, other = 0;
        // Scans a square of side 2·size+3 around the centre; for size 3 that is 81 pixels.
        for (int dy = -c.size - 1; dy <= c.size + 1; ++dy)
            for (int dx = -c.size - 1; dx <= c.size + 1; ++dx) {
                const QColor px(image.pixel(centre + QPoint(dx, dy)));
                // Anti-aliased edge pixels lighter than the fill are ignored; only pixels that are
                // non-white and more than 8 lightness units darker count as outline.
                if (px == c.color)
                    ++ofColour;
                else if (px != QColor(Qt::white) && px.lightness() < c.color.lightness() - 8)
                    ++other; // darker than the point: an outline
            }
        // For size 2 this needs at least 9 pixels of exactly the series colour.
        EXPECT_GE(ofColour, (c.size + 1) * (c.size + 1)) << "the point is filled";
        EXPECT_EQ(other, 0) << "no outline of another colour";
    }
}

TEST(ChartPrinting, ThePageHoldsVectorsAndSelectableTextAtTheSizeOnScreen)
{
    test::TempDir dir;
    std::vector<std::pair<double, double>> rows;
    for (int i = 0; i <= 650; ++i)
        rows.emplace_back(i * 0.1, 0.7085 + 0.0007 * std::cos(i * 0.005));
    auto t = curveTable(rows);
    ui::DBChart chart;
    chart.resize(846, 420);
    chart.leftAxis().setTitle("Ratio");
    chart.addLineSeries("Spline", Qt::red, 2).setTable(t.get(), "Ratio");
    chart.addPointSeries("Data", ui::ChartSeries::PointStyle::Circle, 2, QColor(128, 0, 64)).setTable(t.get(), "Ratio");
    chart.redraw();

    // The application's printer works at a printer's resolution, far finer than the screen's.
    QPrinter printer(QPrinter::HighResolution);
    // PDF output lets the page be inspected with the poppler tools.
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = QString::fromStdString(dir.file("chart.pdf"));
    printer.setOutputFileName(pdf);
    ui::printChart(chart, printer);

    // Both results are empty optionals when the tools are missing, which leads to the skip below.
    const auto images = test::pdfImages(pdf);
    const auto words = test::pdfWords(pdf);
    if (!images || !words)
        GTEST_SKIP() << "pdfimages and pdftotext (poppler-utils, scripts/install-deps) are needed";
    EXPECT_TRUE(images->isEmpty()) << "no raster image: " << images->join('\n').toStdString();
    QStringList texts;
    for (const test::PdfWord& w : *words)
        texts << w.text;
    // Tick labels such as "0.7080" and "30" must come out as words, which shows the axes are
    // written as text rather than outlines.
    for (const char* expected : {"Age", "Ratio", "Spline", "Data", "0.7080", "0.7090", "30"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(expected)))
            << expected << " in " << texts.join(' ').toStdString();
    // The page is as wide as the chart was on screen, within a few percent, so text
    // keeps the height it has on screen: a few points, not a print resolution's worth.
    const QSizeF box = test::pdfMediaBox(pdf);
    // The chart is 846 by 420, so the page must come out landscape.
    EXPECT_GT(box.width(), box.height());
    for (const test::PdfWord& w : *words)
        if (w.text == "Age") {
            EXPECT_GT(w.box.height(), 5.0);
            EXPECT_LT(w.box.height(), 25.0);
        }
}

// The steps run in order on one table and one series. Each step gives the series' y values
// expected after its action.
TEST(BoundChart, ASeriesFollowsItsTableWhenClosedOpenedAndChanged)
{
    auto t = curveTable({{1, 0.5}, {2, 0.6}, {3, 0.7}});
    ui::DBChart chart;
    auto& s = chart.addLineSeries("Spline", Qt::red, 2);
    s.setTable(t.get(), "Ratio");
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<double> ys;
    };
    // In the second step, 0.55 is expected second because its Age of 1.5 falls between 1 and 2.
    // The values follow Age order, not the order rows were posted.
    const Step steps[] = {
        {"opened again with the same rows", [&] { t->reopen(); }, {0.5, 0.6, 0.7}},
        {"a row posted",
         [&] {
             t->append();
             t->setFloat(0, 1.5);
             t->setFloat(1, 0.55);
             t->post();
         },
         {0.5, 0.55, 0.6, 0.7}},
        {"opened again", [&] { t->reopen(); }, {0.5, 0.55, 0.6, 0.7}},
        {"closed", [&] { t->close(); }, {}},
        {"created anew", [&] { t->createDataSet(); }, {}},
        {"a row posted",
         [&] {
             t->append();
             t->setFloat(0, 4);
             t->setFloat(1, 0.9);
             t->post();
         },
         {0.9}},
        {"the last row deleted",
         [&] {
             // last then deleteRow removes the single row posted after the table was created anew,
             // leaving the series empty.
             t->last();
             t->deleteRow();
         },
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        std::vector<double> ys;
        // Only pointCount and y are read, so each step checks the series' own copy of the data.
        for (int i = 0; i < s.pointCount(); ++i)
            ys.push_back(s.y(i));
        EXPECT_EQ(ys, step.ys);
    }
}

TEST(BoundChart, ManyPointsDrawnFromTheirPictureLookAsStampedAndFollowEveryChange)
{
    // Thousands of points are stamped once into a picture that later redraws copy.
    // Drawn through a painter that stands a pixel off, the chart stamps every point
    // again; both must agree (blending rounds a channel by two at most) after each
    // change, and each change must show.
    std::vector<std::pair<double, double>> rows;
    // A slow sine sets the curve and a fast term scatters the points around it.
    for (int i = 0; i < 6000; ++i)
        rows.emplace_back(i * 0.1, 0.708 + 0.0002 * std::sin(i / 300.0) + 0.00005 * std::sin(i * 12.9898));
    auto t = curveTable(rows);
    ui::DBChart chart;
    chart.resize(500, 300);
    chart.show(); // drawn on the screen at that size, as saved
    chart.addPointSeries("Data", ui::ChartSeries::PointStyle::Circle, 2, QColor(128, 0, 64)).setTable(t.get(), "Ratio");
    // Fixed limits: new values alone, with the axes as they were, must show.
    chart.leftAxis().setAutomatic(false);
    // Both limits stay within 0.7074 to 0.7086, so the values raised later by 0.0001 still fall
    // inside the plot.
    chart.leftAxis().setMaximum(0.7086);
    chart.leftAxis().setMinimum(0.7074);
    // This path redraws and then copies the stored picture of the points.
    const auto pictured = [&] {
        chart.redraw();
        return chart.toPixmap(chart.width(), chart.height()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // The image is one pixel larger and the painter is shifted by one, which forces every point to
    // be stamped again. Cropping back aligns it pixel for pixel with the pictured image.
    const auto stamped = [&] {
        QImage image(chart.width() + 1, chart.height() + 1, QImage::Format_RGB32);
        image.fill(Qt::white);
        QCPPainter painter(&image);
        painter.translate(1, 1);
        chart.toPainter(&painter, chart.width(), chart.height());
        return image.copy(1, 1, chart.width(), chart.height());
    };
    // Returns the largest single-channel difference. Both images come from the chart's current
    // width and height, so their sizes match.
    const auto largestDifference = [](const QImage& a, const QImage& b) {
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q))});
            }
        return most;
    };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"first drawn", [] {}},
        {"values changed, as many rows",
         [&] {
             // Every second row is raised by 0.0001, which keeps the row count the same so that
             // only new values can make the change show.
             for (int i = 0; i < 6000; i += 2) {
                 t->moveTo(i);
                 t->edit();
                 t->setFloat(1, t->asFloat(1) + 0.0001);
                 t->post();
             }
         }},
        {"value axis reversed", [&] { chart.setValueAxisReversed(true); }},
        {"age axis reversed", [&] { chart.setAgeAxisReversed(true); }},
        {"drawn as shapes for a file, then as stamps again", [&] { ui::DBChart::PointsAsShapes shapes(chart); }},
        {"rows deleted",
         [&] {
             // Removes the last 500 rows, leaving 5500.
             for (int i = 0; i < 500; ++i) {
                 t->last();
                 t->deleteRow();
             }
         }},
        {"resized", [&] { chart.resize(420, 260); }},
    };
    QImage before;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        const QImage now = pictured();
        EXPECT_LE(largestDifference(now, stamped()), 2);
        // The first step has no earlier image to compare against.
        if (!before.isNull() && std::string_view(step.name) != "drawn as shapes for a file, then as stamps again")
            EXPECT_TRUE(now != before) << "the change shows";
        before = now;
    }
}
