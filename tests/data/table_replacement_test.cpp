// Replacing table files together, and what a start finds after a run was killed
// at each moment of a replacement.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "data/dm_sea.h"
#include "data/table_file.h"
#include "data/table_replacement.h"
#include "support.h"

namespace quorvane::data {
namespace {

using testing::addRow;
using testing::TempDir;

/// A table file holding one row whose Ratio marks its generation.
TableFileData marked(const std::string& name, double mark)
{
    // One row of three values (1.0, mark, 0.5) with nothing null, so field 1 carries the
    // generation.
    TableFileData d;
    d.name = name;
    d.fields = testing::rawFields();
    d.values = {1.0, mark, 0.5};
    d.nulls = {0};
    return d;
}

// Reads the whole file and returns field 1 of row 0; at() throws if the file holds no row.
double markOf(const std::string& path) { return readTableFile(path).values.at(1); }

// Names only, not paths, and directories are listed too, so a leftover folder would show.
std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Gives 0 when stat fails, for example on a missing file. The tests use a changed inode to tell a
// file replaced by a rename from one left in place.
std::uint64_t inodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The four tables of every simulated replacement, in the order in which their files are staged and
// renamed.
const char* const Tables[] = {"SeaRawAv", "SeaSpl", "SeaSplP", "SeaSplM"};

/// Four former files (mark 1) and the state a replacement by new files
/// (mark 2) leaves when it stops after `renamed` renames: the new files staged,
/// the journal written when `journal`, then the first `renamed` renames done.
struct Interrupted {
    // Owns the folder, so it disappears with the object.
    TempDir dir;
    // The staged files, in the order of Tables; rename i moves staged[i].temp to staged[i].final.
    std::vector<StagedTableFile> staged;

    // Writes the four former files with mark 1, then stages the four new ones with mark 2 beside
    // them. The journal has a header line, one tab-separated line per file (inode, size, temporary
    // name without its folder, final name), and an "end" line. A non-empty journalText is written
    // instead of the built text, so tests can give malformed journals. The renames come after the
    // journal, as in a commit that stopped part-way.
    Interrupted(bool journal, std::size_t renamed, const std::string& journalText = {})
    {
        for (const char* t : Tables)
            writeTableFile(path(t), marked(t, 1.0));
        std::string text = "Quorvane table replacement 1\n";
        for (const char* t : Tables) {
            const TableFileData d = marked(t, 2.0);
            staged.push_back(stageTableFile(path(t), contentOf(d)));
            const StagedTableFile& s = staged.back();
            text += std::to_string(s.inode) + "\t" + std::to_string(s.size) + "\t" +
                    std::filesystem::path(s.temp).filename().string() + "\t" + t + ".cds\n";
        }
        text += "end\n";
        // Without a journal the staged files stay only as temporaries, which is the state before a
        // commit begins.
        if (journal)
            test::writeFile(dir.file(JournalName), journalText.empty() ? text : journalText);
        for (std::size_t i = 0; i < renamed; ++i)
            std::filesystem::rename(staged[i].temp, staged[i].final);
    }
    std::string path(const std::string& table) const { return dir.file(table + ".cds"); }
    // Marks in the order of Tables. Reading a file that is missing or not a table throws, so a
    // lost final file fails the test.
    std::vector<double> marks() const
    {
        std::vector<double> m;
        for (const char* t : Tables)
            m.push_back(markOf(path(t)));
        return m;
    }
};

TEST(FolderRecovery, AStartCompletesOrUndoesWhatAKilledReplacementLeft)
{
    const std::vector<double> former(4, 1.0), fresh(4, 2.0);
    struct Case {
        const char* moment;
        bool journal;
        std::size_t renamed;
        std::vector<double> expected;
        bool completed, rolledBack;
    };
    // With no journal the former set stays and neither flag is set. With a journal every case ends
    // with the new set, because the renames still to do (4, 4 or 2 of them) are finished and the
    // journal is removed.
    const Case cases[] = {
        {"killed while the new files were written", false, 0, former, false, false},
        {"killed after the journal, before any rename", true, 0, fresh, true, false},
        {"killed after two of four renames", true, 2, fresh, true, false},
        {"killed after every rename, before the journal was removed", true, 4, fresh, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        Interrupted folder(c.journal, c.renamed);
        const FolderRecovery r = recoverInternalFolder(folder.dir.path());
        EXPECT_EQ(r.journalFound, c.journal);
        EXPECT_EQ(r.completed, c.completed);
        EXPECT_EQ(r.rolledBack, c.rolledBack);
        EXPECT_EQ(folder.marks(), c.expected);
        // After recovery the folder holds only the four final names: no staged temporary and no
        // journal.
        EXPECT_EQ(namesIn(folder.dir.path()),
                  (std::set<std::string>{"SeaRawAv.cds", "SeaSpl.cds", "SeaSplP.cds", "SeaSplM.cds"}))
            << "no temporary file and no journal stay";
        // A second start finds nothing to do.
        const FolderRecovery again = recoverInternalFolder(folder.dir.path());
        // Recovery must be repeatable. Once it has run there is no journal left and no temporary
        // to remove.
        EXPECT_FALSE(again.journalFound);
        EXPECT_EQ(again.temporariesRemoved, 0);
    }
}

TEST(FolderRecovery, AJournalThatCannotBeTrustedKeepsTheFormerSet)
{
    struct Case {
        const char* what;
        std::function<void(Interrupted&)> spoil;
        std::string journalText;
    };
    // Each case makes the journal unusable in one way: a staged file is gone, a staged file's
    // content is replaced, the "end" line is missing, a temporary name leads out of the folder
    // with "..", or the header is wrong. In each case recovery must roll back to the former files.
    const Case cases[] = {
        {"a new file is lost before any rename", [](Interrupted& f) { std::filesystem::remove(f.staged[2].temp); }, {}},
        {"a new file is not the one the journal names",
         [](Interrupted& f) { test::writeFile(f.staged[1].temp, "something else entirely"); },
         {}},
        {"the journal lacks its end", {}, "Quorvane table replacement 1\n1\t2\tSeaSpl.cds.abcdef\tSeaSpl.cds\n"},
        {"the journal names a file outside the folder",
         {},
         "Quorvane table replacement 1\n1\t2\t../x.cds.abcdef\tSeaSpl.cds\nend\n"},
        {"the journal is no journal", {}, "not a journal\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The journal is written with no renames done, so rolling back only needs to delete the
        // temporaries and the journal.
        Interrupted folder(true, 0, c.journalText);
        if (c.spoil)
            c.spoil(folder);
        const FolderRecovery r = recoverInternalFolder(folder.dir.path());
        EXPECT_TRUE(r.rolledBack);
        EXPECT_EQ(folder.marks(), std::vector<double>(4, 1.0));
        // The four former files alone: the staged temporaries and the journal are all removed.
        EXPECT_EQ(namesIn(folder.dir.path()).size(), 4u) << "only the four former files stay";
    }
}

TEST(FolderRecovery, OnlyTemporariesOfTablesAndJournalsAreRemoved)
{
    TempDir dir;
    // Names recovery must keep: no suffix, a suffix of three or seven characters, a suffix on a
    // name that is not a .cds file, and a suffix with a hyphen.
    const std::string keep[] = {"SeaRaw.cds",         "notes.txt",    "SeaRaw.cds.abc",
                                "SeaRaw.cds.abcdefg", "x.xls.abcdef", "SeaRaw.cds.abc-ef"};
    // Names recovery must remove: a table file or the journal followed by a dot and six letters or
    // digits.
    const std::string stale[] = {"SeaRaw.cds.Ab12yZ", "Samples.cds.000000", "Replacing.journal.q1W2e3"};
    for (const std::string& n : keep)
        test::writeFile(dir.file(n), "x");
    for (const std::string& n : stale)
        test::writeFile(dir.file(n), "x");
    // This directory matches the removed pattern but must stay, and it is not counted.
    std::filesystem::create_directory(dir.file("Folder.cds.abcdef")); // a folder is never removed
    const FolderRecovery r = recoverInternalFolder(dir.path());
    // Exactly the three stale files are removed.
    EXPECT_EQ(r.temporariesRemoved, 3);
    std::set<std::string> expected(std::begin(keep), std::end(keep));
    expected.insert("Folder.cds.abcdef");
    EXPECT_EQ(namesIn(dir.path()), expected);
}

TEST(FolderRecovery, AFolderInWhichAReplacementIsUnderWayIsLeftToIt)
{
    TempDir dir;
    writeTableFile(dir.file("SeaSpl.cds"), marked("SeaSpl", 1.0));
    {
        // The replacement holds the folder's lock from here until it is destroyed at the end of
        // the scope.
        TableReplacement replacement(dir.path());
        replacement.stage(dir.file("SeaSpl.cds"), contentOf(marked("SeaSpl", 2.0)));
        // Another start meanwhile (this process holds the folder's lock).
        const FolderRecovery r = recoverInternalFolder(dir.path());
        EXPECT_TRUE(r.skipped);
        // SeaSpl.cds and the staged temporary beside it: recovery skipped the folder and deleted
        // nothing.
        EXPECT_EQ(namesIn(dir.path()).size(), 2u) << "the staged file stays";
        replacement.commit();
    }
    // Once committed and destroyed, only the new SeaSpl.cds is left, with mark 2.
    EXPECT_EQ(markOf(dir.file("SeaSpl.cds")), 2.0);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"SeaSpl.cds"});
}

TEST(TableReplacement, ANewSetTakesThePlaceOfTheFormerOneOnlyWhenEveryFileIsWritten)
{
    TempDir dir;
    for (const char* t : Tables)
        writeTableFile(dir.file(std::string(t) + ".cds"), marked(t, 1.0));
    {
        // The third file cannot be written (a folder stands in its way): nothing changes.
        std::filesystem::remove(dir.file("SeaSplP.cds"));
        std::filesystem::create_directory(dir.file("SeaSplP.cds"));
        TableReplacement replacement(dir.path());
        replacement.stage(dir.file("SeaRawAv.cds"), contentOf(marked("SeaRawAv", 2.0)));
        replacement.stage(dir.file("SeaSpl.cds"), contentOf(marked("SeaSpl", 2.0)));
        try {
            replacement.stage(dir.file("SeaSplP.cds"), contentOf(marked("SeaSplP", 2.0)));
            FAIL() << "a folder was replaced";
        } catch (const TableError& e) {
            // The error names the final path, not the temporary.
            EXPECT_EQ(std::string(e.what()), "Cannot write the table file \"" + dir.file("SeaSplP.cds") + "\"");
        }
    } // abandoned: the staged files go
    // The replacement was destroyed without commit. The two files it had already staged were never
    // renamed in, and their temporaries are gone.
    EXPECT_EQ(markOf(dir.file("SeaRawAv.cds")), 1.0);
    EXPECT_EQ(markOf(dir.file("SeaSpl.cds")), 1.0);
    // The three former files plus the blocking directory.
    EXPECT_EQ(namesIn(dir.path()).size(), 4u);

    // std::filesystem::remove deletes the empty directory, so SeaSplP.cds does not exist when the
    // set is staged again and the commit creates it.
    std::filesystem::remove(dir.file("SeaSplP.cds"));
    TableReplacement replacement(dir.path());
    for (const char* t : Tables)
        replacement.stage(dir.file(std::string(t) + ".cds"), contentOf(marked(t, 2.0)));
    replacement.commit();
    for (const char* t : Tables)
        EXPECT_EQ(markOf(dir.file(std::string(t) + ".cds")), 2.0) << t;
    // The four final names alone: a successful commit removes its journal.
    EXPECT_EQ(namesIn(dir.path()).size(), 4u) << "no journal stays";
}

TEST(ChangedTogether, ClosingOneWritesEveryChangedOneAndAFailureWritesNone)
{
    TempDir dir;
    TdmSea dm;
    CurveTable* run[] = {&dm.cdsSeaRawAv, &dm.cdsSeaSpl, &dm.cdsSeaSplP};
    // Each table gets one row with mark 1 and is written once by close, then opened again. Later
    // file marks are read through markOf, which reads field 1.
    for (CurveTable* t : run) {
        t->createDataSet();
        addRow(*t, 1.0, 1.0);
        t->bindToFile(TdmSea::filePath(dir.path(), *t));
        t->close(); // former files: mark 1
        t->open();
    }
    changeTogether({&dm.cdsSeaRawAv, &dm.cdsSeaSpl});
    // The second group shares SeaSpl with the first, so all three tables end up in one group.
    changeTogether({&dm.cdsSeaSpl, &dm.cdsSeaSplP}); // joins the first group
    for (CurveTable* t : run) {
        t->emptyTable();
        addRow(*t, 1.0, 2.0);
    }

    // SeaSplP cannot be written: closing SeaRawAv fails and writes none of the three.
    const std::string blocked = TdmSea::filePath(dir.path(), dm.cdsSeaSplP);
    // The real file is moved aside and a directory is put in its place, so SeaSplP cannot be
    // written.
    std::filesystem::rename(blocked, blocked + ".aside");
    std::filesystem::create_directory(blocked);
    // Closing one member writes the whole group. The failure leaves SeaRawAv open and none of the
    // three written.
    EXPECT_THROW(dm.cdsSeaRawAv.close(), TableError);
    EXPECT_TRUE(dm.cdsSeaRawAv.isOpen());
    // Only these two are checked, because SeaSplP's path is a directory for now.
    for (CurveTable* t : {&dm.cdsSeaRawAv, &dm.cdsSeaSpl}) {
        EXPECT_TRUE(t->changed()) << t->name();
        EXPECT_EQ(markOf(t->boundFile()), 1.0) << t->name();
    }

    std::filesystem::remove(blocked);
    // Moving the file back leaves SeaSplP's former file in place, and the next close writes all
    // three.
    std::filesystem::rename(blocked + ".aside", blocked);
    dm.cdsSeaRawAv.close();
    for (CurveTable* t : run) {
        EXPECT_FALSE(t->changed()) << t->name();
        EXPECT_EQ(markOf(t->boundFile()), 2.0) << t->name();
    }
    // The three table files; the ".aside" name was moved back and the directory removed.
    EXPECT_EQ(namesIn(dir.path()).size(), 3u);
}

TEST(ChangedTogether, ASavingProtocolWritesOnlyWhatChanged)
{
    TempDir dir;
    const std::string folder = dir.file("f");
    ASSERT_TRUE(seedInternalFolder(folder));
    TdmSea dm;
    // The callback is empty, so whatever loadTables reports through it is ignored.
    ASSERT_TRUE(loadTables(splineWindowPlan(dm), folder, [](const std::string&) {}));
    // Inodes from before the save. A file replaced by a rename gets a new inode, while a file left
    // alone keeps its old one.
    std::map<std::string, std::uint64_t> before;
    for (CurveTable* t : dm.tables())
        before[t->name()] = inodeOf(TdmSea::filePath(folder, *t));
    addRow(dm.cdsSeaSpl, 1.0, 0.7);
    saveTables(splineWindowPlan(dm), folder);
    for (CurveTable* t : dm.tables()) {
        SCOPED_TRACE(t->name());
        const bool replaced = inodeOf(TdmSea::filePath(folder, *t)) != before[t->name()];
        // Only SeaSpl, the one table that changed, has a new file.
        EXPECT_EQ(replaced, t == &dm.cdsSeaSpl);
    }
    // A file that went missing is written although its table did not change.
    std::filesystem::remove(TdmSea::filePath(folder, dm.cdsDeltaT));
    saveTables(splineWindowPlan(dm), folder);
    EXPECT_TRUE(std::filesystem::exists(TdmSea::filePath(folder, dm.cdsDeltaT)));
}

// Records, at each tableChanged call, whether the table was open. table must be set before the
// observer is added.
struct CountingObserver : TableObserver {
    std::vector<bool> openWhenTold;
    CurveTable* table = nullptr;
    void tableChanged() override { openWhenTold.push_back(table->isOpen()); }
};

// After close and open the file holds the row with age 1.0. The rows with ages 3.0 and 2.0 are
// added after that, so they exist only in memory, and the cursor is left on row 2.
TEST(CurveTableReopen, ClosesAndOpensForTheViewsWithoutTouchingTheFile)
{
    TempDir dir;
    CurveTable t("SeaRaw", testing::rawFields());
    t.createDataSet();
    t.bindToFile(dir.file("SeaRaw.cds"));
    addRow(t, 1.0, 1.0);
    t.close();
    t.open();
    const auto written = std::filesystem::last_write_time(dir.file("SeaRaw.cds"));
    const std::uint64_t inode = inodeOf(dir.file("SeaRaw.cds"));
    addRow(t, 3.0, 3.0);
    addRow(t, 2.0, -0.0);
    t.moveTo(2);

    CountingObserver views;
    views.table = &t;
    t.addObserver(&views);
    t.reopen();
    t.removeObserver(&views);
    // reopen tells its observers twice: once while closed, then once open again.
    EXPECT_EQ(views.openWhenTold, (std::vector<bool>{false, true}));
    // The rows come back ordered by Age, so 3.0 and 2.0 swap places.
    EXPECT_EQ(testing::ages(t), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(t.recNo(), 0) << "on the first row, as after opening";
    EXPECT_TRUE(t.changed()) << "the new rows are still to be written";
    // The unchanged modification time and inode show that reopen neither wrote nor replaced the
    // file.
    EXPECT_EQ(std::filesystem::last_write_time(dir.file("SeaRaw.cds")), written);
    EXPECT_EQ(inodeOf(dir.file("SeaRaw.cds")), inode);
}

TEST(CurveTableReopen, AFileReplacedByAnotherProgramIsReadAgainOnOpening)
{
    TempDir dir;
    const std::string path = dir.file("SeaRaw.cds");
    CurveTable t("SeaRaw", testing::rawFields());
    t.createDataSet();
    t.bindToFile(path);
    addRow(t, 1.0, 1.0);
    t.close(); // written, and its rows kept
    // Another program writes a file of the same size in its place.
    writeTableFile(path, marked("SeaRaw", 5.0));
    t.open();
    ASSERT_EQ(t.rowCount(), 1);
    // open read the file again instead of using the rows kept at close.
    EXPECT_EQ(t.value(0, 1), 5.0);
    // Unchanged since: closing and loading gives the same rows again.
    t.close();
    t.loadFromFile(path);
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.value(0, 1), 5.0);
    EXPECT_FALSE(t.changed());
}

} // namespace
} // namespace quorvane::data
