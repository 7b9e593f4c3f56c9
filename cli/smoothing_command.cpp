// quorvane-batch smoothing [--from-s X] [--to-s X] [--steps K]: the smoothing
// table of the averaged points and the two suggested fits, from SeaRawAv and
// the stored t multiplier, as a spline run without averaging would load them.
#include "app/settings/settings_store.h"
#include "cli/cli.h"
#include "spline/smoothing.h"
#include "work/fill_from_table.h"
#include "work/parameter_text.h"

namespace quorvane::cli {

const char* const smoothingUsage = "[--from-s X] [--to-s X] [--steps K]";

namespace {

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
    out << exactNumber(st.S) << '\t' << exactNumber(st.p) << '\t' << exactNumber(st.edf) << '\t'
        << exactNumber(st.chi2) << '\t' << exactNumber(st.gcv) << '\n';
}

} // namespace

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

    data::CurveTable& averaged = ctx.dm.cdsSeaRawAv;
    const std::string path = data::TdmSea::filePath(ctx.internalFolder, averaged);
    averaged.bindToFile(path);
    averaged.loadFromFile(path);
    const double multiplier = parameterNumber(settingsStore().text(key::StudentsTMultiplier));
    WorkArrays& w = workArrays();
    const int N = fillFromTable(averaged, {{averaged.field("Age"), &w.X},
                                           {averaged.field("Ratio"), &w.Y},
                                           {averaged.field("Error"), &w.E0}});
    for (int i = 1; i <= N; ++i)
        w.E[i] = w.E0[i] * multiplier;

    const SmoothingPoints points{w.X, w.Y, w.E, w.E0, N, multiplier};
    checkSmoothingPoints(points);
    SmoothingGrid grid = SmoothingGrid::defaultFor(N);
    grid.fromS = numberOption(opts, "from-s", grid.fromS);
    grid.toS = numberOption(opts, "to-s", grid.toS);
    if (const std::string* v = opts.value("steps")) {
        const int steps = parameterInteger(*v);
        if (std::to_string(steps) != *v)
            throw UsageError("--steps needs a whole number");
        grid.steps = steps;
    }
    grid.values(); // a grid with no value is refused before any work

    SmoothingAnalysis analysis(points);
    const SmoothingTable table = analysis.table(grid);
    ctx.out << "S\tp\tedf\tchi2\tgcv\n";
    for (const SplineStatistics& row : table.rows)
        printRow(ctx.out, row);
    ctx.out << "gcv-optimum\t";
    printRow(ctx.out, table.gcvOptimum);
    ctx.out << "chi2-dof-one\t";
    if (table.chi2DofOne)
        printRow(ctx.out, *table.chi2DofOne);
    else
        ctx.out << "none\tnone\tnone\tnone\tnone\n";
    return 0;
}

} // namespace quorvane::cli
