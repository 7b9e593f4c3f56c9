// The internal files under faults, with the real program: quorvane-batch runs
// killed (SIGKILL) at random moments, and runs on a full file system. After
// either, the next start must find every table of the run with its former
// content or every one with its new content, and no temporary file.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "data/table_file.h"
#include "data/table_replacement.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

struct Outcome {
    bool killed = false; ///< the signal ended a process still running
    int status = -1;     ///< exit status when it ended by itself
    std::string err;
    std::chrono::microseconds took{};
};

/// Runs quorvane-batch on the folder's settings file and internal folder;
/// with `killAfter`, sends SIGKILL that long after the start.
Outcome batch(const std::string& work, const Args& args, std::optional<std::chrono::microseconds> killAfter = {},
              const std::string& internal = {})
{
    Args argv = {QUORVANE_BATCH, "--settings", work + "/Quorvane.INI", "--internal",
                 internal.empty() ? work + "/internal" : internal};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string errFile = work + "/stderr.txt";
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(devNull, 1);
        ::dup2(err, 2);
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    Outcome o;
    if (killAfter) {
        std::this_thread::sleep_until(start + *killAfter);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    if (WIFSIGNALED(status))
        o.killed = WTERMSIG(status) == SIGKILL;
    else
        o.status = WEXITSTATUS(status);
    o.err = test::readFile(errFile);
    return o;
}

void writePoints(const std::string& path, int n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> step(0.01, 0.2), noise(-0.0004, 0.0004), sd(0.00005, 0.0003);
    std::string csv = "Age,Ratio,Error\n";
    double age = 0.0;
    char line[128];
    for (int i = 0; i < n; ++i) {
        age += step(rng);
        std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", age, 0.7085 + 0.0004 * std::sin(age / 7) + noise(rng),
                      sd(rng));
        csv += line;
    }
    test::writeFile(path, csv);
}

void copyFolder(const std::string& from, const std::string& to)
{
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

/// The bytes of each table's file ("" when missing).
std::map<std::string, std::string> snapshot(const std::string& internal, const std::vector<std::string>& tables)
{
    std::map<std::string, std::string> files;
    for (const std::string& t : tables) {
        const std::string path = internal + "/" + t + ".cds";
        files[t] = fs::exists(path) ? test::readFile(path) : std::string();
    }
    return files;
}

/// The rows of each table, exactly, for comparing files written at different times.
std::map<std::string, std::string> rowsOf(const std::string& internal, const std::vector<std::string>& tables)
{
    std::map<std::string, std::string> out;
    for (const std::string& t : tables) {
        try {
            const data::TableFileData d = data::readTableFile(internal + "/" + t + ".cds");
            std::string bytes(reinterpret_cast<const char*>(d.values.data()), d.values.size() * sizeof(double));
            bytes.append(reinterpret_cast<const char*>(d.nulls.data()), d.nulls.size());
            out[t] = bytes;
        } catch (const std::exception& e) {
            out[t] = std::string("unreadable: ") + e.what();
        }
    }
    return out;
}

std::vector<std::string> leftovers(const std::string& internal)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(internal)) {
        const std::string n = e.path().filename().string();
        if (n.size() < 4 || n.compare(n.size() - 4, 4, ".cds") != 0)
            names.push_back(n);
    }
    return names;
}

struct Scenario {
    const char* name;
    std::vector<Args> prepare; ///< make the former tables
    Args command;              ///< replaces `tables`
    std::vector<std::string> tables;
};

const Args SplineFormer = {"spline",  "--average",      "--central", "--plus",      "--minus", "--bin-width",
                           "0.5",     "--from-age",     "-1",        "--to-age",    "1e9",     "--min-sd",
                           "0.00001", "--t-multiplier", "1.96",      "--precision", "1",       "--points",
                           "6000"};
const Args SplineNew = {"spline",  "--average",      "--central", "--plus",      "--minus", "--bin-width",
                        "0.3",     "--from-age",     "-1",        "--to-age",    "1e9",     "--min-sd",
                        "0.00002", "--t-multiplier", "2",         "--precision", "2",       "--points",
                        "9000"};

std::vector<Scenario> scenarios(const std::string& inputs)
{
    const std::string example = std::string(QUORVANE_SOURCE_DIR) + "/examples/quorvane_example.xls";
    return {
        {"spline",
         {{"import-csv", inputs + "/a.csv"}, SplineFormer},
         SplineNew,
         {"SeaRawAv", "SeaSpl", "SeaSplP", "SeaSplM"}},
        {"movav",
         {{"import-csv", inputs + "/a.csv"}, {"movav", "--type", "mean", "--points", "5"}},
         {"movav", "--type", "median", "--points", "101"},
         {"MovAv"}},
        {"import-csv", {{"import-csv", inputs + "/a.csv"}}, {"import-csv", inputs + "/b.csv"}, {"SeaRaw", "DeltaT"}},
        {"import",
         {{"import-csv", inputs + "/a.csv"}},
         {"import", example, "--sheet", "1", "--from", "2", "--to", "1000", "--x", "A", "--y", "B", "--err", "C"},
         {"SeaRaw", "DeltaT"}},
    };
}

class InternalFilesUnderFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        writePoints(dir.file("a.csv"), 3000, 1);
        writePoints(dir.file("b.csv"), 2500, 2);
    }
    /// The folder `name` holding the settings and internal files after the scenario's preparation.
    std::string prepared(const Scenario& s, const std::string& name)
    {
        const std::string work = dir.file(name);
        fs::create_directories(work);
        for (const Args& a : s.prepare) {
            const Outcome o = batch(work, a);
            EXPECT_EQ(o.status, 0) << a[0] << ": " << o.err;
        }
        return work;
    }
    test::TempDir dir;
};

TEST_F(InternalFilesUnderFaults, AKilledRunLeavesEveryTableFormerOrEveryTableNew)
{
    constexpr int Kills = 30;
    std::mt19937 rng(20261213);
    for (const Scenario& s : scenarios(dir.path())) {
        SCOPED_TRACE(s.name);
        const std::string former = prepared(s, std::string(s.name) + "-former");
        const auto formerRows = rowsOf(former + "/internal", s.tables);

        // The new content, and how long the whole run takes on this machine now.
        const std::string work = dir.file(std::string(s.name) + "-run");
        std::vector<std::chrono::microseconds> took;
        std::map<std::string, std::string> newRows;
        for (int i = 0; i < 3; ++i) {
            copyFolder(former, work);
            const Outcome o = batch(work, s.command);
            ASSERT_EQ(o.status, 0) << o.err;
            took.push_back(o.took);
            newRows = rowsOf(work + "/internal", s.tables);
        }
        ASSERT_NE(newRows, formerRows) << "the run must change its tables";
        std::sort(took.begin(), took.end());
        std::uniform_int_distribution<long> moment(0, static_cast<long>(took[1].count() * 13 / 10));

        int interrupted = 0, wasFormer = 0, wasNew = 0;
        for (int k = 0; k < Kills; ++k) {
            copyFolder(former, work);
            const Outcome o = batch(work, s.command, std::chrono::microseconds(moment(rng)));
            interrupted += o.killed ? 1 : 0;
            // The next start.
            const Outcome next = batch(work, {"info"});
            ASSERT_EQ(next.status, 0) << next.err;
            const auto rows = rowsOf(work + "/internal", s.tables);
            const bool isFormer = rows == formerRows, isNew = rows == newRows;
            EXPECT_TRUE(isFormer || isNew) << "kill " << k << " left a mixed or empty set";
            EXPECT_EQ(leftovers(work + "/internal"), std::vector<std::string>{}) << "kill " << k;
            wasFormer += isFormer ? 1 : 0;
            wasNew += isNew ? 1 : 0;
        }
        std::cout << "[          ] " << s.name << ": " << interrupted << " of " << Kills
                  << " kills interrupted the run; " << wasFormer << " former, " << wasNew << " new\n";
        EXPECT_GT(interrupted, 0) << "no kill came while the run was going on";
    }
}

/// A small tmpfs that the test can fill; unmounted when it ends.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& at) : at_(at)
    {
        fs::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=48m,mode=0755") == 0)
            mounted_ = true;
        else
            why_ = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

    /// Fills the file system, then frees `room` bytes of it.
    void fillLeaving(std::uintmax_t room)
    {
        const std::string filler = at_ + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(1 << 16, 'x');
        off_t written = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n <= 0)
                break;
            written += n;
        }
        ASSERT_EQ(::ftruncate(fd, written > static_cast<off_t>(room) ? written - static_cast<off_t>(room) : 0), 0);
        ::close(fd);
    }
    void clear()
    {
        for (const auto& e : fs::directory_iterator(at_))
            fs::remove_all(e.path());
    }

private:
    std::string at_;
    bool mounted_ = false;
    std::string why_;
};

TEST_F(InternalFilesUnderFaults, AFullDiskFailsTheRunWithItsTextAndKeepsTheFormerTables)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root; the full-disk runs are skipped";
    SmallDisk disk(dir.file("disk"));
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.why() << "); the full-disk runs are skipped";
    const std::string internal = dir.file("disk") + "/internal";

    for (const Scenario& s : scenarios(dir.path())) {
        SCOPED_TRACE(s.name);
        const std::string former = prepared(s, std::string(s.name) + "-disk-former");
        const auto formerFiles = snapshot(former + "/internal", s.tables);
        // What the new files need at once: they are all written before any replaces its former one.
        const std::string full = dir.file(std::string(s.name) + "-disk-new");
        copyFolder(former, full);
        ASSERT_EQ(batch(full, s.command).status, 0);
        std::uintmax_t need = 0;
        for (const std::string& t : s.tables)
            need += fs::file_size(full + "/internal/" + t + ".cds");
        const auto newRows = rowsOf(full + "/internal", s.tables);

        for (const std::uintmax_t room : {std::uintmax_t{0}, need / 3, need * 2 / 3, need - 8192}) {
            SCOPED_TRACE("free bytes: " + std::to_string(room) + " of " + std::to_string(need));
            disk.clear();
            fs::copy(former + "/internal", internal, fs::copy_options::recursive);
            fs::copy_file(former + "/Quorvane.INI", dir.file("Quorvane.INI"), fs::copy_options::overwrite_existing);
            disk.fillLeaving(room);
            const Outcome o = batch(dir.path(), s.command, {}, internal);
            EXPECT_EQ(o.status, 1) << o.err;
            EXPECT_NE(o.err.find("Cannot write the table file \"" + internal + "/"), std::string::npos) << o.err;
            EXPECT_EQ(snapshot(internal, s.tables), formerFiles) << "a former file changed";
            EXPECT_EQ(leftovers(internal), std::vector<std::string>{});
        }

        // With room, the same run succeeds: the disk was what failed.
        disk.clear();
        fs::copy(former + "/internal", internal, fs::copy_options::recursive);
        fs::copy_file(former + "/Quorvane.INI", dir.file("Quorvane.INI"), fs::copy_options::overwrite_existing);
        const Outcome o = batch(dir.path(), s.command, {}, internal);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(rowsOf(internal, s.tables), newRows);
    }
}

} // namespace
} // namespace quorvane
