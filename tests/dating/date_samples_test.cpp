// Dating the samples of the tables: the curve and its band read from SeaSpl,
// SeaSplP and SeaSplM, the checks that refuse a run with their messages, and a
// run that changes Samples and Dated only when everything succeeded.
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "data/dm_sea.h"
#include "dating/date_samples.h"

namespace quorvane::dating {
namespace {

// Short name for std::nullopt in the case tables.
constexpr std::nullopt_t none = std::nullopt;

// Opens the table if it is closed, replaces all of its rows, and leaves Ratio null where no ratio
// is given.
void fill(data::CurveTable& t, const std::vector<std::pair<double, std::optional<double>>>& rows)
{
    if (!t.isOpen())
        t.createDataSet();
    t.emptyTable();
    for (const auto& [age, ratio] : rows) {
        t.append();
        t.setFloat(t.field("Age"), age);
        if (ratio)
            t.setFloat(t.field("Ratio"), *ratio);
        t.post();
    }
}

/// The data module with a curve 0, 1, 2, 3, 4 at ages 0..4 and every other table open and empty.
struct Tables {
    // Opens every table that is not yet open, then gives SeaSpl a curve whose value equals its age
    // at ages 0 to 4. dm is built before this body runs.
    Tables()
    {
        for (data::CurveTable* t : dm.tables())
            if (!t->isOpen())
                t->createDataSet();
        fill(dm.cdsSeaSpl, {{0, 0.0}, {1, 1.0}, {2, 2.0}, {3, 3.0}, {4, 4.0}});
    }
    data::TdmSea dm;
};

TEST(DateSamplesCurve, TheBandIsTakenAtTheCurvesAgesByStraightLines)
{
    Tables t;
    // +95% at ages -1, 2 and 3 (values 2, 5, 3), -95% at 1 and 5 (values -1, 3). At
    // the curve's ages 0..4 they give +95% 2 + (0 + 1)(5 - 2)/(2 + 1) = 3, then 4, 5
    // and 3, 3 (its last value after its last age), and -95% -1, -1 (its first value
    // up to its first age), then -1 + (2 - 1)(3 + 1)/(5 - 1) = 0, 1, 2.
    fill(t.dm.cdsSeaSplP, {{-1, 2.0}, {2, 5.0}, {3, 3.0}});
    fill(t.dm.cdsSeaSplM, {{1, -1.0}, {5, 3.0}});
    const CurveBand c = curveFromTables(t.dm.cdsSeaSpl, t.dm.cdsSeaSplP, t.dm.cdsSeaSplM);
    EXPECT_EQ(c.age, (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(c.value, (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(c.upper, (std::vector<double>{3, 4, 5, 3, 3}));
    EXPECT_EQ(c.lower, (std::vector<double>{-1, -1, 0, 1, 2}));

    // Lower and Upper are the smaller and the larger, whichever table holds which.
    const CurveBand swapped = curveFromTables(t.dm.cdsSeaSpl, t.dm.cdsSeaSplM, t.dm.cdsSeaSplP);
    EXPECT_EQ(swapped.lower, c.lower);
    EXPECT_EQ(swapped.upper, c.upper);

    // Either table empty, or closed: the band is the curve.
    t.dm.cdsSeaSplM.emptyTable();
    const CurveBand noBand = curveFromTables(t.dm.cdsSeaSpl, t.dm.cdsSeaSplP, t.dm.cdsSeaSplM);
    EXPECT_EQ(noBand.lower, noBand.value);
    EXPECT_EQ(noBand.upper, noBand.value);
    fill(t.dm.cdsSeaSplM, {{1, -1.0}});
    // A closed band table counts like an empty one, even though SeaSplM holds a row.
    t.dm.cdsSeaSplP.close();
    EXPECT_EQ(curveFromTables(t.dm.cdsSeaSpl, t.dm.cdsSeaSplP, t.dm.cdsSeaSplM).upper, noBand.value);
}

TEST(DateSamplesCurve, CurvesThatCannotBeUsedAreRefusedWithTheirReason)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        const char* table; ///< the table given the rows below
        std::vector<std::pair<double, std::optional<double>>> rows;
        bool close;
        std::string message;
    };
    // Row numbers in the messages count from 1. A NaN ratio is refused like a missing one.
    const Case cases[] = {
        {"empty curve", "SeaSpl", {}, false, "No curve to date against: calculate the spline first"},
        {"closed curve", "SeaSpl", {}, true, "No curve to date against: calculate the spline first"},
        {"repeated age",
         "SeaSpl",
         {{0, 1.0}, {1, 2.0}, {1, 3.0}},
         false,
         "The ages of SeaSpl are not increasing: rows 2 and 3 both have the age 1"},
        {"repeated age in the band",
         "SeaSplP",
         {{0.5, 1.0}, {0.5, 2.0}},
         false,
         "The ages of SeaSplP are not increasing: rows 1 and 2 both have the age 0.5"},
        {"a row without a ratio", "SeaSplM", {{0, 1.0}, {2, none}}, false, "SeaSplM has no age or ratio at row 2"},
        {"a ratio that is not a number", "SeaSpl", {{0, 1.0}, {2, nan}}, false, "SeaSpl has no age or ratio at row 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tables t;
        // Both band tables get one valid row, so the only fault is in the target's rows. When the
        // target is a band table, fill replaces that row.
        fill(t.dm.cdsSeaSplP, {{0, 1.0}});
        fill(t.dm.cdsSeaSplM, {{0, -1.0}});
        data::CurveTable& target = *t.dm.table(c.table);
        fill(target, c.rows);
        if (c.close)
            target.close();
        try {
            curveFromTables(t.dm.cdsSeaSpl, t.dm.cdsSeaSplP, t.dm.cdsSeaSplM);
            ADD_FAILURE() << "accepted";
        } catch (const DatingError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(DateSamplesRun, TheMultiplierIsANumberOfZeroOrMore)
{
    // Surrounding spaces and an exponent are accepted, and zero is allowed. A negative value, a
    // comma as decimal mark, empty text and "inf" are refused, all with the same message.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1.96", 1.96}, {" 2 ", 2.0},   {"0", 0.0}, {"2E0", 2.0},  {"-1", none},
        {"abc", none},  {"1,96", none}, {"", none}, {"inf", none},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        if (value) {
            EXPECT_EQ(multiplierFromText(text), *value);
        } else {
            try {
                multiplierFromText(text);
                ADD_FAILURE() << "accepted";
            } catch (const DatingError& e) {
                EXPECT_STREQ(e.what(), "Incorrect value entered for Student's t multiplier");
            }
        }
    }
}

TEST(DateSamplesRun, DatesEverySampleAndReplacesBothTablesOnlyWhenAllSucceeded)
{
    Tables t;
    // Each sample is a name, a ratio and an error. On the curve (value = age), a ratio of 2.5
    // dates at 2.5. The ratio 9.0 lies beyond the curve's values 0 to 4, and the last sample has
    // no error.
    const std::vector<Sample> samples = {
        {"on the curve", 2.5, 0.0}, {"no ratio", none, none}, {"above", 9.0, 1.0}, {"no error", 1.0, none}};
    // Multiplier "2", and true makes the run store the given samples into Samples as well as the
    // results into Dated.
    const DatingResult result = runDating(t.dm, samples, "2", true);
    const DatingSummary& s = result.summary;
    EXPECT_EQ(result.rows.size(), 4u);
    EXPECT_EQ(s.samples, 4);
    EXPECT_EQ(s.dated, 2);
    EXPECT_EQ(s.outside, 1);
    EXPECT_EQ(s.noRatio, 1);
    EXPECT_EQ(summaryText(s), "4 samples: 2 dated, 0 ambiguous, 0 band only, 1 outside the curve, 1 no ratio");

    ASSERT_EQ(t.dm.cdsSamples.rowCount(), 4);
    EXPECT_EQ(t.dm.cdsSamples.text(1, 0), "no ratio");
    EXPECT_TRUE(t.dm.cdsSamples.isNull(3, 2)) << "an empty error stays empty";
    ASSERT_EQ(t.dm.cdsDated.rowCount(), 4);
    // The first column is the name, a text, so it reads as no number. The fourth is 1 for the one
    // solution of each dated sample and 0 for the others. With empty band tables and an error of 0
    // or none, the three ages of a dated sample coincide (2.5 or 1.0).
    const std::vector<std::vector<data::CurveTable::Value>> numbers = {
        {none, 2.5, 0.0, 1, 2.5, 2.5, 2.5, none},
        {none, none, none, 0, none, none, none, none},
        {none, 9.0, 1.0, 0, none, none, none, none},
        {none, 1.0, none, 1, 1.0, 1.0, 1.0, none},
    };
    EXPECT_EQ(t.dm.cdsDated.rows(), numbers);
    const int fNote = t.dm.cdsDated.field("Note");
    EXPECT_EQ(t.dm.cdsDated.text(0, 0), "on the curve");
    EXPECT_TRUE(t.dm.cdsDated.isNull(0, fNote));
    EXPECT_EQ(t.dm.cdsDated.text(1, fNote), "no ratio");
    EXPECT_EQ(t.dm.cdsDated.text(2, fNote), "outside the curve");

    // The window's run dates what Samples holds and leaves Samples alone.
    runDating(t.dm, {{"again", 3.0, 0.0}}, "1.96", false);
    EXPECT_EQ(t.dm.cdsSamples.rowCount(), 4);
    EXPECT_EQ(t.dm.cdsDated.rowCount(), 1);

    struct Refusal {
        const char* name;
        std::vector<Sample> samples;
        const char* multiplier;
        std::string message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Refusal refusals[] = {
        {"negative error, named",
         {{"fine", 1.0, 0.1}, {"S-3", 1.0, -0.001}, {"S-4", 1.0, -1.0}},
         "2",
         "The error of sample \"S-3\" is negative"},
        {"error not a number", {{"S-5", 1.0, nan}}, "2", "The error of sample \"S-5\" is not a number"},
        {"multiplier", {{"fine", 1.0, 0.1}}, "two", "Incorrect value entered for Student's t multiplier"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        try {
            runDating(t.dm, r.samples, r.multiplier, true);
            ADD_FAILURE() << "accepted";
        } catch (const DatingError& e) {
            EXPECT_EQ(e.what(), r.message);
        }
        // Each refused run leaves both tables exactly as the last successful run left them.
        EXPECT_EQ(t.dm.cdsSamples.rowCount(), 4) << "nothing stored half-way";
        EXPECT_EQ(t.dm.cdsDated.rowCount(), 1);
        EXPECT_EQ(t.dm.cdsDated.text(0, 0), "again");
    }

    // A closed Samples refuses before Dated changes; with no curve nothing is dated.
    t.dm.cdsSamples.close();
    // A closed Samples fails with a TableError before Dated is touched.
    EXPECT_THROW(runDating(t.dm, {{"x", 1.0, none}}, "2", true), data::TableError);
    EXPECT_EQ(t.dm.cdsDated.text(0, 0), "again");
    t.dm.cdsSeaSpl.emptyTable();
    // With SeaSpl empty there is no curve, so the run is refused even when Samples is not written.
    EXPECT_THROW(runDating(t.dm, {{"x", 1.0, none}}, "2", false), DatingError);
    EXPECT_EQ(t.dm.cdsDated.rowCount(), 1);
}

TEST(DateSamplesRun, TheSummaryCountsSamplesByTheirRows)
{
    // Each row is name, ratio, error, solution number, age, lower age, upper age and note. Rows 2
    // to 4 are three solutions of one sample "b", counted once as ambiguous. The two "e" rows are
    // separate samples because the second starts again at solution 1.
    const std::vector<DatedRow> rows = {
        {"a", 1.0, none, 1, 1.0, 1.0, 1.0, ""},
        {"b", 1.0, none, 1, 1.0, 0.5, 1.5, "ambiguous"},
        {"b", 1.0, none, 2, 2.0, 1.5, 2.5, "ambiguous"},
        {"b", 1.0, none, 3, none, 3.0, 4.0, "band only"},
        {"c", 1.0, none, 1, none, 3.0, 4.0, "band only"},
        {"d", none, none, 0, none, none, none, "no ratio"},
        {"e", 9.0, none, 0, none, none, none, "outside the curve"},
        // A sample whose first solution has the same name as the one before is still another sample.
        {"e", 1.0, none, 1, 1.0, 1.0, 1.0, ""},
    };
    const DatingSummary s = summarize(rows);
    // Six samples: a, b, c, d and two e's. Two are dated (a and the second e), and one each is
    // ambiguous (b), band only (c), without a ratio (d) and outside the curve (the first e).
    EXPECT_EQ(s.samples, 6);
    EXPECT_EQ(s.dated, 2);
    EXPECT_EQ(s.ambiguous, 1);
    EXPECT_EQ(s.bandOnly, 1);
    EXPECT_EQ(s.noRatio, 1);
    EXPECT_EQ(s.outside, 1);
    // With one sample the summary says "1 sample", not "1 samples".
    EXPECT_EQ(summaryText(summarize({rows[0]})),
              "1 sample: 1 dated, 0 ambiguous, 0 band only, 0 outside the curve, 0 no ratio");
}

} // namespace
} // namespace quorvane::dating
