#pragma once
// Replacing internal files, one or several together, so that a kill or a
// failure at any moment leaves either every former file or every new one.
//
// Each new file is first written beside the one it replaces and synced
// (stage). One file is then put in place by a rename. Several files are put in
// place through a small journal in the folder: it names each replacement and is
// synced before the first rename; the renames are done, the folder synced and
// the journal removed. A start that finds a journal completes it, or, when the
// new files are not all there and none was renamed yet, removes them and keeps
// the former set (recoverInternalFolder). Temporary files that a killed run
// left are removed at that start too.
//
// Writers and the recovery of one folder exclude each other through a lock on
// the folder, so a process starting never takes away the files of another
// that is saving.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "data/table_file.h"

namespace quorvane::data {

/// The journal of a replacement of several files, in the folder of the files.
inline constexpr const char* JournalName = "Replacing.journal";

/// Files of one folder replaced together. Files staged and not committed are
/// removed when the replacement ends; the former files stay.
class TableReplacement {
public:
    /// `folder` holds every file staged (with or without a trailing separator).
    explicit TableReplacement(std::string folder);
    ~TableReplacement();
    TableReplacement(const TableReplacement&) = delete;
    TableReplacement& operator=(const TableReplacement&) = delete;

    /// Writes the new file for `finalPath` beside it; throws TableError
    /// (CannotWriteFile naming `finalPath`) and leaves the former file.
    void stage(const std::string& finalPath, const TableContent& content);
    /// The same for a table's rows; a closed table stages nothing. When the
    /// replacement is committed, the table learns that its rows are in that file.
    void stage(CurveTable& table, const std::string& finalPath);
    /// Puts every staged file in its place, together; throws TableError
    /// (CannotWriteFile) and leaves every former file when that fails.
    void commit();

    std::size_t stagedCount() const noexcept { return staged_.size(); }

private:
    class FolderLock;
    void discardStaged() noexcept;
    void writeJournal(); // throws

    std::string folder_;
    std::unique_ptr<FolderLock> lock_;
    std::vector<StagedTableFile> staged_;
    struct StagedTable {
        CurveTable* table = nullptr; ///< the table whose rows the file holds, if any
        std::uint64_t version = 0;   ///< of those rows
    };
    std::vector<StagedTable> tables_; ///< per staged file
    std::string journalPath_;
};

/// What a start found and did in an internal folder.
struct FolderRecovery {
    bool journalFound = false;
    bool completed = false;     ///< the replacement of the journal was completed
    bool rolledBack = false;    ///< its new files were removed, the former set kept
    int temporariesRemoved = 0; ///< stale "<table>.cds.XXXXXX" and journal temporaries
    bool skipped = false;       ///< another process was writing in the folder
};

/// At start: completes or rolls back a replacement that a killed run left, then
/// removes stale temporary files. Does nothing while another process writes in
/// the folder (it finishes its own replacement).
FolderRecovery recoverInternalFolder(const std::string& folder);

/// Marks tables that one command changes together: until their changes are
/// written, whatever writes one of them back (closing it, a window's saving
/// protocol, the end of the application) writes the changed ones among them
/// together. Tables already marked with others bring those along.
void changeTogether(std::initializer_list<CurveTable*> tables);

/// Writes back, in one replacement per folder, the tables among `tables` (and
/// those changed together with them) that are open, bound to a file, and
/// changed or missing their file. Throws TableError (CannotWriteFile) and
/// leaves every former file when any of them cannot be written.
void saveTogether(const std::vector<CurveTable*>& tables);

} // namespace quorvane::data
