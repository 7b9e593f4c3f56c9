// Replays every input kept from fuzzing (tests/fuzz/corpus-regressions) through the
// readers: each must be answered or refused with an engine error.
#include "fuzz/kinds_input.h"
#include "fuzz/read_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Feeds each regular file directly inside one folder, except Markdown notes, to the given reader
// and counts it. The reader may return or throw quorvane::Error with a non-empty message; any
// other exception escapes and fails the test.
template <typename Read>
void replayFolder(const std::filesystem::path& dir, int& count, Read read)
{
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".md")
            continue;
        // Names the file in every failure reported below, so a failing input can be found in the
        // folder.
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        // Reads the whole file as raw bytes; an empty file gives an empty vector and a size of
        // zero.
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        try {
            read(bytes.data(), bytes.size());
        } catch (const quorvane::Error& e) {
            EXPECT_STRNE(e.what(), "");
        }
        ++count;
    }
}

} // namespace

TEST(FuzzRegressions, EveryKeptInputIsAnsweredOrRefused)
{
    int count = 0;
    // directory_iterator does not descend, and the xlsx, ods and csv subfolders are not regular
    // files, so only the top-level inputs reach readInput here; the next test replays the
    // subfolders.
    replayFolder(std::filesystem::path(QUORVANE_SOURCE_DIR) / "tests/fuzz/corpus-regressions", count,
                 &quorvane::xls::fuzz::readInput);
    // Guards against a missing or emptied folder, which would otherwise pass with nothing
    // replayed.
    EXPECT_GT(count, 0);
}

TEST(FuzzRegressions, EveryKeptInputOfTheOtherKindsIsAnsweredOrRefused)
{
    using namespace quorvane::xls::fuzz;
    const std::filesystem::path root = std::filesystem::path(QUORVANE_SOURCE_DIR) / "tests/fuzz/corpus-regressions";
    int xlsx = 0, ods = 0, csv = 0;
    replayFolder(root / "xlsx", xlsx,
                 [](const std::uint8_t* d, std::size_t n) { readPackageInput(d, n, PackageKind::Xlsx); });
    replayFolder(root / "ods", ods,
                 [](const std::uint8_t* d, std::size_t n) { readPackageInput(d, n, PackageKind::Ods); });
    replayFolder(root / "csv", csv, &readCsvInput);
    EXPECT_GT(xlsx, 0);
    EXPECT_GT(ods, 0);
    EXPECT_GT(csv, 0);
}
