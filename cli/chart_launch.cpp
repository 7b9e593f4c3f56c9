// quorvane-batch chart: drawn by the sibling program quorvane-chart, which alone
// loads the window toolkit and the chart library. It is found beside the
// installed layout of this program (the relative path is fixed at build time,
// the same in the build tree), then beside this program itself.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <unistd.h>

#include "app/settings/settings_store.h"
#include "cli/cli.h"
#include "platform/paths.h"

namespace quorvane::cli {

const char* const chartUsage = "spline|compare OUT.png [--width PX] [--height PX]";

namespace {

std::string chartProgram()
{
    const std::string here = paths::executableFolder();
    if (here.empty())
        return {};
    for (const std::string& candidate :
         {paths::join(here, QUORVANE_CHART_PROGRAM_RELATIVE), paths::join(here, "quorvane-chart")})
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return {};
}

} // namespace

int launchChartCommand(const Args& args, CliContext& ctx)
{
    const std::string program = chartProgram();
    if (program.empty())
        throw Error("The chart program quorvane-chart is not installed beside quorvane-batch");

    // The same settings file and internal folder; the chart program loads and
    // saves the settings itself, so this process ends here without saving them.
    Args argv = {program, "--settings", settingsFilePath(), "--internal", ctx.internalFolder, "chart"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    ctx.out.flush();
    ctx.err.flush();
    std::cout.flush();
    std::cerr.flush();
    ::execv(program.c_str(), raw.data());
    throw Error("Cannot run " + program + ": " + std::strerror(errno));
}

} // namespace quorvane::cli
