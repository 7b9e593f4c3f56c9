/*
 * Exercises CurveTable through its cursor interface: rows are appended, filled field by field and
 * posted, then read back through value, asFloat and the cursor moves. The checks cover rows kept
 * sorted by the first field, with equal keys left in posting order. Text entry goes through
 * parseLocaleDecimal, so the tests fix which strings count as numbers in several locales and which
 * raise TableError. The file tests cover a save and load that keeps every bit of each double,
 * refused files that leave the table closed, failed saves that keep the former file and leave no
 * temporary file, and bound tables that write back on close. The last test checks that
 * disableControls holds observer notifications and enableControls sends a single one.
 */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include "data/curve_table.h"
#include "data/table_file.h"
#include "support.h"

namespace quorvane::data {
namespace {

using testing::addRow;
using testing::ages;
using testing::TempDir;

// Each case posts its ages in its own order, with the ratio set to the posting index. For the
// equal ages case 2,1,2,2,1 the rows must read 1,1,2,2,2, with ratios 1,4 and then 0,2,3.
TEST(CurveTable, RowsPostedOutOfOrderReadBackAscendingWithEqualAgesInPostingOrder)
{
    struct Case {
        const char* name;
        std::vector<double> posted;
    };
    const Case cases[] = {
        {"ascending", {1, 2, 3, 4}},
        {"descending", {4, 3, 2, 1}},
        {"shuffled", {3, 1, 4, 1.5, 9, 2.6, 5}},
        {"equal ages", {2, 1, 2, 2, 1}},
        {"single", {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurveTable t("SeaRaw", testing::rawFields());
        t.createDataSet();
        // Ratio carries the posting order so the stability of equal ages shows.
        for (std::size_t i = 0; i < c.posted.size(); ++i)
            addRow(t, c.posted[i], static_cast<double>(i));
        // The stable sort compares ages only, so it gives the expected age column. The order
        // within equal ages is checked by the ratio loop below.
        std::vector<double> expected = c.posted;
        std::stable_sort(expected.begin(), expected.end());
        EXPECT_EQ(ages(t), expected);
        // Each row is compared with the one before it, so the single-row case never enters the
        // check.
        for (int r = 1; r < t.rowCount(); ++r)
            if (t.value(r, 0) == t.value(r - 1, 0))
                EXPECT_LT(t.value(r - 1, 1), t.value(r, 1)) << "equal ages keep posting order";
    }
}

// After posting 5, 1 and 3, the rows sort as 1,3,5. The cursor has followed the last posted row to
// its sorted place, and recNo is counted from zero here.
TEST(CurveTable, PostLeavesTheCursorOnThePostedRowAndScanStopsOnTheLastRow)
{
    CurveTable t("SeaRaw", testing::rawFields());
    t.createDataSet();
    addRow(t, 5, 50.0);
    addRow(t, 1, 10.0);
    addRow(t, 3, 30.0);
    EXPECT_EQ(t.asFloat(1), 30.0);
    EXPECT_EQ(t.recNo(), 1);

    std::vector<double> seen;
    // The loop ends when next is called on the last row. That call sets eof but does not move the
    // cursor off age 5.
    for (t.first(); !t.eof(); t.next())
        seen.push_back(t.asFloat(0));
    EXPECT_EQ(seen, (std::vector<double>{1, 3, 5}));
    EXPECT_EQ(t.asFloat(0), 5.0) << "moving past the last row leaves the cursor on it";
    // last by itself already reports eof, and first reports bof, so these flags mark the cursor
    // standing at an end, not only a move past it.
    t.last();
    EXPECT_TRUE(t.eof());
    t.first();
    EXPECT_TRUE(t.bof());
}

// The first row (age 1, ratio 10) is edited to age 2.5. On post it moves between 2 and 3, keeps
// its ratio and takes the cursor with it to index 1.
TEST(CurveTable, EditingARowMovesItToItsNewAge)
{
    CurveTable t("SeaRaw", testing::rawFields());
    t.createDataSet();
    for (double a : {1.0, 2.0, 3.0})
        addRow(t, a, a * 10);
    t.first();
    t.edit();
    t.setFloat(0, 2.5);
    t.post();
    EXPECT_EQ(ages(t), (std::vector<double>{2, 2.5, 3}));
    EXPECT_EQ(t.asFloat(1), 10.0);
    EXPECT_EQ(t.recNo(), 1);
}

// A field left unset reads as empty text and as 0.0 while isNull stays true, so only isNull tells
// a null from a stored zero.
TEST(CurveTable, NullFieldsReadAsEmptyTextAndZero)
{
    CurveTable t("SeaRaw", testing::rawFields());
    t.createDataSet();
    addRow(t, 1.0, 2.5, std::nullopt);
    EXPECT_TRUE(t.isNull(2));
    EXPECT_EQ(t.asText(2), "");
    EXPECT_EQ(t.asFloat(2), 0.0);
    EXPECT_FALSE(t.isNull(1));
}

// An empty text makes the field null rather than zero. A refused text throws before the row is
// posted, and the row can still be posted afterwards with the values set before the failure.
TEST(CurveTable, SetTextFollowsTheLocaleAndRefusesNonNumbers)
{
    CurveTable t("SeaRaw", testing::rawFields());
    t.createDataSet();
    t.append();
    t.setText(0, "12.5");
    t.setText(1, "");
    EXPECT_EQ(t.asFloat(0), 12.5);
    EXPECT_TRUE(t.isNull(1));
    try {
        t.setText(2, "abc");
        FAIL() << "text that is not a number must fail";
    } catch (const TableError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
    }
    t.post();
    EXPECT_EQ(t.rowCount(), 1);
}

// Each case calls parseLocaleDecimal directly, with a QLocale built from the case's name, so no
// process locale is changed. An empty optional means the text is refused. An out-of-range exponent
// still parses, to HUGE_VAL, so the range refusal happens in setText and not in the parser.
TEST(CurveTable, TextIsANumberOnlyWithTheLocalesDecimalSeparatorAndNoGroups)
{
    // A group separator would silently change the user's number ("1.000" read as 1000
    // in a German locale), so a text holding one is refused like any other non-number.
    struct Case {
        const char* locale;
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"en_US", "4000.5", 4000.5},
        {"en_US", "4,000.5", std::nullopt}, // English group separator
        {"en_US", "1,5", std::nullopt},
        {"en_US", " -2.5e-3 ", -2.5e-3},
        {"en_US", "+.5", 0.5},
        {"en_US", "5.", 5.0},
        {"en_US", "1E3", 1000.0},
        {"en_US", "1.2.3", std::nullopt},
        {"en_US", "1e", std::nullopt},
        {"en_US", ".", std::nullopt},
        {"en_US", "inf", std::nullopt},
        {"en_US", "nan", std::nullopt},
        {"en_US", "0x10", std::nullopt},
        {"en_US", "12 Ma", std::nullopt},
        {"en_US", "1 000", std::nullopt},
        {"de_DE", "1.000", std::nullopt}, // German group separator
        {"de_DE", "1.000,5", std::nullopt},
        {"de_DE", "1,5", 1.5},
        {"de_DE", "1.5", std::nullopt},
        {"de_DE", "-0,709e1", -7.09},
        {"C", "4,000.5", std::nullopt},
        {"C", "0.709123456789012", 0.709123456789012},
        {"sv_SE", "−2,5", -2.5}, // the locale's own minus sign
        {"sv_SE", "-2,5", -2.5},
        {"en_US", "1e309", HUGE_VAL}, // beyond the range: refused by the fields below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.text);
        EXPECT_EQ(parseLocaleDecimal(QString::fromUtf8(c.text), QLocale(QString::fromLatin1(c.locale))), c.value);
    }

    // The fields in the locale the tests run in (C): group separators and values out of
    // the double's range fail with the table's text.
    CurveTable t("SeaRaw", testing::rawFields());
    t.createDataSet();
    t.append();
    // Each text is written into the Age field. The message quotes the text as given, followed by
    // the same fixed phrase each time.
    for (const char* bad : {"4,000.5", "1e309", "-1e400", "inf"}) {
        SCOPED_TRACE(bad);
        try {
            t.setText(0, bad);
            FAIL() << "not a number";
        } catch (const TableError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid floating point value");
        }
    }
}

// The second field is a SmallInt. Its values are whole numbers, so both setFloat and setText are
// checked against that rule.
TEST(CurveTable, SmallIntFieldsAreWholeAndRangeChecked)
{
    CurveTable t("SeaRawAv", {{"Age", FieldType::Float, ""}, {"N", FieldType::SmallInt, ""}});
    t.createDataSet();
    t.append();
    // 7.9 is stored as 7, so the fraction is dropped, not rounded up, and the text form carries no
    // decimals.
    t.setFloat(1, 7.9);
    EXPECT_EQ(t.asFloat(1), 7.0);
    EXPECT_EQ(t.asText(1), "7");
    // A value beyond the field's range throws RangeError. Texts that are not whole numbers throw
    // TableError.
    EXPECT_THROW(t.setFloat(1, 40000), RangeError);
    EXPECT_THROW(t.setText(1, "1.5"), TableError);
    EXPECT_THROW(t.setText(1, "1,000"), TableError); // a group separator, not a thousand
}

// deleteRow on a row still being appended drops that pending row, and the count stays at one. The
// next deleteRow removes the posted row. With no rows, deleteRow throws.
TEST(CurveTable, DeleteAbandonsAnAppendedRowAndFailsOnAnEmptyTable)
{
    CurveTable t("SeaRaw", testing::rawFields());
    t.createDataSet();
    EXPECT_THROW(t.deleteRow(), TableError);
    addRow(t, 1);
    t.append();
    t.setFloat(0, 2);
    t.deleteRow(); // abandons the appended row
    EXPECT_EQ(t.rowCount(), 1);
    t.deleteRow();
    EXPECT_EQ(t.rowCount(), 0);
}

// The table is closed until createDataSet or a load. Every listed operation must throw TableError,
// and open without a data set fails with its own fixed message.
TEST(CurveTable, WorkOnAClosedTableFails)
{
    CurveTable t("SeaRaw", testing::rawFields());
    struct Op {
        const char* name;
        std::function<void()> run;
    };
    const Op ops[] = {
        {"row count", [&] { (void)t.rowCount(); }}, {"append", [&] { t.append(); }},
        {"delete", [&] { t.deleteRow(); }},         {"first", [&] { t.first(); }},
        {"empty", [&] { t.emptyTable(); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        EXPECT_THROW(op.run(), TableError);
    }
    try {
        t.open();
        FAIL();
    } catch (const TableError& e) {
        EXPECT_STREQ(e.what(), "Missing data provider or data packet");
    }
}

TEST(CurveTableFile, SaveAndLoadKeepFieldsRowsOrderNullsAndExactDoubles)
{
    TempDir dir;
    CurveTable t("SeaRaw", testing::rawFields());
    t.createDataSet();
    const double awkward[] = {0.1,
                              1.0 / 3.0,
                              -0.0,
                              1e-300,
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max(),
                              123456789.123456789};
    // The ages count down from 10 to 4 while the values are posted, and the extra row at age 0.5
    // sorts first. So -0.0, posted third at age 8, ends up at index 5.
    double age = 10;
    for (double v : awkward)
        addRow(t, age--, v, std::nullopt);
    addRow(t, 0.5, std::nullopt, 2.0);
    const auto before = t.rows();
    t.saveToFile(dir.file("SeaRaw.cds"));

    CurveTable back("SeaRaw", testing::rawFields());
    back.loadFromFile(dir.file("SeaRaw.cds"));
    const auto after = back.rows();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t r = 0; r < after.size(); ++r)
        for (std::size_t f = 0; f < 3; ++f) {
            ASSERT_EQ(after[r][f].has_value(), before[r][f].has_value()) << r << "," << f;
            if (after[r][f])
                EXPECT_EQ(std::memcmp(&*after[r][f], &*before[r][f], sizeof(double)), 0) << r << "," << f;
        }
    // A table freshly loaded from a file reports no unsaved changes.
    EXPECT_TRUE(std::signbit(*after[5][1])) << "the sign of -0.0 (age 8, sixth by age) survives";
    EXPECT_EQ(back.fields().size(), 3u);
    EXPECT_FALSE(back.changed());
}

// Four kinds of input must be refused: a plain comma-separated text, a valid table file with other
// fields, an empty file and a path that does not exist. Each must leave the table closed.
TEST(CurveTableFile, InvalidFilesFailToLoadAndLeaveTheTableClosed)
{
    TempDir dir;
    const std::string text = dir.file("text.cds");
    std::ofstream(text) << "Age,Ratio\n1,2\n";
    const std::string other = dir.file("other.cds");
    {
        CurveTable t("DeltaT", {{"Age", FieldType::Float, ""}, {"DeltaT", FieldType::Float, ""}});
        t.createDataSet();
        t.saveToFile(other);
    }
    const std::string empty = dir.file("empty.cds");
    std::ofstream(empty).close();

    for (const std::string& path : {text, other, empty, dir.file("missing.cds")}) {
        SCOPED_TRACE(path);
        CurveTable t("SeaRaw", testing::rawFields());
        EXPECT_THROW(t.loadFromFile(path), TableError);
        EXPECT_FALSE(t.isOpen());
    }
}

// Saving a table that was never opened returns without throwing and leaves the existing file's
// bytes as they were.
TEST(CurveTableFile, SavingAClosedTableLeavesTheFileUntouched)
{
    TempDir dir;
    const std::string path = dir.file("SeaRaw.cds");
    std::ofstream(path) << "former content";
    CurveTable t("SeaRaw", testing::rawFields());
    t.saveToFile(path);
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "former content");
}

// The second row makes the table differ from the saved file. A reload that still finds a single
// row therefore shows that the former file survived the failed save.
TEST(CurveTableFile, ASaveIntoAReadOnlyFolderFailsAndLeavesTheFormerFileIntact)
{
    TempDir dir;
    const std::string folder = dir.file("ro");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/SeaRaw.cds";
    CurveTable t("SeaRaw", testing::rawFields());
    t.createDataSet();
    addRow(t, 1, 1.0);
    t.saveToFile(path);
    addRow(t, 2, 2.0);
    using std::filesystem::perms;
    // The outer folder is opened to everyone so that an unprivileged child can reach the inner
    // folder. The inner folder then gets read and search rights only, so no file can be created in
    // it.
    std::filesystem::permissions(dir.path(), perms::all);
    std::filesystem::permissions(folder, perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                                             perms::others_read | perms::others_exec);
    // The child returns 1 if the save succeeded, 0 for the expected message and 2 for any other
    // TableError. runUnprivileged gives -1 when the child could not run or did not exit normally.
    const int rc = testing::runUnprivileged([&] {
        try {
            t.saveToFile(path);
            return 1;
        } catch (const TableError& e) {
            return std::string(e.what()) == "Cannot write the table file \"" + path + "\"" ? 0 : 2;
        }
    });
    // Write rights are restored before the assertion so that the reload and the temporary folder's
    // cleanup still work if the check fails.
    std::filesystem::permissions(folder, perms::owner_all);
    ASSERT_EQ(rc, 0) << "the save must fail with its text";
    CurveTable back("SeaRaw", testing::rawFields());
    back.loadFromFile(path);
    EXPECT_EQ(back.rowCount(), 1);
    // Exactly one entry must remain in the folder, the former file, so a failed save must not
    // leave a temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file left";
}

TEST(CurveTableFile, AFailedSaveIntoAMissingFolderLeavesNothingBehind)
{
    // Runs as root too: a folder that does not exist cannot take the temporary file.
    TempDir dir;
    CurveTable t("SeaRaw", testing::rawFields());
    t.createDataSet();
    addRow(t, 1, 1.0);
    EXPECT_THROW(t.saveToFile(dir.file("no/such/SeaRaw.cds")), TableError);
    // The folder must stay empty: neither the missing subfolders nor a temporary file may have
    // been created.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A table bound to a path writes itself on close when its file is missing or its rows changed, and
// open reads the bound file again.
TEST(CurveTableFile, BoundTableWritesBackOnCloseOnlyWhenChangedOrMissing)
{
    TempDir dir;
    const std::string path = dir.file("SeaRaw.cds");
    const auto mtime = [&] { return std::filesystem::last_write_time(path); };

    CurveTable t("SeaRaw", testing::rawFields());
    t.createDataSet();
    t.bindToFile(path);
    t.close(); // file missing: written although nothing changed
    ASSERT_TRUE(std::filesystem::exists(path));

    t.open(); // a closed bound table reads its file again
    EXPECT_EQ(t.rowCount(), 0);
    const auto written = mtime();
    // The file's time is set back an hour, so any later write shows as a different time whatever
    // the file system's timestamp resolution.
    std::filesystem::last_write_time(path, written - std::chrono::hours(1));
    const auto aged = mtime();
    t.close(); // unchanged: no write
    EXPECT_EQ(mtime(), aged);

    t.open();
    addRow(t, 4, 4.0);
    t.close(); // changed: written
    EXPECT_NE(mtime(), aged);
    t.open();
    EXPECT_EQ(t.rowCount(), 1);
}

// While controls are disabled, posts notify nobody. enableControls then sends a single
// notification, and after that each post notifies once.
TEST(CurveTable, DisabledControlsSuspendNotificationsAndResumeWithOne)
{
    struct Counter : TableObserver {
        int changes = 0;
        void tableChanged() override { ++changes; }
    } counter;
    CurveTable t("SeaRaw", testing::rawFields());
    t.createDataSet();
    t.addObserver(&counter);
    t.disableControls();
    for (int i = 0; i < 100; ++i)
        addRow(t, i);
    EXPECT_EQ(counter.changes, 0);
    t.enableControls();
    EXPECT_EQ(counter.changes, 1);
    addRow(t, 200);
    EXPECT_EQ(counter.changes, 2);
    t.removeObserver(&counter);
}

} // namespace
} // namespace quorvane::data
