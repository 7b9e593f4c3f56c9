// quorvane-batch run in-process, with a settings file and internal folder of the test's own.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/settings/settings_store.h"
#include "cli/cli.h"
#include "data/dm_sea.h"
#include "platform/version.h"
#include "support/temp_dir.h"

namespace quorvane::cli {
namespace {

// The status runBatch returned and all it wrote to each of its two streams, caught whole so a test
// can compare them exactly or by their start.
struct BatchRun {
    int rc;
    std::string out, err;
};

// Each test gets a TempDir of its own, and every run points the settings file and the internal
// folder into it, so no run reads or writes files outside that folder.
class BatchTest : public ::testing::Test {
protected:
    // The global options go before the caller's words, as a user would type them; the help test
    // shows that an option placed before the command word is read as a global one.
    BatchRun run(Args args)
    {
        Args full{"--settings", dir.file("Quorvane.INI"), "--internal", dir.file("internal")};
        full.insert(full.end(), args.begin(), args.end());
        std::ostringstream out, err;
        const int rc = runBatch(full, out, err);
        return {rc, out.str(), err.str()};
    }
    // The store reached through settingsStore() outlives each test, so the values one test's runs
    // loaded would otherwise still be there in the next test.
    void TearDown() override { settingsStore().clear(); }

    test::TempDir dir;
};

// The run starts from an empty temp folder, so every table listed with 0 rows shows that info
// itself created the folder and an empty file for each of the eight tables.
TEST_F(BatchTest, InfoSeedsTheInternalFolderAndListsEveryTableFile)
{
    const BatchRun r = run({"info"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string folder = dir.file("internal");
    // rfind(text, 0) == 0 tests that the output starts with text; this header line must come
    // first.
    EXPECT_EQ(r.out.rfind("Internal files\t" + folder + "\n", 0), 0u) << r.out;
    for (const char* name : {"SeaRaw", "SeaRawAv", "SeaSpl", "SeaSplP", "SeaSplM", "MovAv", "DeltaT", "SeaSplB"})
        EXPECT_NE(r.out.find(std::string(name) + "\t" + folder + "/" + name + ".cds\t0 rows\n"), std::string::npos)
            << name;
}

TEST_F(BatchTest, DumpPrintsTheTableInAgeOrderWithExactNumbersAndEmptyNulls)
{
    // info runs first so that the table file exists to be loaded and extended here.
    ASSERT_EQ(run({"info"}).rc, 0);
    {
        data::TdmSea dm;
        data::CurveTable& t = dm.cdsSeaRawAv;
        t.loadFromFile(data::TdmSea::filePath(dir.file("internal"), t));
        t.append();
        // Field indexes follow the dumped header Age, Ratio, Error, N; this row leaves Error
        // (index 2) null.
        t.setFloat(0, 2.0);
        t.setFloat(1, 0.1);
        t.setFloat(3, 4);
        t.post();
        t.append();
        // Appended second but younger, so the dump must print it first; 1/3 needs all 16 digits to
        // read back as the same double.
        t.setFloat(0, 1.0 / 3.0);
        t.setFloat(1, 0.70921);
        t.setFloat(2, 1e-5);
        t.post();
        // The scratch TdmSea only changes memory; saving it is what lets the batch run see the two
        // rows.
        t.saveToFile(data::TdmSea::filePath(dir.file("internal"), t));
    }
    const BatchRun r = run({"dump", "SeaRawAv"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "Age,Ratio,Error,N\n"
                     "0.3333333333333333,0.70921,1e-05,\n"
                     "2,0.1,,4\n");
}

TEST_F(BatchTest, FailuresPrintTheTextOnStandardErrorAndExitNonZero)
{
    struct Case {
        const char* name;
        Args args;
        const char* errStart;
    };
    const Case cases[] = {
        {"unknown command", {"frobnicate"}, "Unknown command frobnicate"},
        {"unknown table", {"dump", "Nope"}, "Unknown table Nope"},
        {"unknown option", {"info", "--loud"}, "Unknown option --loud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchRun r = run(c.args);
        EXPECT_NE(r.rc, 0);
        // The error text must open standard error; output after it, if any, is not checked here.
        EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
    }
    // A table file that is not a table: the table component's own text.
    ASSERT_EQ(run({"info"}).rc, 0);
    // info has just created a valid MovAv.cds; this overwrites it with bytes that are not a table.
    std::ofstream(dir.file("internal/MovAv.cds")) << "garbage";
    const BatchRun r = run({"dump", "MovAv"});
    // A file that fails to load gives status 1, whereas the refused command lines above give 2
    // according to the help test.
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "The file \"" + dir.file("internal/MovAv.cds") + "\" is not a valid table file\n");
}

TEST_F(BatchTest, ATableWithNoFileAndNoDataFailsWithTheTablesOwnText)
{
    // As in the window: SeaRaw.cds missing gives the two warnings of the loading, then the
    // calculation cannot open SeaRaw, and says so with the table layer's text.
    ASSERT_EQ(run({"info"}).rc, 0);
    const std::string raw = dir.file("internal/SeaRaw.cds");
    // Removed after seeding, so the table has neither a file nor any rows in memory.
    std::filesystem::remove(raw);
    // Both calculations read SeaRaw, so each must fail in the same way.
    for (const Args& args : {Args{"movav", "--points", "3"}, Args{"spline", "--central"}}) {
        SCOPED_TRACE(args.front());
        const BatchRun r = run(args);
        EXPECT_EQ(r.rc, 1);
        // Status texts of the run may come between (on standard error too).
        const std::string warnings = "Required internal file not found - " + raw + "\nUnable to open file - " + raw +
                                     "\n";
        const std::string failure = "\nMissing data provider or data packet\n";
        // The two loading warnings must open the text and the failure line must close it; whatever
        // lies between is left unchecked.
        EXPECT_EQ(r.err.substr(0, warnings.size()), warnings);
        ASSERT_GE(r.err.size(), failure.size());
        EXPECT_EQ(r.err.substr(r.err.size() - failure.size()), failure) << r.err;
        EXPECT_FALSE(std::filesystem::exists(raw)) << "nothing is made up for it";
    }
}

TEST_F(BatchTest, CellsListsAWorkbookAnotherProgramWroteAndRefusesOneItCannotRead)
{
    const std::string fixtures = std::string(QUORVANE_SHARED_DIR) + "/fixtures/xls/";
    // The workbooks come from a shared folder outside the temp directory; without it the test is
    // skipped rather than failed.
    if (!std::filesystem::exists(fixtures + "libreoffice-points.xls"))
        GTEST_SKIP() << "shared fixtures absent";
    const BatchRun ok = run({"cells", fixtures + "libreoffice-points.xls", "--sheet", "1"});
    ASSERT_EQ(ok.rc, 0) << ok.err;
    // The sheet line gives number and name, then the first cell line shows the text Age.
    EXPECT_EQ(ok.out.rfind("sheet\t1\tPoints\n1\t1\ttext\tAge\n", 0), 0u) << ok.out.substr(0, 200);

    // A workbook that cannot be read fails with status 1, an explanation on standard error and
    // nothing at all on standard output.
    const BatchRun bad = run({"cells", fixtures + "bad-zero-bytes.xls"});
    EXPECT_EQ(bad.rc, 1);
    EXPECT_FALSE(bad.err.empty());
    EXPECT_TRUE(bad.out.empty());
}

TEST_F(BatchTest, CopyWritesAWorkbookBackAndNeverReplacesAFile)
{
    const std::string fixtures = std::string(QUORVANE_SHARED_DIR) + "/fixtures/xls/";
    if (!std::filesystem::exists(fixtures + "libreoffice-points.xls"))
        GTEST_SKIP() << "shared fixtures absent";
    const std::string out = dir.file("copy.xls");
    const BatchRun ok = run({"copy", fixtures + "libreoffice-points.xls", out});
    ASSERT_EQ(ok.rc, 0) << ok.err;
    // Reading the copy back with cells shows that the written workbook holds the same first sheet
    // and first cell.
    const BatchRun cells = run({"cells", out, "--sheet", "1"});
    ASSERT_EQ(cells.rc, 0) << cells.err;
    EXPECT_EQ(cells.out.rfind("sheet\t1\tPoints\n1\t1\ttext\tAge\n", 0), 0u) << cells.out.substr(0, 200);
    // The target now exists, so the same copy must fail with the write error rather than overwrite
    // it.
    const BatchRun again = run({"copy", fixtures + "libreoffice-points.xls", out});
    EXPECT_EQ(again.rc, 1);
    EXPECT_EQ(again.err, "Can't write to file \"" + out + "\". Check it is not in use by another user\n");
}

TEST_F(BatchTest, CalculationsRunOnImportedPointsAndTheirParametersBecomeTheNextDefaults)
{
    // Out of order, an empty Error, a word in Ratio and an empty Age.
    std::ofstream(dir.file("points.csv")) << "Age,Ratio,Error\n3,0.70,0.01\n1,0.71,\n2,abc,0.1\n,0.5,0.1\n"
                                             "1.5,0.72,0.02\n2.5,0.715,0.01\n";
    // The CSV holds six data rows: 3, 1, 2 with Ratio "abc", one with no Age, 1.5 and 2.5.
    const BatchRun imported = run({"import-csv", dir.file("points.csv")});
    ASSERT_EQ(imported.rc, 0) << imported.err;
    // Only 1, 1.5, 2.5 and 3 survive, sorted by age; the empty Error stays empty and 0.70 prints
    // as 0.7.
    EXPECT_EQ(run({"dump", "SeaRaw"}).out, "Age,Ratio,Error\n1,0.71,\n1.5,0.72,0.02\n2.5,0.715,0.01\n3,0.7,0.01\n");

    const BatchRun spline = run({"spline", "--average", "--central", "--plus", "--minus", "--precision", "1e-3",
                                 "--from-age", "0", "--to-age", "10", "--bin-width", "0.1", "--points", "8"});
    ASSERT_EQ(spline.rc, 0) << spline.err;
    EXPECT_NE(spline.out.find("MSWD = "), std::string::npos) << spline.out;
    // Four averaged points and 8 spline points: two rows per interval, three intervals.
    for (const char* table : {"SeaSpl", "SeaSplP", "SeaSplM"}) {
        const std::string csv = run({"dump", table}).out;
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 3 * 2) << table << "\n" << csv;
    }
    // A second run without options takes the stored parameters, stored upper case.
    const BatchRun again = run({"spline", "--central"});
    ASSERT_EQ(again.rc, 0) << again.err;
    std::ifstream in(dir.file("Quorvane.INI"));
    const std::string ini((std::istreambuf_iterator<char>(in)), {});
    // Given as 1e-3 on the command line, the precision is stored as 1E-3.
    EXPECT_NE(ini.find("Required smoothing precision=1E-3\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Age to=10\n"), std::string::npos);

    const BatchRun movav = run({"movav", "--type", "median", "--points", "4"});
    ASSERT_EQ(movav.rc, 0) << movav.err;
    // A request for 4 points is expected to be reported as a 5-point median.
    EXPECT_NE(movav.out.find("Moving Median (5 point)"), std::string::npos) << movav.out;
    // Medians of the four imported ratios, with Error and N left empty.
    EXPECT_EQ(run({"dump", "MovAv"}).out, "Age,Ratio,Error,N\n1,0.71,,\n1.5,0.715,,\n2.5,0.715,,\n3,0.7,,\n");
    // A negative point count is refused.
    EXPECT_NE(run({"movav", "--type", "median", "--points", "-3"}).rc, 0);
}

/// The lines of a text, split at the newlines.
std::vector<std::string> lines(const std::string& text)
{
    // getline drops each newline, so a text ending in one gives no empty last line.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

/// The tab-separated fields of a line.
std::vector<std::string> fields(const std::string& line)
{
    // getline with a tab as delimiter; a trailing tab yields no empty last field.
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');)
        out.push_back(f);
    return out;
}

TEST_F(BatchTest, SmoothingTableBandAndTheStatisticsOfTheCentralFit)
{
    // Thirty points of a curve with scatter about their uncertainty.
    {
        std::ofstream csv(dir.file("curve.csv"));
        csv << "Age,Ratio,Error\n";
        // Ages 1 to 30, each with an Error of 0.001, so there are 30 points to average.
        for (int i = 0; i < 30; ++i)
            csv << 1 + i << ',' << 0.7 + 0.01 * std::sin(i * 0.5) + 0.001 * std::sin(i * 12.9898) << ",0.001\n";
    }
    ASSERT_EQ(run({"import-csv", dir.file("curve.csv")}).rc, 0);

    // Before any averaging SeaRawAv is empty: refused, with the reason.
    const BatchRun empty = run({"smoothing"});
    EXPECT_EQ(empty.rc, 1);
    EXPECT_EQ(empty.err, "The smoothing table and the Bayesian band need at least 3 averaged points; there are 0\n");

    const BatchRun spline = run({"spline", "--average", "--central", "--band", "--precision", "1", "--from-age", "0",
                                 "--to-age", "100", "--bin-width", "0.5", "--min-sd", "0.0001", "--t-multiplier", "2"});
    ASSERT_EQ(spline.rc, 0) << spline.err;
    const std::vector<std::string> out = lines(spline.out);
    // The fit's statistics are the last four lines of the output.
    ASSERT_GE(out.size(), 4u);
    const std::vector<std::string> names = {"p", "edf", "chi2", "gcv"};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::vector<std::string> f = fields(out[out.size() - 4 + k]);
        ASSERT_EQ(f.size(), 2u) << out[out.size() - 4 + k];
        EXPECT_EQ(f[0], names[k]);
        // exactNumber of the parsed value must give the printed text back, so no digit was
        // dropped.
        EXPECT_EQ(f[1], exactNumber(std::stod(f[1]))) << "every digit";
    }
    // chi2 is in units of the points' own Error: 4 x 30 S^2 for S = 1, t = 2.
    EXPECT_NEAR(std::stod(fields(out[out.size() - 2])[1]), 120.0, 1e-6);
    // A header plus 30 rows, one per point; the first row is at age 1.
    const std::vector<std::string> band = lines(run({"dump", "SeaSplB"}).out);
    ASSERT_EQ(band.size(), 31u);
    EXPECT_EQ(band[0], "Age,Lower,Upper");
    EXPECT_EQ(band[1].rfind("1,", 0), 0u);

    // From 0.5 to 2 in 3 steps gives 0.5, 1 and 2, each twice the one before; the output is the
    // header, three rows and two named lines, six in all.
    const BatchRun table = run({"smoothing", "--from-s", "0.5", "--to-s", "2", "--steps", "3"});
    ASSERT_EQ(table.rc, 0) << table.err;
    const std::vector<std::string> rows = lines(table.out);
    ASSERT_EQ(rows.size(), 6u) << table.out;
    EXPECT_EQ(rows[0], "S\tp\tedf\tchi2\tgcv");
    const double grid[] = {0.5, 1.0, 2.0};
    for (int k = 0; k < 3; ++k) {
        const std::vector<std::string> f = fields(rows[static_cast<std::size_t>(k + 1)]);
        ASSERT_EQ(f.size(), 5u);
        // The first column is the S that each fit reached, which may differ slightly from the grid
        // value.
        EXPECT_NEAR(std::stod(f[0]), grid[k], 1e-11) << "the S each fit reached";
    }
    // Each named line must be present and hold six tab-separated fields.
    for (const char* name : {"gcv-optimum", "chi2-dof-one"}) {
        const auto line = std::find_if(rows.begin(), rows.end(),
                                       [&](const std::string& l) { return l.rfind(name, 0) == 0; });
        ASSERT_NE(line, rows.end()) << name;
        EXPECT_EQ(fields(*line).size(), 6u) << *line;
    }
    // The S of the row at 1 is the S of the central fit just made.
    EXPECT_EQ(fields(rows[2])[1].substr(0, 8), fields(out[out.size() - 4])[1].substr(0, 8));

    // A word where a number is needed is refused as a command line, with status 2.
    for (const Args& bad : {Args{"smoothing", "--steps", "x"}, Args{"smoothing", "--from-s", "abc"}}) {
        const BatchRun r = run(bad);
        EXPECT_EQ(r.rc, 2) << r.err;
    }
    // A well-formed but empty grid (from after to) fails with status 1 and the rule it breaks.
    const BatchRun noGrid = run({"smoothing", "--from-s", "2", "--to-s", "1"});
    EXPECT_EQ(noGrid.rc, 1);
    EXPECT_EQ(noGrid.err, "The smoothing grid needs 0 < from S <= to S, both finite, and at least 1 step\n");
}

TEST_F(BatchTest, TableOfTheCurvesOnARegularAgeStep)
{
    {
        std::ofstream csv(dir.file("curve.csv"));
        csv << "Age,Ratio,Error\n";
        for (int i = 0; i < 40; ++i)
            csv << 0.5 * i << ',' << 0.708 + 0.001 * std::sin(i * 0.3) + 0.0002 * std::sin(i * 12.9898) << ",0.0002\n";
    }
    ASSERT_EQ(run({"import-csv", dir.file("curve.csv")}).rc, 0);
    const std::string out = dir.file("table.csv");
    // No spline has been calculated yet in this folder.
    const BatchRun none = run({"table", "--step", "1", out});
    EXPECT_EQ(none.rc, 1);
    EXPECT_EQ(none.err, "No central curve calculated yet\n");

    // --plus without --minus, so only the -95% curve is left uncalculated.
    ASSERT_EQ(run({"spline", "--average", "--central", "--plus", "--precision", "0.9", "--from-age", "-1", "--to-age",
                   "100", "--bin-width", "0.1", "--min-sd", "0.0001", "--t-multiplier", "2"})
                  .rc,
              0);
    // An existing file at the output path; unlike copy, table writes over it.
    std::ofstream(out) << "an older file\n";
    const BatchRun table = run({"table", "--step", "0.25", "--from-age", "1", "--to-age", "30", out});
    ASSERT_EQ(table.rc, 0) << table.err;
    // Asked for ages 1 to 30, the table ends at 19.5, the oldest imported point (0.5 × 39): (19.5
    // − 1) / 0.25 + 1 = 75 ages.
    EXPECT_EQ(table.out, "75 ages from 1 to 19.5\n");
    std::ifstream in(out);
    std::vector<std::string> text;
    for (std::string line; std::getline(in, line);)
        text.push_back(line);
    // The comment lines come before this header, the data rows after it.
    const auto header = std::find(text.begin(), text.end(), "Age,Ratio,Lower,Upper,YPrime");
    ASSERT_NE(header, text.end());
    EXPECT_EQ(text.front(), "# Spline curves of the averaged points on a regular age step");
    EXPECT_NE(std::find(text.begin(), header, "# S = 0.9"), header);
    EXPECT_NE(std::find(text.begin(), header, "# Student's t multiplier = 2"), header);
    EXPECT_NE(std::find(text.begin(), header, "# Ages from 1 to 30 every 0.25"), header);
    EXPECT_TRUE(std::all_of(text.begin(), header, [](const std::string& l) { return l.rfind("# ", 0) == 0; }));
    // The header and then exactly the 75 rows reported.
    ASSERT_EQ(text.end() - header, 1 + 75);
    EXPECT_EQ(header[1].rfind("1,0.70", 0), 0u) << header[1];
    // The second row is one step of 0.25 later.
    EXPECT_EQ(header[2].rfind("1.25,", 0), 0u) << header[2];
    // No -95% curve was calculated: its column stays empty.
    EXPECT_NE(header[1].find(",,"), std::string::npos) << header[1];

    struct Case {
        Args args;
        int rc;
        std::string err;
    };
    // Malformed or missing arguments give status 2; well-formed values that make no table give
    // status 1.
    const Case cases[] = {
        {{"table", out}, 2, "table needs --step\n"},
        {{"table", "--step", "1"}, 2, "table needs one output file\n"},
        {{"table", "--step", "1,5", out}, 2, "--step needs a number\n"},
        {{"table", "--step", "1", "--to-age", "x", out}, 2, "--to-age needs a number\n"},
        {{"table", "--step", "0", out}, 1, "The age step must be a positive number\n"},
        {{"table", "--step", "1", "--from-age", "5", "--to-age", "4", out},
         1,
         "The first age of the table lies after its last age\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const BatchRun r = run(c.args);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
    // A later run with another multiplier that fits no curve leaves curves it does not describe.
    ASSERT_EQ(run({"spline", "--t-multiplier", "3"}).rc, 0);
    // The stored multiplier no longer matches the curves, so table refuses to write them.
    const BatchRun stale = run({"table", "--step", "1", out});
    EXPECT_EQ(stale.rc, 1);
    EXPECT_EQ(stale.err, "The central curve does not follow from the averaged points and the parameters stored with "
                         "it: calculate the spline again\n");
    // The refused run must leave the table written earlier untouched.
    std::ifstream kept(out);
    std::string first;
    std::getline(kept, first);
    EXPECT_EQ(first, "# Spline curves of the averaged points on a regular age step") << "the former table stays";
}

TEST_F(BatchTest, SettingsAreLoadedAndWrittenBackButTheInternalOverrideIsNot)
{
    // A settings file of the user's own, with a comment line and one value.
    std::ofstream(dir.file("Quorvane.INI")) << "; mine\n[Curve parameters]\nStudents t multiplier=2.5\n";
    ASSERT_EQ(run({"info"}).rc, 0);
    std::ifstream in(dir.file("Quorvane.INI"));
    const std::string ini((std::istreambuf_iterator<char>(in)), {});
    // The comment and the value both survive the write-back, and defaults such as the export width
    // are added.
    EXPECT_EQ(ini.rfind("; mine\n", 0), 0u);
    EXPECT_NE(ini.find("Students t multiplier=2.5\n"), std::string::npos);
    EXPECT_NE(ini.find("Export Width=800"), std::string::npos);
    // The --internal path given for this run must not end up in the settings file.
    EXPECT_EQ(ini.find(dir.file("internal")), std::string::npos) << "--internal is for one run only";
}

TEST_F(BatchTest, HelpVersionAndRefusedCommandLinesTouchNoFile)
{
    // Help and the version go to standard output with status 0; a command line the
    // program cannot run shows the usage on standard error with status 2.
    struct Case {
        const char* name;
        Args args;
        int rc;
        std::string outStart, errStart;
    };
    const Case cases[] = {
        {"version", {"--version"}, 0, "quorvane-batch " + std::string(Version) + "\n", ""},
        {"help", {"--help"}, 0, "usage: quorvane-batch [--settings FILE]", ""},
        {"a command's help",
         {"spline", "--from-age", "3", "--help"},
         0,
         "usage: quorvane-batch spline [--average]",
         ""},
        {"no command", {}, 2, "", "usage: quorvane-batch [--settings FILE]"},
        {"unknown global option", {"--loud", "info"}, 2, "", "Unknown option --loud\nusage: quorvane-batch "},
        {"unknown command", {"frobnicate"}, 2, "", "Unknown command frobnicate\nusage: quorvane-batch "},
        {"unknown option of a command",
         {"info", "--loud"},
         2,
         "",
         "Unknown option --loud\nusage: quorvane-batch info\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchRun r = run(c.args);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << r.out;
        EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
        // When no start is expected, the stream must be empty, not merely start with nothing.
        if (c.outStart.empty())
            EXPECT_EQ(r.out, "");
        if (c.errStart.empty())
            EXPECT_EQ(r.err, "");
        // Only a command that ran ("info --loud" fails inside it) reads and writes files.
        if (c.args.empty() || c.args[0] != "info") {
            // A refused command line must create neither the internal folder nor the settings
            // file.
            EXPECT_FALSE(std::filesystem::exists(dir.file("internal")));
            EXPECT_FALSE(std::filesystem::exists(dir.file("Quorvane.INI")));
        }
    }
    // The usage lists every command, each on a line of its own.
    const std::string help = run({"--help"}).out;
    // Each command from commands() appears after a newline and two spaces, followed by a space
    // when it has usage text and by a newline when it has none.
    for (const Command& c : commands())
        EXPECT_NE(help.find("\n  " + std::string(c.name) + (c.usage[0] ? " " : "\n")), std::string::npos) << c.name;
}

/// Which files of a folder were put in place (renamed in) or written in place
/// while it watched, and how often.
class FolderWatch {
public:
    // Non-blocking, so replaced() drains only the events already queued and never waits;
    // IN_MOVED_TO catches a file renamed into the folder and IN_CLOSE_WRITE one written in place.
    explicit FolderWatch(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK))
    {
        ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FolderWatch() { ::close(fd_); }
    /// Tables ("SeaSpl") and how many times each one's file was replaced; any
    /// other file written ends with "!".
    std::map<std::string, int> replaced()
    {
        std::map<std::string, int> counts;
        // Aligned for inotify_event, since each event is read in place by casting the buffer.
        alignas(inotify_event) char buf[1 << 16];
        ssize_t n;
        // Reads until the queue is empty; with IN_NONBLOCK, read then returns -1 instead of
        // blocking.
        while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                // An event about the watched folder itself carries no name (len 0).
                const std::string name = e->len ? e->name : "";
                // A rename into Name.cds counts once for the table Name.
                if ((e->mask & IN_MOVED_TO) && name.size() > 4 && name.compare(name.size() - 4, 4, ".cds") == 0)
                    ++counts[name.substr(0, name.size() - 4)];
                else if ((e->mask & IN_CLOSE_WRITE) && name.find(".cds.") == std::string::npos &&
                         name.rfind("Replacing.journal", 0) != 0) // not a file written before its rename
                    ++counts[name + "!"];
                // Each event is its header followed by len bytes of name, so the next one starts
                // after both.
                p += sizeof(inotify_event) + e->len;
            }
        }
        return counts;
    }

private:
    // The inotify descriptor that the destructor closes.
    int fd_;
};

TEST_F(BatchTest, EachCommandReplacesTheTablesItChangedOnceAndNoOther)
{
    std::string csv = "Age,Ratio,Error\n";
    // 200 points with ages from 0.37 to 74, and ratios cycling through seven values.
    for (int i = 1; i <= 200; ++i)
        csv += std::to_string(i * 0.37) + "," + std::to_string(0.708 + (i % 7) * 1e-4) + ",0.0001\n";
    std::ofstream(dir.file("points.csv")) << csv;
    // Runs info before any watch starts, so the seeding writes are counted for no case.
    ASSERT_EQ(run({"info"}).rc, 0);
    // The spline arguments without any curve flag, which the test expects to replace no table.
    const Args spline = {"spline", "--from-age",  "0", "--to-age", "1000", "--bin-width",
                         "0.5",    "--precision", "1", "--points", "400"};
    // The base spline arguments with the given curve flags added after them.
    const auto with = [&](std::initializer_list<const char*> more) {
        Args a = spline;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    struct Case {
        const char* what;
        Args args;
        std::map<std::string, int> replaced;
    };
    // The cases run in order on one folder: the import must come first, and the later calculations
    // work on what earlier ones stored.
    const Case cases[] = {
        {"import-csv", {"import-csv", dir.file("points.csv")}, {{"SeaRaw", 1}, {"DeltaT", 1}}},
        {"spline, all four",
         with({"--average", "--central", "--plus", "--minus"}),
         {{"SeaRawAv", 1}, {"SeaSpl", 1}, {"SeaSplP", 1}, {"SeaSplM", 1}}},
        {"spline, the central curve only", with({"--central"}), {{"SeaSpl", 1}}},
        {"spline, nothing selected", spline, {}},
        {"movav", {"movav", "--type", "median", "--points", "5"}, {{"MovAv", 1}}},
        {"info", {"info"}, {}},
        {"dump", {"dump", "SeaSpl"}, {}},
        {"table", {"table", "--step", "5", dir.file("table.csv")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh watch for each case, started before the run, counts only that command's files.
        FolderWatch watch(dir.file("internal"));
        const BatchRun r = run(c.args);
        ASSERT_EQ(r.rc, 0) << r.err;
        // Map equality asks that each expected table be replaced exactly once and no other file be
        // written.
        EXPECT_EQ(watch.replaced(), c.replaced);
    }
}

} // namespace
} // namespace quorvane::cli
