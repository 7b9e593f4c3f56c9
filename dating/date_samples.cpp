/*
 * Turns the curve tables and the samples into plain arrays, dates the samples with SampleDating,
 * and writes the samples and results back into tables. readCurve and valuesAt build the CurveBand
 * that SampleDating indexes. dateSamples checks every error before dating any sample, and
 * summarize groups the dated rows by sample for the status text. runDating puts the no-change
 * step, dateAgainstTables, before storeDating, so any DatingError comes before a table is touched.
 * storeDating checks that the tables are open before the first row is replaced.
 */
#include "dating/date_samples.h"

#include <charconv>
#include <cmath>

#include "data/curve_table.h"
#include "data/dm_sea.h"
#include "data/table_replacement.h"
#include "work/parameter_text.h"

namespace quorvane::dating {

namespace {

/// The shortest text that reads back as `v`.
std::string number(double v)
{
    // std::to_chars without a format gives the shortest text that reads back as the same double,
    // and 32 characters hold any such text.
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return std::string(buf, end);
}

struct Column {
    std::vector<double> age, value;
};

/// Age and Ratio of a curve table in Age order, checked: both set and finite on
/// every row, ages strictly increasing. A closed table reads as empty.
Column readCurve(const data::CurveTable& table)
{
    Column out;
    if (!table.isOpen())
        return out;
    // Field indexes are looked up once, before the loop over rows.
    const int fAge = table.field("Age");
    const int fRatio = table.field("Ratio");
    const int n = table.rowCount();
    out.age.reserve(static_cast<std::size_t>(n));
    out.value.reserve(static_cast<std::size_t>(n));
    // missingCurveValue gets r + 1 and agesNotIncreasing gets r, so both count rows from 1: for r
    // = 4 the messages name row 5, or rows 4 and 5.
    for (int r = 0; r < n; ++r) {
        if (table.isNull(r, fAge) || table.isNull(r, fRatio))
            throw DatingError(missingCurveValue(table.name(), r + 1));
        const double age = table.value(r, fAge);
        const double value = table.value(r, fRatio);
        if (!std::isfinite(age) || !std::isfinite(value))
            throw DatingError(missingCurveValue(table.name(), r + 1));
        // Rows come in Age order, so any age that does not increase repeats the one before.
        if (!out.age.empty() && !(age > out.age.back()))
            throw DatingError(agesNotIncreasing(table.name(), r, age));
        out.age.push_back(age);
        out.value.push_back(value);
    }
    return out;
}

/// The values of `band` at the ages `at` (both increasing), by straight lines
/// between its rows, and its first or last value before or after them.
std::vector<double> valuesAt(const Column& band, const std::vector<double>& at)
{
    // Both `s` and `at` increase, so `j` only moves forward and the whole walk is one pass over
    // each. `band` must not be empty, because s[0] is read; curveFromTables only calls this with
    // rows.
    const auto& s = band.age;
    const auto& p = band.value;
    const std::size_t n = s.size();
    std::vector<double> out;
    out.reserve(at.size());
    std::size_t j = 0;
    for (const double t : at) {
        // `j` stops at the last row whose age is <= t.
        while (j + 1 < n && s[j + 1] <= t)
            ++j;
        // Example: s = {0, 10}, p = {2, 4}. For t = 5, j = 0 and the value is 2 + 5 * 2 / 10 = 3.
        // For t = -1 the value is 2, and for t = 12 it is 4.
        if (t <= s[0])
            out.push_back(p[0]);
        else if (j + 1 >= n)
            out.push_back(p[n - 1]);
        else if (t == s[j])
            out.push_back(p[j]);
        else
            out.push_back(p[j] + (t - s[j]) * (p[j + 1] - p[j]) / (s[j + 1] - s[j]));
    }
    return out;
}

} // namespace

std::string agesNotIncreasing(const std::string& table, int row, double age)
{
    // `row` is the 0-based index of the later row, which names the earlier row in 1-based
    // counting.
    return "The ages of " + table + " are not increasing: rows " + std::to_string(row) + " and " +
           std::to_string(row + 1) + " both have the age " + number(age);
}

std::string missingCurveValue(const std::string& table, int row)
{
    return table + " has no age or ratio at row " + std::to_string(row);
}

std::string negativeError(const std::string& sample) { return "The error of sample \"" + sample + "\" is negative"; }

std::string errorNotANumber(const std::string& sample)
{
    return "The error of sample \"" + sample + "\" is not a number";
}

double multiplierFromText(std::string_view text)
{
    // NaN, infinities and negatives are refused, and zero is accepted.
    const std::optional<double> m = parseDecimal(text);
    if (!m || !std::isfinite(*m) || *m < 0.0)
        throw DatingError(text::IncorrectMultiplier);
    return *m;
}

CurveBand curveFromTables(const data::CurveTable& seaSpl, const data::CurveTable& seaSplP,
                          const data::CurveTable& seaSplM)
{
    // This check comes first because readCurve turns a closed table into an empty column, and
    // SampleDating's constructor would then throw std::invalid_argument instead of NoCurve.
    if (!seaSpl.isOpen() || seaSpl.rowCount() == 0)
        throw DatingError(text::NoCurve);
    // `curve` is not const so that its columns can be moved out at the end.
    Column curve = readCurve(seaSpl);
    const Column plus = readCurve(seaSplP);
    const Column minus = readCurve(seaSplM);

    CurveBand out;
    // When either band table is empty or closed, Lower and Upper both equal the curve values.
    if (plus.age.empty() || minus.age.empty()) {
        out.lower = curve.value;
        out.upper = curve.value;
    } else {
        // Both band tables are resampled at the curve's own ages, so all four columns have the
        // same length.
        const std::vector<double> p = valuesAt(plus, curve.age);
        const std::vector<double> m = valuesAt(minus, curve.age);
        out.lower.resize(p.size());
        out.upper.resize(p.size());
        // Taking the min and the max keeps lower <= upper whichever table is higher: p = 5 and m =
        // 3 give lower 3 and upper 5.
        for (std::size_t k = 0; k < p.size(); ++k) {
            out.lower[k] = std::min(p[k], m[k]);
            out.upper[k] = std::max(p[k], m[k]);
        }
    }
    // The columns are moved only after valuesAt has read curve.age. Moving them earlier would
    // leave it empty.
    out.age = std::move(curve.age);
    out.value = std::move(curve.value);
    return out;
}

std::vector<Sample> samplesFromTable(const data::CurveTable& samples)
{
    const int fName = samples.field("Sample");
    const int fRatio = samples.field("Ratio");
    const int fError = samples.field("Error");
    // A null cell becomes an empty optional, not 0.
    const auto value = [&](int row, int field) -> std::optional<double> {
        if (samples.isNull(row, field))
            return std::nullopt;
        return samples.value(row, field);
    };
    std::vector<Sample> out;
    const int n = samples.rowCount();
    out.reserve(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r)
        out.push_back({samples.text(r, fName), value(r, fRatio), value(r, fError)});
    return out;
}

std::vector<DatedRow> dateSamples(const SampleDating& dating, const std::vector<Sample>& samples, double multiplier)
{
    // All errors are checked before any sample is dated, so a failure dates nothing. An empty
    // error is skipped, and dating reads it as 0.
    for (const Sample& s : samples) {
        if (!s.error)
            continue;
        // This catches NaN and infinities alike, before the negative check.
        if (!std::isfinite(*s.error))
            throw DatingError(errorNotANumber(s.name));
        if (*s.error < 0.0)
            throw DatingError(negativeError(s.name));
    }
    std::vector<DatedRow> rows;
    rows.reserve(samples.size());
    for (const Sample& s : samples) {
        // Each sample gives one row or more, appended in sample order.
        std::vector<DatedRow> dated = dating.date(s, multiplier);
        rows.insert(rows.end(), std::make_move_iterator(dated.begin()), std::make_move_iterator(dated.end()));
    }
    return rows;
}

namespace {

void setOptional(data::CurveTable& t, int field, const std::optional<double>& v)
{
    // An empty value sets nothing in the field.
    if (v)
        t.setFloat(field, *v);
}

/// Empties `table` and appends one row per item, with its views suspended; a closed
/// table fails on the emptying, before anything changed.
template <class Item, class Fill>
void replaceRows(data::CurveTable& table, const std::vector<Item>& items, Fill fill)
{
    // `pause` keeps the views suspended until the function returns, even on a throw.
    data::ControlsPause pause{&table};
    table.emptyTable();
    for (const Item& item : items) {
        table.append();
        fill(item);
        table.post();
    }
    table.first();
}

} // namespace

void replaceSamples(data::CurveTable& table, const std::vector<Sample>& samples)
{
    // Field indexes are found once, before the rows change.
    const int fName = table.field("Sample"), fRatio = table.field("Ratio"), fError = table.field("Error");
    replaceRows(table, samples, [&](const Sample& s) {
        table.setText(fName, s.name);
        setOptional(table, fRatio, s.ratio);
        setOptional(table, fError, s.error);
    });
}

void replaceDated(data::CurveTable& table, const std::vector<DatedRow>& rows)
{
    const int fName = table.field("Sample"), fRatio = table.field("Ratio"), fError = table.field("Error"),
              fSolution = table.field("Solution"), fAge = table.field("Age"), fMin = table.field("AgeMin"),
              fMax = table.field("AgeMax"), fNote = table.field("Note");
    replaceRows(table, rows, [&](const DatedRow& row) {
        table.setText(fName, row.sample);
        setOptional(table, fRatio, row.ratio);
        setOptional(table, fError, row.error);
        // Solution is always written: 0 for the single row of a sample with no ratio or outside
        // the curve.
        table.setFloat(fSolution, row.solution);
        setOptional(table, fAge, row.age);
        setOptional(table, fMin, row.ageMin);
        setOptional(table, fMax, row.ageMax);
        table.setText(fNote, row.note);
    });
}

DatingSummary summarize(const std::vector<DatedRow>& rows)
{
    DatingSummary s;
    // Example: Solutions 1, 2, 0, 1 form the groups [1, 2], [0] and [1].
    for (std::size_t i = 0; i < rows.size();) {
        // A sample's rows: its first row has Solution 0 or 1, the others follow it.
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end].solution > 1)
            ++end;
        const DatedRow& first = rows[i];
        ++s.samples;
        // The order of these tests matters. A group of more than one row counts as ambiguous even
        // when its rows are band only.
        if (first.note == text::NoRatio)
            ++s.noRatio;
        else if (first.note == text::OutsideTheCurve)
            ++s.outside;
        else if (end - i > 1)
            ++s.ambiguous;
        else if (first.note == text::BandOnly)
            ++s.bandOnly;
        else
            ++s.dated;
        i = end;
    }
    return s;
}

std::string summaryText(const DatingSummary& s)
{
    // Only "sample" takes a plural; the other labels stay the same.
    return std::to_string(s.samples) + (s.samples == 1 ? " sample: " : " samples: ") + std::to_string(s.dated) +
           " dated, " + std::to_string(s.ambiguous) + " ambiguous, " + std::to_string(s.bandOnly) + " band only, " +
           std::to_string(s.outside) + " outside the curve, " + std::to_string(s.noRatio) + " no ratio";
}

DatingResult dateAgainstTables(const data::TdmSea& dm, const std::vector<Sample>& samples,
                               std::string_view multiplierText)
{
    // The multiplier is parsed before the curve is read, so a bad multiplier is reported first.
    const double m = multiplierFromText(multiplierText);
    // The curve is indexed once for all samples.
    const SampleDating dating(curveFromTables(dm.cdsSeaSpl, dm.cdsSeaSplP, dm.cdsSeaSplM));
    DatingResult result;
    result.rows = dateSamples(dating, samples, m);
    result.summary = summarize(result.rows);
    return result;
}

void storeDating(data::TdmSea& dm, const std::vector<Sample>& samples, const std::vector<DatedRow>& rows,
                 bool storeSamples)
{
    // Both tables must take their rows, or neither changes.
    for (const data::CurveTable* t : {&dm.cdsDated, &dm.cdsSamples})
        if (!t->isOpen() && (t == &dm.cdsDated || storeSamples))
            throw data::TableError(data::text::DatasetClosed);
    if (storeSamples) {
        // Written back together, so that the files never hold samples and results of different runs.
        data::changeTogether({&dm.cdsSamples, &dm.cdsDated});
        replaceSamples(dm.cdsSamples, samples);
    }
    replaceDated(dm.cdsDated, rows);
}

DatingResult runDating(data::TdmSea& dm, const std::vector<Sample>& samples, std::string_view multiplierText,
                       bool storeSamples)
{
    // storeDating is reached only when the dating threw nothing.
    DatingResult result = dateAgainstTables(dm, samples, multiplierText);
    storeDating(dm, samples, result.rows, storeSamples);
    return result;
}

} // namespace quorvane::dating
