// quorvane-batch smoothing [--from-s X] [--to-s X] [--steps K]: the smoothing
// table of the averaged points and the two suggested fits, from SeaRawAv and
// the stored t multiplier, as a spline run without averaging would load them.
#include "app/settings/settings_store.h"
#include "cli/cli.h"
#include "spline/smoothing_run.h"
#include "work/parameter_text.h"

namespace quorvane::cli {

// Usage text for the smoothing command: all three grid options are optional.
const char* const smoothingUsage = "[--from-s X] [--to-s X] [--steps K]";

namespace {

// Reads a decimal option. An absent option gives `fallback`; a present option that parseDecimal
// cannot read is a usage error, never the fallback.
double numberOption(const Options& opts, const char* name, double fallback)
{
    const std::string* v = opts.value(name);
    if (!v)
        return fallback;
    const auto number = parseDecimal(*v);
    if (!number)
        throw UsageError(std::string("--") + name + " needs a number");
    return *number;
}

void printRow(std::ostream& out, const SplineStatistics& st)
{
    // One tab-separated row in the header's column order: S, p, edf, chi2, gcv, each printed with
    // exactNumber.
    out << exactNumber(st.S) << '\t' << exactNumber(st.p) << '\t' << exactNumber(st.edf) << '\t' << exactNumber(st.chi2)
        << '\t' << exactNumber(st.gcv) << '\n';
}

} // namespace

// Prints one fit as name-tab-value lines for p, edf, chi2 and gcv, with no S line.
void printFitStatistics(std::ostream& out, const SplineStatistics& st)
{
    out << "p\t" << exactNumber(st.p) << '\n'
        << "edf\t" << exactNumber(st.edf) << '\n'
        << "chi2\t" << exactNumber(st.chi2) << '\n'
        << "gcv\t" << exactNumber(st.gcv) << '\n';
}

int smoothingCommand(const Args& args, CliContext& ctx)
{
    const Options opts(args, {"from-s", "to-s", "steps"}, {});
    if (!opts.positional().empty())
        throw UsageError("smoothing takes no file");

    // Binding before loading makes the averaged table's own file the bound one, so loadFromFile
    // can reuse rows the table kept for that file instead of reading it.
    data::CurveTable& averaged = ctx.dm.cdsSeaRawAv;
    const std::string path = data::TdmSea::filePath(ctx.internalFolder, averaged);
    averaged.bindToFile(path);
    averaged.loadFromFile(path);
    const double multiplier = parameterNumber(settingsStore().text(key::StudentsTMultiplier));

    // The options change the default grid of the points' own count.
    std::optional<SmoothingGrid> grid;
    // Without any of the three options the grid stays empty and smoothingReport receives none.
    if (opts.has("from-s") || opts.has("to-s") || opts.has("steps")) {
        // The defaults come from the number of averaged points; only the options given override
        // their part.
        SmoothingGrid g = SmoothingGrid::defaultFor(averaged.rowCount());
        g.fromS = numberOption(opts, "from-s", g.fromS);
        g.toS = numberOption(opts, "to-s", g.toS);
        if (const std::string* v = opts.value("steps")) {
            const int steps = parameterInteger(*v);
            // The text must read back as exactly the number it gave, so "05" or "+5" is refused.
            if (std::to_string(steps) != *v)
                throw UsageError("--steps needs a whole number");
            g.steps = steps;
        }
        grid = g;
    }
    const SmoothingTable table = smoothingReport(averaged, multiplier, grid).table;
    ctx.out << "S\tp\tedf\tchi2\tgcv\n";
    for (const SplineStatistics& row : table.rows)
        printRow(ctx.out, row);
    ctx.out << "gcv-optimum\t";
    printRow(ctx.out, table.gcvOptimum);
    ctx.out << "chi2-dof-one\t";
    // With no chi2-dof-one fit, five "none" cells keep the line as wide as the others.
    if (table.chi2DofOne)
        printRow(ctx.out, *table.chi2DofOne);
    else
        ctx.out << "none\tnone\tnone\tnone\tnone\n";
    return 0;
}

} // namespace quorvane::cli
