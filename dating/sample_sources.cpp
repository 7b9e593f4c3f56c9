/*
 * Turns samples (a name, an optional ratio and an optional error) into Sample values from three
 * inputs: a CSV file with a header, a range of workbook rows, and tab-separated pasted text. It
 * also writes dated results back out as CSV. The three readers share the helpers `trimmed`,
 * `blank`, `ratioFrom` and `errorFrom`, so each input applies the same rule: an unreadable ratio
 * becomes empty, and an unreadable error throws DatingError. `readCsvRecord` is the tokenizer that
 * `readSamplesCsv` calls once for the header and then once per data record.
 */
#include "dating/sample_sources.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <istream>
#include <ostream>

#include <QLocale>
#include <QString>

#include "app/settings/settings_store.h"
#include "data/curve_table.h"
#include "dating/date_samples.h"
#include "import/csv_import.h"
#include "import/sheet_import.h"
#include "work/parameter_text.h"
#include "xls/xlsimport.h"

namespace quorvane::dating {

namespace {

// Strips only spaces, tabs and carriage returns from both ends; a newline is kept, so callers must
// split lines first.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// A sample counts as blank only when all three parts are missing.
bool blank(const Sample& s) { return s.name.empty() && !s.ratio && !s.error; }

/// A ratio from its text: a number, or nothing (empty, or text that is no number:
/// that sample is reported with "no ratio").
template <class Parse>
std::optional<double> ratioFrom(std::string_view text, Parse parse)
{
    // Blank text is checked after trimming, but the untrimmed text is what goes to `parse`.
    if (trimmed(text).empty())
        return std::nullopt;
    return parse(text);
}

/// An error from its text: empty for empty text; text that is no number refuses the input.
template <class Parse>
std::optional<double> errorFrom(std::string_view text, const std::string& sample, Parse parse)
{
    // Empty text means no error. Only text that is present but fails to parse throws, and the
    // message names the sample.
    if (trimmed(text).empty())
        return std::nullopt;
    const std::optional<double> v = parse(text);
    if (!v)
        throw DatingError(errorNotANumber(sample));
    return v;
}

std::optional<double> decimal(std::string_view text) { return parseDecimal(text); }

/// A number as a table field reads it from text in `locale`.
std::optional<double> localeNumber(const QLocale& locale, std::string_view text)
{
    // A parsed value that is infinite or NaN is treated as no number, the same as text that fails
    // to parse.
    const std::optional<double> v = data::parseLocaleDecimal(QString::fromUtf8(text.data(),
                                                                               static_cast<qsizetype>(text.size())),
                                                             locale);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

/// 17 significant digits, the decimal point a point whatever the locale.
std::string number17(double v)
{
    // With %.17g the longest output is well under 40 characters, so `n` is the full length
    // written.
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%.17g", v);
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string csvText(const std::string& s)
{
    // Quotes are needed for commas, quotes and line breaks, and also for a leading or trailing
    // space, which `readCsvRecord` would otherwise trim. For example, a,b becomes "a,b", and the
    // text He said "x" becomes "He said ""x""".
    const bool quote = s.find_first_of(",\"\r\n") != std::string::npos ||
                       (!s.empty() && (s.front() == ' ' || s.back() == ' '));
    if (!quote)
        return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

ImportNumbers& sampleImportNumbers()
{
    // A function-local static is created on first use and shared by every caller for the life of
    // the process.
    static ImportNumbers numbers;
    return numbers;
}

const ImportEntryKeys& sampleEntryKeys()
{
    static const ImportEntryKeys keys{key::SampleFromRow, key::SampleToRow, key::SampleColumn, key::SampleRatioColumn,
                                      key::SampleErrorColumn};
    return keys;
}

// Reads one record, character by character. The function returns false only when the very first
// read hits the end, so a last line without a newline is still returned. For example, ` "a,b" ,c`
// yields the fields `a,b` and `c`.
bool readCsvRecord(std::istream& in, std::vector<std::string>& fields)
{
    fields.clear();
    int c = in.get();
    if (c == EOF)
        return false;
    std::string field;
    bool quoted = false;
    bool wasQuoted = false;
    for (; c != EOF; c = in.get()) {
        const char ch = static_cast<char>(c);
        if (quoted) {
            if (ch == '"') {
                // Inside quotes, a doubled quote stands for one literal quote. A single quote ends
                // the quoted part.
                if (in.peek() == '"') {
                    in.get();
                    field += '"';
                } else {
                    quoted = false;
                }
            } else {
                field += ch;
            }
            continue;
        }
        // A quote opens a quoted field only if nothing but blanks came before it in the field. For
        // example, ab"c keeps its quote as an ordinary character.
        if (ch == '"' && trimmed(field).empty() && !wasQuoted) {
            field.clear(); // blanks before the opening quote are no part of the field
            quoted = wasQuoted = true;
        } else if (ch == ',') {
            // A quoted field keeps its inner blanks. An unquoted field is trimmed.
            fields.push_back(wasQuoted ? field : std::string(trimmed(field)));
            field.clear();
            wasQuoted = false;
        } else if (ch == '\n') {
            // An unquoted newline ends the record. A newline inside quotes was already added to
            // the field above.
            break;
        } else if (!(wasQuoted && (ch == ' ' || ch == '\t' || ch == '\r'))) {
            field += ch; // blanks after a closing quote are dropped
        }
    }
    fields.push_back(wasQuoted ? field : std::string(trimmed(field)));
    return true;
}

std::vector<Sample> readSamplesCsv(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(format(quorvane::text::CsvCannotRead, path));
    // A byte order mark written by some spreadsheet programs.
    if (in.peek() == 0xEF) {
        char bom[3] = {};
        in.read(bom, 3);
        // If the first three bytes are not the mark, reading restarts at the beginning of the
        // file.
        if (std::string_view(bom, 3) != "\xEF\xBB\xBF")
            in.seekg(0);
    }
    std::vector<std::string> fields;
    if (!readCsvRecord(in, fields))
        throw Error(format(text::CsvNoSampleHeader, path));
    // Matches header names ignoring case. When a name appears more than once, the first column
    // with it is used.
    const auto column = [&](std::string_view name) {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (upperCase(fields[i]) == upperCase(name))
                return static_cast<int>(i);
        return -1;
    };
    const int cName = column("Sample");
    const int cRatio = column("Ratio");
    const int cError = column("Error");
    // The Error column may be missing; `column` then returns -1 and every error cell reads as
    // empty.
    if (cName < 0 || cRatio < 0)
        throw Error(format(text::CsvNoSampleHeader, path));

    std::vector<Sample> samples;
    while (readCsvRecord(in, fields)) {
        // A record shorter than the header gives empty cells for the columns it lacks.
        const auto cell = [&](int c) -> std::string_view {
            return c >= 0 && c < static_cast<int>(fields.size()) ? std::string_view(fields[static_cast<std::size_t>(c)])
                                                                 : std::string_view();
        };
        Sample s;
        s.name = std::string(cell(cName));
        s.ratio = ratioFrom(cell(cRatio), decimal);
        s.error = errorFrom(cell(cError), s.name, decimal);
        // Keeps a row that has ratio text even if that text parsed to nothing, so a row holding
        // only "abc" in Ratio is still reported with "no ratio".
        if (!blank(s) || !trimmed(cell(cRatio)).empty())
            samples.push_back(std::move(s));
    }
    return samples;
}

std::vector<Sample> readSamplesFromSheet(const xls::TXlsImport& workbook, const SheetImportRange& range)
{
    std::vector<Sample> samples;
    // Clamps the requested rows to the range 1 to LastSheetRow. If toRow is below the clamped
    // first row, no rows are read.
    const int first = range.fromRow < 1 ? 1 : range.fromRow;
    const int last = range.toRow > LastSheetRow ? LastSheetRow : range.toRow;
    for (int r = first; r <= last; ++r) {
        Sample s;
        bool ratioCell = false;
        try {
            if (range.ageColumn != OmittedColumn)
                s.name = std::string(trimmed(cellText(workbook.CellValue(r, range.ageColumn))));
            const xls::CellVariant ratio = workbook.CellValue(r, range.ratioColumn);
            // Records whether the ratio cell had any text, even if it was not a number, so the row
            // survives the blank check below.
            ratioCell = !cellText(ratio).empty();
            try {
                s.ratio = cellNumber(ratio);
            } catch (const Error&) {
                s.ratio.reset(); // reported with "no ratio"
            }
            if (range.errorColumn != OmittedColumn) {
                const xls::CellVariant error = workbook.CellValue(r, range.errorColumn);
                try {
                    s.error = cellNumber(error);
                } catch (const Error&) {
                    throw DatingError(errorNotANumber(s.name));
                }
            }
        } catch (const DatingError&) {
            // DatingError is rethrown before the general handler can treat it as an unreadable
            // row, so a bad error ends the whole read.
            throw;
        } catch (const std::exception&) {
            continue; // a row or column outside the sheet: as the import drops such a row
        }
        if (!blank(s) || ratioCell)
            samples.push_back(std::move(s));
    }
    return samples;
}

std::vector<Sample> readSamplesFromClipboardText(std::string_view text, const QLocale& locale)
{
    const auto number = [&](std::string_view t) { return localeNumber(locale, t); };
    std::vector<Sample> samples;
    bool firstLine = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Splits at each newline; after the last line `text` becomes empty and the loop ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::vector<std::string_view> cells;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            // Each tab starts a new cell, so "a\t\tb" gives three cells, the middle one empty.
            cells.push_back(trimmed(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
            if (tab == std::string_view::npos)
                break;
            start = tab + 1;
        }
        const auto cell = [&](std::size_t i) { return i < cells.size() ? cells[i] : std::string_view(); };
        // Only the first line can be a header. "Sample\tRatio\tError" is skipped because "Ratio"
        // is no number, while "A1\t0.7091" is kept as data.
        const bool header = firstLine && !cell(1).empty() && !number(cell(1));
        firstLine = false;
        if (header)
            continue;
        Sample s;
        s.name = std::string(cell(0));
        s.ratio = ratioFrom(cell(1), number);
        s.error = errorFrom(cell(2), s.name, number);
        if (!blank(s) || !cell(1).empty())
            samples.push_back(std::move(s));
    }
    return samples;
}

void writeDatedCsv(std::ostream& out, const std::vector<DatedRow>& rows)
{
    // Missing optional values are written as empty fields.
    const auto opt = [](const std::optional<double>& v) { return v ? number17(*v) : std::string(); };
    out << "Sample,Ratio,Error,Solution,Age,AgeMin,AgeMax,Note\n";
    for (const DatedRow& r : rows)
        out << csvText(r.sample) << ',' << opt(r.ratio) << ',' << opt(r.error) << ',' << r.solution << ',' << opt(r.age)
            << ',' << opt(r.ageMin) << ',' << opt(r.ageMax) << ',' << csvText(r.note) << '\n';
}

} // namespace quorvane::dating
