// Marks over a chart (bands and lines at values and at ages) and grids over
// tables with text fields.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "data/curve_table.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/bound_grid.h"
#include "platform/ui/chart_marks.h"
#include "support/scripted_dialogs.h"

using namespace quorvane;
using data::CurveTable;
using data::FieldDef;
using data::FieldType;

namespace {

std::unique_ptr<CurveTable> curve(std::initializer_list<std::pair<double, double>> rows)
{
    // Both fields have no display format.
    auto t = std::make_unique<CurveTable>("SeaSpl", std::vector<FieldDef>{{"Age", FieldType::Float, ""},
                                                                          {"Ratio", FieldType::Float, ""}});
    t->createDataSet();
    // Each pair becomes one posted row with its Age and Ratio.
    for (const auto& [age, ratio] : rows) {
        t->append();
        t->setFloat(0, age);
        t->setFloat(1, ratio);
        t->post();
    }
    return t;
}

/// The colour of the chart drawn into an image, at plot coordinates.
QColor pixelAt(ui::DBChart& chart, double age, double value)
{
    // Renders the chart at its widget size with scale 1.0, so axis pixel coordinates index the
    // image directly.
    const QImage image = chart.toPixmap(chart.width(), chart.height(), 1.0).toImage();
    // Maps the plot coordinates through the axes and truncates them to a pixel.
    const QPoint p(static_cast<int>(chart.xAxis->coordToPixel(age)),
                   static_cast<int>(chart.yAxis->coordToPixel(value)));
    return image.pixelColor(p);
}

} // namespace

TEST(ChartMarks, BandsAndLinesStandAtTheirValuesAndAgesAndWidenTheAutomaticAxis)
{
    auto t = curve({{0, 1.0}, {10, 2.0}});
    ui::DBChart chart;
    chart.resize(600, 400);
    chart.addLineSeries("Spline", Qt::red, 1).setTable(t.get(), "Ratio");
    ui::ChartMarks marks(chart);
    chart.redraw();
    // With no marks, the automatic axis fits the curve's values 1 to 2.
    EXPECT_EQ(chart.yAxis->range(), QCPRange(1.0, 2.0));

    const QColor valueFill(255, 200, 0), ageFill(0, 160, 255);
    // A sample above the curve's values: the axis reaches its band.
    marks.addValueBand(2.6, 2.2, valueFill);
    marks.addValueLine(2.4, QPen(Qt::black));
    marks.addAgeBand(7.0, 3.0, ageFill);
    marks.addAgeLine(5.0, QPen(Qt::darkGreen, 2));
    ASSERT_EQ(marks.marks().size(), 4u);
    EXPECT_EQ(marks.marks()[0].kind, ui::ChartMarks::Kind::ValueBand);
    EXPECT_EQ(marks.marks()[0].from, 2.2) << "ends kept in order whatever order they came in";
    EXPECT_EQ(marks.marks()[0].to, 2.6);
    EXPECT_EQ(marks.marks()[2].from, 3.0);
    // Each of the four marks adds one item to the chart.
    EXPECT_EQ(chart.itemCount(), 4);
    chart.redraw();
    // The automatic axis widens up to the value band's top, 2.6, and leftAxis reports the same
    // maximum.
    EXPECT_EQ(chart.yAxis->range(), QCPRange(1.0, 2.6));
    EXPECT_EQ(chart.leftAxis().maximum(), 2.6);

    // Drawn where they belong: each band's own colour inside it, the background
    // outside both, the age line over the value band.
    EXPECT_EQ(pixelAt(chart, 1.0, 2.3), valueFill);
    EXPECT_EQ(pixelAt(chart, 4.0, 1.5), ageFill);
    EXPECT_EQ(pixelAt(chart, 9.0, 1.2), QColor(Qt::white));
    // Age 5, value 2.5 is both in the value band and on the age line, and the line colour wins.
    EXPECT_EQ(pixelAt(chart, 5.0, 2.5), QColor(Qt::darkGreen));

    marks.clear();
    EXPECT_EQ(chart.itemCount(), 0);
    EXPECT_TRUE(marks.marks().empty());
    chart.redraw();
    EXPECT_EQ(chart.yAxis->range(), QCPRange(1.0, 2.0)) << "the axis fits the series again";

    // Marks alone set the range, and leave the chart when they go.
    {
        // A ChartMarks in its own scope: its value line alone pulls the axis down to -3, and its
        // items leave the chart when it is destroyed.
        ui::ChartMarks alone(chart);
        alone.addValueLine(-3.0, QPen(Qt::blue));
        chart.redraw();
        EXPECT_EQ(chart.yAxis->range().lower, -3.0);
    }
    EXPECT_EQ(chart.itemCount(), 0);
}

TEST(BoundGrid, ShowsAndEditsTextFieldsAsTheirText)
{
    CurveTable t("Samples",
                 std::vector<FieldDef>{{"Sample", FieldType::Text, ""}, {"Ratio", FieldType::Float, "##0.000000"}});
    t.createDataSet();
    t.append();
    t.setText(0, "B-7");
    t.setFloat(1, 0.7091234567);
    t.post();
    t.append();
    t.setText(0, "A-1");
    t.post();
    ui::DBGrid g;
    g.setTable(&t);
    const auto cell = [&](int row, int col, int role = Qt::DisplayRole) {
        return g.model()->data(g.model()->index(row, col), role);
    };
    EXPECT_EQ(cell(0, 0).toString(), "B-7") << "rows in posting order";
    EXPECT_EQ(cell(1, 0).toString(), "A-1");
    EXPECT_EQ(cell(0, 1).toString(), "0.709123");
    EXPECT_EQ(cell(0, 0, Qt::EditRole).toString(), "B-7");
    // Text cells align left and number cells align right, both centred vertically.
    EXPECT_EQ(cell(0, 0, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_EQ(cell(0, 1, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));

    test::ScriptedDialogs dialogs;
    // A text field accepts text that looks like a number with a unit, with no refusal message.
    EXPECT_TRUE(g.model()->setData(g.model()->index(1, 0), QStringLiteral("0.5 mg"), Qt::EditRole));
    EXPECT_EQ(t.text(1, 0), "0.5 mg") << "a text field takes any text";
    EXPECT_EQ(cell(1, 0).toString(), "0.5 mg");
    // Empty text stores a null, not an empty string.
    EXPECT_TRUE(g.model()->setData(g.model()->index(1, 0), QString(), Qt::EditRole));
    EXPECT_TRUE(t.isNull(1, 0));
    EXPECT_TRUE(dialogs.messages().empty());
}
