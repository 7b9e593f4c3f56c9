// quorvane-batch date and export dated, run in-process on a curve of the test's
// own: the CSV out, the tables kept, the workbook form, and the refusals that
// store nothing.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/settings/settings_store.h"
#include "cli/cli.h"
#include "data/dm_sea.h"
#include "data/table_file.h"
#include "dating/sample_sources.h"
#include "import/sheet_import.h"
#include "platform/ini.h"
#include "support/temp_dir.h"

namespace quorvane::cli {
namespace {

struct BatchRun {
    int rc;
    std::string out, err;
};

class DateCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settingsStore().clear();
        dating::sampleImportNumbers() = {};
        // The first run seeds the internal folder; then the curve y = t at ages 0..4
        // with the band +-0.5, whose answers are exact.
        EXPECT_EQ(run({"info"}).rc, 0);
        writeCurve({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, 0.5);
    }
    void TearDown() override
    {
        settingsStore().clear();
        dating::sampleImportNumbers() = {};
    }
    BatchRun run(Args args)
    {
        Args full{"--settings", dir.file("Quorvane.INI"), "--internal", folder()};
        full.insert(full.end(), args.begin(), args.end());
        std::ostringstream out, err;
        const int rc = runBatch(full, out, err);
        return {rc, out.str(), err.str()};
    }
    std::string folder() const { return dir.file("internal"); }
    std::string file(const char* table) const { return folder() + "/" + table + ".cds"; }
    void writeCurve(const std::vector<std::pair<double, double>>& rows, double halfWidth)
    {
        data::TdmSea dm;
        const std::pair<data::CurveTable*, double> tables[] = {
            {&dm.cdsSeaSpl, 0.0}, {&dm.cdsSeaSplP, halfWidth}, {&dm.cdsSeaSplM, -halfWidth}};
        for (auto [table, offset] : tables) {
            table->createDataSet();
            for (const auto& [age, ratio] : rows) {
                table->append();
                table->setFloat(0, age);
                table->setFloat(1, ratio + offset);
                table->post();
            }
            table->saveToFile(file(table->name().c_str()));
        }
    }
    std::string csv(const std::string& text)
    {
        const std::string path = dir.file("samples.csv");
        test::writeFile(path, text);
        return path;
    }

    test::TempDir dir;
};

TEST_F(DateCommandTest, DatesACsvOfSamplesAndKeepsSamplesAndDated)
{
    const std::string samples = csv("Sample,Ratio,Error\n"
                                    "\"Shell, A\",2.5,0.25\n"
                                    "No ratio,,0.1\n"
                                    "Above,9,0.25\n");
    const BatchRun r = run({"date", samples, "--t-multiplier", "2e0"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // 2.5 +- 0.5 on y = t +- 0.5: rows 2 and 3 are compatible; Upper meets 2 at
    // 1 + (2 - 1.5)/(2.5 - 1.5) = 1.5 and Lower meets 3 at 3 + (3 - 2.5)/(3.5 - 2.5) = 3.5.
    EXPECT_EQ(r.out, "Sample,Ratio,Error,Solution,Age,AgeMin,AgeMax,Note\n"
                     "\"Shell, A\",2.5,0.25,1,2.5,1.5,3.5,\n"
                     "No ratio,,0.10000000000000001,0,,,,no ratio\n"
                     "Above,9,0.25,0,,,,outside the curve\n");
    EXPECT_EQ(r.err, "3 samples: 1 dated, 0 ambiguous, 0 band only, 1 outside the curve, 1 no ratio\n");
    EXPECT_EQ(data::readTableFile(file("Samples")).texts, (std::vector<std::string>{"Shell, A", "No ratio", "Above"}));
    EXPECT_EQ(data::readTableFile(file("Dated")).rowCount(), 3u);
    EXPECT_EQ(IniFile(dir.file("Quorvane.INI")).readText("Curve parameters", "Students t multiplier", ""), "2E0")
        << "kept in upper case, as the window keeps it";

    // The tables as dump shows them; names with a comma quoted.
    const BatchRun dump = run({"dump", "Samples"});
    EXPECT_EQ(dump.out, "Sample,Ratio,Error\n\"Shell, A\",2.5,0.25\nNo ratio,,0.1\nAbove,9,0.25\n");

    // --out writes the same CSV into a file, replacing one that was there.
    const std::string out = dir.file("dated.csv");
    test::writeFile(out, "former");
    const BatchRun toFile = run({"date", samples, "--out", out});
    ASSERT_EQ(toFile.rc, 0) << toFile.err;
    EXPECT_EQ(toFile.out,
              "3 samples: 1 dated, 0 ambiguous, 0 band only, 1 outside the curve, 1 no ratio\nDated\t3 rows\n");
    EXPECT_EQ(test::readFile(out), r.out);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".csv."), std::string::npos) << "nothing left beside the output";

    // export dated fills the template from Dated.
    settingsStore().clear();
    const std::string xls = dir.file("dated.xls");
    const BatchRun exported = run({"export", "dated", xls});
    ASSERT_EQ(exported.rc, 0) << exported.err;
    EXPECT_TRUE(std::filesystem::exists(xls));
}

TEST_F(DateCommandTest, RefusalsSayWhyAndStoreNothing)
{
    // What a good run left, which every refusal must leave as it is.
    ASSERT_EQ(run({"date", csv("Sample,Ratio,Error\nKept,2,0\n")}).rc, 0);
    const std::string samplesBefore = test::readFile(file("Samples"));
    const std::string datedBefore = test::readFile(file("Dated"));

    struct Case {
        const char* name;
        std::string samples;
        std::function<void()> setUp;
        Args extra;
        std::string message; ///< "%s" stands for the file of samples
    };
    const Case cases[] = {
        {"negative error",
         "Sample,Ratio,Error\nA,1,0.1\nS-7,1,-0.1\n",
         [] {},
         {},
         "The error of sample \"S-7\" is negative"},
        {"error not a number",
         "Sample,Ratio,Error\nS-8,1,n/a\n",
         [] {},
         {},
         "The error of sample \"S-8\" is not a number"},
        {"no header", "Name,Value\nA,1\n", [] {}, {}, "The file %s has no header naming the columns Sample and Ratio"},
        {"an output file that cannot be written",
         "Sample,Ratio\nA,1\n",
         [] {},
         {"--out", "/nonexistent-folder/dated.csv"},
         "Cannot write the file /nonexistent-folder/dated.csv: No such file or directory"},
        {"ages that do not increase",
         "Sample,Ratio\nA,1\n",
         [&] {
             writeCurve({{0, 0}, {1, 1}, {1, 2}}, 0.5);
         },
         {},
         "The ages of SeaSpl are not increasing: rows 2 and 3 both have the age 1"},
        {"no curve",
         "Sample,Ratio\nA,1\n",
         [&] { writeCurve({}, 0.5); },
         {},
         "No curve to date against: calculate the spline first"},
        // Last: the multiplier is kept as typed before it is checked, as the windows keep theirs.
        {"multiplier",
         "Sample,Ratio\nA,1\n",
         [] {},
         {"--t-multiplier", "-1"},
         "Incorrect value entered for Student's t multiplier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        const std::string path = csv(c.samples);
        Args args{"date", path};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const BatchRun r = run(args);
        EXPECT_EQ(r.rc, 1);
        std::string message = c.message;
        if (const auto at = message.find("%s"); at != std::string::npos)
            message.replace(at, 2, path);
        EXPECT_EQ(r.err, message + "\n");
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(test::readFile(file("Samples")), samplesBefore);
        EXPECT_EQ(test::readFile(file("Dated")), datedBefore);
    }
}

TEST_F(DateCommandTest, ReadsTheSamplesFromASheetAsTheImportWindowDoes)
{
    const std::string workbook = std::string(QUORVANE_TEST_FIXTURES) + "/dating/samples-xlwt.xls";
    const BatchRun r = run({"date", workbook, "--sheet", "1", "--from", "2", "--to", "9", "--name", "a", "--y", "B",
                            "--err", "C", "--out", dir.file("dated.csv")});
    ASSERT_EQ(r.rc, 0) << r.err;
    const data::TableFileData samples = data::readTableFile(file("Samples"));
    EXPECT_EQ(samples.rowCount(), 7u);
    EXPECT_EQ(samples.texts.front(), "Shell A");
    const IniFile ini(dir.file("Quorvane.INI"));
    EXPECT_EQ(ini.readText("Date samples", "Sample Column", ""), "A") << "the entries are kept, in upper case";
    EXPECT_EQ(ini.readText("Date samples", "Sample To Row", ""), "9");
    EXPECT_EQ(ini.readText("Input fields", "X Column", ""), "A") << "the raw points' entries keep their defaults";

    // Without options a workbook starts from the stored entries; the end-of-data search
    // of the name column only raises the to row, which the last run left at 9.
    const BatchRun again = run({"date", workbook});
    ASSERT_EQ(again.rc, 0) << again.err;
    EXPECT_EQ(data::readTableFile(file("Samples")).rowCount(), 7u) << "rows 2 to 9 again: the to row only rises";

    const BatchRun refused = run({"date", workbook, "--sheet", "2", "--to", "3"});
    EXPECT_EQ(refused.rc, 1);
    EXPECT_EQ(refused.err, "The error of sample \"Bad\" is not a number\n");
    EXPECT_EQ(data::readTableFile(file("Samples")).rowCount(), 7u);
}

} // namespace
} // namespace quorvane::cli
