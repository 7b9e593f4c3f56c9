// The compact cell store: edits keep rows in column order and every shared string's
// reference count equal to the cells that hold it, rows that outgrow their room move and
// the store compacts itself without losing a cell, records are kept only where a slot
// cannot hold the cell byte for byte.
#include "xls/cellstore.h"
#include "xls/excelstring.h"
#include "xls/sst.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

using namespace quorvane::xls;

namespace {

// Returns the string's index with the table's own reference already released. A refCount checked
// later then equals the number of cells holding the string, starting from 0.
std::uint32_t entryOf(TSST& sst, const std::u16string& text)
{
    const auto stored = TExcelString::fromText(text).storedForm();
    const std::uint32_t e = sst.addString(stored);
    sst.release(e); // the table's own reference: only cells count
    return e;
}

/// Every cell of the store in row and column order, as (row, col) -> text of its value.
std::map<std::pair<int, int>, std::u16string> contents(const TCells& cells)
{
    // Besides collecting the values, fails wherever a row's columns do not strictly increase, so
    // two cells at one column are caught too.
    std::map<std::pair<int, int>, std::u16string> out;
    for (int r = 0; r < cells.rowCount(); ++r) {
        int previous = -1;
        for (const CellRef& c : cells.row(r)) {
            EXPECT_GT(c.col(), previous) << "row " << r << " out of column order";
            previous = c.col();
            out[{r, c.col()}] = variantToText(c.value());
        }
    }
    return out;
}

} // namespace

TEST(CellStore, EditsKeepColumnOrderAndStringReferences)
{
    TSST sst;
    const std::uint32_t a = entryOf(sst, u"alpha"), b = entryOf(sst, u"beta");
    {
        TCells cells(&sst);
        struct Step {
            const char* name;
            int row, col;
            enum { Number, TextA, TextB, Remove } what;
            std::uint16_t refsA, refsB;
        };
        // Expected counts traced: b again at (2,3) keeps b at 1; a number over a at (2,1) takes a
        // from 2 to 1; b over a at (2,5) takes a to 0 and b to 2; removing an empty cell changes
        // nothing.
        const Step steps[] = {
            {"a text", 2, 5, Step::TextA, 1, 0},
            {"a text to the left of it", 2, 1, Step::TextA, 2, 0},
            {"one between", 2, 3, Step::TextB, 2, 1},
            {"the same text again in its place", 2, 3, Step::TextB, 2, 1},
            {"a number over a text", 2, 1, Step::Number, 1, 1},
            {"a text over a text", 2, 5, Step::TextB, 0, 2},
            {"removing a text", 2, 3, Step::Remove, 0, 1},
            {"removing what is not there", 7, 3, Step::Remove, 0, 1},
            {"a text in a row far below", 40000, 9, Step::TextA, 1, 1},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            const auto col = static_cast<std::uint16_t>(s.col);
            switch (s.what) {
            case Step::Number: cells.put(s.row, CellSlot::numberCell(col, 15, 1.5)); break;
            case Step::TextA: cells.put(s.row, CellSlot::textCell(col, 15, a)); break;
            case Step::TextB: cells.put(s.row, CellSlot::textCell(col, 15, b)); break;
            case Step::Remove: cells.remove(s.row, s.col); break;
            }
            // Called only for its column-order check.
            contents(cells);
            EXPECT_EQ(sst.refCount(a), s.refsA);
            EXPECT_EQ(sst.refCount(b), s.refsB);
        }
        EXPECT_EQ(contents(cells), (std::map<std::pair<int, int>, std::u16string>{
                                       {{2, 1}, u"1.5"}, {{2, 5}, u"beta"}, {{40000, 9}, u"alpha"}}));
        // A moved store holds the references once.
        TCells moved(std::move(cells));
        // This store takes a second reference to a. The move assignment below must give it back,
        // taking a from 2 to 1, the reference held at (40000, 9).
        TCells assigned(&sst);
        assigned.put(0, CellSlot::textCell(0, 15, a));
        EXPECT_EQ(sst.refCount(a), 2);
        assigned = std::move(moved); // gives back what it held before
        EXPECT_EQ(sst.refCount(a), 1);
        EXPECT_EQ(sst.refCount(b), 1);
    }
    EXPECT_EQ(sst.refCount(a), 0) << "a store gone gives its references back";
    EXPECT_EQ(sst.refCount(b), 0);

    // After the scope a is at 0, so the put below takes it to 1.
    TCells detached(&sst);
    detached.put(0, CellSlot::textCell(0, 15, a));
    detached.detachStrings(); // the table goes with the workbook: nothing to give back
    EXPECT_EQ(sst.refCount(a), 1);
}

TEST(CellStore, RowsThatOutgrowTheirRoomMoveAndTheStoreCompactsWithoutLosingACell)
{
    // Many rows first laid out one cell each, then grown out of order (each growth moves
    // its row to the end and leaves a hole), with removals: checked against a plain map
    // after every thousand steps, through several compactions.
    TCells cells;
    std::map<std::pair<int, int>, std::u16string> model;
    const int rows = 3000;
    for (int r = 0; r < rows; ++r) {
        cells.append(r, CellSlot::numberCell(0, 15, r));
        model[{r, 0}] = variantToText(CellVariant(static_cast<double>(r)));
    }
    // A linear congruential generator with a fixed seed gives the same steps every run. The shift
    // keeps 31 bits, so each value is a non-negative int.
    std::uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>(state >> 33);
    };
    for (int step = 1; step <= 40000; ++step) {
        // Rows 0 to 2999 and columns 0 to 39. One value in five removes, possibly a cell that is
        // not there, which must change nothing.
        const int r = next() % rows, c = next() % 40;
        if (next() % 5 == 0) {
            cells.remove(r, c);
            model.erase({r, c});
        } else {
            // The quarter keeps every written value apart from the whole numbers the rows start
            // with.
            const double v = step + 0.25;
            cells.put(r, CellSlot::numberCell(static_cast<std::uint16_t>(c), 15, v));
            model[{r, c}] = variantToText(CellVariant(v));
        }
        if (step % 1000 == 0) {
            SCOPED_TRACE(step);
            ASSERT_EQ(contents(cells), model);
            // Checks the store's own count against the model, apart from the walk over rows.
            ASSERT_EQ(cells.cellCount(), model.size());
        }
    }
}

TEST(CellStore, SettleKeepsTheLaterOfEqualColumnsAndGivesTheOtherBack)
{
    TSST sst;
    const std::uint32_t a = entryOf(sst, u"alpha"), b = entryOf(sst, u"beta");
    TCells cells(&sst);
    // A 22-byte FORMULA body: row 0, column 4 at offset 2, xf 15 at offset 4, then a zero cached
    // result, flags, chain and token count, as the Biff builder lays them out. The zero result
    // reads back as "0".
    std::uint8_t formula[22] = {};
    putU16(formula + 2, 4);
    putU16(formula + 4, 15);
    // Column 4 comes before column 1 and each column appears twice. settle() must sort the row and
    // keep the later cell of each column: b over the number at column 1, and the formula over a's
    // text at column 4.
    cells.append(0, CellSlot::textCell(4, 15, a));
    cells.append(0, CellSlot::numberCell(1, 15, 2.0));
    cells.append(std::unique_ptr<TCellRecord>(
        static_cast<TCellRecord*>(createRecord(rid::Formula, ByteSpan(formula, 22)).release())));
    cells.append(0, CellSlot::textCell(1, 15, b));
    EXPECT_EQ(sst.refCount(a), 1);
    cells.settle();
    EXPECT_EQ(contents(cells), (std::map<std::pair<int, int>, std::u16string>{{{0, 1}, u"beta"}, {{0, 4}, u"0"}}));
    EXPECT_EQ(sst.refCount(a), 0) << "the text replaced by the later formula at column 5";
    EXPECT_EQ(sst.refCount(b), 1);
    ASSERT_NE(cells.formula(0, 4), nullptr);
    EXPECT_EQ(cells.cellCount(), 2u);
}

TEST(CellStore, RecordsAreKeptOnlyWhereASlotCannotHoldThemByteForByte)
{
    TSST sst;
    TCells cells(&sst);
    const std::uint32_t e = entryOf(sst, u"text");
    // Ten zero bytes give row 0, column 0, xf 0 and index 0. bind() points the record at e. It is
    // inserted last, so it replaces the NUMBER at column 0.
    auto label = std::make_unique<TLabelSSTRecord>(rid::LabelSst, ByteSpan(std::vector<std::uint8_t>(10).data(), 10));
    label->bind(sst, e);
    struct Case {
        const char* name;
        std::uint16_t id;
        std::vector<std::uint8_t> body; // row 0, column given at offset 2
        CellKind kind;
    };
    // Each body is row 0, the column at offset 2 and xf 17 at offset 4. Each case therefore lands
    // in its own column, and the xf check below holds for all.
    auto body = [](std::uint16_t col, std::vector<std::uint8_t> rest) {
        std::vector<std::uint8_t> b{0, 0, static_cast<std::uint8_t>(col), 0, 17, 0};
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    // Only bodies of the expected length become slots. The two longer bodies must stay records so
    // the bytes made back match those read.
    const Case cases[] = {
        {"NUMBER", rid::Number, body(0, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), CellKind::Number},
        {"NUMBER with two bytes more", rid::Number, body(1, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 9, 9}), CellKind::Record},
        {"RK", rid::Rk, body(2, {0x02, 0, 0, 0}), CellKind::Rk},
        {"BLANK", rid::Blank, body(3, {}), CellKind::Blank},
        {"BOOLERR", rid::BoolErr, body(4, {1, 0}), CellKind::BoolErr},
        {"BOOLERR of nine bytes (LibreOffice)", rid::BoolErr, body(5, {1, 0, 0}), CellKind::Record},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = createRecord(c.id, ByteSpan(c.body.data(), c.body.size()));
        // Copied before the record is released into the store.
        const std::vector<std::uint8_t> before(rec->body().begin(), rec->body().end());
        cells.insert(std::unique_ptr<TCellRecord>(static_cast<TCellRecord*>(rec.release())));
        const CellRef cell = cells.cell(0, c.body[2]);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell.kind(), c.kind);
        EXPECT_EQ(cell.id(), c.id);
        EXPECT_EQ(cell.xf(), 17);
        const auto again = cells.recordOf(cell);
        EXPECT_EQ(std::vector<std::uint8_t>(again->body().begin(), again->body().end()), before)
            << "the record made from the cell is the one read";
    }
    cells.insert(std::move(label));
    EXPECT_EQ(cells.cell(0, 0).kind(), CellKind::Text) << "a bound LABELSST becomes a text slot";
    EXPECT_EQ(sst.refCount(e), 1);
}
