// DeltaT from SeaRaw, and raw points from a CSV file.
#include <cmath>

#include <gtest/gtest.h>

#include "data/table_file.h"
#include "import/csv_import.h"
#include "import/delta_t.h"
#include "spline/calc_fixture.h"

namespace quorvane {
namespace {

// Table rows become plain doubles, with -999 for a null field, so expectations can be written as
// nested vectors. A real -999 would look the same as a null.
std::vector<std::vector<double>> plain(const data::CurveTable& t)
{
    std::vector<std::vector<double>> out;
    for (const auto& row : t.rows()) {
        auto& r = out.emplace_back();
        for (const auto& v : row)
            r.push_back(v ? *v : -999);
    }
    return out;
}

TEST(DeltaT, IncrementsBetweenConsecutiveAgesInAgeOrder)
{
    struct Case {
        const char* name;
        std::vector<test::Point> raw;
        std::vector<std::vector<double>> expected;
    };
    const Case cases[] = {
        {"out of order, equal ages give 0",
         {{3, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2.5, 0, 0}},
         {{1, 0}, {2.5, 1.5}, {3, 0.5}}},
        {"one row leaves DeltaT empty", {{4, 0, 0}}, {}},
        {"no row", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::BoundTables tables;
        data::CurveTable& deltaT = tables.dm.cdsDeltaT;
        deltaT.append(); // replaced
        deltaT.setFloat(0, 9);
        deltaT.post();
        test::appendRows(tables.dm.cdsSeaRaw, c.raw);
        // The rebuild replaces the row holding 9. Ages sorted as 1, 1, 2.5, 3 give the rows (1,0),
        // (2.5,1.5) and (3,0.5), each holding the later age and its gap to the previous one.
        rebuildDeltaT(tables.dm.cdsSeaRaw, tables.dm.cdsDeltaT);
        EXPECT_EQ(plain(tables.dm.cdsDeltaT), c.expected);
        // The rebuild leaves the table's controls enabled.
        EXPECT_FALSE(tables.dm.cdsDeltaT.controlsDisabled());
    }
}

TEST(CsvImport, DropsRowsWithoutAgeOrRatioAndSavesBothTables)
{
    test::BoundTables tables;
    const std::string csv = tables.dir.file("points.csv");
    // The header names columns in any order, with spaces around them, and lines end in CRLF.
    test::writeFile(csv,
                    "\xEF\xBB\xBF"
                    "Ratio, Age ,Error\r\n"
                    "10,3,0.5\r\n"
                    "11,1,\r\n"       // empty Error stays null
                    ",2,0.1\r\n"      // no Ratio: dropped
                    "12,word,0.1\r\n" // Age not a number: dropped
                    "13,2.5,abc\r\n"  // Error neither empty nor a number: dropped
                    "\r\n"
                    "\"14\",4E0,1e-3\r\n");
    test::appendRows(tables.dm.cdsSeaRaw, {{100, 1, 1}}); // replaced
    const CsvImportResult result = importCsv(csv, tables.dm.cdsSeaRaw, tables.dm.cdsDeltaT);
    // Six data lines are counted: the header and the empty line are not. Three of them are kept.
    EXPECT_EQ(result.linesRead, 6);
    EXPECT_EQ(result.imported, 3);
    // SeaRaw is sorted by age. The quoted "14" and "4E0" are both read as numbers.
    const std::vector<std::vector<double>> raw = {{1, 11, -999}, {3, 10, 0.5}, {4, 14, 1e-3}};
    EXPECT_EQ(plain(tables.dm.cdsSeaRaw), raw);
    // DeltaT holds 3 - 1 = 2 at age 3 and 4 - 3 = 1 at age 4.
    EXPECT_EQ(plain(tables.dm.cdsDeltaT), (std::vector<std::vector<double>>{{3, 2}, {4, 1}}));
    // Both tables are also written to their internal files.
    EXPECT_EQ(data::readTableFile(tables.file(tables.dm.cdsSeaRaw)).rowCount(), 3u);
    EXPECT_EQ(data::readTableFile(tables.file(tables.dm.cdsDeltaT)).rowCount(), 2u);
}

TEST(CsvImport, RowsWithoutAFiniteNumberAreDropped)
{
    // A value beyond the double's range would become an infinity in SeaRaw; such a row
    // is dropped like any other that holds no number.
    struct Case {
        const char* line;
        int imported;
    };
    const Case cases[] = {
        {"1e309,1,0.1", 0},  // Ratio overflows
        {"1,-1e400,0.1", 0}, // Age overflows negatively
        {"1,2,1e309", 0},    // Error overflows
        {"inf,1,0.1", 0},    {"1,nan,", 0},
        {"1,2,-inf", 0},     {"1e308,2,1e-400", 1}, // large but finite; a tiny value is its nearest double, 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::BoundTables tables;
        const std::string csv = tables.dir.file("points.csv");
        // Each case is a single data line under the header.
        test::writeFile(csv, std::string("Ratio,Age,Error\n") + c.line + "\n");
        const CsvImportResult result = importCsv(csv, tables.dm.cdsSeaRaw, tables.dm.cdsDeltaT);
        EXPECT_EQ(result.linesRead, 1);
        EXPECT_EQ(result.imported, c.imported);
        ASSERT_EQ(tables.dm.cdsSeaRaw.rowCount(), c.imported);
        for (const auto& row : plain(tables.dm.cdsSeaRaw))
            for (double v : row)
                EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(CsvImport, RefusesAFileWithoutTheColumnsAndKeepsSeaRaw)
{
    test::BoundTables tables;
    test::appendRows(tables.dm.cdsSeaRaw, {{100, 1, 1}});
    const std::string csv = tables.dir.file("points.csv");
    // The cases are an empty file, a file with no Age or Ratio column, and Age and Error without
    // Ratio. Each one throws and leaves SeaRaw's one row in place.
    for (const char* content : {"", "x,y\n1,2\n", "Age,Error\n1,2\n"}) {
        SCOPED_TRACE(content);
        test::writeFile(csv, content);
        EXPECT_THROW(importCsv(csv, tables.dm.cdsSeaRaw, tables.dm.cdsDeltaT), Error);
        EXPECT_EQ(tables.dm.cdsSeaRaw.rowCount(), 1);
    }
    // A file that does not exist throws too.
    EXPECT_THROW(importCsv(tables.dir.file("missing.csv"), tables.dm.cdsSeaRaw, tables.dm.cdsDeltaT), Error);
}

} // namespace
} // namespace quorvane
