// The output-file routine: what it replaces and what it keeps, the temporary files it
// leaves nowhere, stale ones it removes, and a full file system (a small tmpfs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/output_file.h"
#include "support/temp_dir.h"

namespace quorvane::output {
namespace {

namespace fs = std::filesystem;

// Copies the text's bytes into the vector that writeOutputFile takes.
std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator reads raw bytes, newlines included; a file that cannot be opened gives
    // an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    // Sorted so that lists compare equal whatever order the directory yields.
    std::sort(out.begin(), out.end());
    return out;
}

// The id of a process that has ended (its own child, waited for).
pid_t endedPid()
{
    // The child exits at once and is reaped, so its id names no running process unless the system
    // reuses it.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(OutputFile, ReplacesOnlyWhatTheUserMayReplace)
{
    enum class Before { Nothing, File, ReadOnlyFile, Folder, LinkToFolder, LinkToFile };
    struct Case {
        const char* name;
        Before before;
        Existing existing;
        bool written;
    };
    // Keep refuses any existing target. Replace replaces a regular file or a link to a file, but
    // not a read-only file, a folder or a link to a folder. Each refusal must be an
    // OutputFileError of kind Kept.
    const Case cases[] = {
        {"new file", Before::Nothing, Existing::Keep, true},
        {"new file, replacing allowed", Before::Nothing, Existing::Replace, true},
        {"file kept when replacing is not allowed", Before::File, Existing::Keep, false},
        {"file replaced", Before::File, Existing::Replace, true},
        // Deleting succeeds on POSIX, but a file made read-only is the user's word.
        {"read-only file kept", Before::ReadOnlyFile, Existing::Replace, false},
        {"folder never replaced", Before::Folder, Existing::Replace, false},
        {"link to a folder never replaced", Before::LinkToFolder, Existing::Replace, false},
        {"link to a file replaced by the file", Before::LinkToFile, Existing::Replace, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string target = dir.file("OUT.xls");
        switch (c.before) {
        case Before::Nothing: break;
        // The temporary stream is flushed and closed at the end of the statement.
        case Before::File: std::ofstream(target) << "former"; break;
        case Before::ReadOnlyFile:
            std::ofstream(target) << "former";
            ::chmod(target.c_str(), 0444);
            break;
        case Before::Folder:
            fs::create_directory(target);
            std::ofstream(target + "/inside") << "kept";
            break;
        case Before::LinkToFolder:
            fs::create_directory(dir.file("real"));
            std::ofstream(dir.file("real/inside")) << "kept";
            fs::create_directory_symlink(dir.file("real"), target);
            break;
        case Before::LinkToFile:
            std::ofstream(dir.file("real")) << "former";
            fs::create_symlink(dir.file("real"), target);
            break;
        }
        // Taken before the write so that a refusal can be shown to have changed no name in the
        // folder.
        const auto before = namesIn(dir.path());
        try {
            writeOutputFile(target, bytesOf("new content"), c.existing);
            // Reached only if the write did not throw.
            EXPECT_TRUE(c.written) << "written over what had to be kept";
        } catch (const OutputFileError& e) {
            EXPECT_FALSE(c.written) << e.what();
            EXPECT_EQ(e.kind(), OutputFileError::Kind::Kept);
        }
        if (c.written) {
            // symlink_status does not follow links, so for LinkToFile the target must now be a
            // plain file instead of the link.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
            EXPECT_EQ(readText(target), "new content");
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            // The umask can only be read by setting it, so the old mask is put back at once. With
            // a mask of 022, for example, the expected mode is 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "the usual mode, not the temporary file's";
        } else {
            EXPECT_EQ(namesIn(dir.path()), before) << "nothing moved, nothing left beside";
            if (c.before == Before::Folder || c.before == Before::LinkToFolder)
                EXPECT_EQ(readText(target + "/inside"), "kept");
            else
                EXPECT_EQ(readText(target), "former");
        }
        if (c.before == Before::LinkToFile) {
            // The link is replaced, and the file it named keeps its text.
            EXPECT_EQ(readText(dir.file("real")), "former") << "the file the link named is not written through";
        }
        const auto after = namesIn(dir.path());
        // No temporary file of this routine may be left in the folder, whatever the case.
        for (const std::string& n : after)
            EXPECT_EQ(n.find(".quorvane-tmp-"), std::string::npos) << n;
    }
}

TEST(OutputFile, TheNextWriteRemovesWhatEndedWritesLeftBeside)
{
    test::TempDir dir;
    const std::string target = dir.file("OUT.xls");
    const std::string dead = std::to_string(endedPid());
    const std::string alive = std::to_string(::getppid()); // a process that still runs
    std::ofstream(target) << "former";
    std::ofstream(target + ".quorvane-tmp-" + dead + "-a1b2c3") << "half a workbook";
    std::ofstream(target + ".quorvane-tmp-" + alive + "-d4e5f6") << "another export under way";
    std::ofstream(target + ".quorvane-old-" + dead) << "an older former file";
    std::ofstream(dir.file("OTHER.xls.quorvane-tmp-" + dead + "-a1b2c3")) << "another target's";
    std::ofstream(target + ".quorvane-tmp-notapid") << "not ours";

    // Beside OUT.xls, only files whose id names an ended process are removed: the dead process's
    // half-written file and its .quorvane-old- copy, which is not needed because the target
    // exists. The live parent's file, the one named notapid and the one for OTHER.xls stay.
    writeOutputFile(target, bytesOf("new"), Existing::Replace);
    EXPECT_EQ(readText(target), "new");
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"OTHER.xls.quorvane-tmp-" + dead + "-a1b2c3", "OUT.xls",
                                        "OUT.xls.quorvane-tmp-" + alive + "-d4e5f6", "OUT.xls.quorvane-tmp-notapid"}));

    // A former file that an earlier version moved aside before it was killed is the only
    // copy of the user's file when the target is missing: it is put back.
    test::TempDir lost;
    const std::string missing = lost.file("OUT.xls");
    std::ofstream(missing + ".quorvane-old-" + dead) << "the user's file";
    // Called alone, with no write: since the target is missing, the .quorvane-old- file is renamed
    // back to it.
    removeStaleFiles(missing);
    EXPECT_EQ(readText(missing), "the user's file");
    EXPECT_EQ(namesIn(lost.path()), (std::vector<std::string>{"OUT.xls"}));
}

// A small tmpfs, mounted where the tests run as root; unmounted at the end.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& at) : at_(at)
    {
        fs::create_directory(at_);
        // Mounts only when the effective user is root and the mount succeeds; otherwise mounted()
        // is false and the test skips.
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

TEST(OutputFile, AFullFileSystemKeepsTheFormerFileAndLeavesNothingBeside)
{
    test::TempDir dir;
    SmallFileSystem small(dir.file("small"));
    if (!small.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (the test needs root and mount rights)";
    const std::string target = dir.file("small/OUT.xls");
    // 20 KiB now on the 64 KiB file system.
    writeOutputFile(target, std::vector<std::uint8_t>(20 * 1024, 'a'), Existing::Keep);
    // Room for less than the new content.
    const std::string filler = dir.file("small/filler");
    {
        std::ofstream f(filler, std::ios::binary);
        // 20 + 30 = 50 KiB used leaves about 14 KiB, less than the 32 KiB about to be written.
        f << std::string(30 * 1024, 'f');
    }
    try {
        writeOutputFile(target, std::vector<std::uint8_t>(32 * 1024, 'b'), Existing::Replace);
        FAIL() << "the write cannot fit";
    } catch (const OutputFileError& e) {
        EXPECT_EQ(e.kind(), OutputFileError::Kind::WriteFailed) << e.what();
        // The reason is the system's text for ENOSPC.
        EXPECT_EQ(e.reason(), std::strerror(ENOSPC));
    }
    EXPECT_EQ(readText(target), std::string(20 * 1024, 'a'));
    // The former file is unchanged and no partial file is left beside it.
    EXPECT_EQ(namesIn(dir.file("small")), (std::vector<std::string>{"OUT.xls", "filler"}));

    // Once there is room again, the same write replaces it.
    fs::remove(filler);
    // With the filler gone, about 44 KiB is free, enough for 32 KiB.
    writeOutputFile(target, std::vector<std::uint8_t>(32 * 1024, 'b'), Existing::Replace);
    EXPECT_EQ(readText(target), std::string(32 * 1024, 'b'));
}

} // namespace
} // namespace quorvane::output
