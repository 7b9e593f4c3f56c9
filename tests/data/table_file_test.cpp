// Table files against the sqlite3 program: what we write is a sound database
// that it reads with our exact values, and what it writes when someone edits a
// file is read with the values it reads.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "data/table_file.h"
#include "support.h"

namespace quorvane::data {
namespace {

using testing::TempDir;

// Runs "sqlite3 -version" with its output thrown away; an exit status of zero means the program
// was found and ran, and every test in this file that needs it is skipped otherwise.
bool haveSqliteProgram() { return std::system("sqlite3 -version > /dev/null 2>&1") == 0; }

std::string sqlite(const std::string& file, const std::string& sql)
{
    // The file name goes in single quotes and the SQL in double quotes, so the SQL given here
    // quotes its strings with single quotes. Standard error is merged into the output, so an error
    // from sqlite3 shows up in the returned text and makes comparisons such as the one with "ok\n"
    // fail with the message visible.
    const std::string command = "sqlite3 -batch '" + file + "' \"" + sql + "\" 2>&1";
    std::string out;
    // If popen fails the result is the empty string, which no test in this file expects where
    // output is checked.
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        // Reads in 4096-byte blocks until fread returns 0 at the end of the output.
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Five fields, where bit f of a row's null byte belongs to field f, so bit 3 (0b01000) is N, the
// only SmallInt.
const std::vector<FieldDef> CurveFields = {{"Age", FieldType::Float, ""},
                                           {"Ratio", FieldType::Float, ""},
                                           {"Error", FieldType::Float, ""},
                                           {"N", FieldType::SmallInt, ""},
                                           {"S", FieldType::Float, ""}};

/// `rows` rows of awkward values: nulls, -0.0, extremes, every small integer form.
TableFileData awkwardTable(std::size_t rows)
{
    // Nine doubles picked per column by r % 9, (r * 7) % 9 and (r * 5) % 9. Because 7 and 5 share
    // no factor with 9, each column walks all nine values in its own order. For example, at row 2
    // Ratio gets doubles[2] = -0.0 and Error gets doubles[5] times 3.
    const double doubles[] = {0.1,
                              1.0 / 3.0,
                              -0.0,
                              1e-300,
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max(),
                              -123456789.123456789,
                              2.0,
                              0.0};
    // Values at the edges of SQLite's one- and two-byte integer forms (127/128, -128/-129,
    // 32767/-32768), plus 0 and 1, which its record format can store with no bytes at all.
    const int smallints[] = {0, 1, -1, 127, 128, -128, -129, 32767, -32768, 255};
    TableFileData d;
    d.name = "SeaRawAv";
    d.fields = CurveFields;
    for (std::size_t r = 0; r < rows; ++r) {
        // Age rises by 0.25 per row, so row 3 has the age 0.75 and rowid order is also age order.
        d.values.push_back(static_cast<double>(r) * 0.25);
        d.values.push_back(doubles[r % 9]);
        d.values.push_back(doubles[(r * 7) % 9] * 3);
        d.values.push_back(smallints[r % 10]);
        // Every fifth row (r = 4, 9, 14, ...) gets a NaN in S, which the writer stores as NULL.
        d.values.push_back(r % 5 == 4 ? std::nan("") : doubles[(r * 5) % 9]);
        // Values are still pushed under null bits, so each row has exactly five values and one
        // mask byte. r % 11 == 3 (rows 3, 14, 25) nulls Ratio and Error. Otherwise r % 13 == 5
        // (rows 5, 18) nulls N alone.
        d.nulls.push_back(static_cast<std::uint8_t>(r % 11 == 3 ? 0b00110 : r % 13 == 5 ? 0b01000 : 0));
    }
    return d;
}

using Rows = std::vector<std::vector<std::optional<double>>>;

/// The rows as the sqlite3 program reads them, in rowid order; quote() gives
/// each number with the digits that read back exactly.
Rows rowsBySqlite(const std::string& file)
{
    // Rows come back in rowid order, which is the order in which they were written.
    const std::string text =
        sqlite(file, "SELECT quote(Age), quote(Ratio), quote(Error), quote(N), quote(S) FROM rows ORDER BY rowid");
    Rows rows;
    std::istringstream lines(text);
    std::string line;
    // Each output line is one row, with cells separated by "|", the sqlite3 program's default list
    // separator. "NULL" becomes an empty cell; anything else is parsed by strtod, so integers come
    // back as doubles.
    while (std::getline(lines, line)) {
        auto& row = rows.emplace_back();
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '|'))
            row.push_back(cell == "NULL" ? std::optional<double>() : std::strtod(cell.c_str(), nullptr));
    }
    return rows;
}

/// The same for rows as we read or wrote them (a NaN is stored as NULL).
Rows rowsOf(const TableFileData& d)
{
    Rows rows;
    const std::size_t nf = d.fields.size();
    for (std::size_t r = 0; r < d.rowCount(); ++r) {
        auto& row = rows.emplace_back();
        for (std::size_t f = 0; f < nf; ++f) {
            const double v = d.values[r * nf + f];
            // A cell is empty when its null bit is set or its value is NaN, matching what the file
            // holds for a NaN.
            const bool empty = (d.nulls[r] & (1u << f)) || std::isnan(v);
            // A SmallInt is cut to int and widened again, so it compares equal to the integer
            // sqlite3 prints.
            row.push_back(empty                                     ? std::optional<double>()
                          : d.fields[f].type == FieldType::SmallInt ? static_cast<int>(v)
                                                                    : v);
        }
    }
    return rows;
}

// Compares the bytes of every non-null value rather than using ==, so 0.0 and -0.0 count as
// different. The null masks and sizes must match first, and the row and field of each value are
// worked out from a's field count.
bool sameValues(const TableFileData& a, const TableFileData& b)
{
    if (a.nulls != b.nulls || a.values.size() != b.values.size())
        return false;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        const std::size_t r = i / a.fields.size(), f = i % a.fields.size();
        // Whatever the reader leaves under a null bit is ignored.
        if (a.nulls[r] & (1u << f))
            continue;
        if (std::memcmp(&a.values[i], &b.values[i], sizeof(double)) != 0)
            return false;
    }
    return true;
}

TEST(TableFileFormat, WhatWeWriteIsASoundDatabaseThatSqliteReadsExactly)
{
    if (!haveSqliteProgram())
        GTEST_SKIP() << "the sqlite3 program is not installed";
    TempDir dir;
    // Sizes around one page, one level of interior pages and two.
    for (const std::size_t rows :
         {std::size_t{0}, std::size_t{1}, std::size_t{77}, std::size_t{79}, std::size_t{30000}, std::size_t{250000}}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        const TableFileData d = awkwardTable(rows);
        const std::string path = dir.file("SeaRawAv.cds");
        writeTableFile(path, d);
        EXPECT_EQ(sqlite(path, "PRAGMA integrity_check"), "ok\n");
        EXPECT_EQ(sqlite(path, "SELECT count(*) FROM rows"), std::to_string(rows) + "\n");
        // The cell-by-cell comparison through the sqlite3 program's text runs only up to 30000
        // rows. At 250000 rows only integrity, the count and the round trip through our own reader
        // are checked.
        if (rows <= 30000) {
            EXPECT_EQ(rowsBySqlite(path), rowsOf(d));
        }
        // Every non-null N must be stored as an integer. With no rows the query prints nothing.
        EXPECT_EQ(sqlite(path, "SELECT DISTINCT typeof(N) FROM rows WHERE N IS NOT NULL"), rows ? "integer\n" : "");

        TableFileData back = readTableFile(path);
        EXPECT_EQ(back.name, "SeaRawAv");
        ASSERT_EQ(back.rowCount(), rows);
        // A NaN is stored as an empty field, as binding it always did.
        TableFileData expected = d;
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t f = 0; f < 5; ++f)
                if (std::isnan(expected.values[r * 5 + f]))
                    expected.nulls[r] |= static_cast<std::uint8_t>(1u << f);
        EXPECT_TRUE(sameValues(back, expected));
        // Row 2, field 1 is doubles[2] = -0.0, so the sign survives only if the writer keeps it;
        // the check needs at least three rows.
        if (rows > 2) {
            EXPECT_TRUE(std::signbit(back.values[2 * 5 + 1])) << "-0.0 keeps its sign";
        }
        // The quick row count must agree with the full read.
        EXPECT_EQ(tableFileRowCount(path), rows);
    }
}

TEST(TableFileFormat, AFileEditedWithSqliteIsReadAsSqliteReadsIt)
{
    if (!haveSqliteProgram())
        GTEST_SKIP() << "the sqlite3 program is not installed";
    struct Case {
        const char* edit;
        // Whether our reader must accept the file after the edit, or refuse it with a TableError.
        bool valid;
    };
    // The valid edits leave gaps in rowid, change values, add rows, change the page size, add a
    // text column, add an index, and switch to WAL mode with automatic checkpoints off. The two
    // invalid edits put text and a 20000-byte blob into the Float field Error.
    const Case cases[] = {
        {"DELETE FROM rows WHERE rowid % 3 = 0", true},
        {"UPDATE rows SET Ratio = 1, S = -7 WHERE rowid < 50", true},
        {"INSERT INTO rows SELECT * FROM rows WHERE rowid < 500", true},
        {"PRAGMA page_size = 512; VACUUM", true},
        {"PRAGMA page_size = 65536; VACUUM", true},
        {"ALTER TABLE rows ADD COLUMN Note; UPDATE rows SET Note = 'a note' WHERE rowid % 2 = 0", true},
        {"CREATE INDEX byRatio ON rows(Ratio, Age, Error, N, S)", true},
        {"PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; DELETE FROM rows WHERE rowid > 100", true},
        {"UPDATE rows SET Error = 'text' WHERE rowid = 9", false},
        {"UPDATE rows SET Error = zeroblob(20000) WHERE rowid = 7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        // A new folder per case, so each edit starts from a freshly written file of 3000 rows.
        TempDir dir;
        const std::string path = dir.file("SeaRawAv.cds");
        writeTableFile(path, awkwardTable(3000));
        const std::string out = sqlite(path, c.edit);
        ASSERT_TRUE(out.empty() || out == "wal\n0\n") << out;
        if (!c.valid) {
            EXPECT_THROW(readTableFile(path), TableError);
            continue;
        }
        const TableFileData back = readTableFile(path);
        // Our reader must see exactly the rows, values and nulls that sqlite3 sees after the edit.
        EXPECT_EQ(rowsOf(back), rowsBySqlite(path));
        EXPECT_EQ(back.rowCount(), tableFileRowCount(path));
    }
}

} // namespace
} // namespace quorvane::data
