/*
 * Checks the INI reader and writer through real files in a temporary folder: each case writes raw
 * bytes to disk, builds an IniFile on them, and compares what readText, readInteger or readBoolean
 * return, or what contents() holds after a write. Writes change only the in-memory text until
 * flush() replaces the file on disk, and the tests check that flush keeps the file's mode, follows
 * a symbolic link and leaves no temporary file behind. Every refused or failing write must raise
 * Error with the text "Unable to write to " plus the path, and must leave the former file as it
 * was. writeIniEntries must stop at the first refused or failing entry and keep the ones written
 * before it.
 */
#include "platform/ini.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

namespace quorvane {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Every call writes the same t.ini in dir, so the cases of a loop overwrite each other's file. The
// bytes are written before IniFile is built, so it sees exactly this case's text.
IniFile loaded(const TempDir& dir, const std::string& bytes)
{
    const std::string path = dir.file("t.ini");
    writeFile(path, bytes);
    return IniFile(path);
}

TEST(IniRead, TextValues)
{
    struct Case {
        const char* name;
        std::string file;
        const char* section;
        const char* key;
        std::string expected; // "DEF" is the default passed in
    };
    // Longer than the 2047-byte cap, so only its first 2047 bytes are expected back.
    const std::string longValue(3000, 'x');
    // 2046 ASCII bytes then a two-byte letter: the cut at 2047 would split it.
    const std::string split = std::string(2046, 'a') + "\xC3\xA9" + "tail";
    // The table fixes the reader's rules. For duplicate keys and duplicate sections, the first one
    // wins. Lines before any section belong to none. A found but empty value is not the default. A
    // value wrapped in matching quotes loses them. The cap backs off to a whole UTF-8 sequence:
    // the two-byte letter starts at byte 2046, so cutting at 2047 would keep half of it, and the
    // value stops at 2046 bytes instead.
    const Case cases[] = {
        {"plain", "[S]\nk=v\n", "S", "k", "v"},
        {"blanks around key and value", "[S]\n  k \t=  some value \t\n", "S", "k", "some value"},
        {"value after the first equals sign", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"key case ignored", "[S]\nMain LEFT=5\n", "S", "main left", "5"},
        {"section case ignored, blanks in brackets", "[ file paths ]\nk=v\n", "File Paths", "k", "v"},
        {"CRLF endings", "[S]\r\nk=v\r\nj=w\r\n", "S", "j", "w"},
        {"lone CR endings", "[S]\rk=v\rj=w", "S", "j", "w"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        {"missing key", "[S]\nk=v\n", "S", "other", "DEF"},
        {"missing section", "[S]\nk=v\n", "T", "k", "DEF"},
        {"missing file contents", "", "S", "k", "DEF"},
        {"empty value is not the default", "[S]\nk=\n", "S", "k", ""},
        {"key before any section", "k=v\n[S]\n", "S", "k", "DEF"},
        {"key of another section", "[S]\n[T]\nk=v\n", "S", "k", "DEF"},
        {"comment line", "[S]\n;k=v\n", "S", "k", "DEF"},
        {"first of two keys", "[S]\nk=1\nK=2\n", "S", "k", "1"},
        {"first of two sections", "[S]\nk=1\n[s]\nk=2\n", "S", "k", "1"},
        {"double quotes removed", "[S]\nk=\" C:/a b/ \"\n", "S", "k", " C:/a b/ "},
        {"single quotes removed", "[S]\nk='x'\n", "S", "k", "x"},
        {"unmatched quote kept", "[S]\nk=\"x\n", "S", "k", "\"x"},
        {"inner quotes kept", "[S]\nk=a \"b\" c\n", "S", "k", "a \"b\" c"},
        {"cut to 2047 bytes", "[S]\nk=" + longValue + "\n", "S", "k", longValue.substr(0, 2047)},
        {"cut not inside a UTF-8 sequence", "[S]\nk=" + split + "\n", "S", "k", split.substr(0, 2046)},
    };
    // One folder serves all cases because loaded rewrites the same file each time.
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a key that is not found gives "DEF"; an empty value found in the file gives "".
        EXPECT_EQ(loaded(dir, c.file).readText(c.section, c.key, "DEF"), c.expected);
    }
}

TEST(IniRead, Integers)
{
    struct Case {
        const char* value;
        int expected; // -7 is the default passed in
    };
    // The reader accepts decimal with an optional sign and hex written with 0x, 0X or $. The
    // result must fit in 32 signed bits after the sign: -0x80000000 gives -2147483648, but
    // 0x80000000 alone is 2147483648 and falls back to -7. The minimum is written as -2147483647 -
    // 1 because the literal 2147483648 does not fit in an int. Trailing or inner characters,
    // exponents, decimals, doubled or detached signs and a lone prefix all give the default.
    const Case cases[] = {
        {"800", 800},
        {"0x320", 800},
        {"0X320", 800},
        {"$320", 800},
        {"$fF", 255},
        {"+5", 5}, // a sign is part of an integer
        {"-5", -5},
        {"-0x10", -16},
        {"007", 7},
        {" 12 ", 12},   // surrounding blanks are trimmed as for every value
        {"\"12\"", 12}, // so are enclosing quotes
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0x7FFFFFFF", 2147483647},
        {"-0x80000000", -2147483647 - 1},
        {"2147483648", -7}, // beyond 32 bits is not a 32-bit integer
        {"-2147483649", -7},
        {"0x80000000", -7},
        {"99999999999999999999", -7},
        {"12abc", -7},
        {"1 2", -7},
        {"1e3", -7},
        {"12.0", -7},
        {"", -7},
        {"+", -7},
        {"0x", -7},
        {"$", -7},
        {"0xG", -7},
        {"- 5", -7},
        {"--5", -7},
        {"x12", -7},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("value \"") + c.value + "\"");
        // Each value is the whole right-hand side of k in section S.
        EXPECT_EQ(loaded(dir, std::string("[S]\nk=") + c.value + "\n").readInteger("S", "k", -7), c.expected);
    }
    // A section without the key also gives the default.
    EXPECT_EQ(loaded(dir, "[S]\n").readInteger("S", "k", -7), -7);
}

TEST(IniRead, Booleans)
{
    struct Case {
        const char* value;
        bool defaultValue;
        bool expected;
    };
    // Any accepted integer reads as true unless it is zero, so 2 and -1 are true and 0x0 is false.
    // "yes" and "true" return false even with a default of false, so they are not read as true. An
    // empty value returns the default.
    const Case cases[] = {
        {"1", false, true},   {"0", true, false},    {"2", false, true},     {"-1", false, true},
        {"0x0", true, false}, {"yes", false, false}, {"true", false, false}, {"", true, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("value \"") + c.value + "\"");
        EXPECT_EQ(loaded(dir, std::string("[S]\nk=") + c.value + "\n").readBoolean("S", "k", c.defaultValue),
                  c.expected);
    }
}

TEST(IniWrite, EditsLinesInPlace)
{
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    };
    // Edits touch as little text as they can. A found key keeps its spelling, its leading blanks
    // and its line ending, and loses the trailing blanks of the old value. A new key goes right
    // after the section's last key line, or right under the header when the section has none. A
    // new section goes at the end, after one blank line unless the file already ends with one, and
    // uses the file's CRLF endings when it has them. A missing final newline is added first.
    // Values with edge blanks or enclosing quotes are written in double quotes so they read back
    // unchanged.
    const Case cases[] = {
        {"new file", "", "S", "k", "v", "[S]\nk=v\n"},
        {"replace keeps key spelling, blanks and CRLF", "; c\r\n[s]\r\n  KEY = old  \r\nz=1\r\n", "S", "key", "new",
         "; c\r\n[s]\r\n  KEY = new\r\nz=1\r\n"},
        {"replace an empty value", "[S]\nk=   \n", "S", "k", "v", "[S]\nk=v\n"},
        {"add after the last key line, before blanks and comments", "[S]\na=1\n\n; about T\n[T]\nb=2\n", "S", "k", "v",
         "[S]\na=1\nk=v\n\n; about T\n[T]\nb=2\n"},
        {"add to a section without keys", "[S]\n; none yet\n[T]\n", "S", "k", "v", "[S]\nk=v\n; none yet\n[T]\n"},
        {"add to the last section without final newline", "[S]\na=1", "S", "k", "v", "[S]\na=1\nk=v\n"},
        {"new section at the end after a blank line, CRLF file", "[S]\r\na=1\r\n", "T", "k", "v",
         "[S]\r\na=1\r\n\r\n[T]\r\nk=v\r\n"},
        {"new section after a file ending in a blank line", "[S]\na=1\n\n", "T", "k", "v", "[S]\na=1\n\n[T]\nk=v\n"},
        {"new section after a line without newline", "x", "T", "k", "v", "x\n\n[T]\nk=v\n"},
        {"key before any section is not the section's", "k=0\n[S]\n", "S", "k", "v", "k=0\n[S]\nk=v\n"},
        {"first of duplicate sections", "[S]\na=1\n[S]\nk=2\n", "S", "k", "v", "[S]\na=1\nk=v\n[S]\nk=2\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "2", "\xEF\xBB\xBF[S]\nk=2\n"},
        {"leading blank quoted", "", "S", "k", " C:/x", "[S]\nk=\" C:/x\"\n"},
        {"enclosing quotes quoted", "[S]\nk=1\n", "S", "k", "'a'", "[S]\nk=\"'a'\"\n"},
        {"inner quote not quoted", "", "S", "k", "a\"b", "[S]\nk=a\"b\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini = loaded(dir, c.before);
        // writeText changes only the in-memory text; contents() is what flush() would write.
        ini.writeText(c.section, c.key, c.value);
        EXPECT_EQ(ini.contents(), c.after);
        // Reading every written value back checks both the quoting and where the line went.
        EXPECT_EQ(ini.readText(c.section, c.key, "DEF"), c.value);
    }
}

TEST(IniWrite, IntegersAndBooleansInDecimal)
{
    TempDir dir;
    IniFile ini = loaded(dir, "[S]\nw=0x320\nb=2\n");
    // 0x320 reads as 800 and is written back in decimal.
    ini.writeInteger("S", "w", ini.readInteger("S", "w", 0));
    ini.writeInteger("S", "n", -2147483647 - 1);
    // The stored 2 reads as true and is written back as 1; false is written as 0.
    ini.writeBoolean("S", "b", ini.readBoolean("S", "b", false));
    ini.writeBoolean("S", "f", false);
    // The new keys n and f follow the last key line, in the order they were written.
    EXPECT_EQ(ini.contents(), "[S]\nw=800\nb=1\nn=-2147483648\nf=0\n");
}

TEST(IniWrite, FlushReplacesTheFileAndKeepsItsMode)
{
    TempDir dir;
    const std::string path = dir.file("t.ini");
    writeFile(path, "[S]\r\nk=1\r\n");
    ::chmod(path.c_str(), 0640);
    IniFile ini(path);
    ini.writeText("S", "k", "2");
    EXPECT_EQ(readFile(path), "[S]\r\nk=1\r\n") << "nothing is written before flush()";
    ini.flush();
    // After flush, dirty() reports no unsaved change.
    EXPECT_FALSE(ini.dirty());
    EXPECT_EQ(readFile(path), "[S]\r\nk=2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masking with 07777 also compares the setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Exactly one entry left in the folder: flush removes whatever temporary file it used.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
}

TEST(IniWrite, FlushFollowsASymbolicLink)
{
    TempDir dir;
    const std::string target = dir.file("real.ini"), link = dir.file("link.ini");
    writeFile(target, "[S]\nk=1\n");
    std::filesystem::create_symlink(target, link);
    IniFile ini(link);
    ini.writeText("S", "k", "2");
    ini.flush();
    // The link is still a link and its target holds the new text, so flush writes the named file
    // instead of replacing the link.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(target), "[S]\nk=2\n");
}

// Every failure names the file as given and leaves the former file as it was.
void expectWriteFails(const std::string& path, std::string_view key, std::string_view value)
{
    // The former contents are captured only for a readable regular file; a folder, a missing
    // folder or an unreadable file leaves nothing to compare.
    const bool readable = std::filesystem::is_regular_file(path) && ::access(path.c_str(), R_OK) == 0;
    const std::string before = readable ? readFile(path) : std::string();
    try {
        IniFile ini(path);
        ini.writeText("S", key, value);
        ini.flush();
        // Reached only when neither the constructor, writeText nor flush threw.
        ADD_FAILURE() << "no error raised";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
    }
    if (readable) {
        EXPECT_EQ(readFile(path), before);
    }
}

TEST(IniWrite, FailuresRaiseUnableToWrite)
{
    struct Case {
        const char* name;
        std::string (*prepare)(const TempDir&); // returns the file name
        std::string_view key;
        std::string_view value;
    };
    const auto plainFile = [](const TempDir& d) {
        writeFile(d.file("f.ini"), "[S]\nk=1\n");
        return d.file("f.ini");
    };
    // Failures come either from the path (a folder, a missing folder, a plain file used as a
    // folder) or from the entry (a value with a line break or a NUL, and a key with '=', starting
    // with '[', or empty). Written as is, the line-break value would add a [S] line and a key of
    // its own.
    const Case cases[] = {
        {"the name is a folder",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("f.ini"));
             return d.file("f.ini");
         },
         "k", "v"},
        {"the folder is missing", [](const TempDir& d) { return d.file("none/f.ini"); }, "k", "v"},
        {"the folder is a file",
         [](const TempDir& d) {
             writeFile(d.file("plain"), "x");
             return d.file("plain/f.ini");
         },
         "k", "v"},
        {"the value holds a line break", plainFile, "k", "a\n[S]\nk=2"},
        {"the value holds a NUL", plainFile, "k", std::string_view("a\0b", 3)},
        {"the key holds an equals sign", plainFile, "a=b", "v"},
        {"the key opens a section", plainFile, "[k", "v"},
        {"the key is empty", plainFile, "", "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps one case's files from changing the next.
        TempDir dir;
        expectWriteFails(c.prepare(dir), c.key, c.value);
    }
}

TEST(IniWrite, PermissionFailuresRaiseUnableToWrite)
{
    // Probe whether a read-only folder stops file creation; for root it does not, and the test is
    // skipped.
    TempDir probe;
    ::chmod(probe.path().c_str(), 0555);
    const bool permissionsIgnored = test::canCreateFileIn(probe.path());
    ::chmod(probe.path().c_str(), 0755);
    if (permissionsIgnored)
        GTEST_SKIP() << "file permissions stop nothing for this user (root)";

    struct Case {
        const char* name;
        mode_t fileMode, folderMode;
    };
    // The file and its folder each take a mode. The write-only file (0200) cannot be read, and it
    // still must not be replaced.
    const Case cases[] = {
        {"read-only folder", 0644, 0555},
        {"read-only file", 0444, 0755},
        {"unreadable file is never overwritten", 0200, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("f.ini");
        writeFile(path, "[S]\nk=1\n");
        ::chmod(path.c_str(), c.fileMode);
        ::chmod(dir.path().c_str(), c.folderMode);
        expectWriteFails(path, "k", "v");
        ::chmod(dir.path().c_str(), 0755);
        ::chmod(path.c_str(), 0644);
        // Needed besides expectWriteFails, which cannot read the 0200 file and so skips its own
        // comparison.
        EXPECT_EQ(readFile(path), "[S]\nk=1\n");
    }
}

TEST(IniWrite, EntriesRefusedAtKLeaveTheOnesBeforeWritten)
{
    TempDir dir;
    const std::string path = dir.file("t.ini");
    writeFile(path, "; keep\n");
    // The CR in the third value is refused. The expected file shows that entries a and b were each
    // written in turn, each new section after a blank line, and that d was never reached.
    const IniEntry entries[] = {{"S", "a", "1"}, {"T", "b", "2"}, {"T", "c", "bad\rvalue"}, {"S", "d", "4"}};
    EXPECT_THROW(writeIniEntries(path, entries), Error);
    EXPECT_EQ(readFile(path), "; keep\n\n[S]\na=1\n\n[T]\nb=2\n");
}

// A file-size limit makes a real write fail part of the way through: the
// single rewrite of all entries is too large, and so is every file from some
// entry on when they are written one at a time.
TEST(IniWrite, EntriesFailingPartWayLeaveTheOnesBeforeWritten)
{
    TempDir dir;
    const std::string path = dir.file("t.ini");
    std::vector<IniEntry> entries;
    for (int i = 0; i < 20; ++i)
        entries.push_back({"S", "key" + std::to_string(i), std::string(20, 'v')});
    // "[S]\n" is 4 bytes, each entry line 26 ("keyN=" + 20 + "\n", N < 10).
    constexpr rlim_t Limit = 4 + 5 * 26;

    // SIGXFSZ is ignored so that going past the cap makes the write fail with an error instead of
    // ending the process.
    struct sigaction ignore {
    }, former{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &former);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = Limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool raised = false;
    try {
        writeIniEntries(path, entries);
    } catch (const Error& e) {
        raised = std::string(e.what()) == "Unable to write to " + path;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &former, nullptr);

    EXPECT_TRUE(raised);
    IniFile result(path);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Only the five entries that fit remain; every later key is absent.
        EXPECT_EQ(result.readText("S", "key" + std::to_string(i), "missing"), i < 5 ? entries[i].value : "missing");
    }
}

} // namespace
} // namespace quorvane
