// quorvane-batch chart run as a user runs it, on internal files made here: every
// chart kind at the size asked for, and the four chart settings as flags, read
// back from the pixels of the pictures.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "charts/chart_options.h"
#include "data/dm_sea.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

struct Row {
    double age, ratio;
    std::optional<double> error = std::nullopt;
};

class ChartCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        data::seedInternalFolder(internal);
        // The raw points young and low, the curves over the whole range above them.
        write("SeaRaw", {{1, 1.0, 0.1}, {1.5, 1.05, 0.1}, {2, 1.0, 0.1}, {2.5, 0.95, 0.1}});
        write("SeaRawAv", {{1.5, 1.0, 0.05}});
        std::vector<Row> spline, plus, minus;
        for (int i = 0; i <= 10; ++i) {
            spline.push_back({double(i), 2.0});
            plus.push_back({double(i), 2.5});
            minus.push_back({double(i), 1.5});
        }
        write("SeaSpl", spline);
        write("SeaSplP", plus);
        write("SeaSplM", minus);
        write("MovAv", spline);
    }

    void write(const std::string& table, const std::vector<Row>& rows) const
    {
        data::TdmSea scratch;
        data::CurveTable& t = *scratch.table(table);
        t.createDataSet();
        for (const Row& r : rows) {
            t.append();
            t.setFloat(t.field("Age"), r.age);
            t.setFloat(t.field("Ratio"), r.ratio);
            if (r.error)
                t.setFloat(t.field("Error"), *r.error);
            t.post();
        }
        t.saveToFile(internal + "/" + table + ".cds");
    }

    struct Run {
        int exitCode;
        QString out, err;
    };
    Run run(const QStringList& args) const
    {
        QProcess p;
        p.start(QStringLiteral(QUORVANE_BATCH),
                QStringList{"--settings", QString::fromStdString(dir.path() + "/Quorvane.INI"), "--internal",
                            QString::fromStdString(internal), "chart"} +
                    args);
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    /// The spline chart drawn with `flags`, 600 by 400.
    QImage spline(const QString& name, const QStringList& flags) const
    {
        const QString file = QString::fromStdString(dir.path() + "/") + name + ".png";
        const Run r = run(QStringList{"spline", file, "--width", "600", "--height", "400"} + flags);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QImage(file);
    }

    test::TempDir dir;
    std::string internal = dir.path() + "/internal";
};

/// The pixels of exactly `colour`: how many, and their mean position.
struct Pixels {
    int count = 0;
    QPointF centre;
};
Pixels pixelsOf(const QImage& image, const QColor& colour)
{
    Pixels p;
    double x = 0, y = 0;
    for (int j = 0; j < image.height(); ++j)
        for (int i = 0; i < image.width(); ++i)
            if (QColor(image.pixel(i, j)) == colour) {
                ++p.count;
                x += i;
                y += j;
            }
    if (p.count)
        p.centre = QPointF(x / p.count, y / p.count);
    return p;
}

TEST_F(ChartCommand, DrawsEveryKindAtTheSizeAsked)
{
    for (const char* kind : {"spline", "derivative", "movav", "compare"}) {
        SCOPED_TRACE(kind);
        const QString file = QString::fromStdString(dir.path() + "/") + kind + ".png";
        const Run r = run({kind, file, "--width", "420", "--height", "300", "--reverse-age", "--band"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out.trimmed(), file + "\t420x300");
        const QImage image(file);
        EXPECT_EQ(image.size(), QSize(420, 300));
    }
    const Run wrong = run({"timestep", QString::fromStdString(dir.path() + "/t.png")});
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_TRUE(wrong.err.contains("spline, derivative, movav or compare")) << wrong.err.toStdString();
}

TEST_F(ChartCommand, FlagsDrawTheChartSettings)
{
    const QColor data(128, 0, 64); // the raw points of the spline chart
    const QImage plain = spline("plain", {});
    const Pixels points = pixelsOf(plain, data);
    ASSERT_GT(points.count, 0);
    // The points are young (left) and low (bottom).
    EXPECT_LT(points.centre.x(), plain.width() / 2);
    EXPECT_GT(points.centre.y(), plain.height() / 2);

    const Pixels age = pixelsOf(spline("age", {"--reverse-age"}), data);
    EXPECT_GT(age.centre.x(), plain.width() / 2) << "the young points on the right";
    const Pixels value = pixelsOf(spline("value", {"--reverse-value"}), data);
    EXPECT_LT(value.centre.y(), plain.height() / 2) << "the low points at the top";
    EXPECT_GT(pixelsOf(spline("bars", {"--error-bars"}), data).count, points.count + 40) << "bars in their colour";

    // The shade: the tint over white, somewhere in the picture only with --band
    // (antialiased edges aside, the inside of the band is of that one colour).
    const QColor tint = charts::envelopeTint(Qt::blue, QColor(0, 128, 0));
    const auto overWhite = [&](const QImage& image) {
        int n = 0;
        const double a = tint.alphaF();
        for (int j = 0; j < image.height(); ++j)
            for (int i = 0; i < image.width(); ++i) {
                const QColor c(image.pixel(i, j));
                const auto near = [a](int seen, int t) { return std::abs(seen - (255 + (t - 255) * a)) <= 2.0; };
                n += near(c.red(), tint.red()) && near(c.green(), tint.green()) && near(c.blue(), tint.blue());
            }
        return n;
    };
    EXPECT_EQ(overWhite(plain), 0);
    EXPECT_GT(overWhite(spline("band", {"--band"})), 1000);
}

TEST_F(ChartCommand, TheAgeLabelsOfASavedDrawingDecreaseFromLeftToRightWhenReversed)
{
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "as usual");
        const QString file = QString::fromStdString(dir.path() + "/ages.svg");
        QStringList args{"spline", file, "--width", "600", "--height", "400"};
        if (reversed)
            args << "--reverse-age";
        const Run r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString svg = QString::fromUtf8(f.readAll());

        // Each label is a text placed by the translation of its group. The age
        // labels are the whole numbers (value labels carry a decimal point), on
        // one line along the bottom.
        static const QRegularExpression label(QStringLiteral(
            R"re(matrix\(1,0,0,1,([-\d.]+),([-\d.]+)\)[^<]*<text[^>]*\bx="([-\d.]+)"[^>]*>\s*(-?\d+)\s*</text>)re"));
        std::map<double, std::map<double, int>> rows; // by height, then across
        for (auto it = label.globalMatch(svg); it.hasNext();) {
            const auto m = it.next();
            rows[m.captured(2).toDouble()][m.captured(1).toDouble() + m.captured(3).toDouble()] = m.captured(4).toInt();
        }
        ASSERT_FALSE(rows.empty());
        std::vector<int> ages;
        for (const auto& [x, age] : rows.rbegin()->second)
            ages.push_back(age);
        ASSERT_GE(ages.size(), 6u);
        if (reversed)
            EXPECT_TRUE(std::is_sorted(ages.rbegin(), ages.rend())) << "they decrease";
        else
            EXPECT_TRUE(std::is_sorted(ages.begin(), ages.end()));
        EXPECT_EQ(std::set<int>(ages.begin(), ages.end()), (std::set<int>{0, 2, 4, 6, 8, 10}));
    }
}

} // namespace
} // namespace quorvane
