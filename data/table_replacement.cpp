#include "data/table_replacement.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/paths.h"

namespace quorvane::data {

namespace {

constexpr const char* JournalHeader = "Quorvane table replacement 1";
constexpr const char* JournalEnd = "end";
/// How long a writer waits for another process's save in the same folder.
constexpr auto LockPatience = std::chrono::seconds(10);

std::string withoutTrailingSeparator(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder.empty() ? std::string(".") : folder;
}

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // makes the renames durable; they are atomic without it
        ::close(fd);
    }
}

bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// "<table>.cds.XXXXXX" or "Replacing.journal.XXXXXX": what a writer makes
/// before its rename (mkstemp's six characters).
bool isTemporaryName(const std::string& name)
{
    if (name.size() < 8 || name[name.size() - 7] != '.')
        return false;
    if (!std::all_of(name.end() - 6, name.end(), isAlnum))
        return false;
    const std::string stem = name.substr(0, name.size() - 7);
    return stem == JournalName || (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".cds") == 0);
}

bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\t\n") == std::string::npos;
}

struct FileId {
    bool exists = false;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
};

FileId regularFile(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {true, static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size)};
}

struct JournalEntry {
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::string temp; ///< file names in the folder
    std::string final;
};

bool readNumber(std::string_view text, std::uint64_t& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

/// The entries of a journal, or false when it is not a whole journal of ours.
bool parseJournal(const std::string& path, std::vector<JournalEntry>& entries)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20))
        text.append(buf, n);
    std::fclose(f);

    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            return false; // every line ends with a newline, the last one too
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    if (lines.size() < 3 || lines.front() != JournalHeader || lines.back() != JournalEnd)
        return false;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        std::vector<std::string_view> parts;
        std::string_view line = lines[i];
        for (std::size_t p = 0;;) {
            const std::size_t tab = line.find('\t', p);
            parts.push_back(line.substr(p, tab == std::string_view::npos ? std::string_view::npos : tab - p));
            if (tab == std::string_view::npos)
                break;
            p = tab + 1;
        }
        JournalEntry e;
        if (parts.size() != 4 || !readNumber(parts[0], e.inode) || !readNumber(parts[1], e.size))
            return false;
        e.temp = std::string(parts[2]);
        e.final = std::string(parts[3]);
        if (!plainName(e.temp) || !plainName(e.final) || e.temp == e.final)
            return false;
        entries.push_back(std::move(e));
    }
    return true;
}

} // namespace

// ---- folder lock -------------------------------------------------------------------

/// An exclusive lock on a folder (flock on the folder itself: no lock file).
/// Within one process the lock is shared by every holder of the same folder.
class TableReplacement::FolderLock {
public:
    FolderLock(const std::string& folder, bool wait)
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return; // no folder to lock: writing into it fails by itself
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return;
        }
        key_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        auto& held = heldLocks();
        if (const auto it = held.find(key_); it != held.end()) {
            ::close(fd);
            ++it->second.count;
            held_ = true;
            return;
        }
        const auto until = std::chrono::steady_clock::now() + LockPatience;
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                break;
            if ((errno != EWOULDBLOCK && errno != EINTR) || !wait || std::chrono::steady_clock::now() >= until) {
                // A file system without locks is written unlocked; a busy folder is not.
                if (errno == ENOLCK || errno == EOPNOTSUPP) {
                    unlocked_ = true;
                    held_ = true;
                }
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        held[key_] = {fd, 1};
        held_ = true;
    }
    ~FolderLock()
    {
        if (!held_ || unlocked_)
            return;
        auto& held = heldLocks();
        const auto it = held.find(key_);
        if (it != held.end() && --it->second.count == 0) {
            ::close(it->second.fd); // releases the flock
            held.erase(it);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const noexcept { return held_; }

private:
    struct Held {
        int fd = -1;
        int count = 0;
    };
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    static std::map<Key, Held>& heldLocks()
    {
        static std::map<Key, Held> locks;
        return locks;
    }
    Key key_{};
    bool held_ = false;
    bool unlocked_ = false;
};

// ---- replacement -------------------------------------------------------------------

TableReplacement::TableReplacement(std::string folder) : folder_(withoutTrailingSeparator(std::move(folder))) {}

TableReplacement::~TableReplacement() { discardStaged(); }

void TableReplacement::discardStaged() noexcept
{
    for (const StagedTableFile& s : staged_)
        ::unlink(s.temp.c_str());
    staged_.clear();
    tables_.clear();
    lock_.reset();
}

void TableReplacement::stage(const std::string& finalPath, const TableContent& content)
{
    // The journal names files by their names in this folder.
    if (withoutTrailingSeparator(paths::folderOf(finalPath)) != folder_)
        throw std::logic_error("a replacement takes files of one folder");
    if (!lock_) {
        lock_ = std::make_unique<FolderLock>(folder_, true);
        if (!lock_->held() && paths::folderExists(folder_)) {
            lock_.reset();
            throw TableError(format(text::CannotWriteFile, finalPath)); // another process keeps saving
        }
    }
    staged_.push_back(stageTableFile(finalPath, content));
    tables_.push_back({});
}

void TableReplacement::stage(CurveTable& table, const std::string& finalPath)
{
    if (!table.isOpen())
        return;
    stage(finalPath, table.content());
    tables_.back() = {&table, table.version()};
}

void TableReplacement::writeJournal()
{
    std::string text = std::string(JournalHeader) + "\n";
    for (const StagedTableFile& s : staged_) {
        const std::string temp = baseName(s.temp), final = baseName(s.final);
        if (!plainName(temp) || !plainName(final))
            throw TableError(format(text::CannotWriteFile, s.final));
        text += std::to_string(s.inode) + '\t' + std::to_string(s.size) + '\t' + temp + '\t' + final + '\n';
    }
    text += std::string(JournalEnd) + "\n";

    journalPath_ = paths::join(folder_, JournalName);
    std::string temp = journalPath_ + ".XXXXXX";
    const auto fail = [&]() { return TableError(format(text::CannotWriteFile, staged_.front().final)); };
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw fail();
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), journalPath_.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        throw fail();
    }
    // The journal must be on disk before any rename is.
    syncFolder(folder_);
}

void TableReplacement::commit()
{
    if (staged_.empty()) {
        lock_.reset();
        return;
    }
    const bool journalled = staged_.size() > 1;
    if (journalled)
        writeJournal(); // throws; the destructor removes the staged files
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        if (std::rename(staged_[i].temp.c_str(), staged_[i].final.c_str()) != 0) {
            const std::string failed = staged_[i].final;
            if (!journalled || i == 0) {
                // Nothing is in place yet: the former files stay.
                if (journalled)
                    ::unlink(journalPath_.c_str());
                discardStaged();
                throw TableError(format(text::CannotWriteFile, failed));
            }
            // Some files are in place: the journal and the files it names stay
            // for the next start to complete.
            staged_.clear();
            tables_.clear();
            lock_.reset();
            throw TableError(format(text::CannotWriteFile, failed));
        }
    }
    syncFolder(folder_);
    if (journalled)
        ::unlink(journalPath_.c_str()); // a journal left here is found complete and removed at the next start
    for (std::size_t i = 0; i < staged_.size(); ++i)
        if (CurveTable* t = tables_[i].table)
            t->fileWritten(staged_[i].final, tables_[i].version);
    staged_.clear();
    tables_.clear();
    lock_.reset();
}

// ---- recovery ----------------------------------------------------------------------

FolderRecovery recoverInternalFolder(const std::string& folderPath)
{
    FolderRecovery report;
    const std::string folder = withoutTrailingSeparator(folderPath);
    if (!paths::folderExists(folder))
        return report;

    // Not while another process writes here: it completes its own replacement.
    const int lockFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(lockFd);
        report.skipped = true;
        return report;
    }

    const std::string journal = paths::join(folder, JournalName);
    if (regularFile(journal).exists) {
        report.journalFound = true;
        std::vector<JournalEntry> entries;
        if (parseJournal(journal, entries)) {
            std::vector<const JournalEntry*> present;
            bool renamed = false, missing = false;
            for (const JournalEntry& e : entries) {
                const FileId temp = regularFile(paths::join(folder, e.temp));
                const FileId final = regularFile(paths::join(folder, e.final));
                if (temp.exists && temp.inode == e.inode && temp.size == e.size)
                    present.push_back(&e);
                else if (final.exists && final.inode == e.inode && final.size == e.size)
                    renamed = true;
                else
                    missing = true;
            }
            // Completed when every new file is there; when one is lost and no
            // rename was done yet, the former set is whole and is kept. A file
            // lost after renames began cannot be helped: the others are completed.
            if (!missing || renamed) {
                for (const JournalEntry* e : present)
                    std::rename(paths::join(folder, e->temp).c_str(), paths::join(folder, e->final).c_str());
                report.completed = true;
            } else {
                report.rolledBack = true; // the sweep below removes the new files
            }
            syncFolder(folder);
        } else {
            // Written under another name and renamed when whole: a damaged
            // journal was never acted on, so the former set is whole.
            report.rolledBack = true;
        }
        ::unlink(journal.c_str());
    }

    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (isTemporaryName(name) && regularFile(paths::join(folder, name)).exists &&
                ::unlink(paths::join(folder, name).c_str()) == 0)
                ++report.temporariesRemoved;
        }
        ::closedir(dir);
    }
    if (report.journalFound || report.temporariesRemoved > 0)
        syncFolder(folder);
    if (lockFd >= 0)
        ::close(lockFd);
    return report;
}

// ---- tables changed together ------------------------------------------------------------

void changeTogether(std::initializer_list<CurveTable*> tables)
{
    auto group = std::make_shared<ChangeGroup>();
    for (CurveTable* t : tables) {
        if (t->group_ == group)
            continue;
        if (const std::shared_ptr<ChangeGroup> former = t->group_) {
            for (CurveTable* m : std::vector<CurveTable*>(former->members)) {
                m->group_ = group;
                group->members.push_back(m);
            }
            former->members.clear();
        } else {
            t->group_ = group;
            group->members.push_back(t);
        }
    }
}

void saveTogether(const std::vector<CurveTable*>& tables)
{
    std::vector<CurveTable*> all;
    const auto add = [&](CurveTable* t) {
        if (std::find(all.begin(), all.end(), t) == all.end())
            all.push_back(t);
    };
    for (CurveTable* t : tables) {
        add(t);
        if (t->group_)
            for (CurveTable* m : std::vector<CurveTable*>(t->group_->members))
                add(m);
    }

    // One replacement per folder, in the order the tables came.
    std::vector<std::pair<std::string, std::unique_ptr<TableReplacement>>> byFolder;
    for (CurveTable* t : all) {
        if (!t->needsWriteBack())
            continue;
        const std::string folder = withoutTrailingSeparator(paths::folderOf(t->boundFile()));
        auto it = std::find_if(byFolder.begin(), byFolder.end(), [&](const auto& f) { return f.first == folder; });
        if (it == byFolder.end()) {
            byFolder.emplace_back(folder, std::make_unique<TableReplacement>(folder));
            it = byFolder.end() - 1;
        }
        it->second->stage(*t, t->boundFile());
    }
    for (auto& [folder, replacement] : byFolder)
        replacement->commit();
    for (CurveTable* t : all)
        if (!t->changed())
            t->leaveGroup();
}

} // namespace quorvane::data
