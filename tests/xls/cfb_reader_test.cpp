// Our own reader of compound document sectors, used where the storage library refuses a
// document whose header is sound: it reads what the library reads, it reads the workbook
// whose header overcounts its allocation-table sectors (as peers do), and documents that
// are really broken keep the library's refusal. Nothing the library logs reaches stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "xls/cfb_reader.h"
#include "xls/errors.h"
#include "xls/storage.h"
#include "xls/text.h"
#include "xls/xlsfile.h"
#include "xls/xlsimport.h"

namespace quorvane::xls {
namespace {

namespace fs = std::filesystem;

const std::string Fixtures = QUORVANE_TEST_FIXTURES;
const std::string Shared = QUORVANE_SHARED_DIR;

std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void putU32At(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(off + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t off)
{
    return static_cast<std::uint32_t>(b.at(off) | (b.at(off + 1) << 8) | (b.at(off + 2) << 16)) |
           (static_cast<std::uint32_t>(b.at(off + 3)) << 24);
}

// The element tree as one comparable text: names, kinds, sizes and a checksum, in order.
void describe(const TXlsStorageList& list, std::string& out, int depth = 0)
{
    for (const TXlsStorage& e : list) {
        std::uint64_t sum = 1469598103934665603ULL;
        for (std::uint8_t b : e.bytes)
            sum = (sum ^ b) * 1099511628211ULL;
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + e.name + (e.isStorage ? "/" : "") + " " +
               std::to_string(e.bytes.size()) + " " + std::to_string(sum) + "\n";
        describe(e.elements, out, depth + 1);
    }
}
std::string describe(const TXlsStorageList& list)
{
    std::string out;
    describe(list, out);
    return out;
}

// Every compound document among the project's fixtures and the shared corpus and fixtures.
std::vector<std::string> compoundDocuments()
{
    std::vector<std::string> out;
    for (const std::string& root : {Fixtures, Shared + "/corpus/xls", Shared + "/fixtures/xls"}) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file())
                continue;
            const auto bytes = readBytes(it->path().string());
            if (hasCompoundSignature(bytes.data(), bytes.size()))
                out.push_back(it->path().string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CompoundSectors, ReadEveryElementAsTheLibraryDoes)
{
    // Where the library opens a document, our reader must give the same elements in the
    // same order with the same bytes, or refuse it: it never reads something else.
    int compared = 0, refused = 0;
    for (const std::string& path : compoundDocuments()) {
        SCOPED_TRACE(path);
        std::string library;
        try {
            library = describe(CompoundDocument::openFile(path).copyElements(std::nullopt));
        } catch (const Error&) {
            continue; // refused by the library, or opened only through our reader
        }
        const auto bytes = readBytes(path);
        const auto ours = readCompoundSectors(bytes);
        if (!ours) {
            ++refused;
            continue;
        }
        EXPECT_EQ(describe(*ours), library);
        ++compared;
    }
    EXPECT_GT(compared, 20);
    EXPECT_LT(refused, compared / 10 + 1) << "our reader refuses documents the library reads";
}

std::vector<std::vector<std::string>> cellsOf(const std::string& path)
{
    TXLSAdapter adapter;
    TXlsImport imp;
    imp.SetAdapter(&adapter);
    imp.OpenWorkbook(path);
    std::vector<std::vector<std::string>> out;
    for (int s = 1; s <= imp.SheetCount(); ++s) {
        imp.SetActiveSheet(s);
        std::vector<std::string> sheet{toUtf8(imp.SheetName())};
        for (int r = 1; r <= 500; ++r)
            for (int c = 1; c <= 4; ++c)
                sheet.push_back(toUtf8(variantToText(imp.CellValue(r, c))));
        out.push_back(std::move(sheet));
    }
    return out;
}

TEST(CompoundSectors, AHeaderThatOvercountsItsAllocationSectorsIsRead)
{
    // cfb-fat-count-too-large.xls is the example workbook with that one header field
    // changed (make_fat_count_fixture.py): the library refuses it, xlrd and SheetJS read
    // it, and so do we, every cell as in the workbook it came from.
    const std::string fixture = Fixtures + "/xls/cfb-fat-count-too-large.xls";
    EXPECT_EQ(cellsOf(fixture), cellsOf(std::string(QUORVANE_SOURCE_DIR) + "/examples/quorvane_example.xls"));

    // The workbook met in the wild that has the same fault.
    const std::string wild = Shared + "/corpus/xls/libxls/fuzz__corpus__xls2csv_ole_read_MSAT_body_637.xls";
    if (!fs::exists(wild))
        GTEST_SKIP() << "no corpus at " << wild;
    TXLSAdapter adapter;
    TXlsImport imp;
    imp.SetAdapter(&adapter);
    imp.OpenWorkbook(wild);
    ASSERT_EQ(imp.SheetCount(), 3);
    std::string names;
    for (int s = 1; s <= 3; ++s) {
        imp.SetActiveSheet(s);
        names += toUtf8(imp.SheetName()) + "|";
    }
    EXPECT_EQ(names, "Sheet1|Sheet2|Sheet3|") << "as xlrd reads them";
}

TEST(CompoundSectors, DocumentsThatAreReallyBrokenKeepTheLibrarysRefusal)
{
    // The fixture, damaged further in ways no peer reads past. Sector ids are those of the
    // version 3 document (512-byte sectors): sector n starts at byte 512 * (n + 1).
    const std::vector<std::uint8_t> sound = readBytes(Fixtures + "/xls/cfb-fat-count-too-large.xls");
    ASSERT_GT(sound.size(), 2048u);
    const std::uint32_t fatSector = u32At(sound, 76);
    const std::uint32_t dirSector = u32At(sound, 48);
    const std::size_t fat = 512 * (std::size_t{fatSector} + 1);
    const std::size_t dir = 512 * (std::size_t{dirSector} + 1);
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"allocation-table sector beyond the file", [](auto& b) { putU32At(b, 76, 0x00FFFFF0); }},
        {"no allocation-table sector listed", [](auto& b) { putU32At(b, 76, 0xFFFFFFFF); }},
        {"cut short in the middle", [](auto& b) { b.resize(b.size() / 2); }},
        {"a chain that runs in a circle",
         [&](auto& b) {
             const std::uint32_t workbookStart = u32At(b, dir + 128 + 116);
             putU32At(b, fat + 4 * (workbookStart + 1), workbookStart);
         }},
        {"two streams through the same sectors", [&](auto& b) { putU32At(b, dir + 116, u32At(b, dir + 128 + 116)); }},
        {"a directory entry that names itself", [&](auto& b) { putU32At(b, dir + 76, 0); }},
        {"a stream larger than the document", [&](auto& b) { putU32At(b, dir + 128 + 120, 0x7FFFFFF0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = sound;
        c.damage(bytes);
        EXPECT_FALSE(readCompoundSectors(bytes));
        try {
            CompoundDocument::openBytes(bytes, "broken.xls");
            FAIL() << "opened";
        } catch (const StorageError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Can't open the compound document \"broken.xls\": Inconsistent block allocation table");
        }
    }
}

// Standard error of the process while `run` runs.
template <typename Run>
std::string stderrOf(Run run)
{
    std::fflush(stderr);
    char name[] = "/tmp/quorvane-stderr-XXXXXX";
    const int fd = ::mkstemp(name);
    const int saved = ::dup(2);
    ::dup2(fd, 2);
    run();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::lseek(fd, 0, SEEK_SET);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    ::unlink(name);
    return out;
}

TEST(CompoundSectors, TheLibrarysLogNeverReachesStandardError)
{
    // A stream in the mini stream whose stated size outgrows its blocks (a record body
    // cut short): the library warns "... insufficient blocks" through GLib; the user sees
    // the engine's text and nothing else.
    std::vector<std::uint8_t> bytes = readBytes(Fixtures + "/report/band_report.xls");
    ASSERT_GT(bytes.size(), 1024u);
    const std::size_t dir = 512 * (std::size_t{u32At(bytes, 48)} + 1);
    // The entry of "\1CompObj" (73 bytes, in the mini stream) gets 1,000 more.
    std::size_t entry = 0;
    for (std::size_t e = dir; e + 128 <= dir + 512; e += 128)
        if (bytes[e + 66] == 2 && bytes[e] == 1 && bytes[e + 2] == 'C') // UTF-16 "\1C..."
            entry = e;
    ASSERT_NE(entry, 0u);
    putU32At(bytes, entry + 120, u32At(bytes, entry + 120) + 1000);
    const std::string path = ::testing::TempDir() + "quorvane-short-stream.xls";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::string error;
    const std::string err = stderrOf([&] {
        TXLSAdapter adapter;
        TXlsImport imp;
        imp.SetAdapter(&adapter);
        try {
            imp.OpenWorkbook(path);
        } catch (const Error& e) {
            error = e.what();
        }
    });
    fs::remove(path);
    EXPECT_EQ(error, "The stream \"\x01"
                     "CompObj\" of the compound document is damaged");
    EXPECT_EQ(err, "");
}

} // namespace
} // namespace quorvane::xls
