// Notes, pictures and rich text inside band rows: templates that LibreOffice wrote
// (tests/fixtures/report/band_drawings.xls and the picture fixtures), outputs read back by
// python3-xlrd and by the engine's own reader.
#include "support/temp_dir.h"
#include "write_support.h"

#include "xls/report/drawing.h"
#include "xls/report/report.h"
#include "xls/text.h"
#include "xls/write/save.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace quorvane::xls {
namespace {

// Builds the path of a report fixture under the configured fixtures directory.
std::string fixture(const std::string& name) { return std::string(QUORVANE_TEST_FIXTURES) + "/report/" + name; }

// A curve table with an optional text field, held in memory.
class Curve final : public IXlsDataSet {
public:
    // One record: age, ratio, and the value of the third field, which may be empty, text or
    // another variant.
    struct Row {
        double age;
        double ratio;
        CellVariant text;
    };
    // Reads the owning Curve's current row at call time, so each value follows pos_ as the report
    // moves the cursor. i_ 0 is the age, 1 the ratio, and any other value the text.
    class Field final : public IXlsField {
    public:
        Field(Curve& c, int i, std::u16string name) : c_(c), i_(i), name_(std::move(name)) {}
        CellVariant value() const override
        {
            // at() throws std::out_of_range if a value is read at eof instead of reading past the
            // end.
            const Row& r = c_.rows_.at(c_.pos_);
            return i_ == 0 ? CellVariant(r.age) : i_ == 1 ? CellVariant(r.ratio) : r.text;
        }
        double asFloat() const override { return i_ == 0 ? c_.rows_.at(c_.pos_).age : c_.rows_.at(c_.pos_).ratio; }
        std::u16string displayName() const override { return name_; }
        std::u16string fieldName() const override { return name_; }
        bool visible() const override { return true; }
        bool isDateTime() const override { return false; }
        bool isMemo() const override { return false; }

    private:
        Curve& c_;
        int i_;
        std::u16string name_;
    };

    // textField names the third field: "Photo" by default, "Memo" in the note-removal test. Each
    // Field keeps a reference to this object, so the Curve must stay where it was built while the
    // report reads it.
    Curve(std::vector<Row> rows, std::u16string textField = u"Photo") : rows_(std::move(rows))
    {
        fields_.push_back(std::make_unique<Field>(*this, 0, u"Age"));
        fields_.push_back(std::make_unique<Field>(*this, 1, u"Ratio"));
        fields_.push_back(std::make_unique<Field>(*this, 2, std::move(textField)));
    }
    // The data-set name that template tags such as "##cdsSeaSpl##Age" refer to.
    std::u16string name() const override { return u"cdsSeaSpl"; }
    void open() override {}
    void close() override {}
    bool active() const override { return true; }
    void first() override { pos_ = 0; }
    // On an empty table this sets 0, which eof() already reports as the end.
    void last() override { pos_ = rows_.empty() ? 0 : rows_.size() - 1; }
    void next() override
    {
        // pos_ never passes size(), so repeated next() calls at the end keep eof() true.
        if (pos_ < rows_.size())
            ++pos_;
    }
    bool eof() const override { return pos_ >= rows_.size(); }
    int recordCount() const override { return static_cast<int>(rows_.size()); }
    int fieldCount() const override { return static_cast<int>(fields_.size()); }
    // Lookup ignores case. An unknown name throws, and the report run fails with that message.
    IXlsField& fieldByName(std::u16string_view n) override
    {
        for (auto& f : fields_)
            if (equalNoCase(f->fieldName(), n))
                return *f;
        throw std::runtime_error("cdsSeaSpl: Field '" + toUtf8(n) + "' not found");
    }
    IXlsField& field(int i) override { return *fields_.at(static_cast<std::size_t>(i)); }

private:
    std::vector<Row> rows_;
    std::vector<std::unique_ptr<Field>> fields_;
    // The single cursor shared by all three fields.
    std::size_t pos_ = 0;
};

std::vector<Curve::Row> rows(int n)
{
    std::vector<Curve::Row> out;
    for (int i = 0; i < n; ++i)
        out.push_back({1.5 + i, 0.7078 + i * 1e-4, {}});
    return out;
}

// What python3-xlrd reads of sheet 0: notes with their texts, rich-text runs, and the
// font of each cell's XF.
constexpr const char* XlrdDump = R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
for (r, c), n in sorted(s.cell_note_map.items()): print('note\t%d\t%d\t%s' % (r, c, n.text))
for (r, c), runs in sorted(s.rich_text_runlist_map.items()):
    print('runs\t%d\t%d\t%s\t%s\t%d' % (r, c, s.cell_value(r, c), ' '.join('%d:%d' % x for x in runs),
                                       b.xf_list[s.cell_xf_index(r, c)].font_index))
for r in range(s.nrows): print('row\t%d\t%s' % (r, s.cell_value(r, 0)))
)";

// Writes the xlrd script into the temp dir and runs it on the workbook. Stderr is merged into the
// output, so a Python failure shows in the pclose check.
std::vector<std::string> xlrdLines(const std::string& python, const std::string& path, const test::TempDir& dir)
{
    const std::string script = dir.file("drawings.py");
    std::ofstream(script) << XlrdDump;
    FILE* p = ::popen((python + " " + script + " '" + path + "' 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    // Reads until fread returns 0, collecting the whole output before the exit status is checked.
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    // A nonzero exit fails the test, but the lines read so far are still returned.
    EXPECT_EQ(::pclose(p), 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

class ReportDrawingTest : public ::testing::Test {
protected:
    // Skips when the fixture is absent. Otherwise it wires the adapter, the data module and the
    // template, and sends output into the temp dir so each test writes a fresh file.
    void SetUp() override
    {
        if (!std::filesystem::exists(fixture("band_drawings.xls")))
            GTEST_SKIP() << "fixtures missing";
        report.Adapter = &adapter;
        report.DataModule = &module;
        report.Template = fixture("band_drawings.xls");
        report.FileName = dir.file("out.xls");
    }

    // The file must be connected before openFile is called.
    std::unique_ptr<TXLSFile> open(const std::string& path)
    {
        auto file = adapter.createFile();
        file->connect();
        file->openFile(path);
        return file;
    }
    static TWorkSheet& first(TXLSFile& f) { return static_cast<TWorkSheet&>(*f.workbook().sheets()[0]); }

    test::TempDir dir;
    TXLSAdapter adapter;
    TXlsDataModule module;
    // Declared after adapter and module, so the report, which holds pointers to them, is destroyed
    // before them.
    TXlsReport report;
};

TEST_F(ReportDrawingTest, NotesAndPicturesOfTheBandAreCopiedForEveryRecord)
{
    // Three records give the band two extra copies, so the template row 1 is repeated into rows 2
    // and 3.
    Curve curve(rows(3));
    module.addDataSet(curve);
    report.Run();

    auto out = open(report.FileName);
    TWorkSheet& sheet = first(*out);
    std::vector<std::pair<int, std::u16string>> seen;
    for (const PictureShape& p : pictures(sheet))
        seen.emplace_back(p.topRow, p.name);
    const std::vector<std::pair<int, std::u16string>> want = {{1, u"Mark"}, {2, u"Mark"}, {3, u"Mark"}, {4, u"Below"}};
    EXPECT_EQ(seen, want) << "each copy is anchored in its own row; the picture below moves down";
    // Object ids stay unique, so each note finds its own text box.
    std::map<int, int> ids;
    // Counts each object id across the sheet's drawing objects; any id seen twice would be shared
    // by two shapes.
    for (const auto& [index, id] : sheet.drawing.objects)
        ++ids[id];
    for (const auto& [id, count] : ids)
        EXPECT_EQ(count, 1) << "object id " << id;

    // Everything above checks the engine's own reading; only the part below needs Python.
    const auto python = test::xlrdPython();
    if (!python)
        GTEST_SKIP() << "python3-xlrd not found";
    std::vector<std::string> notes;
    // rfind with position 0 is a prefix test: it keeps only the note lines.
    for (const std::string& l : xlrdLines(*python, report.FileName, dir))
        if (l.rfind("note", 0) == 0)
            notes.push_back(l);
    const std::vector<std::string> wantNotes = {
        "note\t1\t0\tAge 1.5 Ma", "note\t1\t1\tplain note", "note\t2\t0\tAge 2.5 Ma", "note\t2\t1\tplain note",
        "note\t3\t0\tAge 3.5 Ma", "note\t3\t1\tplain note", "note\t4\t0\tbelow"};
    EXPECT_EQ(notes, wantNotes) << "tags in a copied note are filled from its own record";
}

TEST_F(ReportDrawingTest, NumbersJoinedIntoTextsAndNotesHaveFifteenDigitsAndTheUsersSeparator)
{
    // E2 holds "at age <##cdsSeaSpl##Age> Ma" and the note of A2 "Age <##cdsSeaSpl##Age> Ma":
    // the number is written as general decimal text, not its 17-digit round-trip form.
    struct Case {
        double age;
        const char16_t* separator;
        const char* text;
    };
    // General text with 15 significant digits: 0.70912345678901234 becomes "0,709123456789012",
    // 1.234…e17 rounds to "1.23456789012346e+17", and -0.0 prints as "0".
    const Case cases[] = {
        {0.9999999500000001, u".", "0.99999995"},
        {0.9999999500000001, u",", "0,99999995"},
        {0.70912345678901234, u",", "0,709123456789012"},
        {1e-5, u".", "1e-05"},
        {-0.0, u".", "0"},
        {123456789012345678.0, u".", "1.23456789012346e+17"},
    };
    const auto python = test::xlrdPython();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A one-record table per case. The module is rebuilt each time so the report sees only
        // this record.
        Curve curve({{c.age, 0.7, std::monostate{}}});
        TXlsDataModule one;
        one.addDataSet(curve);
        report.DataModule = &one;
        report.DecimalSeparator = c.separator;
        // Removes the previous case's output so the checks below read only what this run wrote.
        std::filesystem::remove(report.FileName);
        report.Run();
        if (!python)
            continue;
        std::vector<std::string> seen;
        for (const std::string& l : xlrdLines(*python, report.FileName, dir))
            if (l.rfind("note\t1\t0\t", 0) == 0 || l.rfind("runs\t1\t4\t", 0) == 0)
                seen.push_back(l.substr(0, l.find('\t', 9))); // kind, row, column and text
        const std::string want = c.text;
        EXPECT_EQ(seen,
                  (std::vector<std::string>{"note\t1\t0\tAge " + want + " Ma", "runs\t1\t4\tat age " + want + " Ma"}));
    }
    // The skip comes after the loop so the report still runs for every case when Python is
    // missing.
    if (!python)
        GTEST_SKIP() << "python3-xlrd not found";
}

TEST_F(ReportDrawingTest, RichTextRunsOfLiteralPartsAreKept)
{
    Curve curve(rows(2));
    module.addDataSet(curve);
    report.Run();
    const auto python = test::xlrdPython();
    if (!python)
        GTEST_SKIP() << "python3-xlrd not found";
    std::vector<std::string> runs;
    for (const std::string& l : xlrdLines(*python, report.FileName, dir))
        if (l.rfind("runs", 0) == 0)
            runs.push_back(l);
    ASSERT_EQ(runs.size(), 2u) << "one rich cell per record";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The template "at <b>age</b> <tag> <b>Ma</b>": the runs of the literal pieces at
        // their new places (the blank before "Ma" keeps the plain run it had), the cell's
        // own font again where the value starts.
        const std::string cellFont = runs[i].substr(runs[i].rfind('\t') + 1);
        const std::string age = i == 0 ? "1.5" : "2.5";
        // With age "1.5", "at age 1.5 Ma" has "age" at offsets 3–5, the value at 7–9, the blank at
        // 10 and "Ma" from 11. Those are the run starts 3, 7, 10 and 11.
        EXPECT_EQ(runs[i], "runs\t" + std::to_string(1 + i) + "\t4\tat age " + age + " Ma\t0:0 3:5 6:0 7:" + cellFont +
                               " 10:0 11:5\t" + cellFont);
    }
}

TEST_F(ReportDrawingTest, ANoteWhoseTagsGiveNothingIsRemoved)
{
    // The first band note asks for a text field that is empty in the second record.
    auto file = open(fixture("band_drawings.xls"));
    // Replaces the first band note's text with a single Memo tag and saves the result as this
    // test's template.
    setNoteText(first(*file), 0, u"##cdsSeaSpl##Memo");
    report.Template = dir.file("memo.xls");
    saveFile(*file, report.Template);
    // The second record's Memo is empty, so its copy of that note has nothing to show.
    Curve curve({{1.5, 0.7, std::u16string(u"first")}, {2.5, 0.8, {}}}, u"Memo");
    module.addDataSet(curve);
    report.Run();

    auto out = open(report.FileName);
    // Two records times two band notes is 4; one is removed, and the note below adds 1, giving 4.
    EXPECT_EQ(first(*out).notes.size(), 4u) << "band notes 2 x 2, one removed, the note below kept";
    const auto python = test::xlrdPython();
    if (!python)
        GTEST_SKIP() << "python3-xlrd not found";
    std::vector<std::string> notes;
    for (const std::string& l : xlrdLines(*python, report.FileName, dir))
        if (l.rfind("note", 0) == 0)
            notes.push_back(l);
    const std::vector<std::string> want = {"note\t1\t0\tfirst", "note\t1\t1\tplain note", "note\t2\t1\tplain note",
                                           "note\t3\t0\tbelow"};
    EXPECT_EQ(notes, want);
}

TEST_F(ReportDrawingTest, AnEmptyTableTakesTheBandNotesWithIt)
{
    // With no records, the band row is deleted together with its notes.
    Curve curve({});
    module.addDataSet(curve);
    report.Run();
    auto out = open(report.FileName);
    TWorkSheet& sheet = first(*out);
    ASSERT_EQ(sheet.notes.size(), 1u);
    EXPECT_EQ(sheet.notes[0].row(), 1) << "the note below moves up into the band's place";
    EXPECT_EQ(noteText(sheet, 0), std::u16string(u"below"));
}

TEST_F(ReportDrawingTest, TaggedPictureNamesGiveTheirDataOrFail)
{
    if (!std::filesystem::exists(fixture("band_picture_data.xls")))
        GTEST_SKIP() << "fixtures missing";
    // A PNG signature and a little more: the picture's new bytes, one per character.
    const std::u16string png = u"\x89PNG\r\n\x1a\nrest";
    Curve curve({{1.5, 0.7, png}, {2.5, 0.8, png}});
    module.addDataSet(curve);

    // The first run uses a template whose tagged picture names an unsupported type, and it must
    // throw before writing the output.
    report.Template = fixture("band_picture_type.xls");
    try {
        report.Run();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Drawing type \"GIF\" invalid");
    }
    EXPECT_FALSE(std::filesystem::exists(report.FileName)) << "a failed run writes nothing";

    report.Template = fixture("band_picture_data.xls");
    report.Run();
    auto out = open(report.FileName);
    const auto shown = pictures(first(*out));
    ASSERT_EQ(shown.size(), 3u);
    // Each filled picture names a store entry of its own holding the bytes given.
    const auto& group = out->workbook().globals().drawingGroup.records;
    std::vector<std::uint8_t> store;
    // Each record is concatenated with its continuation records, so a picture split across them is
    // still found as one byte run.
    for (const auto& r : group)
        for (const TBaseRecord* c = r.get(); c; c = c->continuation())
            store.insert(store.end(), c->body().begin(), c->body().end());
    const std::vector<std::uint8_t> bytes(png.begin(), png.end());
    std::size_t found = 0;
    // it advances one past each match, so every occurrence in the store is counted.
    for (auto it = store.begin(); (it = std::search(it, store.end(), bytes.begin(), bytes.end())) != store.end(); ++it)
        ++found;
    EXPECT_EQ(found, 2u) << "one new entry per record";
    const auto python = test::xlrdPython();
    if (!python)
        GTEST_SKIP() << "python3-xlrd not found";
    // Only checks that xlrd opens the file and prints something.
    EXPECT_FALSE(xlrdLines(*python, report.FileName, dir).empty());
}

} // namespace
} // namespace quorvane::xls
