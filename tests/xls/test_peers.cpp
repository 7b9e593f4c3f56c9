// Workbooks written by programs nobody here wrote: the peer fixtures with their manifest
// (../shared/fixtures/xls) and the real-world corpus with the answers of an independent
// reader (../shared/corpus/xls/EXPECTED.tsv). Skipped where ../shared is absent.
#include "xls/errors.h"
#include "xls/text.h"
#include "xls/xlsimport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace quorvane::xls;

namespace {

// The shared fixtures and corpus live under this root; each test below skips when its part of it
// is absent.
const std::string shared = QUORVANE_SHARED_DIR;

// Unlike errorOf in the import tests, success is the empty string, so callers can test
// error.empty().
std::string openError(TXlsImport& imp, const std::string& path)
{
    try {
        imp.OpenWorkbook(path);
    } catch (const quorvane::Error& e) {
        return e.what();
    }
    return "";
}

// Linear search by exact name over sheets 1..SheetCount; it leaves the last sheet it examined
// active and returns 0 when no sheet matches, which callers must check before using the result.
int sheetByName(TXlsImport& imp, const std::u16string& name)
{
    for (int i = 1; i <= imp.SheetCount(); ++i) {
        imp.SetActiveSheet(i);
        if (imp.SheetName() == name)
            return i;
    }
    return 0;
}

// Python's repr of a float, as the reference dumps print numbers: integers below 2^53 as
// integers, otherwise the shortest round-trip digits, fixed for exponents -4..15.
std::string pythonNumber(double d)
{
    // NaN and the infinities print as Python prints them and never reach to_chars below.
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d < 0 ? "-inf" : "inf";
    // Integral values below 2^53 in magnitude print through long long with no fraction, e.g. 3.0
    // gives "3" and -0.0 gives "0"; the bound keeps the cast exact.
    if (std::floor(d) == d && std::fabs(d) < 9007199254740992.0) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d));
        return std::string(buf, r.ptr);
    }
    char buf[64];
    // Shortest round-trip digits in scientific form, e.g. 0.00012 gives "1.2e-04", so digits
    // becomes "12" and exp becomes -4.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    const auto e = sci.find('e');
    std::string digits = sci.substr(0, e);
    const int exp = std::stoi(sci.substr(e + 1));
    const bool negative = digits[0] == '-';
    if (negative)
        digits.erase(0, 1);
    // With sign and point removed, digits holds only the significant digits, the first of them
    // standing at 10^exp.
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    std::string out;
    // Exponents -4 through 15 print in fixed notation, the rest in exponent notation.
    if (exp >= -4 && exp < 16) {
        if (exp < 0) {
            // Leading zeros after the point: 1.2e-04 gives "0." + "000" + "12" = "0.00012".
            out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exp + 1) {
            // All digits lie before the point: pad with zeros and add ".0". Only integral values
            // of 2^53 or more reach this, e.g. 9007199254740992 has digits of size 16 and exp 15
            // and prints "9007199254740992.0".
            out = digits + std::string(static_cast<std::size_t>(exp + 1) - digits.size(), '0') + ".0";
        } else {
            // The point falls inside the digits: 1.5 has digits "15" and exp 0 and gives "1.5".
            out = digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." +
                  digits.substr(static_cast<std::size_t>(exp + 1));
        }
    } else {
        // Exponent form keeps one digit before the point and at least two exponent digits with a
        // sign, e.g. 1e-05 gives "1e-05" and 1.5e16 gives "1.5e+16".
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char eb[8];
        std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        out += eb;
    }
    return negative ? "-" + out : out;
}

// Turns a 0-based column into letters in bijective base 26: 0 gives "A", 25 gives "Z"; 26 becomes
// 27, yields 'A' for 26 % 26, then c = 1 yields another 'A', so "AA".
std::string columnName(int c)
{
    std::string s;
    for (++c; c; c = (c - 1) / 26)
        s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
    return s;
}

// First `chars` code points of a UTF-16 text, escaped as the dumps escape it.
std::string escapedPrefix(const std::u16string& s, std::size_t chars)
{
    std::string out;
    std::size_t n = 0;
    // n counts code points, not UTF-16 units, so a surrogate pair uses one of the allowed
    // characters.
    for (std::size_t i = 0; i < s.size() && n < chars; ++i, ++n) {
        std::u16string one(1, s[i]);
        // A high surrogate followed by another unit is taken with it as one code point; a high
        // surrogate in the last position goes to toUtf8 alone.
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size())
            one += s[++i];
        const std::string u = toUtf8(one);
        // Only tab, newline, backslash and carriage return are escaped; every other character is
        // copied as UTF-8.
        if (u == "\t")
            out += "\\t";
        else if (u == "\n")
            out += "\\n";
        else if (u == "\\")
            out += "\\\\";
        else if (u == "\r")
            out += "\\r";
        else
            out += u;
    }
    return out;
}

} // namespace

TEST(PeerFixtures, EveryFixtureReadsAsItsWriterWasTold)
{
    const std::string dir = shared + "/fixtures/xls";
    QFile mf(QString::fromStdString(dir + "/manifest.json"));
    // Without a readable manifest the test is skipped, not failed.
    if (!mf.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no peer fixtures at " << dir;
    const QJsonObject manifest = QJsonDocument::fromJson(mf.readAll()).object();
    TXLSAdapter adapter;
    int checked = 0;
    // Each manifest entry may carry file, kind, sheets, cells, empty, merges and checks; absent
    // keys give empty arrays, so their loops do nothing.
    for (const QJsonValue fv : manifest["fixtures"].toArray()) {
        const QJsonObject f = fv.toObject();
        const std::string file = f["file"].toString().toStdString();
        SCOPED_TRACE(file);
        // A fresh importer per fixture, all sharing one adapter.
        TXlsImport imp;
        imp.SetAdapter(&adapter);
        const std::string error = openError(imp, dir + "/" + file);
        if (f["kind"].toString() == "bad") {
            // A CSV or .xlsx file named .xls is no bad file any more: it opens by its content
            // (RenamedWorkbooksOfOtherKindsOpenByTheirContent).
            if (file != "bad-csv-renamed.xls" && file != "bad-xlsx-renamed.xls")
                EXPECT_FALSE(error.empty()) << "a bad file was read";
            continue;
        }
        // ASSERT ends the whole test at the first good fixture that fails to open.
        ASSERT_EQ(error, "");
        const QJsonArray names = f["sheets"].toArray();
        ASSERT_EQ(imp.SheetCount(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            imp.SetActiveSheet(i + 1);
            EXPECT_EQ(toUtf8(imp.SheetName()), names[i].toString().toStdString());
        }
        for (const QJsonValue cv : f["cells"].toArray()) {
            const QJsonObject c = cv.toObject();
            const std::string ref = c["sheet"].toString().toStdString() + "!" + c["ref"].toString().toStdString();
            SCOPED_TRACE(ref);
            // Cells whose writer stored no cached result are neither read nor counted.
            if (c.contains("cached_stored") && !c["cached_stored"].toBool())
                continue; // the writer stored no result to read
            // sheetByName returns 0 for an unknown sheet, and SetActiveSheet(0) would make every
            // query throw, so a missing sheet is caught here first.
            ASSERT_GT(sheetByName(imp, fromUtf8(c["sheet"].toString().toStdString())), 0);
            imp.SetActiveSheet(sheetByName(imp, fromUtf8(c["sheet"].toString().toStdString())));
            // The manifest counts rows and columns from 0, CellValue from 1.
            const CellVariant v = imp.CellValue(c["row"].toInt() + 1, c["col"].toInt() + 1);
            const std::string type = c["type"].toString().toStdString();
            if (type == "n") {
                // On a wrong type only the length of the value's text form is printed.
                ASSERT_TRUE(std::holds_alternative<double>(v)) << variantToText(v).size();
                // Numbers must match bit for bit, not within a tolerance.
                EXPECT_EQ(std::get<double>(v), c["value"].toDouble());
            } else if (type == "s") {
                ASSERT_TRUE(std::holds_alternative<std::u16string>(v));
                EXPECT_EQ(toUtf8(std::get<std::u16string>(v)), c["value"].toString().toStdString());
            } else if (type == "b") {
                ASSERT_TRUE(std::holds_alternative<bool>(v));
                // The manifest writes booleans as text; anything other than "TRUE" is taken as
                // false.
                EXPECT_EQ(std::get<bool>(v), c["value"].toString() == "TRUE");
            } else if (type == "e") {
                ASSERT_TRUE(std::holds_alternative<CellError>(v));
                EXPECT_EQ(toUtf8(std::get<CellError>(v).text), c["value"].toString().toStdString());
            }
            ++checked;
        }
        for (const QJsonValue ev : f["empty"].toArray()) {
            const QJsonObject c = ev.toObject();
            SCOPED_TRACE(c["ref"].toString().toStdString());
            imp.SetActiveSheet(sheetByName(imp, fromUtf8(c["sheet"].toString().toStdString())));
            // Empty cells are compared through their text form, so any value whose text is empty
            // passes.
            EXPECT_EQ(variantToText(imp.CellValue(c["row"].toInt() + 1, c["col"].toInt() + 1)), u"");
        }
        for (const QJsonValue mv : f["merges"].toArray()) {
            const QJsonObject m = mv.toObject();
            const int s = sheetByName(imp, fromUtf8(m["sheet"].toString().toStdString()));
            // The file's sheet() takes the same 1-based number as SetActiveSheet.
            const auto& ws = dynamic_cast<const TWorkSheet&>(imp.File()->sheet(s));
            std::vector<std::string> found;
            // Merged ranges hold 0-based bounds; they are printed as "A1:C2" so they compare with
            // the manifest text, and the listed range must be among those found.
            for (const CellRange& r : ws.mergedRanges())
                found.push_back(columnName(r.firstCol) + std::to_string(r.firstRow + 1) + ":" + columnName(r.lastCol) +
                                std::to_string(r.lastRow + 1));
            EXPECT_NE(std::find(found.begin(), found.end(), m["range"].toString().toStdString()), found.end())
                << m["range"].toString().toStdString();
        }
        // The check block describes a generated table: column A holds the row number, column C its
        // exact square root, column B sums to sum_B, and column D is empty in the last row.
        if (f.contains("checks")) {
            const QJsonObject k = f["checks"].toObject();
            imp.SetActiveSheet(sheetByName(imp, fromUtf8(k["sheet"].toString().toStdString())));
            double sumB = 0;
            for (int r = 1; r <= k["rows"].toInt(); ++r) {
                const CellVariant a = imp.CellValue(r, 1);
                const CellVariant b = imp.CellValue(r, 2);
                const CellVariant c = imp.CellValue(r, 3);
                ASSERT_TRUE(std::holds_alternative<double>(a) && std::holds_alternative<double>(b) &&
                            std::holds_alternative<double>(c))
                    << "row " << r;
                ASSERT_EQ(std::get<double>(a), r) << "row " << r;
                ASSERT_EQ(std::get<double>(c), std::sqrt(static_cast<double>(r))) << "row " << r;
                sumB += std::get<double>(b);
            }
            EXPECT_NEAR(sumB, k["sum_B"].toDouble(), 1e-6);
            EXPECT_TRUE(isEmpty(imp.CellValue(k["rows"].toInt(), 4)));
        }
    }
    // Over 200 cells must be checked across all fixtures, so a manifest that silently stops
    // listing cells fails.
    EXPECT_GT(checked, 200);
}

TEST(PeerFixtures, RefusedWithTheEngineTexts)
{
    const std::string dir = shared + "/fixtures/xls";
    if (!std::filesystem::exists(dir + "/manifest.json"))
        GTEST_SKIP() << "no peer fixtures at " << dir;
    struct Case {
        const char* file;
        std::string error;
    };
    const std::string invalid = "Error reading Excel records. File invalid";
    const Case cases[] = {
        {"gnumeric-biff5.xls", invalid}, // Excel 5: no Workbook stream
        {"bad-cfb-no-workbook.xls", invalid},
        {"poi-encrypted-rc4capi.xls", "File is password protected"},
        {"libreoffice-encrypted-rc4.xls", "File is password protected"},
        {"bad-html-renamed.xls", "The file \"" + dir + "/bad-html-renamed.xls\" is invalid"},
        {"bad-zero-bytes.xls", "The file \"" + dir + "/bad-zero-bytes.xls\" is invalid"},
    };
    TXLSAdapter adapter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TXlsImport imp;
        imp.SetAdapter(&adapter);
        // Each refusal must bring the exact engine text and leave the importer closed.
        EXPECT_EQ(openError(imp, dir + "/" + c.file), c.error);
        EXPECT_FALSE(imp.IsOpen());
    }
}

TEST(PeerFixtures, RenamedWorkbooksOfOtherKindsOpenByTheirContent)
{
    // The kind of a workbook comes from its content: the CSV file of the Points table and
    // the .xlsx package SheetJS wrote from it, both named .xls, open with the same cells.
    const std::string dir = shared + "/fixtures/xls";
    if (!std::filesystem::exists(dir + "/manifest.json"))
        GTEST_SKIP() << "no peer fixtures at " << dir;
    TXLSAdapter adapter;
    TXlsImport csv, xlsx;
    // Both importers share one adapter; each opens its renamed file and selects its first sheet.
    for (auto [imp, file] : {std::pair{&csv, "bad-csv-renamed.xls"}, std::pair{&xlsx, "bad-xlsx-renamed.xls"}}) {
        imp->SetAdapter(&adapter);
        ASSERT_EQ(openError(*imp, dir + "/" + file), "") << file;
        imp->SetActiveSheet(1);
    }
    EXPECT_EQ(csv.SheetName(), u"bad-csv-renamed");
    EXPECT_EQ(xlsx.SheetName(), u"Points");
    // Numbers may differ by a relative 1e-15, which means an exact match when the .xlsx value is
    // 0; other values must be equal.
    for (int r = 1; r <= 16; ++r)
        for (int c = 1; c <= 4; ++c) {
            SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
            const CellVariant a = csv.CellValue(r, c), b = xlsx.CellValue(r, c);
            const double* x = std::get_if<double>(&a);
            const double* y = std::get_if<double>(&b);
            if (x && y)
                EXPECT_NEAR(*x, *y, std::abs(*y) * 1e-15);
            else
                EXPECT_EQ(a, b);
        }
}

TEST(Corpus, EveryBiff8FileAnswersWhatTheReferenceReaderSays)
{
    const std::string dir = shared + "/corpus/xls";
    std::ifstream tsv(dir + "/EXPECTED.tsv");
    if (!tsv)
        GTEST_SKIP() << "no corpus at " << dir;
    std::string line;
    // The first line holds the column titles.
    std::getline(tsv, line); // header
    TXLSAdapter adapter;
    int read = 0, refused = 0;
    while (std::getline(tsv, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        // Splits the line at tabs; getline drops a trailing empty field, so the size check below
        // can fail on a row whose last columns are empty.
        for (std::string part; std::getline(ss, part, '\t');)
            f.push_back(part);
        // Columns used: 0 file, 2 container kind, 7 reference reader, 8 listed sheet count, 9
        // sheet names, 10 first five cells, 14 verdict.
        ASSERT_GE(f.size(), 15u);
        const std::string& file = f[0];
        const std::string& should = f[14];
        SCOPED_TRACE(file);
        TXlsImport imp;
        imp.SetAdapter(&adapter);
        const std::string path = dir + "/" + file;
        const std::string error = openError(imp, path);
        // Refused rows need the exact engine text for their case; encrypted files are checked this
        // way only in a cfb:Workbook container, and other rejections in other containers need only
        // some error.
        if (should != "read") {
            ++refused;
            if (should == "reject: encrypted" && f[2] == "cfb:Workbook")
                EXPECT_EQ(error, "File is password protected");
            else if (should == "reject: BIFF5/7")
                EXPECT_EQ(error, "Error reading Excel records. File invalid");
            else if (f[2] == "raw stream")
                EXPECT_EQ(error, "The file \"" + path + "\" is invalid");
            else if (f[2] == "text/other") // no workbook, but text: it reads as a CSV table
                EXPECT_TRUE(error.empty() ? imp.SheetCount() == 1 : error == "The file \"" + path + "\" is invalid")
                    << error;
            else if (f[2].rfind("cfb (broken", 0) == 0)
                ; // a sector chain the reference reader calls corrupt; four other peers read
                  // such files as we do, and either answer is sound as long as nothing crashes
            else
                EXPECT_NE(error, "");
            continue;
        }
        ++read;
        // A row the reference read must also open here; when it does not, the rest of the row is
        // skipped.
        EXPECT_EQ(error, "");
        if (!error.empty())
            continue;
        // The reference lists worksheets only when it is xlrd.
        std::vector<int> listed;
        const auto& bound = imp.File()->workbook().globals().boundSheets;
        for (int i = 0; i < imp.SheetCount(); ++i)
            if (f[7] != "xlrd" || bound.record(static_cast<std::size_t>(i)).sheetType() == 0)
                listed.push_back(i + 1);
        EXPECT_EQ(std::to_string(listed.size()), f[8]);
        std::string names;
        for (int s : listed) {
            imp.SetActiveSheet(s);
            names += (names.empty() ? "" : "|") + toUtf8(imp.SheetName());
        }
        // Names are joined with "|", escaped and cut to 80 code points, as in the reference
        // column.
        EXPECT_EQ(escapedPrefix(fromUtf8(names), 80), f[9]);
        if (listed.empty())
            continue;
        imp.SetActiveSheet(listed.front());
        std::string first5;
        int n = 0;
        const auto* ws = dynamic_cast<const TWorkSheet*>(&imp.File()->sheet(listed.front()));
        // Walks the stored rows of the first listed sheet in order and collects up to five cells
        // whose text is not empty.
        for (int r = 0; ws && r < ws->cells.rowCount() && n < 5; ++r) {
            for (const auto& cell : *ws->cells.row(r)) {
                if (n == 5)
                    break;
                // The value is asked through CellValue, 1-based, so it passes the same checks a
                // caller's query does.
                const CellVariant v = imp.CellValue(r + 1, cell->col() + 1);
                std::string text;
                if (std::holds_alternative<double>(v))
                    text = pythonNumber(std::get<double>(v));
                else if (std::holds_alternative<std::u16string>(v))
                    text = escapedPrefix(std::get<std::u16string>(v), 40);
                else if (std::holds_alternative<bool>(v))
                    text = std::get<bool>(v) ? "TRUE" : "FALSE";
                else if (std::holds_alternative<CellError>(v))
                    text = toUtf8(std::get<CellError>(v).text);
                if (text.empty())
                    continue; // blank cells and empty texts are not listed
                // Entries read like "A1=3 | B1=text".
                first5 += (first5.empty() ? "" : " | ") + columnName(cell->col()) + std::to_string(r + 1) + "=" + text;
                ++n;
            }
        }
        // A sheet with no listed cell is written as "-" in the reference column.
        EXPECT_EQ(first5.empty() ? "-" : first5, f[10]);
    }
    // Lower bounds on both counts keep a shrunken or misread list from passing.
    EXPECT_GT(read, 100);
    EXPECT_GT(refused, 30);
}

namespace {

// A float as Python's repr writes it (integral values keep their ".0").
std::string pythonFloat(double d)
{
    // Python's float repr: 3.0 gives "3.0", 1.5 stays "1.5", and integral values of 2^53 or more
    // already end in ".0" from pythonNumber.
    std::string s = pythonNumber(d);
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9007199254740992.0)
        s += ".0";
    return s;
}

std::string runCommand(const std::string& cmd)
{
    std::string out;
    // Empty output means the command could not start or exited with a non-zero status, so callers
    // treat "" as failure.
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    // Output of a failed command is discarded, even when some was read.
    if (pclose(p) != 0)
        out.clear();
    return out;
}

// Passing the UTF-16 length, which is never below the code point count, escapes the whole text
// without cutting it.
std::string esc(const std::u16string& s) { return escapedPrefix(s, s.size()); }

} // namespace

// Every cell of every worksheet, against python3-xlrd reading the same file (the reference
// of EXPECTED.tsv). Empty texts are left out on both sides: xlrd reports a formula with an
// empty result as an empty text, the engine as empty.
TEST(Corpus, EveryCellAgreesWithXlrd)
{
    const std::string dir = shared + "/corpus/xls";
    std::ifstream tsv(dir + "/EXPECTED.tsv");
    const std::string script = std::string(QUORVANE_SOURCE_DIR) + "/tests/xls/xlrd_cells.py";
    // Skips unless the corpus exists and python3 can import xlrd; the probe must print exactly
    // "ok\n".
    if (!tsv || runCommand("/usr/bin/python3 -c 'import xlrd' && echo ok") != "ok\n")
        GTEST_SKIP() << "no corpus or no python3-xlrd";
    std::string line;
    std::getline(tsv, line);
    TXLSAdapter adapter;
    int files = 0;
    while (std::getline(tsv, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string part; std::getline(ss, part, '\t');)
            f.push_back(part);
        // Only files the reference read with xlrd are compared.
        if (f.size() < 15 || f[14] != "read" || f[7] != "xlrd")
            continue;
        const std::string path = dir + "/" + f[0];
        SCOPED_TRACE(f[0]);
        // The script's stderr is thrown away; an empty answer fails the file below.
        const std::string theirs = runCommand("/usr/bin/python3 '" + script + "' '" + path + "' 2>/dev/null");
        ASSERT_FALSE(theirs.empty());
        TXlsImport imp;
        imp.SetAdapter(&adapter);
        if (!openError(imp, path).empty())
            continue; // refusals are checked by the test above
        std::string ours;
        const auto& bound = imp.File()->workbook().globals().boundSheets;
        // Only type 0 sheets, the ones xlrd lists, are written.
        for (int s = 1; s <= imp.SheetCount(); ++s) {
            if (bound.record(static_cast<std::size_t>(s - 1)).sheetType() != 0)
                continue;
            imp.SetActiveSheet(s);
            ours += "sheet\t" + esc(imp.SheetName()) + "\n";
            const auto* ws = dynamic_cast<const TWorkSheet*>(&imp.File()->sheet(s));
            for (int r = 0; ws && r < ws->cells.rowCount(); ++r) {
                for (const auto& cell : *ws->cells.row(r)) {
                    // Here the cell's own value() is used, not CellValue.
                    const CellVariant v = cell->value();
                    // Each line is "row\tcol\tkind\tvalue", with 0-based row and column.
                    const std::string at = std::to_string(r) + "\t" + std::to_string(cell->col()) + "\t";
                    if (const double* d = std::get_if<double>(&v))
                        ours += at + "number\t" + pythonFloat(*d) + "\n";
                    else if (const auto* t = std::get_if<std::u16string>(&v); t && !t->empty())
                        ours += at + "text\t" + esc(*t) + "\n";
                    else if (const bool* b = std::get_if<bool>(&v))
                        ours += at + "bool\t" + (*b ? "TRUE" : "FALSE") + "\n";
                    else if (const auto* e = std::get_if<CellError>(&v))
                        ours += at + "error\t" + toUtf8(e->text) + "\n";
                }
            }
        }
        std::string filtered;
        std::stringstream ts(theirs);
        for (std::string l; std::getline(ts, l);)
            if (l.rfind("WARNING", 0) != 0 && (l.size() < 5 || l.compare(l.size() - 5, 5, "text\t") != 0))
                filtered += l + "\n";
        if (filtered != ours) {
            std::stringstream a(filtered), b(ours);
            std::string la, lb;
            int shown = 0;
            // Compares line by line and reports at most three differing lines, each cut to 120
            // characters; the loop ends once both streams are exhausted.
            while (shown < 3 && (std::getline(a, la), std::getline(b, lb), a || b)) {
                if (la != lb) {
                    ADD_FAILURE() << "xlrd: " << la.substr(0, 120) << "\nours: " << lb.substr(0, 120);
                    ++shown;
                }
            }
        }
        ++files;
    }
    // More than 90 files must have been compared, or the skipping has gone too far.
    EXPECT_GT(files, 90);
}
