// The date-samples window driven offscreen: its parts, loading its five tables,
// Calculate with the results and the chart of the selected sample, refusals,
// rows pasted and imported through the import window, printing and saving.
#include <gtest/gtest.h>

#include <QCheckBox>

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/settings/settings_store.h"
#include "charts/chart_toggles.h"
#include "data/dm_sea.h"
#include "data/table_file.h"
#include "dating/date_samples.h"
#include "dating/sample_sources.h"
#include "dating/window/date_samples_window.h"
#include "import/sheet_import.h"
#include "import/window/sheet_import_window.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/bound_grid.h"
#include "platform/ui/chart_marks.h"
#include "platform/ui/panel_status_bar.h"
#include "platform/ui/record_navigator.h"
#include "platform/ui/window_parts.h"
#include "support/internal_files.h"
#include "support/modal_guard.h"
#include "support/saved_graphs.h"
#include "support/scripted_dialogs.h"
#include "support/window_checks.h"

namespace quorvane::dating {
namespace {

using Kind = ui::ChartMarks::Kind;

// The full warning is this text followed by the path of the absent file, as the loading cases
// build it.
const std::string NotFound = data::text::RequiredFileNotFound;

/// A zigzag 0, 2, 0, 1, 0 at ages 0..4 with the band +-0.5, whose answers are exact
/// in binary. A ratio of 1 without error meets it at 0.5 and 1.5 (between rows,
/// ranges +-0.25) and at row 3 (range 2.5 to 3.5); the interval 2.5..3 meets only
/// the band at row 1 (range 1 to 1).
void writeCurve(const test::InternalFiles& files)
{
    files.write("SeaSpl", {{0, 0}, {1, 2}, {2, 0}, {3, 1}, {4, 0}});
    // Each upper row is the curve's value plus 0.5 at the same age (2 + 0.5 = 2.5 at age 1), and
    // the lower file subtracts 0.5, so the band is 1 high at every row.
    files.write("SeaSplP", {{0, 0.5}, {1, 2.5}, {2, 0.5}, {3, 1.5}, {4, 0.5}});
    files.write("SeaSplM", {{0, -0.5}, {1, 1.5}, {2, -0.5}, {3, 0.5}, {4, -0.5}});
}

// Each test gets its own internal files, scripted dialogs and tables. SetUp points the settings at
// that folder and writes the curve before any window is built.
class DateSamplesWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first so that values left by an earlier test in the same process cannot change
        // the defaults read below.
        settingsStore().clear();
        sampleImportNumbers() = {};
        SettingsStore& s = settingsStore();
        s.setText(key::InternalFiles, files.folder());
        // With a multiplier of 2, an error of 0.125 becomes a half-width of 0.25, the numbers the
        // chart checks expect.
        s.setText(key::StudentsTMultiplier, "2");
        s.setText(key::DataImportPath, files.temp().path() + "/");
        // The defaults of the samples' import entries.
        for (const auto& [k, v] : {std::pair{key::SampleColumn, "A"},
                                   {key::SampleRatioColumn, "B"},
                                   {key::SampleErrorColumn, "C"},
                                   {key::SampleFromRow, "2"},
                                   {key::SampleToRow, "3"}})
            s.setText(k, v);
        // The curve must be present before a window is shown, since a missing SeaSpl makes the
        // window warn and close.
        writeCurve(files);
    }
    // Both shared stores are reset again so that no later test sees this one's entries or import
    // numbers.
    void TearDown() override
    {
        settingsStore().clear();
        sampleImportNumbers() = {};
    }
    // processEvents lets the handling queued by show run, which loads the tables, before the test
    // goes on.
    static void open(TfmDateSamples& w)
    {
        w.show();
        QCoreApplication::processEvents();
    }
    /// Types a sample into the grid's table as the navigator's insert and the grid do.
    void type(const char* name, std::optional<double> ratio, std::optional<double> error)
    {
        data::CurveTable& t = dm.cdsSamples;
        t.append();
        t.setText(0, name);
        if (ratio)
            t.setFloat(1, *ratio);
        if (error)
            t.setFloat(2, *error);
        t.post();
    }
    // Returns a copy, so the marks taken before a new selection stay as they were.
    std::vector<ui::ChartMarks::Mark> marksOf(TfmDateSamples& w) { return w.marks().marks(); }

    test::InternalFiles files;
    // Its shown messages and warnings are read back by the tests, and its openAnswers feed the
    // file prompt.
    test::ScriptedDialogs dialogs;
    data::TdmSea dm;
};

TEST_F(DateSamplesWindowTest, LaysOutItsControlsWithTheirCaptions)
{
    TfmDateSamples w(dm);
    EXPECT_EQ(w.windowTitle(), "Date samples");
    const std::vector<std::pair<const char*, const char*>> buttons = {
        {"bbClose", "&Close"},        {"bbPrinterSetup", "PrinterSetup"}, {"bbCalculate", "Calculate"},
        {"bbImport", "Import"},       {"bbPrintGraph", "Print Graph"},    {"bbPaste", "Paste"},
        {"bbSaveGraph", "Save Graph"}};
    for (const auto& [name, caption] : buttons) {
        SCOPED_TRACE(name);
        auto* b = w.findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), caption);
    }
    // Both stay disabled until a calculation fills the Results tab. The print test shows them
    // enabled after Calculate.
    EXPECT_FALSE(w.bbPrintGraph->isEnabled());
    EXPECT_FALSE(w.bbSaveGraph->isEnabled());
    ASSERT_EQ(w.pcDate->count(), 2);
    EXPECT_EQ(w.pcDate->tabText(0), "Samples");
    EXPECT_EQ(w.pcDate->tabText(1), "Results");
    EXPECT_EQ(w.sbDate->panelCount(), 2);
    EXPECT_EQ(w.dbgSamples->table(), &dm.cdsSamples);
    EXPECT_EQ(w.dbnSamples->table(), &dm.cdsSamples);
    EXPECT_FALSE(w.dbnSamples->button(ui::NavButton::Insert)->isHidden()) << "samples can be typed in";
    EXPECT_EQ(w.dbgDated->table(), &dm.cdsDated);
    EXPECT_TRUE(w.dbnDated->button(ui::NavButton::Insert)->isHidden()) << "results are only read";
    EXPECT_EQ(w.dbgDated->editTriggers(), QAbstractItemView::NoEditTriggers);

    // The spline and its two band curves, each bound to the table of the same name.
    ASSERT_EQ(w.DBChart1->seriesCount(), 3);
    const std::vector<std::tuple<QString, QColor, data::CurveTable*>> series = {
        {"Spline", Qt::red, &dm.cdsSeaSpl},
        {"+95%", QColor(0, 128, 0), &dm.cdsSeaSplP},
        {"-95%", Qt::blue, &dm.cdsSeaSplM}};
    for (int i = 0; i < 3; ++i) {
        const auto& [title, color, table] = series[static_cast<std::size_t>(i)];
        EXPECT_EQ(w.DBChart1->series(i).title(), title);
        EXPECT_EQ(w.DBChart1->series(i).color(), color);
        EXPECT_EQ(w.DBChart1->series(i).table(), table);
    }
    EXPECT_EQ(w.DBChart1->leftAxis().title(), "Ratio");
    EXPECT_TRUE(w.marks().marks().empty());
}

TEST_F(DateSamplesWindowTest, EscapeDoesNotCloseTheWindow)
{
    TfmDateSamples w(dm);
    open(w);
    w.WMultStr->setText("2.5");
    test::expectEscapeKeepsOpen(w, {w.WMultStr, &w, w.DBChart1}, *w.bbClose, w.WMultStr);
}

TEST_F(DateSamplesWindowTest, ShowingLoadsTheTablesOrWarnsAndCloses)
{
    struct Case {
        const char* name;
        std::vector<std::string> missing;
        std::vector<std::string> warned; ///< the required ones among them
        bool staysOpen;
    };
    // SeaSpl is the only required table here: when Dated is also absent, only SeaSpl is warned
    // about.
    const Case cases[] = {
        {"all present", {}, {}, true},
        // A folder older than the sample tables: they open empty, without a word.
        {"no sample files", {"Samples", "Dated"}, {}, true},
        {"no curve file", {"SeaSpl", "Dated"}, {"SeaSpl"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case, so a removal made for one case leaves the others' files whole.
        test::InternalFiles own;
        writeCurve(own);
        for (const auto& t : c.missing)
            own.remove(t);
        // A value other than the fixture's 2, so the check below shows the edit is filled from the
        // stored multiplier on show.
        settingsStore().setText(key::StudentsTMultiplier, "1.96");
        dialogs.shown.clear();
        data::TdmSea tables;
        TfmDateSamples w(tables);
        open(w);
        std::vector<std::string> expected;
        for (const auto& t : c.warned)
            expected.push_back(NotFound + own.path(t));
        EXPECT_EQ(dialogs.warnings(), expected);
        EXPECT_EQ(w.isVisible(), c.staysOpen);
        // Checked even when the window closes, so the edit is filled before the curve check
        // refuses.
        EXPECT_EQ(w.WMultStr->text(), "1.96");
        EXPECT_EQ(w.sbDate->panelText(0), "Date samples against the spline curve");
        EXPECT_EQ(w.pcDate->currentWidget(), w.tsSamples);
        if (c.staysOpen) {
            EXPECT_EQ(tables.cdsSeaSpl.rowCount(), 5);
            EXPECT_EQ(w.DBChart1->series(0).pointCount(), 5);
            EXPECT_EQ(w.eCountSamples->text(), "0");
        }
        w.close();
    }
}

TEST_F(DateSamplesWindowTest, CalculateDatesTheSamplesAndTheChartShowsTheSelectedOne)
{
    TfmDateSamples w(dm);
    open(w);
    // Ratio 1 without error meets the zigzag three times.
    type("three times", 1.0, 0.0);
    // 2.75 ± 0.25 gives the interval 2.5 to 3, which touches only the upper band curve at age 1
    // (value 2.5).
    type("band only", 2.75, 0.125);
    // 5 ± 0.5 lies above every band curve, so it is outside the curve.
    type("outside", 5.0, 0.25);
    w.WMultStr->setText("2e0");
    w.bbCalculate->click();

    EXPECT_EQ(settingsStore().text(key::StudentsTMultiplier), "2E0") << "stored in upper case, as typed";
    EXPECT_EQ(w.pcDate->currentWidget(), w.tsResults);
    EXPECT_TRUE(w.bbPrintGraph->isEnabled());
    // The counts are per sample, while Dated holds one row per solution: 3 + 1 + 1 = 5 rows.
    EXPECT_EQ(w.sbDate->panelText(0), "3 samples: 0 dated, 1 ambiguous, 1 band only, 1 outside the curve, 0 no ratio");
    ASSERT_EQ(dm.cdsDated.rowCount(), 5);
    EXPECT_EQ(w.eCountDated->text(), "5");
    EXPECT_EQ(w.dbgDated->model()->rowCount(), 5);
    // Row 3 is the band-only sample, and column 7 holds its note.
    EXPECT_EQ(w.dbgDated->model()->data(w.dbgDated->model()->index(3, 7)).toString(), "band only");

    // The first sample is shown: its interval (no error: a band of no height and its
    // line) and its three solutions, each a shaded range with a line at its age.
    const auto three = marksOf(w);
    // Two marks for the interval, then a band and a line for each of the three solutions: 2 + 3 ×
    // 2 = 8.
    ASSERT_EQ(three.size(), 2u + 3 * 2);
    EXPECT_EQ(three[0].kind, Kind::ValueBand);
    EXPECT_EQ(three[0].from, 1.0);
    EXPECT_EQ(three[1].kind, Kind::ValueLine);
    // Each entry is age, then range. Between ages 0 and 1 the curve meets 1 at 0.5; the upper
    // curve (0.5 + 2t) meets it at 0.25 and the lower (−0.5 + 2t) at 0.75. At row 3 the range 2.5
    // to 3.5 is where the upper curve reaches 1 on either side.
    const double ages[][3] = {{0.5, 0.25, 0.75}, {1.5, 1.25, 1.75}, {3.0, 2.5, 3.5}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(three[2 + 2 * i].kind, Kind::AgeBand);
        EXPECT_EQ(three[2 + 2 * i].from, ages[i][1]);
        EXPECT_EQ(three[2 + 2 * i].to, ages[i][2]);
        EXPECT_EQ(three[3 + 2 * i].kind, Kind::AgeLine);
        EXPECT_EQ(three[3 + 2 * i].from, ages[i][0]);
    }
    EXPECT_EQ(ui::chartTitle(*w.DBChart1), "three times: 1.000000 \u00B1 0.000000, 3 solutions");

    // Selecting a row of another sample in the grid shows that sample.
    w.dbgDated->selectRow(3);
    const auto band = marksOf(w);
    // No age line: the sample meets only the band, so its age range shrinks to the single age 1.
    ASSERT_EQ(band.size(), 3u) << "its interval, its line, its range without an age";
    EXPECT_EQ(band[0].from, 2.5);
    EXPECT_EQ(band[0].to, 3.0);
    EXPECT_EQ(band[2].kind, Kind::AgeBand);
    EXPECT_EQ(band[2].from, 1.0);
    EXPECT_EQ(band[2].to, 1.0);
    EXPECT_EQ(ui::chartTitle(*w.DBChart1), "band only: 2.750000 \u00B1 0.250000, 1 solution");
    // The last Dated row is the outside sample. It has no solution, so only its interval and line
    // remain.
    w.dbnDated->click(ui::NavButton::Last);
    EXPECT_EQ(marksOf(w).size(), 2u);
    EXPECT_EQ(ui::chartTitle(*w.DBChart1), "outside: 5.000000 \u00B1 0.500000, outside the curve");
    w.DBChart1->redraw();
    // 5.5 is the outside sample's ratio plus its half-width, above the curve's top of 2.5.
    EXPECT_EQ(w.DBChart1->leftAxis().maximum(), 5.5) << "the axis reaches a sample beyond the curve";

    // Closing writes both tables.
    w.close();
    // The sample names come back in the order they were typed.
    EXPECT_EQ(data::readTableFile(files.path("Dated")).rowCount(), 5u);
    EXPECT_EQ(data::readTableFile(files.path("Samples")).texts,
              (std::vector<std::string>{"three times", "band only", "outside"}));
}

TEST_F(DateSamplesWindowTest, ARefusedCalculationChangesNothing)
{
    TfmDateSamples w(dm);
    open(w);
    type("kept", 1.0, 0.0);
    w.bbCalculate->click();
    // Three solution rows for the kept sample. Every refusal below must leave them as they are.
    ASSERT_EQ(dm.cdsDated.rowCount(), 3);

    struct Case {
        const char* name;
        const char* multiplier;
        std::function<void()> setUp;
        std::string message;
    };
    // The cases run in turn on one window, and their set-ups add up. S-9 stays in the table for
    // the last two, so the multiplier and curve refusals are reported ahead of its negative error.
    const Case cases[] = {
        {"negative error", "2", [&] { type("S-9", 1.0, -0.5); }, "The error of sample \"S-9\" is negative"},
        {"multiplier", "x", [] {}, "Incorrect value entered for Student's t multiplier"},
        {"no curve", "2", [&] { dm.cdsSeaSpl.emptyTable(); }, "No curve to date against: calculate the spline first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        w.WMultStr->setText(QString::fromLatin1(c.multiplier));
        try {
            // Calling the handler directly lets the test catch the DatingError it throws.
            w.bbDefineClick();
            ADD_FAILURE() << "accepted";
        } catch (const DatingError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(dm.cdsDated.rowCount(), 3);
        EXPECT_EQ(dm.cdsDated.text(0, 0), "kept");
    }
}

TEST_F(DateSamplesWindowTest, PastedRowsAreAppendedAndABadErrorPastesNothing)
{
    TfmDateSamples w(dm);
    open(w);
    type("typed", 0.5, std::nullopt);
    // A header line, a CRLF ending and an empty error field. Only the two data rows are added, and
    // P2's error stays null.
    QApplication::clipboard()->setText(QStringLiteral("Sample\tRatio\tError\nP1\t1.5\t0.01\r\nP2\t0.25\t\n"));
    w.bbPaste->click();
    ASSERT_EQ(dm.cdsSamples.rowCount(), 3);
    EXPECT_EQ(dm.cdsSamples.text(1, 0), "P1");
    EXPECT_EQ(dm.cdsSamples.value(1, 1), 1.5);
    EXPECT_EQ(dm.cdsSamples.value(1, 2), 0.01);
    EXPECT_TRUE(dm.cdsSamples.isNull(2, 2));
    EXPECT_EQ(w.eCountSamples->text(), "3");
    EXPECT_EQ(w.sbDate->panelText(0), "2 samples pasted");

    // Ctrl+V in the grid does the same.
    QApplication::clipboard()->setText(QStringLiteral("P3\t1\n"));
    w.dbgSamples->setFocus();
    QTest::keyClick(w.dbgSamples, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(dm.cdsSamples.rowCount(), 4);
    EXPECT_EQ(dm.cdsSamples.text(3, 0), "P3");

    // P4 is valid, but P5's error refuses the whole paste, so the count stays at 4 and P4 is not
    // added either.
    QApplication::clipboard()->setText(QStringLiteral("P4\t1\t0.1\nP5\t1\tabout 0.1\n"));
    try {
        w.bbPasteClick();
        ADD_FAILURE() << "accepted";
    } catch (const DatingError& e) {
        EXPECT_STREQ(e.what(), "The error of sample \"P5\" is not a number");
    }
    EXPECT_EQ(dm.cdsSamples.rowCount(), 4);
}

TEST_F(DateSamplesWindowTest, ImportTakesNameRatioAndErrorColumnsThroughTheImportWindow)
{
    TfmDateSamples w(dm);
    open(w);
    type("replaced", 1.0, 0.0);
    // The raw points' entries must not move.
    settingsStore().setText(key::XColumn, "Q");
    const std::string fixture = std::string(QUORVANE_TEST_FIXTURES) + "/dating/samples-xlwt.xls";

    struct Case {
        const char* name;
        const char* from;
        const char* toRowShown;
        std::vector<std::string> messages;
        int rows;
    };
    // The first case replaces the typed sample with 7 rows. The second includes the header row 1,
    // whose error heading is refused, so the 7 rows stay.
    const Case cases[] = {
        // The end-of-data search of the name column stops at the blank row 7; rows 2 to 9
        // are asked for, and 9 carries over to the next window.
        {"rows 2 to 9", "2", "6", {}, 7},
        {"the header's error heading refuses the sheet",
         "1",
         "9",
         {"The error of sample \"Sample\" is not a number"},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer to the file prompt that the import window asks for.
        dialogs.openAnswers.push_back(QString::fromStdString(fixture));
        dialogs.openAsked.clear();
        dialogs.shown.clear();
        QStringList labels;
        QString toRow;
        bool closed = false;
        // Runs on the import window while it is modal. It records the labels and the shown to-row,
        // then fills the entries and presses Import.
        test::ModalGuard guard([&](QWidget* modal) {
            auto* imp = qobject_cast<TfmSheetImport*>(modal);
            ASSERT_NE(imp, nullptr);
            for (const QLabel* l : imp->gbDefineFields->findChildren<QLabel*>())
                labels << l->text();
            toRow = imp->eToRow->text();
            imp->eFromRow->setText(QString::fromLatin1(c.from));
            imp->eToRow->setText("9");
            // Lower case on purpose: the stored column comes back as "A".
            imp->eX->setText("a");
            imp->eY->setText("B");
            imp->eYerr->setText("C");
            QTest::mouseClick(imp->bbImport, Qt::LeftButton);
            // A refused import leaves the window open, and Cancel then closes it so the modal loop
            // ends.
            closed = !imp->isVisible();
            if (!closed)
                QTest::mouseClick(imp->bbCancel, Qt::LeftButton);
        });
        w.bbImport->click();
        EXPECT_TRUE(guard.answered());
        ASSERT_EQ(dialogs.openAsked.size(), 1u);
        EXPECT_EQ(dialogs.openAsked[0].fileName, "Samples");
        EXPECT_EQ(toRow, QString::fromLatin1(c.toRowShown));
        EXPECT_TRUE(labels.contains("Sample name") && labels.contains("Ratio") && labels.contains("Ratio uncertainty"))
            << labels.join(", ").toStdString();
        EXPECT_EQ(dialogs.messages(), c.messages);
        // The window closes only when the import raised no message.
        EXPECT_EQ(closed, c.messages.empty());
        EXPECT_EQ(dm.cdsSamples.rowCount(), c.rows);
        EXPECT_EQ(w.eCountSamples->text(), QString::number(c.rows));
    }
    EXPECT_EQ(dm.cdsSamples.text(0, 0), "Shell A");
    // A numeric cell in the name column becomes the name's text.
    EXPECT_EQ(dm.cdsSamples.text(1, 0), "12");
    EXPECT_TRUE(dm.cdsSamples.isNull(3, 1)) << "a sample without a ratio is kept";
    // Saved at once, as the import of raw points saves SeaRaw.
    EXPECT_EQ(data::readTableFile(files.path("Samples")).rowCount(), 7u);
    // The samples' own entries are kept, in upper case; the raw points' are untouched.
    EXPECT_EQ(settingsStore().text(key::SampleColumn), "A");
    // From the second case: the from-row is stored even though that import was refused.
    EXPECT_EQ(settingsStore().text(key::SampleFromRow), "1");
    EXPECT_EQ(settingsStore().text(key::XColumn), "Q");
}

TEST_F(DateSamplesWindowTest, PrintGraphPrintsTheChartInLandscape)
{
    TfmDateSamples w(dm);
    open(w);
    type("S", 1.0, 0.25);
    w.bbCalculate->click();
    const std::string pdf = files.temp().file("chart.pdf");
    {
        // The printer's scope ends before the file is read, so the PDF is complete when its page
        // size is measured.
        test::PrintToPdf printer(pdf);
        w.bbPrintGraph->click();
    }
    const QSizeF box = test::pdfMediaBox(QString::fromStdString(pdf));
    // Width above height means landscape.
    EXPECT_GT(box.width(), box.height());
    test::screenshot(w, "date-samples-results");
    // Printed and saved, the chart states how the curves it dates against were made
    // (this window loads no averaged points: their number is left out).
    const QStringList spline = {"S = 0", "Student's t multiplier = 2", "minimum standard deviation = 0"};
    // Skipped when pdftotext cannot be run.
    if (const auto text = test::programOutput("pdftotext", {QString::fromStdString(pdf), "-"})) {
        for (const QString& t : spline)
            EXPECT_TRUE(text->contains(t)) << t.toStdString() << " not in " << text->toStdString();
    }
    // The saved graphs must hold the axis and series names and the spline's settings, and must not
    // mention averaged points.
    test::expectSavedGraphs(dialogs, *w.bbSaveGraph, files.temp().path(), "dated",
                            QStringList{"Age", "Ratio", "Spline", "+95%"} + spline, {"averaged point"});
    w.pcDate->setCurrentWidget(w.tsSamples);
    // Saving is enabled only while the Results tab is shown.
    EXPECT_FALSE(w.bbSaveGraph->isEnabled());
}

TEST_F(DateSamplesWindowTest, TheChartSettingsDrawTheCurveAndItsBand)
{
    TfmDateSamples w(dm);
    open(w);
    const auto& boxes = w.chartToggles().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(w.DBChart1->envelopeShaded());
    boxes[0].shadeBand->click();
    boxes[0].reverseAge->click();
    EXPECT_TRUE(w.DBChart1->envelopeShaded()) << "between the +95% and -95% curves";
    // The shaded envelope starts at series 1, the +95% curve.
    EXPECT_EQ(w.DBChart1->envelopeUpper(), &w.DBChart1->series(1));
    EXPECT_TRUE(w.DBChart1->ageAxisReversed());
    // Both toggles are stored in the settings as they are clicked.
    EXPECT_TRUE(settingsStore().boolean(key::ShadeBand) && settingsStore().boolean(key::ReverseAgeAxis));
}

} // namespace
} // namespace quorvane::dating
