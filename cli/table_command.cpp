// quorvane-batch table --step X [--from-age X] [--to-age X] OUT.csv: the spline
// curves on a regular age step, fitted again from SeaRawAv with the parameters
// stored with them, as CSV, as the spline window's "Save table..." writes it.
#include <cstdint>
#include <span>

#include "app/settings/settings_store.h"
#include "cli/cli.h"
#include "platform/output_file.h"
#include "spline/age_step_table.h"
#include "work/parameter_text.h"

namespace quorvane::cli {

const char* const tableUsage = "--step X [--from-age X] [--to-age X] OUT.csv";

namespace {

std::optional<double> ageOption(const Options& opts, const char* name)
{
    const std::string* v = opts.value(name);
    if (!v)
        return std::nullopt;
    const auto number = parseDecimal(*v);
    if (!number)
        throw UsageError(std::string("--") + name + " needs a number");
    return number;
}

} // namespace

int tableCommand(const Args& args, CliContext& ctx)
{
    const Options opts(args, {"step", "from-age", "to-age"}, {});
    if (opts.positional().size() != 1)
        throw UsageError("table needs one output file");
    const std::optional<double> step = ageOption(opts, "step");
    if (!step)
        throw UsageError("table needs --step");

    // The curve tables as the spline window loads them; none is written back.
    for (data::CurveTable* t : {&ctx.dm.cdsSeaRawAv, &ctx.dm.cdsSeaSpl, &ctx.dm.cdsSeaSplP, &ctx.dm.cdsSeaSplM}) {
        const std::string path = data::TdmSea::filePath(ctx.internalFolder, *t);
        t->bindToFile(path);
        t->loadFromFile(path);
    }
    const AgeStepTable table = ageStepTable(ctx.dm, settingsStore(),
                                            AgeStep{*step, ageOption(opts, "from-age"), ageOption(opts, "to-age")});
    const std::string bytes = ageStepCsv(table);
    const std::string& path = opts.positional()[0];
    try {
        output::writeOutputFile(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                output::Existing::Replace);
    } catch (const output::OutputFileError& e) {
        throw Error("Cannot write the file " + std::string(e.what())); // the path, and the system's reason
    }
    ctx.out << table.rows.size() << " ages from " << shortestDecimal(table.rows.front().age) << " to "
            << shortestDecimal(table.rows.back().age) << '\n';
    return 0;
}

} // namespace quorvane::cli
