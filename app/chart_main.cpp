// quorvane-chart: the chart command of quorvane-batch, which quorvane-batch
// runs in its own place with the same settings file and internal folder.
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv)
{
    using namespace quorvane::cli;
    static const std::vector<Command> chart = {{"chart", chartUsage, chartCommand}};
    return runBatch(Args(argv + 1, argv + argc), std::cout, std::cerr, chart);
}
