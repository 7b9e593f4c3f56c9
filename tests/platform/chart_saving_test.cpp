// Charts saved to files: the kind told by the extension, SVG and PDF drawn as
// vectors with their texts, PNG at the size asked, the line under the title that
// only files and prints carry, and the Save Graph questions.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <cmath>
#include <memory>

#include "data/curve_table.h"
#include "platform/output_file.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/chart_printing.h"
#include "platform/ui/chart_saving.h"
#include "platform/ui/window_parts.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "support/window_checks.h"

namespace quorvane {
namespace {

using data::CurveTable;
using data::FieldDef;
using data::FieldType;

const QString Note = QStringLiteral("S = 0.8; Student's t multiplier = 1.96; minimum standard deviation = 0.00001; "
                                    "bin width = 0.5; 131 averaged points; MSWD = 1.023");

/// A chart as the windows build one: a title, points and a curve over 300 rows.
class SavedChart : public ::testing::Test {
protected:
    SavedChart()
    {
        table = std::make_unique<CurveTable>("SeaRaw", std::vector<FieldDef>{{"Age", FieldType::Float, "####0.000"},
                                                                             {"Ratio", FieldType::Float, "##0.00000"}});
        table->createDataSet();
        for (int i = 0; i < 300; ++i) {
            table->append();
            table->setFloat(0, 0.25 * i);
            table->setFloat(1, 0.7078 + 0.0012 * std::sin(i / 40.0));
            table->post();
        }
        chart.resize(700, 450);
        chart.leftAxis().setTitle(QStringLiteral("Ratio"));
        chart.addPointSeries(QStringLiteral("Data"), ui::ChartSeries::PointStyle::Circle, 3)
            .setTable(table.get(), "Ratio");
        chart.addLineSeries(QStringLiteral("Spline"), Qt::red, 2).setTable(table.get(), "Ratio");
        ui::setChartTitle(chart, QStringLiteral("Moving Median (9 point)"));
    }
    QString file(const char* name) const { return QString::fromStdString(dir.file(name)); }

    test::TempDir dir;
    std::unique_ptr<CurveTable> table;
    ui::DBChart chart;
};

TEST(ChartFormat, TheExtensionInAnyCaseTellsTheKind)
{
    using ui::ChartFormat;
    const std::pair<const char*, std::optional<ChartFormat>> cases[] = {
        {"/tmp/a.png", ChartFormat::Png}, {"b.SVG", ChartFormat::Svg}, {"dir.x/c.Pdf", ChartFormat::Pdf},
        {"graph.jpg", std::nullopt},      {"graph", std::nullopt},     {"png", std::nullopt},
        {"a.png/graph", std::nullopt},    {"a.pdf.txt", std::nullopt},
    };
    for (const auto& [path, format] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ui::chartFormatOf(QString::fromLatin1(path)), format);
    }
}

TEST_F(SavedChart, SvgAndPdfAreVectorsWithTheAxisTitlesTitleAndNote)
{
    const int rowsBefore = chart.plotLayout()->rowCount();
    for (const char* name : {"graph.svg", "graph.pdf"}) {
        SCOPED_TRACE(name);
        ui::saveChart(chart, file(name), QSize(500, 320), Note);
        const auto content = test::chartFileContent(file(name));
        if (!content)
            GTEST_SKIP() << "poppler-utils missing";
        EXPECT_EQ(content->images, 0) << "lines, markers and text only";
        QStringList expected = {QStringLiteral("Age"), QStringLiteral("Ratio"),
                                QStringLiteral("Moving Median (9 point)"), QStringLiteral("Spline")};
        // At 500 pixels the note takes more than one line, broken between its parts.
        for (const QString& part : Note.split(QStringLiteral("; ")))
            expected << part;
        for (const QString& text : expected)
            EXPECT_TRUE(content->text.contains(text)) << text.toStdString() << " not in\n"
                                                      << content->text.toStdString();
        EXPECT_FALSE(content->text.contains(Note)) << "not broken";
    }
    // A PDF page as large as the chart on a screen of 96 pixels per inch.
    const QSizeF box = test::pdfMediaBox(file("graph.pdf"));
    EXPECT_NEAR(box.width(), 500 * 0.75, 0.5);
    EXPECT_NEAR(box.height(), 320 * 0.75, 0.5);
    // The chart on the screen never shows the note.
    EXPECT_EQ(chart.plotLayout()->rowCount(), rowsBefore);
    EXPECT_EQ(chart.findChild<QCPTextElement*>(QStringLiteral("chartNote")), nullptr);
    EXPECT_EQ(ui::chartTitle(chart), "Moving Median (9 point)");
}

TEST_F(SavedChart, APngHasTheSizeAskedAndTheNoteOnlyWhenGiven)
{
    for (const QSize size : {QSize(640, 360), QSize(1234, 567), QSize(100, 100)}) {
        SCOPED_TRACE(size.width());
        ui::saveChart(chart, file("graph.png"), size, Note);
        const QImage image(file("graph.png"));
        EXPECT_EQ(image.size(), size);
    }
    // The note takes a band under the title: with it the plot starts lower down.
    const auto firstPlotRow = [this](const QString& note) {
        ui::saveChart(chart, file("row.png"), QSize(640, 400), note);
        const QImage image(file("row.png"));
        // The first row (below the title) with the left axis's black line at the plot's left edge.
        for (int y = 30; y < image.height(); ++y)
            for (int x = 0; x < image.width() / 4; ++x)
                if (qGray(image.pixel(x, y)) < 60 && qGray(image.pixel(x, y + 5)) < 60 &&
                    qGray(image.pixel(x, y + 10)) < 60)
                    return y;
        return -1;
    };
    const int without = firstPlotRow(QString());
    const int with = firstPlotRow(Note);
    ASSERT_GT(without, 0);
    EXPECT_GT(with, without + 8);
}

TEST_F(SavedChart, AnotherKindIsRefusedAndAFailedWriteKeepsWhatWasThere)
{
    try {
        ui::saveChart(chart, file("graph.jpg"), QSize(400, 300));
        ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), ui::text::ChartFileKinds);
    }
    EXPECT_FALSE(QFile::exists(file("graph.jpg")));
    // A folder of that name is never replaced.
    ASSERT_TRUE(QDir().mkdir(file("folder.svg")));
    EXPECT_THROW(ui::saveChart(chart, file("folder.svg"), QSize(400, 300)), output::OutputFileError);
    EXPECT_TRUE(QFileInfo(file("folder.svg")).isDir());
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files), QStringList());
}

TEST_F(SavedChart, TheNoteIsBrokenBetweenItsPartsToTheWidthOfThePlot)
{
    for (const int width : {300, 700, 2000}) {
        SCOPED_TRACE(width);
        const ui::ChartNote note(chart, Note, width);
        const auto* element = chart.findChild<QCPTextElement*>(QStringLiteral("chartNote"));
        ASSERT_NE(element, nullptr);
        const QStringList lines = element->text().split(QLatin1Char('\n'));
        EXPECT_EQ(lines.join(QLatin1Char(' ')), Note);
        const QFontMetrics metrics(element->font());
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
        EXPECT_EQ(lines.size() > 1, width < 1000);
    }
}

TEST_F(SavedChart, SaveGraphAsksTheFileThenTheSize)
{
    test::ScriptedDialogs dialogs;
    const QString folder = QString::fromStdString(dir.path());
    // Cancelled: nothing more is asked.
    EXPECT_EQ(ui::saveChartAs(nullptr, chart, Note, folder), std::nullopt);
    ASSERT_EQ(dialogs.saveAsked.size(), 1u);
    const ui::FileDialogOptions& asked = dialogs.saveAsked[0];
    EXPECT_EQ(asked.initialFolder, folder);
    EXPECT_EQ(asked.filter, "PNG picture|*.png|SVG drawing|*.svg|PDF document|*.pdf");
    EXPECT_TRUE(dialogs.sizeAsked.empty());

    // A name of another kind: said, and nothing written.
    dialogs.saveAnswers.push_back(file("graph.gif"));
    EXPECT_EQ(ui::saveChartAs(nullptr, chart, Note, folder), std::nullopt);
    EXPECT_EQ(dialogs.warnings(), std::vector<std::string>{ui::text::ChartFileKinds});
    EXPECT_TRUE(dialogs.sizeAsked.empty());

    // The size offered is the chart's on the screen; the one given is the file's.
    dialogs.saveAnswers.push_back(file("graph.png"));
    dialogs.sizeAnswers.push_back(QSize(321, 234));
    EXPECT_EQ(ui::saveChartAs(nullptr, chart, Note, folder), file("graph.png"));
    ASSERT_EQ(dialogs.sizeAsked.size(), 1u);
    EXPECT_EQ(dialogs.sizeAsked[0], QSize(700, 450));
    EXPECT_EQ(QImage(file("graph.png")).size(), QSize(321, 234));

    // The size cancelled: nothing written.
    dialogs.saveAnswers.push_back(file("other.pdf"));
    dialogs.sizeAnswers.push_back(std::nullopt);
    EXPECT_EQ(ui::saveChartAs(nullptr, chart, Note, folder), std::nullopt);
    EXPECT_FALSE(QFile::exists(file("other.pdf")));
}

} // namespace
} // namespace quorvane
