// quorvane-batch date SAMPLES.csv|FILE.xls [workbook options] [--t-multiplier X] [--out OUT.csv]:
// the samples of a CSV file (header Sample,Ratio,Error) or of a sheet of a workbook
// dated against the stored curve tables, as the date-samples window's Calculate
// dates them. Samples and Dated are replaced and saved only when every sample was
// dated (and OUT.csv written); the results go out as CSV, to OUT.csv or to standard
// output.
//
// A workbook is read as the import window reads it for the samples: the entries
// start from the "Date samples" settings, the to row from the end-of-data search
// of the name column, the options overwrite them, and they are stored, checked
// and converted as OK does.
#include <cstdint>
#include <span>
#include <sstream>

#include "app/settings/settings_store.h"
#include "cli/cli.h"
#include "data/table_replacement.h"
#include "dating/date_samples.h"
#include "dating/sample_sources.h"
#include "platform/output_file.h"
#include "work/parameter_text.h"

namespace quorvane::cli {

const char* const dateUsage = "SAMPLES.csv|FILE.xls [--sheet N] [--from R] [--to R] [--name COL] [--y COL] "
                              "[--err COL] [--t-multiplier X] [--out OUT.csv]";

namespace {

const char* const WorkbookOptions[] = {"sheet", "from", "to", "name", "y", "err"};

bool endsWithCsv(const std::string& path)
{
    return path.size() >= 4 && upperCase(path.substr(path.size() - 4)) == ".CSV";
}

std::vector<dating::Sample> samplesFromWorkbook(const std::string& path, const Options& opts)
{
    SheetSource source;
    source.open(path, opts);
    const SheetImportRange range = source.range(opts, dating::sampleEntryKeys(), dating::sampleImportNumbers(),
                                                {"name", "y", "err"});
    return dating::readSamplesFromSheet(source.workbook, range);
}

/// The results as CSV at `path`, through the one routine that puts an output file in
/// place (beside it, then renamed over it).
void writeCsvFile(const std::string& path, const std::vector<dating::DatedRow>& rows)
{
    std::ostringstream text;
    dating::writeDatedCsv(text, rows);
    const std::string bytes = text.str();
    try {
        output::writeOutputFile(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                output::Existing::Replace);
    } catch (const output::OutputFileError& e) {
        throw Error("Cannot write the file " + std::string(e.what())); // the path, and the system's reason
    }
}

} // namespace

int dateCommand(const Args& args, CliContext& ctx)
{
    const Options opts(args, {"sheet", "from", "to", "name", "y", "err", "t-multiplier", "out"}, {});
    if (opts.positional().size() != 1)
        throw UsageError("date needs one file of samples");
    const std::string& source = opts.positional()[0];
    bool workbook = !endsWithCsv(source);
    for (const char* o : WorkbookOptions)
        workbook = workbook || opts.has(o);

    const data::TablePlan plan = data::dateSamplesWindowPlan(ctx.dm);
    if (!data::loadTables(plan, ctx.internalFolder, [&](const std::string& w) { ctx.err << w << '\n'; }))
        throw Error("The internal files of this command are missing in " + ctx.internalFolder);

    const std::vector<dating::Sample> samples = workbook ? samplesFromWorkbook(source, opts)
                                                         : dating::readSamplesCsv(source);
    // As Calculate in the window: the multiplier is kept in upper case before it is used.
    const std::string* given = opts.value("t-multiplier");
    const std::string multiplier = upperCase(given ? *given : settingsStore().text(key::StudentsTMultiplier));
    settingsStore().setText(key::StudentsTMultiplier, multiplier);

    const dating::DatingResult result = dating::dateAgainstTables(ctx.dm, samples, multiplier);
    // The output file is written before any table changes: a file that cannot be
    // written stores nothing.
    const std::string* out = opts.value("out");
    if (out)
        writeCsvFile(*out, result.rows);
    dating::storeDating(ctx.dm, samples, result.rows, true);
    data::saveTogether(plan.savedOnClose); // Samples and Dated replaced together, or neither

    if (out) {
        ctx.out << dating::summaryText(result.summary) << '\n';
        ctx.out << "Dated\t" << result.rows.size() << " rows\n";
    } else {
        dating::writeDatedCsv(ctx.out, result.rows);
        ctx.err << dating::summaryText(result.summary) << '\n';
    }
    return 0;
}

} // namespace quorvane::cli
