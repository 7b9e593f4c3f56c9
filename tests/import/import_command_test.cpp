// quorvane-batch import run in-process on the workbooks of tests/fixtures/import,
// with a settings file and internal folder of the test's own.
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "app/settings/settings_store.h"
#include "cli/cli.h"
#include "import/sheet_import.h"
#include "support/temp_dir.h"

namespace quorvane::cli {
namespace {

// The exit code and the two streams written by one in-process run.
struct BatchRun {
    int rc;
    std::string out, err;
};

class ImportCommand : public ::testing::Test {
protected:
    // Each run is a process of its own in use: the import's numbers start at 0.
    void SetUp() override { importNumbers() = {}; }
    // Settings and import numbers are reset so the next test starts as at a first start.
    void TearDown() override
    {
        settingsStore().clear();
        importNumbers() = {};
    }
    // The test's own settings file and internal folder go before the given arguments. Runs within
    // one test therefore share stored entries and SeaRaw, which lets dump read what import wrote.
    BatchRun run(Args args)
    {
        Args full{"--settings", dir.file("Quorvane.INI"), "--internal", dir.file("internal")};
        full.insert(full.end(), args.begin(), args.end());
        std::ostringstream out, err;
        // runBatch writes its report and errors to the streams it is given.
        const int rc = runBatch(full, out, err);
        return {rc, out.str(), err.str()};
    }
    /// Back to the settings of a first start.
    void fresh()
    {
        // The INI file is removed as well as the in-memory store being cleared, so the next run
        // reads no entries back from disk.
        std::filesystem::remove(dir.file("Quorvane.INI"));
        settingsStore().clear();
        importNumbers() = {};
    }
    static std::string workbook(const char* name) { return std::string(QUORVANE_TEST_FIXTURES) + "/import/" + name; }

    test::TempDir dir;
};

TEST_F(ImportCommand, ImportsWhatTheWindowWould)
{
    struct Case {
        const char* name;
        Args options;
        const char* out;  ///< the command's report
        const char* dump; ///< SeaRaw afterwards
    };
    // Each report gives the sheet's index and name, the row range, and SeaRaw rows out of sheet
    // rows. DeltaT has one row fewer than SeaRaw in every case. " a b " reads as column AB, "iv"
    // as 256, "0x9" as row 9, and an error column of "0" leaves Error empty.
    const Case cases[] = {
        {"defaults: rows 2 to the end of the age column, A to C",
         {},
         "Sheet\t1\tPoints\nRows\t2\t9\nSeaRaw\t5 rows from 8 sheet rows\nDeltaT\t4 rows\n",
         "Age,Ratio,Error\n5,0.7085,3e-05\n5,0.7086,\n10,0.7091,2e-05\n12.5,0.709,1e-04\n20.5,0.709123456789012,1e-05\n"},
        {"rows 2 to 3",
         {"--from", "2", "--to", "3"},
         "Sheet\t1\tPoints\nRows\t2\t3\nSeaRaw\t2 rows from 2 sheet rows\nDeltaT\t1 rows\n",
         "Age,Ratio,Error\n5,0.7085,3e-05\n10,0.7091,2e-05\n"},
        {"another sheet, other columns",
         {"--sheet", "4", "--x", "aa", "--y", " a b ", "--err", "iv"},
         "Sheet\t4\tWide\nRows\t2\t4\nSeaRaw\t3 rows from 3 sheet rows\nDeltaT\t2 rows\n",
         "Age,Ratio,Error\n100,0.72,0.001\n200,0.73,0.002\n300,0.74,0.003\n"},
        {"uncertainty omitted",
         {"--from", "9", "--to", "0x9", "--err", "0"},
         "Sheet\t1\tPoints\nRows\t9\t9\nSeaRaw\t1 rows from 1 sheet rows\nDeltaT\t0 rows\n",
         "Age,Ratio,Error\n40,0.71,\n"},
    };
    // Every case runs on both writers' workbooks, which hold the same sheets.
    for (const char* writer : {"xlwt-import.xls", "sheetjs-import.xls"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(writer) + ": " + c.name);
            Args args{"import", workbook(writer)};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const BatchRun r = run(args);
            ASSERT_EQ(r.rc, 0) << r.err;
            EXPECT_EQ(r.out, c.out);
            // dump prints SeaRaw as CSV, with an empty field where Error is null.
            const BatchRun d = run({"dump", "SeaRaw"});
            EXPECT_EQ(d.out, c.dump);
            fresh(); // a case's entries are the next run's defaults
        }
    }
}

TEST_F(ImportCommand, EntriesAreStoredInUpperCaseEvenWhenRefused)
{
    // "x" is not a number, so the import fails with code 1.
    const BatchRun r = run({"import", workbook("xlwt-import.xls"), "--from", "x", "--x", "aa", "--y", "b"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "Incorrect value entered for From row\n");
    const std::string ini = test::readFile(dir.file("Quorvane.INI"));
    // The entries were still stored, upper-cased, under their INI keys.
    for (const char* line : {"From Row=X\n", "X Column=AA\n", "Y Column=B\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
}

TEST_F(ImportCommand, FailuresEndWithTheSystemsText)
{
    struct Case {
        const char* name;
        Args options;
        const char* err;
    };
    // Each refusal exits with code 1 and a single line on the error stream.
    const Case cases[] = {
        {"to row not a number", {"--to", "3.5"}, "Incorrect value entered for To row\n"},
        {"to row below from row", {"--from", "5", "--to", "4"}, "Incorrect values entered for rows to import\n"},
        {"an empty column entry", {"--y", "  "}, "Range check error\n"},
        {"a sheet the workbook lacks", {"--sheet", "9"}, "List index out of bounds (8)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Args args{"import", workbook("xlwt-import.xls")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const BatchRun r = run(args);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.err, c.err);
        fresh();
    }
}

TEST_F(ImportCommand, EveryKindOfWorkbookWithTheSameOptionsAndOutput)
{
    // The Points sheet of tests/fixtures/kinds as LibreOffice saved it in each kind: the
    // same report and the same SeaRaw, whatever the kind and whatever the file is named.
    const std::string kinds = std::string(QUORVANE_TEST_FIXTURES) + "/kinds/";
    std::string reference;
    for (const char* file : {"libreoffice-kinds.xls", "libreoffice-kinds.xlsx", "libreoffice-kinds.ods",
                             "libreoffice-kinds.csv", "libreoffice-semicolon.csv", "libreoffice-tab.csv"}) {
        SCOPED_TRACE(file);
        // Every kind gets the same explicit options, so none depends on defaults taken from an
        // earlier run.
        const BatchRun r = run({"import", kinds + file, "--from", "2", "--to", "15", "--x", "A", "--y", "B", "--err",
                                "C"});
        ASSERT_EQ(r.rc, 0) << r.err;
        // The Sheet line is left out of the comparison. From Rows onward the report must match
        // exactly: 14 sheet rows give 9 SeaRaw rows and 8 DeltaT rows.
        EXPECT_EQ(r.out.substr(r.out.find("Rows")), "Rows\t2\t15\nSeaRaw\t9 rows from 14 sheet rows\nDeltaT\t8 rows\n");
        const std::string dump = run({"dump", "SeaRaw"}).out;
        // The first file's dump becomes the reference that every later kind must equal.
        if (reference.empty())
            reference = dump;
        EXPECT_EQ(dump, reference);
        fresh();
    }
    // The start of the reference is checked so that an empty dump cannot pass.
    EXPECT_EQ(reference.substr(0, 34), "Age,Ratio,Error\n-3.25,1.5e-300,2e+");
}

TEST_F(ImportCommand, ARefusedWorkbookLeavesSeaRawAsItWas)
{
    // A successful import first gives SeaRaw rows to compare against.
    ASSERT_EQ(run({"import", workbook("xlwt-import.xls"), "--from", "2", "--to", "9"}).rc, 0);
    const std::string before = run({"dump", "SeaRaw"}).out;
    const std::string kinds = std::string(QUORVANE_TEST_FIXTURES) + "/kinds/";
    // Each encrypted workbook is refused with code 1 and leaves SeaRaw as it was.
    for (const char* file : {"poi-encrypted.xlsx", "libreoffice-encrypted.ods"}) {
        SCOPED_TRACE(file);
        const BatchRun r = run({"import", kinds + file});
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.err, "File is password protected\n");
        EXPECT_EQ(run({"dump", "SeaRaw"}).out, before);
    }
}

} // namespace
} // namespace quorvane::cli
