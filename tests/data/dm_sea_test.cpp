/*
 * Exercises TdmSea, the module that holds the curve tables and the two sample tables, together
 * with the functions that seed and prepare its folder and the table plans used to load and save
 * tables. Creation is checked first: which tables start open, their fields and display formats,
 * and lookup by name. seedInternalFolder writes an empty file only where one is missing, and it
 * creates curve tables only in a new folder. prepareInternalFolder adds only the band file.
 * loadTables walks a TablePlan and reports through a WarningSink in plan order, returning false
 * when a required file is missing. saveTables writes each table and goes on past a failure.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "data/dm_sea.h"
#include "data/table_file.h"
#include "support.h"

namespace quorvane::data {
namespace {

using testing::addRow;
using testing::TempDir;

// Only cdsDeltaT is open at creation, with its two fields and no rows. table() resolves a
// component name both with and without the cds prefix.
TEST(DataModule, SixTablesClosedAndDeltaTOpenEmptyAtCreation)
{
    TdmSea dm;
    for (CurveTable* t : dm.tables()) {
        SCOPED_TRACE(t->name());
        EXPECT_EQ(t->isOpen(), t == &dm.cdsDeltaT);
    }
    EXPECT_EQ(dm.cdsDeltaT.rowCount(), 0);
    EXPECT_EQ(dm.cdsDeltaT.fieldCount(), 2);
    EXPECT_EQ(dm.table("cdsSeaSplP"), &dm.cdsSeaSplP);
    EXPECT_EQ(dm.table("MovAv"), &dm.cdsMovAv);
    EXPECT_EQ(dm.cdsSeaSpl.fields()[4].name, "S");
    EXPECT_EQ(dm.cdsMovAv.fields()[2].displayFormat, "####0.000");
    EXPECT_EQ(dm.cdsDeltaT.fields()[0].displayFormat, "####0.00000");
}

// A new folder gets one file per table, with no rows and with the fields in the table's own order.
TEST(DataModule, SeedingCreatesSevenEmptyTablesOnlyInAMissingFolder)
{
    TempDir dir;
    const std::string folder = dir.file("Quorvane");
    ASSERT_TRUE(seedInternalFolder(folder));
    TdmSea dm;
    for (CurveTable* t : dm.tables()) {
        SCOPED_TRACE(t->name());
        const TableFileData file = readTableFile(TdmSea::filePath(folder, *t));
        EXPECT_EQ(file.rowCount(), 0u);
        ASSERT_EQ(file.fields.size(), t->fields().size());
        for (std::size_t f = 0; f < file.fields.size(); ++f)
            EXPECT_EQ(file.fields[f].name, t->fields()[f].name);
    }

    // An existing folder is never seeded, even when files are missing from it.
    std::filesystem::remove(TdmSea::filePath(folder, dm.cdsMovAv));
    // Seeding an existing folder still reports success, although it writes nothing.
    ASSERT_TRUE(seedInternalFolder(folder));
    EXPECT_FALSE(std::filesystem::exists(TdmSea::filePath(folder, dm.cdsMovAv)));
}

// Unlike the curve tables, the sample tables are not ordered, so rows stay where they were posted.
// Each is found by its component name and stored as its name plus .cds.
TEST(DataModule, SamplesAndDatedAreListsWithTheirFieldsClosedAtCreation)
{
    TdmSea dm;
    struct Expected {
        CurveTable* table;
        std::vector<std::pair<const char*, FieldType>> fields;
    };
    const Expected tables[] = {
        {&dm.cdsSamples, {{"Sample", FieldType::Text}, {"Ratio", FieldType::Float}, {"Error", FieldType::Float}}},
        {&dm.cdsDated,
         {{"Sample", FieldType::Text},
          {"Ratio", FieldType::Float},
          {"Error", FieldType::Float},
          {"Solution", FieldType::Float},
          {"Age", FieldType::Float},
          {"AgeMin", FieldType::Float},
          {"AgeMax", FieldType::Float},
          {"Note", FieldType::Text}}},
    };
    for (const Expected& e : tables) {
        SCOPED_TRACE(e.table->name());
        EXPECT_FALSE(e.table->isOpen());
        EXPECT_FALSE(e.table->ordered()) << "rows stay in the order of the samples";
        ASSERT_EQ(e.table->fieldCount(), static_cast<int>(e.fields.size()));
        for (std::size_t f = 0; f < e.fields.size(); ++f) {
            EXPECT_EQ(e.table->fields()[f].name, e.fields[f].first);
            EXPECT_EQ(e.table->fields()[f].type, e.fields[f].second);
        }
        EXPECT_EQ(dm.table(e.table->componentName()), e.table);
        EXPECT_EQ(TdmSea::fileName(*e.table), e.table->name() + ".cds");
    }
    EXPECT_EQ(dm.cdsSamples.fields()[1].displayFormat, "##0.000000") << "ratios carry six decimals";
    EXPECT_EQ(dm.cdsDated.fields()[5].displayFormat, "####0.000");
}

// After seeding, both sample table files exist with the tables' fields.
TEST(DataModule, AnExistingFolderGetsOnlyTheMissingSampleTables)
{
    TempDir dir;
    const std::string folder = dir.file("Quorvane");
    ASSERT_TRUE(seedInternalFolder(folder));
    TdmSea dm;
    for (CurveTable* t : {&dm.cdsSamples, &dm.cdsDated}) {
        SCOPED_TRACE(t->name());
        EXPECT_EQ(readTableFile(TdmSea::filePath(folder, *t)).fields.size(), t->fields().size());
    }

    // A folder of an earlier version: the seven curve tables, one of them gone, one
    // sample table with rows of its own. Only the missing sample table is created.
    std::filesystem::remove(TdmSea::filePath(folder, dm.cdsDated));
    std::filesystem::remove(TdmSea::filePath(folder, dm.cdsSeaSpl));
    // A row with the text kept is added to the Samples file, so the check after reseeding shows
    // whether the file was overwritten.
    dm.cdsSamples.loadFromFile(TdmSea::filePath(folder, dm.cdsSamples));
    dm.cdsSamples.append();
    dm.cdsSamples.setText(0, "kept");
    dm.cdsSamples.post();
    dm.cdsSamples.saveToFile(TdmSea::filePath(folder, dm.cdsSamples));

    // Reseeding recreates only the missing Dated file. The missing SeaSpl curve file stays
    // missing, and the Samples file keeps its row.
    ASSERT_TRUE(seedInternalFolder(folder));
    EXPECT_TRUE(std::filesystem::exists(TdmSea::filePath(folder, dm.cdsDated)));
    EXPECT_FALSE(std::filesystem::exists(TdmSea::filePath(folder, dm.cdsSeaSpl)));
    EXPECT_EQ(readTableFile(TdmSea::filePath(folder, dm.cdsSamples)).texts, std::vector<std::string>{"kept"});
}

TEST(DataModule, AFolderOfTheSevenTablesGainsTheBandFileAtStartAndNothingElse)
{
    TempDir dir;
    const std::string folder = dir.file("Quorvane");
    ASSERT_TRUE(seedInternalFolder(folder));
    TdmSea dm;
    // The band table's file takes the table's name without the cds prefix.
    const std::string band = TdmSea::filePath(folder, dm.cdsSeaSplB);
    EXPECT_EQ(band, folder + "/SeaSplB.cds");
    const TableFileData seeded = readTableFile(band);
    ASSERT_EQ(seeded.fields.size(), 3u);
    EXPECT_EQ(seeded.fields[1].name, "Lower");
    EXPECT_EQ(seeded.fields[2].name, "Upper");

    // A folder an earlier version made: the band's file appears, a missing
    // table of the seven does not, and a band with rows is never replaced.
    std::filesystem::remove(band);
    std::filesystem::remove(TdmSea::filePath(folder, dm.cdsMovAv));
    // prepareInternalFolder recreates the missing band file empty but not MovAv's file. Once the
    // band file holds a row, a second call leaves it untouched.
    ASSERT_TRUE(prepareInternalFolder(folder));
    EXPECT_EQ(readTableFile(band).rowCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(TdmSea::filePath(folder, dm.cdsMovAv)));
    dm.cdsSeaSplB.loadFromFile(band);
    dm.cdsSeaSplB.append();
    dm.cdsSeaSplB.setFloat(0, 1.0);
    dm.cdsSeaSplB.post();
    dm.cdsSeaSplB.saveToFile(band);
    ASSERT_TRUE(prepareInternalFolder(folder));
    EXPECT_EQ(readTableFile(band).rowCount(), 1u);
}

// Collects each warning text in the order it arrives. The sink's lambda captures this, so a
// Warnings must outlive every use of its sink.
struct Warnings {
    std::vector<std::string> texts;
    WarningSink sink()
    {
        return [this](const std::string& t) { texts.push_back(t); };
    }
};

// In an empty folder each required file of the spline plan is reported in plan order, and loading
// fails. The check expects every table except MovAv to end closed, DeltaT included, although
// DeltaT starts open.
TEST(LoadingProtocol, MissingRequiredFilesWarnInOrderAndLoadNothing)
{
    TempDir dir;
    TdmSea dm;
    Warnings w;
    EXPECT_FALSE(loadTables(splineWindowPlan(dm), dir.path(), w.sink()));
    const std::string p = dir.path() + "/";
    EXPECT_EQ(w.texts, (std::vector<std::string>{
                           "Required internal file not found - " + p + "SeaRaw.cds",
                           "Required internal file not found - " + p + "SeaRawAv.cds",
                           "Required internal file not found - " + p + "SeaSpl.cds",
                           "Required internal file not found - " + p + "SeaSplM.cds",
                           "Required internal file not found - " + p + "SeaSplP.cds",
                           "Required internal file not found - " + p + "DeltaT.cds",
                       }));
    for (CurveTable* t : dm.tables())
        EXPECT_FALSE(t->isOpen() && t != &dm.cdsMovAv) << t->name();
}

// A missing optional file gets both the not-found warning and the unable-to-open warning, yet
// loading succeeds. The missing table stays closed while the others open.
TEST(LoadingProtocol, MissingOptionalFileWarnsTwiceAndTheWindowGoesOn)
{
    TempDir dir;
    ASSERT_TRUE(seedInternalFolder(dir.file("f")));
    const std::string folder = dir.file("f");
    TdmSea dm;
    std::filesystem::remove(TdmSea::filePath(folder, dm.cdsSeaRaw));
    Warnings w;
    EXPECT_TRUE(loadTables(movingAverageWindowPlan(dm), folder, w.sink()));
    const std::string raw = folder + "/SeaRaw.cds";
    EXPECT_EQ(w.texts,
              (std::vector<std::string>{"Required internal file not found - " + raw, "Unable to open file - " + raw}));
    EXPECT_FALSE(dm.cdsSeaRaw.isOpen());
    EXPECT_TRUE(dm.cdsMovAv.isOpen());
}

// The date samples plan needs the three spline curves, so an empty folder fails with those three
// warnings.
TEST(LoadingProtocol, TheDateSamplesWindowNeedsTheCurvesAndOpensMissingSampleTablesEmpty)
{
    TempDir dir;
    TdmSea dm;
    Warnings w;
    EXPECT_FALSE(loadTables(dateSamplesWindowPlan(dm), dir.path(), w.sink()));
    std::vector<std::string> expected;
    for (const char* t : {"SeaSpl", "SeaSplM", "SeaSplP"})
        expected.push_back("Required internal file not found - " + dir.path() + "/" + t + ".cds");
    EXPECT_EQ(w.texts, expected);
    // Only the two sample tables are written back on close, and the curves are read only.
    const TablePlan plan = dateSamplesWindowPlan(dm);
    EXPECT_EQ(plan.savedOnClose, (std::vector<CurveTable*>{&dm.cdsSamples, &dm.cdsDated}))
        << "the curves are only read";

    // The sample tables may be newer than the folder: missing, they open empty.
    const std::string folder = dir.file("f");
    ASSERT_TRUE(seedInternalFolder(folder));
    std::filesystem::remove(TdmSea::filePath(folder, dm.cdsSamples));
    std::filesystem::remove(TdmSea::filePath(folder, dm.cdsDated));
    w.texts.clear();
    // Missing sample tables open empty with no warning, and loading succeeds.
    EXPECT_TRUE(loadTables(plan, folder, w.sink()));
    EXPECT_TRUE(w.texts.empty());
    EXPECT_TRUE(dm.cdsSamples.isOpen() && dm.cdsSamples.isEmpty());
    EXPECT_TRUE(dm.cdsDated.isOpen() && dm.cdsDated.isEmpty());
}

// A missing band file opens as an empty table without a warning, and saveTables then creates its
// file.
TEST(LoadingProtocol, TheSplineWindowOpensAMissingBandEmptyWithoutAWord)
{
    TempDir dir;
    const std::string folder = dir.file("f");
    ASSERT_TRUE(seedInternalFolder(folder));
    TdmSea dm;
    std::filesystem::remove(TdmSea::filePath(folder, dm.cdsSeaSplB));
    Warnings w;
    EXPECT_TRUE(loadTables(splineWindowPlan(dm), folder, w.sink()));
    EXPECT_TRUE(w.texts.empty());
    EXPECT_TRUE(dm.cdsSeaSplB.isOpen());
    EXPECT_TRUE(dm.cdsSeaSplB.isEmpty());
    saveTables(splineWindowPlan(dm), folder);
    EXPECT_TRUE(std::filesystem::exists(TdmSea::filePath(folder, dm.cdsSeaSplB))) << "written on closing";

    // An unreadable band file is reported as the others are, and the window goes on.
    std::ofstream(TdmSea::filePath(folder, dm.cdsSeaSplB)) << "not a table";
    // A band file that cannot be read gets only the unable-to-open warning. The band table stays
    // closed and loading still succeeds.
    EXPECT_TRUE(loadTables(splineWindowPlan(dm), folder, w.sink()));
    EXPECT_EQ(w.texts, (std::vector<std::string>{"Unable to open file - " + folder + "/SeaSplB.cds"}));
    EXPECT_FALSE(dm.cdsSeaSplB.isOpen());
}

TEST(LoadingProtocol, AGivenListOfTablesIsTestedAndLoadedInItsOwnOrder)
{
    TempDir dir;
    TdmSea dm;
    // Three tables, the middle one required and unreadable, the last one fine.
    const std::string folder = dir.path();
    // SeaSpl's file holds text that is not a table, so it exists but cannot be read. MovAv is
    // written with one row and closed, so loadTables must open it from disk.
    std::ofstream(TdmSea::filePath(folder, dm.cdsSeaSpl)) << "not a table";
    dm.cdsMovAv.createDataSet();
    addRow(dm.cdsMovAv, 1.0, 2.0);
    dm.cdsMovAv.saveToFile(TdmSea::filePath(folder, dm.cdsMovAv));
    dm.cdsMovAv.close();

    // The plan gives the tables to test in order, each table paired with a flag, and the tables
    // saved on close. The warnings follow the list order. A readable file opens bound to its path,
    // and an unreadable one only warns without making the load fail.
    TablePlan plan{{&dm.cdsSeaRaw, &dm.cdsSeaSpl, &dm.cdsMovAv},
                   {{&dm.cdsSeaRaw, false}, {&dm.cdsSeaSpl, true}, {&dm.cdsMovAv, true}},
                   {&dm.cdsMovAv}};
    Warnings w;
    EXPECT_TRUE(loadTables(plan, folder, w.sink()));
    EXPECT_EQ(w.texts, (std::vector<std::string>{"Required internal file not found - " + folder + "/SeaRaw.cds",
                                                 "Unable to open file - " + folder + "/SeaRaw.cds",
                                                 "Unable to open file - " + folder + "/SeaSpl.cds"}));
    EXPECT_FALSE(dm.cdsSeaSpl.isOpen());
    ASSERT_TRUE(dm.cdsMovAv.isOpen());
    EXPECT_EQ(dm.cdsMovAv.rowCount(), 1);
    EXPECT_EQ(dm.cdsMovAv.boundFile(), folder + "/MovAv.cds");
}

TEST(SavingProtocol, EachTableIsSavedAndAFailureIsIgnored)
{
    TempDir dir;
    const std::string folder = dir.file("f");
    ASSERT_TRUE(seedInternalFolder(folder));
    TdmSea dm;
    Warnings w;
    ASSERT_TRUE(loadTables(movingAverageWindowPlan(dm), folder, w.sink()));
    addRow(dm.cdsSeaRaw, 3.0, 1.0, 0.1);
    addRow(dm.cdsMovAv, 3.0, 1.0);
    // SeaRaw's file becomes a folder: its save fails, MovAv's still happens.
    std::filesystem::remove(TdmSea::filePath(folder, dm.cdsSeaRaw));
    std::filesystem::create_directory(TdmSea::filePath(folder, dm.cdsSeaRaw));
    saveTables(movingAverageWindowPlan(dm), folder);
    EXPECT_EQ(readTableFile(TdmSea::filePath(folder, dm.cdsMovAv)).rowCount(), 1u);
}

// Tables loaded through a plan are bound to their files, so the changed SeaSpl writes itself back
// when the module goes out of scope, with no explicit save.
TEST(DataModule, ChangedBoundTablesWriteThemselvesBackWhenTheModuleEnds)
{
    TempDir dir;
    const std::string folder = dir.file("f");
    ASSERT_TRUE(seedInternalFolder(folder));
    {
        TdmSea dm;
        Warnings w;
        ASSERT_TRUE(loadTables(splineWindowPlan(dm), folder, w.sink()));
        addRow(dm.cdsSeaSpl, 1.0, 0.7);
    }
    EXPECT_EQ(readTableFile(folder + "/SeaSpl.cds").rowCount(), 1u);
}

} // namespace
} // namespace quorvane::data
