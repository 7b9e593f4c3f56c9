// Tables that are lists rather than curves: a table whose first field is not Age
// keeps its rows in posting order, and text fields hold names and notes through
// editing, saving and loading, the template filler's dataset and SQLite itself.
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "data/curve_table.h"
#include "data/report_data.h"
#include "data/table_file.h"
#include "support.h"
#include "xls/text.h"

namespace quorvane::data {
namespace {

using testing::TempDir;

std::vector<FieldDef> listFields()
{
    // The first field is Text, not Age, which makes the table unordered; Ratio has a display
    // format, and Note is a second Text field.
    return {{"Sample", FieldType::Text, ""}, {"Ratio", FieldType::Float, "##0.000000"}, {"Note", FieldType::Text, ""}};
}

// A nullopt ratio leaves Ratio unset, so the row's Ratio is null. The note is always set, and an
// empty note becomes null.
void addSample(CurveTable& t, std::string_view name, std::optional<double> ratio, std::string_view note = {})
{
    t.append();
    t.setText(0, name);
    if (ratio)
        t.setFloat(1, *ratio);
    t.setText(2, note);
    t.post();
}

std::vector<std::string> names(const CurveTable& t)
{
    std::vector<std::string> out;
    for (int r = 0; r < t.rowCount(); ++r)
        out.push_back(t.text(r, 0));
    return out;
}

TEST(ListTable, RowsStayInPostingOrderThroughEditsAndDeletes)
{
    CurveTable t("Samples", listFields());
    EXPECT_FALSE(t.ordered());
    t.createDataSet();
    addSample(t, "c", 0.3);
    addSample(t, "a", 0.1);
    addSample(t, "b", 0.2);
    EXPECT_EQ(names(t), (std::vector<std::string>{"c", "a", "b"}));
    // After a post the cursor stays on the posted row; here that is the third row appended, at
    // index 2.
    EXPECT_EQ(t.recNo(), 2) << "the cursor stays on the posted row";

    // An edited row keeps its place; so do the others.
    t.moveTo(0);
    t.edit();
    t.setText(0, "z");
    t.setFloat(1, 0.9);
    t.post();
    EXPECT_EQ(names(t), (std::vector<std::string>{"z", "a", "b"}));
    EXPECT_EQ(t.recNo(), 0);
    EXPECT_EQ(t.value(0, 1), 0.9);

    t.moveTo(1);
    // Deleting row 1 ("a") closes the gap without reordering the rest.
    t.deleteRow();
    EXPECT_EQ(names(t), (std::vector<std::string>{"z", "b"}));
    EXPECT_FALSE(t.locateAge(0.0)) << "a list has no age to find";

    // A table whose first field is Age is still ordered by it.
    EXPECT_TRUE(CurveTable("SeaRaw", testing::rawFields()).ordered());
}

TEST(ListTable, TextFieldsTakeTextAsItIsAndRefuseNumbers)
{
    CurveTable t("Samples", listFields());
    t.createDataSet();
    struct Case {
        const char* name;
        std::string typed;
        bool null;
    };
    const Case cases[] = {
        {"plain", "SR-12", false},
        {"digits stay text", "0012", false},
        {"commas, quotes and tabs", "a,b \"c\"\td", false},
        {"non-ASCII", "Ω-Bahía 7", false},
        {"blank is empty", "   ", true},
        {"empty is empty", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.append();
        t.setText(0, c.typed);
        // Text made only of spaces counts as null, just like the empty string. Any other text is
        // kept byte for byte, including leading zeros, quotes, tabs and non-ASCII.
        EXPECT_EQ(t.isNull(0), c.null);
        EXPECT_EQ(t.asText(0), c.null ? "" : c.typed);
        EXPECT_EQ(t.asFloat(0), 0.0) << "a text reads as no number";
        t.post();
        const int row = t.rowCount() - 1;
        EXPECT_EQ(t.isNull(row, 0), c.null);
        EXPECT_EQ(t.text(row, 0), c.null ? "" : c.typed);
        EXPECT_EQ(t.value(row, 0), 0.0);
    }
    t.append();
    // A number cannot be put into a text field; cancel then drops the appended row, so six rows
    // remain.
    EXPECT_THROW(t.setFloat(0, 1.0), std::logic_error);
    t.cancel();
    EXPECT_EQ(t.text(0, 1), "") << "a number field has no text";

    // Editing one row's text leaves the others' texts alone, also after a cancel.
    t.moveTo(0);
    t.edit();
    t.setText(0, "changed then cancelled");
    // The cancelled edit must not leak into row 0's text, nor into any other row's text.
    t.cancel();
    t.moveTo(1);
    t.edit();
    t.setText(0, "0013");
    t.post();
    EXPECT_EQ(t.text(0, 0), "SR-12");
    EXPECT_EQ(t.text(1, 0), "0013");
    EXPECT_EQ(t.text(2, 0), "a,b \"c\"\td");

    // After emptyTable the table still takes new rows.
    t.emptyTable();
    addSample(t, "after emptying", 1.0);
    EXPECT_EQ(names(t), std::vector<std::string>{"after emptying"});
}

TEST(ListTableFile, TextsAndPostingOrderSurviveSavingAndLoading)
{
    TempDir dir;
    const std::string path = dir.file("Samples.cds");
    CurveTable t("Samples", listFields());
    t.createDataSet();
    addSample(t, "dropped", 1.0, "gone");
    addSample(t, "Ω-Bahía 7", 0.709175, "band only");
    addSample(t, "a,b \"c\"", std::nullopt, "");
    addSample(t, "", -0.0, "outside the curve");
    addSample(t, std::string(5000, 'x'), 0.5, "ambiguous");
    t.moveTo(0);
    // Deleting row 0 shifts the rest up. The saved rows are "Ω-Bahía 7", the quoted name with a
    // null ratio, the empty name with -0.0, and the 5000 x's.
    t.deleteRow(); // its texts must not reach the file
    t.saveToFile(path);

    CurveTable back("Samples", listFields());
    back.loadFromFile(path);
    ASSERT_EQ(back.rowCount(), 4);
    EXPECT_EQ(names(back), (std::vector<std::string>{"Ω-Bahía 7", "a,b \"c\"", "", std::string(5000, 'x')}));
    EXPECT_TRUE(back.isNull(2, 0));
    EXPECT_TRUE(back.isNull(1, 1));
    EXPECT_TRUE(std::signbit(back.value(2, 1)));
    EXPECT_EQ(back.value(0, 1), 0.709175);
    EXPECT_EQ(back.text(0, 2), "band only");
    EXPECT_TRUE(back.isNull(1, 2)) << "an empty note is empty";
    // Six texts are stored: two from row 0, one from row 1 (its note is empty), one from row 2
    // (its name is empty) and two from row 3. The deleted row's "dropped" and "gone" are not among
    // them.
    EXPECT_EQ(readTableFile(path).texts.size(), 6u) << "only the texts of the saved rows";

    // SQLite itself sees the names and notes as text in their columns.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // The handle is closed by sqlite3_close when db goes out of scope, after the statement is
    // finalized.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT typeof(Sample), Sample, typeof(Ratio) FROM rows ORDER BY rowid", -1, &st,
                                 nullptr),
              SQLITE_OK);
    // The first row in rowid order is the first saved row, "Ω-Bahía 7".
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "text");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "Ω-Bahía 7");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), "real");
    sqlite3_finalize(st);
}

TEST(ListTableFile, ATableClosedAndOpenedAgainKeepsItsTexts)
{
    TempDir dir;
    const std::string path = dir.file("Samples.cds");
    CurveTable t("Samples", listFields());
    t.createDataSet();
    addSample(t, "first", 0.1, "a note");
    addSample(t, "second", 0.2);
    t.bindToFile(path);
    t.saveToFile(path);
    // Unchanged since it was written: opened again from the rows it kept, and from the file.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        t.close();
        if (round == 1)
            std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
        t.open();
        EXPECT_EQ(names(t), (std::vector<std::string>{"first", "second"}));
        EXPECT_EQ(t.text(0, 2), "a note");
    }
}

TEST(ListTableFile, AValueOfTheWrongKindMakesTheFileInvalid)
{
    TempDir dir;
    struct Case {
        const char* name;
        const char* update;
    };
    const Case cases[] = {
        {"a number in a text field", "UPDATE rows SET Sample = 12.5"},
        {"a text in a number field", "UPDATE rows SET Ratio = 'high'"},
        {"a blob", "UPDATE rows SET Note = x'00ff'"},
        {"an unknown field type", "UPDATE fields SET type = 'memo' WHERE position = 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".cds");
        {
            CurveTable t("Samples", listFields());
            t.createDataSet();
            addSample(t, "S1", 0.7, "n");
            t.saveToFile(path);
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, c.update, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        CurveTable t("Samples", listFields());
        EXPECT_THROW(t.loadFromFile(path), TableError);
        // A refused load leaves the table closed.
        EXPECT_FALSE(t.isOpen());
    }
}

TEST(ListTableReport, TheTemplateFillerReadsTextsAsTextsAndNumbersAsNumbers)
{
    CurveTable t("Dated", listFields());
    t.createDataSet();
    addSample(t, "S1", 0.708, "ambiguous");
    addSample(t, "S2", std::nullopt, "");
    // The dataset reads t's rows through a cursor that starts on the first row after first().
    CurveTableDataSet ds(t);
    ds.first();
    // Field names are matched without regard to case: "sample" finds Sample.
    EXPECT_EQ(std::get<std::u16string>(ds.fieldByName(u"sample").value()), u"S1");
    EXPECT_EQ(std::get<double>(ds.fieldByName(u"Ratio").value()), 0.708);
    EXPECT_EQ(std::get<std::u16string>(ds.fieldByName(u"Note").value()), u"ambiguous");
    ds.next();
    // A null Ratio and an empty Note both read as no value (monostate), not as 0 or "".
    EXPECT_TRUE(std::holds_alternative<std::monostate>(ds.fieldByName(u"Ratio").value()));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(ds.fieldByName(u"Note").value()));
}

} // namespace
} // namespace quorvane::data
