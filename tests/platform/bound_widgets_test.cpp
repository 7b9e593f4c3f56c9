// Grids, navigators and charts bound to curve tables, and chart printing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLocale>
#include <QPrinter>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "data/curve_table.h"
#include "platform/ui/application.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/bound_grid.h"
#include "platform/ui/chart_printing.h"
#include "platform/ui/grid_copy.h"
#include "platform/ui/record_navigator.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

using namespace quorvane;
using data::CurveTable;
using data::FieldDef;
using data::FieldType;

namespace {

std::unique_ptr<CurveTable> rawTable()
{
    // Age shows three decimals and Ratio five, as the grid tests read back; N has no format and
    // shows as a plain integer.
    auto t = std::make_unique<CurveTable>("SeaRaw", std::vector<FieldDef>{{"Age", FieldType::Float, "####0.000"},
                                                                          {"Ratio", FieldType::Float, "##0.00000"},
                                                                          {"N", FieldType::SmallInt, ""}});
    // The navigator test treats the table as open and empty right after this call, with only
    // Insert and Refresh enabled.
    t->createDataSet();
    return t;
}

// Appends one row and posts it at once. A ratio or n left as nullopt is never written, so that
// field stays empty; n reaches the SmallInt field through setFloat as a double.
void addRow(CurveTable& t, double age, std::optional<double> ratio, std::optional<int> n = {})
{
    t.append();
    t.setFloat(0, age);
    if (ratio)
        t.setFloat(1, *ratio);
    if (n)
        t.setFloat(2, *n);
    t.post();
}

// Reads one cell through the grid's model in the given role, so a test can compare the formatted
// display text with the edit text.
QString cell(ui::DBGrid& g, int row, int col, int role = Qt::DisplayRole)
{
    return g.model()->data(g.model()->index(row, col), role).toString();
}

} // namespace

TEST(BoundGrid, ShowsFieldsInOrderWithTheirDisplayFormats)
{
    auto t = rawTable();
    // The rows go in with Age 12.5 first, but the grid puts 1.25 in row 0.
    addRow(*t, 12.5, 0.7092345, 3);
    addRow(*t, 1.25, std::nullopt);
    ui::DBGrid g;
    g.setTable(t.get());
    ASSERT_EQ(g.model()->columnCount(), 3);
    EXPECT_EQ(g.model()->headerData(0, Qt::Horizontal).toString(), "Age");
    EXPECT_EQ(g.model()->headerData(2, Qt::Horizontal).toString(), "N");
    ASSERT_EQ(g.model()->rowCount(), 2);
    EXPECT_EQ(cell(g, 0, 0), "1.250"); // rows in Age order
    EXPECT_EQ(cell(g, 0, 1), "");      // an empty field shows nothing
    EXPECT_EQ(cell(g, 1, 1), "0.70923");
    EXPECT_EQ(cell(g, 1, 2), "3");
    EXPECT_EQ(cell(g, 1, 1, Qt::EditRole), "0.7092345"); // editing starts from the full value

    // Unbinding empties the model completely: no rows and no columns remain.
    g.setTable(nullptr);
    EXPECT_EQ(g.model()->rowCount(), 0);
    EXPECT_EQ(g.model()->columnCount(), 0);
}

TEST(BoundGrid, FollowsChangesUnlessViewsAreSuspended)
{
    auto t = rawTable();
    ui::DBGrid g;
    g.setTable(t.get());
    addRow(*t, 1, 0.1);
    EXPECT_EQ(g.model()->rowCount(), 1);

    // While the table's controls are disabled the grid keeps its old row count. On enableControls
    // it catches up with both rows added in the meantime.
    t->disableControls();
    addRow(*t, 2, 0.2);
    addRow(*t, 3, 0.3);
    EXPECT_EQ(g.model()->rowCount(), 1);
    t->enableControls();
    EXPECT_EQ(g.model()->rowCount(), 3);

    // Closing the table empties a grid that is still bound to it.
    t->close();
    EXPECT_EQ(g.model()->rowCount(), 0);
}

TEST(BoundGrid, EditsThroughTheTablesTextRule)
{
    ui::DBGrid g;
    auto t = rawTable();
    addRow(*t, 1, 0.1);
    addRow(*t, 2, 0.2);
    g.setTable(t.get());
    test::ScriptedDialogs dialogs;

    // Each case edits one cell, then checks the table's rows, the messages shown and that the
    // table is back in Browse.
    struct Case {
        const char* name;
        int row, col;
        QString text;
        bool accepted;
        std::vector<std::vector<CurveTable::Value>> rows;
        std::vector<std::string> messages;
    };
    // The cases run in order on one table, so each starts from the rows the previous case left.
    // The third case sets Age 1 to 3, and that row moves below Age 2. The refused cases leave the
    // rows as they were and show one message each.
    const Case cases[] = {
        {"value", 0, 1, "0.5", true, {{1, 0.5, {}}, {2, 0.2, {}}}, {}},
        {"empty text empties the field", 1, 1, "", true, {{1, 0.5, {}}, {2, {}, {}}}, {}},
        {"a new age moves the row", 0, 0, "3", true, {{2, {}, {}}, {3, 0.5, {}}}, {}},
        {"not a number is refused",
         0,
         1,
         "abc",
         false,
         {{2, {}, {}}, {3, 0.5, {}}},
         {"'abc' is not a valid floating point value"}},
        {"smallint out of range", 0, 2, "40000", false, {{2, {}, {}}, {3, 0.5, {}}}, {"Range check error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the scripted dialogs first means each case sees only its own messages.
        dialogs.shown.clear();
        EXPECT_EQ(g.model()->setData(g.model()->index(c.row, c.col), c.text, Qt::EditRole), c.accepted);
        EXPECT_EQ(t->rows(), c.rows);
        EXPECT_EQ(dialogs.messages(), c.messages);
        // Accepted or refused, an edit never leaves the table in an edit or insert state.
        EXPECT_EQ(t->state(), CurveTable::State::Browse);
    }
}

TEST(GridCopy, CtrlCAndTheMenuCopyTheSelectedRowsWithTheirExactNumbers)
{
    auto t = std::make_unique<CurveTable>("Samples", std::vector<FieldDef>{{"Age", FieldType::Float, "####0.000"},
                                                                           {"Ratio", FieldType::Float, "##0.00000"},
                                                                           {"N", FieldType::SmallInt, ""},
                                                                           {"Sample", FieldType::Text, ""}});
    t->createDataSet();
    const auto add = [&](double age, std::optional<double> ratio, int n, const char* sample) {
        t->append();
        t->setFloat(0, age);
        if (ratio)
            t->setFloat(1, *ratio);
        t->setFloat(2, n);
        t->setText(3, sample);
        t->post();
    };
    // The sample text holds a tab, so copying must quote it.
    add(12.5, 0.7092345678912345, 3, "core A\t12");
    add(1.25, std::nullopt, 1, "");
    // 1/3 and 0.1+0.2 have no short exact decimal form, so the copy must write enough digits to
    // read back the same double, e.g. 0.30000000000000004.
    add(1.0 / 3.0, 0.1 + 0.2, -2, "say \"hi\"");
    // A very small and a very large value check that the copy switches to exponent form, e.g.
    // 5e-12 and 1e+20.
    add(5e-12, 1e20, 0, "b");
    ui::DBGrid g;
    g.setTable(t.get());
    // The grid is shown, made the active window and focused so that the simulated Ctrl+C reaches
    // it.
    g.show();
    QApplication::setActiveWindow(&g);
    g.setFocus();
    QApplication::clipboard()->clear();
    const auto clip = [] { return QApplication::clipboard()->text().toStdString(); };

    // Selects whole rows by addressing column 0 with the Rows flag, after clearing any earlier
    // selection.
    const auto select = [&](std::initializer_list<int> rows) {
        g.clearSelection();
        for (int r : rows)
            g.selectionModel()->select(g.model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    const auto copyKey = [&] { QTest::keyClick(&g, Qt::Key_C, Qt::ControlModifier); };
    // The Copy action is looked up by object name. With the ActionsContextMenu policy, the
    // widget's own actions make up its right-click menu.
    QAction* menuCopy = g.findChild<QAction*>("acCopy");
    ASSERT_NE(menuCopy, nullptr);
    EXPECT_EQ(menuCopy->text(), "Copy");
    EXPECT_TRUE(g.actions().contains(menuCopy));
    EXPECT_EQ(g.contextMenuPolicy(), Qt::ActionsContextMenu);

    // Rows in Age order: 5e-12, 1/3, 1.25, 12.5.
    select({0, 2});
    // Rows 0 and 2 are Age 5e-12 and 1.25. The copy is tab separated and starts with a header
    // line; an empty field is written as nothing between tabs.
    copyKey();
    const std::string twoRows = clip();
    EXPECT_EQ(twoRows, "Age\tRatio\tN\tSample\n"
                       "5e-12\t1e+20\t0\tb\n"
                       "1.25\t\t1\t\n");
    select({0, 1, 2, 3});
    // The four-row copy shows the quoting rule: a text holding a tab or a quote is wrapped in
    // quotes, and inner quotes are doubled, so say "hi" becomes "say ""hi""".
    menuCopy->trigger();
    EXPECT_EQ(clip(), "Age\tRatio\tN\tSample\n"
                      "5e-12\t1e+20\t0\tb\n"
                      "0.3333333333333333\t0.30000000000000004\t-2\t\"say \"\"hi\"\"\"\n"
                      "1.25\t\t1\t\n"
                      "12.5\t0.7092345678912345\t3\t\"core A\t12\"\n");
    // Every copied number reads back as the double the table holds.
    EXPECT_EQ(QApplication::clipboard()->text().split('\n')[4].split('\t')[1].toDouble(), 0.7092345678912345);
    // The grid's display format is not what is copied.
    EXPECT_EQ(cell(g, 3, 1), "0.70923");

    // Nothing selected: the current cell alone, under its column's name.
    g.clearSelection();
    // NoUpdate moves the current index to row 3, Age 12.5, without selecting anything.
    g.selectionModel()->setCurrentIndex(g.model()->index(3, 0), QItemSelectionModel::NoUpdate);
    copyKey();
    EXPECT_EQ(clip(), "Age\n12.5\n");
    // An unbound grid copies nothing and leaves the clipboard alone.
    g.setTable(nullptr);
    // After unbinding, Ctrl+C leaves the earlier "Age\n12.5\n" on the clipboard.
    copyKey();
    EXPECT_EQ(clip(), "Age\n12.5\n");
}

TEST(GridCopy, AnyItemViewCopiesTheRowsAndColumnsOfItsSelectedCells)
{
    // A plain QTableWidget shows that the copy works on any item view, not only on a bound grid.
    QTableWidget w(3, 3);
    w.setHorizontalHeaderLabels({"S", "p", "note"});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // The shown text has four significant digits. Columns 0 and 1 also carry a 17-digit
            // exact text in ExactTextRole, and the copy prefers it.
            auto* item = new QTableWidgetItem(QString::number(r * 10 + c + 0.123456789, 'g', 4));
            if (c < 2) // the exact text where the model gives one, the shown text elsewhere
                item->setData(ui::ExactTextRole, QString::number(r * 10 + c + 0.123456789, 'g', 17));
            w.setItem(r, c, item);
        }
    // Attaches the Ctrl+C copy behaviour to an arbitrary item view.
    ui::enableCopy(w);
    w.setSelectionMode(QAbstractItemView::ExtendedSelection);
    w.show();
    QApplication::setActiveWindow(&w);
    w.setFocus();
    // Selecting cells (0,0) and (2,2) makes rows 0 and 2 and columns S and note take part. That
    // gives 0.123456789 (exact) and 2.123 (shown) for row 0, and 20.123456788999999 (exact) and
    // 22.12 (shown) for row 2.
    w.selectionModel()->select(w.model()->index(0, 0), QItemSelectionModel::Select);
    w.selectionModel()->select(w.model()->index(2, 2), QItemSelectionModel::Select);
    EXPECT_EQ(ui::selectionText(w).toStdString(), "S\tnote\n0.123456789\t2.123\n20.123456788999999\t22.12\n");
    QTest::keyClick(&w, Qt::Key_C, Qt::ControlModifier);
    // The key copy puts on the clipboard exactly what selectionText returns.
    EXPECT_EQ(QApplication::clipboard()->text(), ui::selectionText(w));
}

TEST(RecordNavigator, EnablesWhatTheTableStateAllows)
{
    using B = ui::NavButton;
    auto t = rawTable();
    ui::DBNavigator nav;
    nav.setTable(t.get());
    // Builds one '0' or '1' per button in allButtons order, which the legend comment below lines
    // up against.
    auto enabled = [&] {
        std::string s;
        for (B b : ui::DBNavigator::allButtons())
            s += nav.button(b)->isEnabled() ? '1' : '0';
        return s;
    };
    //                  F P N L I D E P C R
    EXPECT_EQ(enabled(), "0000100001"); // open, empty
    addRow(*t, 1, 0.1);
    addRow(*t, 2, 0.2);
    // On the first of two rows, First and Prior are off and Next and Last are on; Post and Cancel
    // stay off in Browse.
    nav.click(B::First);
    EXPECT_EQ(enabled(), "0011111001");
    nav.click(B::Next);
    EXPECT_EQ(t->recNo(), 1);
    // On the last row the move buttons flip: First and Prior are on, Next and Last are off.
    EXPECT_EQ(enabled(), "1100111001");
    nav.click(B::Edit);
    // While editing, only Delete, Post and Cancel are enabled.
    EXPECT_EQ(enabled(), "0000010110");
    nav.click(B::Cancel);
    // Cancel returns to Browse, and Delete then removes the current row, leaving one.
    nav.click(B::Delete);
    EXPECT_EQ(t->rowCount(), 1);
    nav.setTable(nullptr);
    EXPECT_EQ(enabled(), "0000000000");

    // With only the move buttons visible, the check relies on First to Last being the lowest
    // NavButton values.
    nav.setVisibleButtons(ui::DBNavigator::moveButtons());
    for (B b : ui::DBNavigator::allButtons()) {
        SCOPED_TRACE(nav.button(b)->objectName().toStdString());
        EXPECT_EQ(!nav.button(b)->isHidden(), b <= B::Last);
    }
}

TEST(RecordNavigator, InsertShowsTheNewRowInTheGridUntilPosted)
{
    auto t = rawTable();
    addRow(*t, 5, 0.5);
    ui::DBGrid g;
    ui::DBNavigator nav;
    g.setTable(t.get());
    nav.setTable(t.get());
    // The grid refreshes after every navigator action, which is what lets it show the pending
    // inserted row before it is posted.
    QObject::connect(&nav, &ui::DBNavigator::actionDone, &g, [&g] { g.refresh(); });
    test::ScriptedDialogs dialogs;

    nav.click(ui::NavButton::Insert);
    // The second row is the pending insert, and the edits below go to it.
    ASSERT_EQ(g.model()->rowCount(), 2);
    EXPECT_TRUE(g.model()->setData(g.model()->index(1, 0), "1", Qt::EditRole));
    EXPECT_TRUE(g.model()->setData(g.model()->index(1, 1), "0.25", Qt::EditRole));
    EXPECT_EQ(cell(g, 1, 1), "0.25000");
    nav.click(ui::NavButton::Post);
    // After the post the new row sorts by Age, so Age 1 comes before Age 5.
    EXPECT_EQ(t->rows(), (std::vector<std::vector<CurveTable::Value>>{{1, 0.25, {}}, {5, 0.5, {}}}));
    EXPECT_EQ(g.model()->rowCount(), 2);

    // Cancel drops the extra row again.
    nav.click(ui::NavButton::Insert);
    // A second Insert adds a pending third row, and Cancel removes it without showing any dialog.
    EXPECT_EQ(g.model()->rowCount(), 3);
    nav.click(ui::NavButton::Cancel);
    EXPECT_EQ(g.model()->rowCount(), 2);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST(ChartLabels, FormatWithThePatternInTheLocale)
{
    struct Case {
        double value;
        const char* locale;
        const char* expected;
    };
    // The pattern "#,##0.0##" groups thousands and keeps one to three decimals. 999.9996 rounds to
    // 1000.000, then its trailing zeros drop to "1,000.0". A value that rounds to zero loses its
    // minus sign. de_DE swaps the separators.
    const Case cases[] = {
        {1234.5, "C", "1,234.5"},
        {0, "C", "0.0"},         // at least one decimal
        {0.70921, "C", "0.709"}, // at most three
        {0.7095, "C", "0.71"},   // rounding, then trailing zeros go
        {-1234567.0005, "C", "-1,234,567.001"},
        {-0.0001, "C", "0.0"}, // rounds to zero: no sign
        {999.9996, "C", "1,000.0"},
        {1234.5, "de_DE", "1.234,5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " " + c.locale);
        // The locale is built from its name, so "C" and "de_DE" choose the separators.
        EXPECT_EQ(ui::formatGroupedNumber(c.value, "#,##0.0##", QLocale(QString::fromLatin1(c.locale))).toStdString(),
                  c.expected);
    }
}

TEST(BoundChart, SeriesFollowTheirTablesInBulk)
{
    auto t = rawTable();
    addRow(*t, 2, 0.2);
    addRow(*t, 1, std::nullopt);
    ui::DBChart chart;
    // The line series takes its colour and width from this call; the point series below get a
    // shape and a size.
    auto& line = chart.addLineSeries("Spline", Qt::red, 2);
    auto& points = chart.addPointSeries("Data", ui::ChartSeries::PointStyle::Circle, 2, QColor(128, 0, 64));
    // Given no colour, this series is assigned one that is not white.
    auto& automatic = chart.addPointSeries("Data (av)", ui::ChartSeries::PointStyle::Square, 2);
    // Only Ratio is named; x comes from Age, which also labels the x axis. The automatic series is
    // never bound and stays at zero points.
    line.setTable(t.get(), "Ratio");
    points.setTable(t.get(), "Ratio");

    EXPECT_EQ(line.color(), QColor(Qt::red));
    EXPECT_EQ(line.width(), 2);
    EXPECT_EQ(points.color(), QColor(128, 0, 64));
    EXPECT_NE(automatic.color(), QColor(Qt::white));
    EXPECT_EQ(chart.xAxis->label(), "Age");
    ASSERT_EQ(chart.legend->itemCount(), 3);
    EXPECT_TRUE(chart.legend->hasItemWithPlottable(points.graph()));

    // Points follow Age order, so x(0) is Age 1, whose empty Ratio becomes NaN.
    ASSERT_EQ(line.pointCount(), 2);
    EXPECT_EQ(line.x(0), 1);
    EXPECT_TRUE(std::isnan(line.y(0))); // an empty value is a gap
    EXPECT_EQ(line.y(1), 0.2);

    t->disableControls();
    // Adds 97 rows while the table's controls are disabled. The series stays at 2 points until
    // enableControls, then holds 2 + 97 = 99.
    for (int i = 3; i < 100; ++i)
        addRow(*t, i, i / 100.0);
    EXPECT_EQ(line.pointCount(), 2);
    t->enableControls();
    EXPECT_EQ(line.pointCount(), 99);
    EXPECT_EQ(automatic.pointCount(), 0);

    // clear empties only this series; closing the table then empties the series still bound to it.
    line.clear();
    EXPECT_EQ(line.pointCount(), 0);
    t->close();
    EXPECT_EQ(points.pointCount(), 0);

    // Hiding the series also hides its underlying graph.
    points.setVisible(false);
    EXPECT_FALSE(points.isVisible());
    EXPECT_FALSE(points.graph()->visible());
    points.setTable(nullptr, "");
}

TEST(BoundChart, LeftAxisScalesAutomaticallyOrBetweenCheckedLimits)
{
    auto t = rawTable();
    addRow(*t, 1, -0.5);
    addRow(*t, 2, 1.5);
    ui::DBChart chart;
    chart.addLineSeries("Spline", Qt::red, 2).setTable(t.get(), "Ratio");
    ui::ChartAxis& axis = chart.leftAxis();
    // In automatic mode a redraw fits the axis to the data, here -0.5 to 1.5.
    chart.redraw();
    EXPECT_EQ(axis.minimum(), -0.5);
    EXPECT_EQ(axis.maximum(), 1.5);

    // Values that are not positive refuse the logarithmic scale.
    try {
        // The data include -0.5, so the log scale is refused with a ChartError and the flag stays
        // off.
        axis.setLogarithmic(true);
        FAIL() << "logarithmic scale accepted";
    } catch (const ui::ChartError& e) {
        EXPECT_STREQ(e.what(), ui::text::AxisLogNeedsPositive);
    }
    EXPECT_FALSE(axis.logarithmic());

    struct Case {
        const char* name;
        bool setMinimum;
        double value;
        const char* refusal; // nullptr: accepted
        double min, max;
    };
    axis.setAutomatic(false);
    // The cases run in order on one axis. A minimum equal to the maximum is accepted; a refused
    // limit throws and leaves both limits unchanged. The last case ends at 1.5 to 10.
    const Case cases[] = {
        {"minimum below maximum", true, 0.25, nullptr, 0.25, 1.5},
        {"minimum equal to maximum", true, 1.5, nullptr, 1.5, 1.5},
        {"minimum above maximum", true, 2, "Axis Minimum Value must be <= Maximum", 1.5, 1.5},
        {"maximum below minimum", false, 1, "Axis Maximum Value must be >= Minimum", 1.5, 1.5},
        {"maximum above minimum", false, 10, nullptr, 1.5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Whichever limit the case names is set through the ternary; both setters are only
            // called for their effect.
            c.setMinimum ? axis.setMinimum(c.value) : axis.setMaximum(c.value);
            EXPECT_EQ(c.refusal, nullptr);
        } catch (const ui::ChartError& e) {
            // A throw in a case that expects acceptance stops the test here instead of comparing
            // against a null refusal.
            ASSERT_NE(c.refusal, nullptr);
            EXPECT_STREQ(e.what(), c.refusal);
        }
        EXPECT_EQ(axis.minimum(), c.min);
        EXPECT_EQ(axis.maximum(), c.max);
    }
    chart.redraw();
    // The manual limits reach the y axis only after a redraw.
    EXPECT_EQ(chart.yAxis->range(), QCPRange(1.5, 10));
    // With manual limits 1.5 to 10 in force, the log scale is accepted.
    axis.setLogarithmic(true);
    EXPECT_EQ(chart.yAxis->scaleType(), QCPAxis::stLogarithmic);
    axis.setLogarithmic(false);
    // Going back to automatic refits the axis to the data on the next redraw.
    axis.setAutomatic(true);
    chart.redraw();
    EXPECT_EQ(chart.yAxis->range(), QCPRange(-0.5, 1.5));
}

namespace {

// The page box of the first page: Qt writes "/MediaBox [0 0 w h]".
QSizeF mediaBox(const QString& pdf)
{
    QFile f(pdf);
    // An unreadable file gives an invalid size, which the callers' checks then report.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Latin-1 maps each byte to one character, so the binary PDF can be searched as text.
    const QString content = QString::fromLatin1(f.readAll());
    const auto m = QRegularExpression(R"(/MediaBox \[\s*0 0 ([0-9.]+) ([0-9.]+)\s*\])").match(content);
    // With no match the size is invalid, and isValid() is false.
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

} // namespace

TEST(ChartPrinting, PrintsLandscapeAndRestoresTheOrientation)
{
    test::TempDir dir;
    auto t = rawTable();
    addRow(*t, 1, 0.5);
    addRow(*t, 2, 1.5);
    ui::DBChart chart;
    // The widget is wider than it is tall, like the landscape page it is printed on.
    chart.resize(846, 400);
    chart.addLineSeries("Spline", Qt::red, 2).setTable(t.get(), "Ratio");

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir.file("direct.pdf")));
    // The printer starts out in portrait. printChart must print a landscape page and afterwards
    // leave the printer's orientation as it found it.
    printer.setPageOrientation(QPageLayout::Portrait);
    ui::printChart(chart, printer);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
    const QSizeF box = mediaBox(QString::fromStdString(dir.file("direct.pdf")));
    ASSERT_TRUE(box.isValid());
    // A landscape PDF page has a MediaBox wider than it is tall.
    EXPECT_GT(box.width(), box.height());
}

TEST(ChartPrinting, WithoutAPrinterWritesThePdfChosenInTheSaveDialog)
{
    test::TempDir dir;
    ui::DBChart chart;
    test::ScriptedDialogs dialogs;
    QPrinter& printer = ui::appPrinter();
    // The test only runs when the application printer is a PDF printer with no file chosen.
    if (printer.outputFormat() != QPrinter::PdfFormat || !printer.outputFileName().isEmpty())
        GTEST_SKIP() << "a printer is installed";
    const QString pdf = QString::fromStdString(dir.file("chart.pdf"));

    // No save answer is queued, so the save dialog is cancelled. It was asked once with the pdf
    // suffix, and no file appears.
    ui::printChartOnAppPrinter(nullptr, chart); // cancelled: nothing written
    ASSERT_EQ(dialogs.saveAsked.size(), 1u);
    EXPECT_EQ(dialogs.saveAsked[0].defaultSuffix, "pdf");
    EXPECT_FALSE(QFile::exists(pdf));

    // Queuing the path answers the next save dialog with it.
    dialogs.saveAnswers.push_back(pdf);
    ui::printChartOnAppPrinter(nullptr, chart);
    EXPECT_GT(mediaBox(pdf).width(), mediaBox(pdf).height());
    EXPECT_TRUE(printer.outputFileName().isEmpty()); // the next print asks again
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
}
