/*
 * Imports age–ratio points from a comma-separated file into SeaRaw, then rebuilds DeltaT from it.
 * The header must name Age and Ratio; Error is optional, and column names are matched ignoring
 * case. Data rows without a finite age and ratio, or with a non-empty error that does not parse to
 * a finite number, are skipped but still counted in linesRead. The parsed points replace all of
 * SeaRaw's rows, and both tables are staged into one TableReplacement that commits at the end.
 */
#include "import/csv_import.h"

#include <cmath>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "data/curve_table.h"
#include "data/table_replacement.h"
#include "import/delta_t.h"
#include "platform/paths.h"
#include "work/parameter_text.h"

namespace quorvane {

namespace {

// Strips spaces and tabs from both ends, plus a trailing carriage return left by CRLF lines, then
// removes one pair of enclosing quotes. For example, ` "1.5"\r` becomes `1.5`.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    return s;
}

// Splits at each comma, so "a,,b" gives three fields with an empty middle one, and a trailing
// comma gives an empty last field.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        out.push_back(trim(line.substr(start,
                                       comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// Returns the first header column whose name matches ignoring case, or -1 when the name is absent.
int columnOf(const std::vector<std::string_view>& header, std::string_view name)
{
    for (std::size_t i = 0; i < header.size(); ++i)
        if (upperCase(header[i]) == upperCase(name))
            return static_cast<int>(i);
    return -1;
}

} // namespace

CsvImportResult importCsv(const std::string& path, data::CurveTable& seaRaw, data::CurveTable& deltaT)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error(format(text::CsvCannotRead, path));
    std::string line;
    if (!std::getline(in, line))
        throw Error(format(text::CsvNoHeader, path));
    if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        line.erase(0, 3); // a byte order mark written by some spreadsheet programs
    const auto header = splitFields(line);
    const int cAge = columnOf(header, "Age");
    const int cRatio = columnOf(header, "Ratio");
    const int cError = columnOf(header, "Error");
    // A file lacking the Age or Ratio column raises the same error as one with no header line.
    if (cAge < 0 || cRatio < 0)
        throw Error(format(text::CsvNoHeader, path));

    struct Point {
        double age, ratio;
        std::optional<double> error;
    };
    std::vector<Point> points;
    CsvImportResult result;
    while (std::getline(in, line)) {
        // Blank lines are neither counted nor parsed.
        if (trim(line).empty())
            continue;
        ++result.linesRead;
        const auto fields = splitFields(line);
        // A column that is absent, or lies beyond this row's fields, reads as an empty cell.
        const auto cell = [&](int c) {
            return c >= 0 && c < static_cast<int>(fields.size()) ? fields[c] : std::string_view();
        };
        // A value beyond the double range ("1e309") is no number for a point either.
        const auto finite = [](std::string_view text) {
            std::optional<double> v = parseDecimal(text);
            return v && std::isfinite(*v) ? v : std::nullopt;
        };
        const auto age = finite(cell(cAge));
        const auto ratio = finite(cell(cRatio));
        if (!age || !ratio)
            continue;
        std::optional<double> error;
        // An empty or missing Error cell leaves the point without an error. A non-empty Error cell
        // that does not parse drops the whole row.
        if (!cell(cError).empty()) {
            error = finite(cell(cError));
            if (!error)
                continue;
        }
        points.push_back({*age, *ratio, error});
    }

    // As the import window does: empty SeaRaw from its last row, append with
    // the display suspended, save; then DeltaT. Both files are replaced together.
    data::changeTogether({&seaRaw, &deltaT});
    try {
        seaRaw.last();
        while (seaRaw.rowCount() > 0)
            seaRaw.deleteRow();
    } catch (const std::exception&) {
    }
    const int fAge = seaRaw.field("Age"), fRatio = seaRaw.field("Ratio"), fError = seaRaw.field("Error");
    // The display stays suspended during the appends. The catch below re-enables it before
    // rethrowing, so a failed append does not leave the table suspended.
    seaRaw.disableControls();
    try {
        for (const Point& p : points) {
            seaRaw.append();
            seaRaw.setFloat(fAge, p.age);
            seaRaw.setFloat(fRatio, p.ratio);
            if (p.error)
                seaRaw.setFloat(fError, *p.error);
            seaRaw.post();
            ++result.imported;
        }
    } catch (...) {
        seaRaw.enableControls();
        throw;
    }
    seaRaw.enableControls();
    seaRaw.first();
    data::TableReplacement replacement(paths::folderOf(seaRaw.boundFile()));
    replacement.stage(seaRaw, seaRaw.boundFile());
    // rebuildDeltaT is given SeaRaw positioned at its first row.
    seaRaw.first();
    rebuildDeltaT(seaRaw, deltaT);
    replacement.stage(deltaT, deltaT.boundFile());
    replacement.commit();
    return result;
}

} // namespace quorvane
