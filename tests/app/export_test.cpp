// The four curve exports driven from the main window offscreen: the save dialog, "Data
// export path", the template each command uses, and the workbooks read by python3-xlrd.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <QAction>

#include <gtest/gtest.h>

#include "app/export_commands.h"
#include "app/main_window.h"
#include "app/settings/settings_store.h"
#include "data/dm_sea.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace quorvane::app {
namespace {

// The template folder under the source tree, with its trailing slash; the tests compare each
// report's Template with this plus a file name, and one test strips the slash to make the lookup
// fail.
const std::string Templates = std::string(QUORVANE_SOURCE_DIR) + "/templates/";

// Tries the absolute interpreter first, then whatever python3 the shell finds; a candidate counts
// only if importing xlrd exits with status 0. An empty result tells the tests to skip their
// workbook checks.
std::string xlrdPython()
{
    for (const char* p : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(p) + " -c 'import xlrd' >/dev/null 2>&1").c_str()) == 0)
            return p;
    return {};
}

// Rows of the first sheet as python3-xlrd reads them: cells joined by tabs, numbers in
// repr form, empty cells empty.
std::vector<std::string> xlrdRows(const std::string& python, const std::string& path)
{
    // The workbook path reaches the script as sys.argv[1]; numeric cells (ctype 2) print through
    // repr, so 5 shows as 5.0, and every other cell through str, so an empty cell gives an empty
    // field.
    const std::string cmd =
        python +
        " -c 'import sys, xlrd\n"
        "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
        "for r in range(s.nrows):\n"
        "    print(\"\\t\".join(repr(c.value) if c.ctype == 2 else str(c.value) for c in s.row(r)))' '" +
        path + "'";
    // The whole output is read in 4096-byte chunks until fread returns 0.
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    // pclose gives the script's exit status; a nonzero status is a non-fatal failure, so the rows
    // read so far are still returned and compared.
    EXPECT_EQ(::pclose(p), 0);
    std::vector<std::string> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        rows.push_back(line);
    return rows;
}

// Tries 1 to 17 significant digits and keeps the first text that parses back to exactly v. For
// 0.25, "%.1g" gives "0.2", which misses, and 2 digits give "0.25"; 17 digits always round-trip a
// double, so the buffer always holds a result.
std::string repr(double v)
{
    // Python's repr is the shortest form that reads back.
    char b[32];
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(b, sizeof b, "%.*g", prec, v);
        if (std::strtod(b, nullptr) == v)
            break;
    }
    std::string s = b;
    // Python writes integral floats with ".0" and %g drops it, so 5 becomes "5" here and then
    // "5.0"; a text with a point or an exponent, such as "1.25e-05", stays as it is.
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

// A file that can't be opened yields an empty string, because the stream fails on its first read.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ExportTest : public ::testing::Test {
protected:
    // Each test gets an empty settings store saved in its temp folder and a fresh data module
    // installed as the global one; both paths end in a slash, which the expected names below rely
    // on.
    void SetUp() override
    {
        settingsStore().clear();
        setSettingsFilePath(dir.file("Quorvane.INI"));
        dm = std::make_unique<data::TdmSea>();
        data::setDmSea(dm.get());
        settingsStore().setText(key::TemplatePath, Templates);
        settingsStore().setText(key::DataExportPath, dir.path() + "/");
    }
    void TearDown() override
    {
        // The global pointer is cleared before the module is destroyed, so it never refers to a
        // freed module.
        data::setDmSea(nullptr);
        dm.reset();
        settingsStore().clear();
    }
    // Rows whose fields are distinct per table and row; the S and N fields stay null.
    void fill(data::CurveTable& t, int rows, double base)
    {
        t.createDataSet();
        // With base 11, row 1 holds 11.25, 0.707515 and 2.5e-5; fields past 2 are never set and
        // export as empty cells.
        for (int i = 0; i < rows; ++i) {
            t.append();
            t.setFloat(0, base + i * 0.25);
            t.setFloat(1, 0.7075 + i * 1.5e-5);
            t.setFloat(2, 1.25e-5 * (i + 1));
            t.post();
        }
    }

    test::TempDir dir;
    test::ScriptedDialogs dialogs;
    std::unique_ptr<data::TdmSea> dm;
};

TEST_F(ExportTest, EachCommandFillsItsOwnTemplateFromItsTable)
{
    struct Case {
        const char* action;
        data::CurveTable data::TdmSea::*table;
        xls::TXlsReport data::TdmSea::*report;
        const char* templateFile;
        const char* suggested;
        const char* title;
    };
    // Every suggested file name is its template's name with "_1" before the extension.
    const Case cases[] = {
        {"ExportSpline", &data::TdmSea::cdsSeaSpl, &data::TdmSea::RepSpline, "Quorvane_Smoothed_Spline.xls",
         "Quorvane_Smoothed_Spline_1.xls", "Smoothed spline curve"},
        {"ExportSplineP", &data::TdmSea::cdsSeaSplP, &data::TdmSea::RepSplP, "Quorvane_Smoothed_SplineP.xls",
         "Quorvane_Smoothed_SplineP_1.xls", "Smoothed spline curve, +95% envelope"},
        {"ExportSplineM", &data::TdmSea::cdsSeaSplM, &data::TdmSea::RepSplM, "Quorvane_Smoothed_SplineM.xls",
         "Quorvane_Smoothed_SplineM_1.xls", "Smoothed spline curve, -95% envelope"},
        {"ExportMovingAverage", &data::TdmSea::cdsMovAv, &data::TdmSea::RepMovAv, "Quorvane_Smoothed_MovAv.xls",
         "Quorvane_Smoothed_MovAv_1.xls", "Moving average curve"},
    };
    const std::string python = xlrdPython();
    TfmMain w;
    double base = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        data::CurveTable& table = (*dm).*(c.table);
        // The bases run 11, 21, 31, 41, so a command that exported another command's table would
        // not match its expected rows.
        fill(table, 3, base += 10);
        const std::string out = dir.file(std::string(c.action) + ".xls");
        // The scripted save dialog returns this path, so the command writes into the temp folder
        // without a user.
        dialogs.saveAnswers.push_back(QString::fromStdString(out));
        // The checks that follow assume the command has finished by the time trigger returns.
        w.findChild<QAction*>(c.action)->trigger();

        ASSERT_FALSE(dialogs.saveAsked.empty());
        const ui::FileDialogOptions& asked = dialogs.saveAsked.back();
        EXPECT_EQ(asked.filter, "Excel|*.xls");
        EXPECT_EQ(asked.fileName, c.suggested);
        EXPECT_EQ(asked.initialFolder.toStdString(), dir.path() + "/");
        EXPECT_TRUE(asked.confirmOverwrite);
        EXPECT_EQ(((*dm).*(c.report)).Template, Templates + c.templateFile);
        EXPECT_EQ(((*dm).*(c.report)).FileName, out);
        ASSERT_TRUE(std::filesystem::exists(out));
        EXPECT_TRUE(table.eof()) << "the report leaves its table at its end";
        if (python.empty())
            continue;
        const auto rows = xlrdRows(python, out);
        // The title row, one row before the data, and the three data rows.
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[0].substr(0, rows[0].find('\t')), c.title);
        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE(r);
            std::string want;
            for (int f = 0; f < table.fieldCount(); ++f)
                want += (f ? "\t" : "") + (table.isNull(r, f) ? std::string() : repr(table.value(r, f)));
            EXPECT_EQ(rows[2 + r], want);
        }
    }
    // The skip comes only after the loop, so the dialog, template and file checks still run for
    // all four commands without xlrd.
    if (python.empty())
        GTEST_SKIP() << "python3-xlrd not found";
}

TEST_F(ExportTest, TheDatedSamplesFillTheirTemplateWithTextsAndNumbers)
{
    data::CurveTable& t = dm->cdsDated;
    t.createDataSet();
    struct Row {
        const char* sample;
        std::optional<double> ratio, error;
        double solution;
        std::optional<double> age, ageMin, ageMax;
        const char* note;
    };
    const Row rows[] = {
        {"Shell, 7", 0.708123, 1.2e-5, 1, 54.25, 52.5, 55.75, "ambiguous"},
        {"Shell, 7", 0.708123, 1.2e-5, 2, std::nullopt, 60.0, 61.5, "band only"},
        {"Ω-3", std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, "no ratio"},
    };
    for (const Row& r : rows) {
        t.append();
        t.setText(0, r.sample);
        // Only present values are written; the others stay null and must come out as empty cells,
        // as the third expected row shows.
        for (const auto& [field, value] :
             {std::pair{1, r.ratio}, {2, r.error}, {4, r.age}, {5, r.ageMin}, {6, r.ageMax}})
            if (value)
                t.setFloat(field, *value);
        t.setFloat(3, r.solution);
        t.setText(7, r.note);
        t.post();
    }
    const std::string out = dir.file("dated.xls");
    dialogs.saveAnswers.push_back(QString::fromStdString(out));
    TfmMain w;
    w.findChild<QAction*>("ExportDatedSamples")->trigger();
    ASSERT_FALSE(dialogs.saveAsked.empty());
    EXPECT_EQ(dialogs.saveAsked.back().fileName, "Quorvane_Dated_Samples_1.xls");
    EXPECT_EQ(dm->RepDated.Template, Templates + "Quorvane_Dated_Samples.xls");
    ASSERT_TRUE(std::filesystem::exists(out));
    const std::string python = xlrdPython();
    if (python.empty())
        GTEST_SKIP() << "python3-xlrd not found";
    const auto got = xlrdRows(python, out);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].substr(0, got[0].find('\t')), "Samples dated against the spline curve");
    EXPECT_EQ(got[1], "Sample\tRatio\tError\tSolution\tAge\tAgeMin\tAgeMax\tNote");
    // A comma inside a text stays in one cell; 1.2e-5 reads back as 1.2e-05 and the solution 1 as
    // 1.0.
    EXPECT_EQ(got[2], "Shell, 7\t0.708123\t1.2e-05\t1.0\t54.25\t52.5\t55.75\tambiguous");
    EXPECT_EQ(got[3], "Shell, 7\t0.708123\t1.2e-05\t2.0\t\t60.0\t61.5\tband only");
    EXPECT_EQ(got[4], "Ω-3\t\t\t0.0\t\t\t\tno ratio");
}

TEST_F(ExportTest, ATemplatePathWithoutItsSeparatorFailsAndTheFolderIsStillRemembered)
{
    // Without the slash the template name is glued onto the folder name, as the expected error
    // text shows.
    const std::string noSlash = Templates.substr(0, Templates.size() - 1);
    settingsStore().setText(key::TemplatePath, noSlash);
    std::filesystem::create_directories(dir.file("elsewhere"));
    const std::string out = dir.file("elsewhere/curve.xls");
    // Output content that a failed run must leave untouched.
    std::ofstream(out) << "former content";
    dialogs.saveAnswers.push_back(QString::fromStdString(out));
    TfmMain w;
    try {
        w.ExportSplineClick();
        ADD_FAILURE() << "the run did not fail";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Can't find the file \"" + noSlash + "Quorvane_Smoothed_Spline.xls\"");
    }
    // The folder chosen in the dialog is stored even though the export then failed.
    EXPECT_EQ(settingsStore().text(key::DataExportPath), dir.file("elsewhere") + "/");
    EXPECT_EQ(readText(out), "former content") << "a failed run keeps the former output file";

    // The next export of any kind opens in that folder, and succeeds over the old file.
    settingsStore().setText(key::TemplatePath, Templates);
    // Two rows with base 5; the first must read back as "5.0\t0.7075\t1.25e-05\t", the trailing
    // tab being the null fourth field.
    fill(dm->cdsMovAv, 2, 5);
    dialogs.saveAnswers.push_back(QString::fromStdString(out));
    w.ExportMovingAverageClick();
    EXPECT_EQ(dialogs.saveAsked.back().initialFolder.toStdString(), dir.file("elsewhere") + "/");
    EXPECT_NE(readText(out), "former content");
    // The output must be the folder's only entry, so no temporary or backup file remains beside
    // it.
    for (const auto& e : std::filesystem::directory_iterator(dir.file("elsewhere")))
        EXPECT_EQ(e.path().string(), out) << "nothing is left beside the output";
    const std::string python = xlrdPython();
    if (python.empty())
        GTEST_SKIP() << "python3-xlrd not found";
    const auto rows = xlrdRows(python, out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2], "5.0\t0.7075\t1.25e-05\t");
}

TEST_F(ExportTest, AFolderOrAReadOnlyFileAtTheChosenPathIsNeverReplaced)
{
    // Neither could be deleted to make room: the run fails with the writer's text for a
    // file that may not be overwritten, and the folder or file stays as it was (a folder
    // is never moved aside; deleting a read-only file succeeds on POSIX, but the user
    // made it read-only).
    struct Case {
        const char* name;
        bool folder;
    };
    for (const Case c : {Case{"folder", true}, Case{"read-only file", false}}) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(std::string(c.name) + ".xls");
        if (c.folder) {
            // A folder with a file inside stands at the chosen path.
            std::filesystem::create_directory(out);
            std::ofstream(out + "/notes.txt") << "the user's notes";
        } else {
            std::ofstream(out) << "former content";
            // Every write permission is removed from the existing file.
            std::filesystem::permissions(out, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read);
        }
        fill(dm->cdsSeaSpl, 2, 5);
        // The entries of the temp folder are counted before the run and compared after it.
        const auto before = std::distance(std::filesystem::directory_iterator(dir.path()), {});
        dialogs.saveAnswers.push_back(QString::fromStdString(out));
        TfmMain w;
        try {
            w.ExportSplineClick();
            ADD_FAILURE() << "the run did not fail";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Can't write to file \"" + out + "\". Check it is not in use by another user");
        }
        if (c.folder) {
            EXPECT_TRUE(std::filesystem::is_directory(out));
            EXPECT_EQ(readText(out + "/notes.txt"), "the user's notes");
        } else {
            EXPECT_EQ(readText(out), "former content");
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), before) << "nothing left beside";
        // The adapter's overwrite flag is still off after the failed run.
        EXPECT_FALSE(dm->XLSAdapter1.AllowOverwritingFiles());
    }
}

TEST_F(ExportTest, CancellingTheDialogChangesNothing)
{
    TfmMain w;
    w.ExportSplineMClick();
    // No save answer is queued, and the test expects this to end as a cancelled dialog after a
    // single ask.
    EXPECT_EQ(dialogs.saveAsked.size(), 1u);
    EXPECT_EQ(settingsStore().text(key::DataExportPath), dir.path() + "/");
    EXPECT_EQ(dm->RepSplM.Template, Templates + "Quorvane_Smoothed_SplineM.xls") << "the report keeps its new template";
    EXPECT_TRUE(dm->RepSplM.FileName.empty());
    // Nothing was written, not even the settings file, so the temp folder has no entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

TEST_F(ExportTest, ABandWithoutItsTableFillsTagsFromTheTablesTheReportOpens)
{
    // missing_band_table.xls: the band __nosuch__ over A2:A4 (no such table) holds
    // "a <##cdsSeaSpl##Ratio> b" and its child band __nochild__ in A3
    // "outer start <##cdsSeaSpl##Age>". SeaSpl is closed and bound to its file, as after
    // start-up: the report opens it, and an opened table stands on its first row.
    const std::string file = dir.file("SeaSpl.cds");
    dm->cdsSeaSpl.createDataSet();
    for (double age : {0.5, 7.25}) {
        dm->cdsSeaSpl.append();
        dm->cdsSeaSpl.setFloat(0, age);
        // The first ratio has more than 15 significant digits; the expected "0.99999995" shows it
        // is written with at most 15, unlike Python's repr.
        dm->cdsSeaSpl.setFloat(1, age == 0.5 ? 0.9999999500000001 : 0.7);
        dm->cdsSeaSpl.post();
    }
    // Saving, closing and binding to the file leaves the table closed with a file behind it, the
    // state the report must open by itself.
    dm->cdsSeaSpl.saveToFile(file);
    dm->cdsSeaSpl.close();
    dm->cdsSeaSpl.bindToFile(file);

    dm->RepSpline.Template = std::string(QUORVANE_TEST_FIXTURES) + "/report/missing_band_table.xls";
    dm->RepSpline.FileName = dir.file("out.xls");
    dm->RepSpline.Run();
    EXPECT_FALSE(dm->cdsSeaSpl.isOpen()) << "the run closes what it opened";
    const std::string python = xlrdPython();
    if (python.empty())
        GTEST_SKIP() << "python3-xlrd not found";
    // The joined number is the general decimal text: 15 digits at most.
    EXPECT_EQ(xlrdRows(python, dm->RepSpline.FileName),
              (std::vector<std::string>{"Head", "a 0.99999995 b", "outer start 0.5", "end of outer", "Foot"}));
}

TEST_F(ExportTest, ReportsHaveTheSettingsOfTheDataModule)
{
    for (xls::TXlsReport* r : {&dm->RepSpline, &dm->RepSplP, &dm->RepSplM, &dm->RepMovAv, &dm->RepDated}) {
        EXPECT_EQ(r->Adapter, &dm->XLSAdapter1);
        EXPECT_TRUE(r->AutoClose);
        EXPECT_EQ(r->DateTimeFormat, u"yyyy/mm/dd hh:mm");
        EXPECT_FALSE(r->KeepEmptyPictures);
        EXPECT_EQ(r->DataModule, &dm->reportModule());
    }
    EXPECT_FALSE(dm->XLSAdapter1.AllowOverwritingFiles());
    EXPECT_NE(dm->reportModule().findDataSet(u"CDSSEASPL"), nullptr);
    // The lookup finds the component name in upper case, and not the table's file name.
    EXPECT_EQ(dm->reportModule().findDataSet(u"SeaSpl"), nullptr) << "templates use component names";
    EXPECT_NE(dm->reportModule().findProperty(u"name"), nullptr);
    EXPECT_EQ(dm->reportModule().findProperty(u"cdsSeaSpl"), nullptr) << "only what is registered is published";
}

} // namespace
} // namespace quorvane::app
