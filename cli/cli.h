#pragma once
// quorvane-batch: the headless front end over the same classes the windows use.
// One small dispatcher: each command is a function registered in commands().
#include <array>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "data/dm_sea.h"
#include "import/sheet_import.h"
#include "spline/spline_core.h"
#include "xls/xlsimport.h"

namespace quorvane::cli {

/// What every command runs against: the data module, the internal folder in
/// effect and the two output streams.
struct CliContext {
    data::TdmSea& dm;
    std::string internalFolder;
    std::ostream& out;
    std::ostream& err;
};

using Args = std::vector<std::string>;

/// A command line that names no command, an unknown option or a missing value:
/// the command's usage line is shown and the exit status is 2.
class UsageError : public Error {
public:
    using Error::Error;
};

struct Command {
    const char* name;
    const char* usage; ///< one line: arguments and options
    std::function<int(const Args&, CliContext&)> run;
};

/// Every command, in the order the usage text lists them.
const std::vector<Command>& commands();

/// The whole program: global options, settings loaded before and saved after
/// the command, the system's text on standard error and a non-zero exit on
/// failure. `table` names the commands this program runs.
int runBatch(const Args& argv, std::ostream& out, std::ostream& err, const std::vector<Command>& table = commands());

/// Options of the form --name VALUE and bare flags --name, parsed from a command's
/// arguments; anything else is a positional argument. Unknown options are refused.
class Options {
public:
    Options(const Args& args, std::vector<std::string> valueOptions, std::vector<std::string> flags);
    bool has(const std::string& name) const;
    /// The value of --name, or nullptr when it was not given.
    const std::string* value(const std::string& name) const;
    const std::vector<std::string>& positional() const { return positional_; }

private:
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> flags_;
    std::vector<std::string> positional_;
};

/// A number with 17 significant digits, the shortest form that reads back exactly.
std::string exactNumber(double value);
/// A text as a CSV field: in double quotes, its quotes doubled, when it holds a
/// comma, a quote or a line break.
std::string csvText(const std::string& text);

// Commands, each in the file named after it where it is not in cli.cpp.
int infoCommand(const Args& args, CliContext& ctx);
int dumpCommand(const Args& args, CliContext& ctx);

// The calculations (calc_commands.cpp).
extern const char* const splineUsage;
// The smoothing table (smoothing_command.cpp), and the statistics lines of a fit.
extern const char* const smoothingUsage;
int smoothingCommand(const Args& args, CliContext& ctx);
void printFitStatistics(std::ostream& out, const SplineStatistics& st);
// The curves on a regular age step (table_command.cpp).
extern const char* const tableUsage;
int tableCommand(const Args& args, CliContext& ctx);
extern const char* const movavUsage;
int importCsvCommand(const Args& args, CliContext& ctx);
int splineCommand(const Args& args, CliContext& ctx);
int movavCommand(const Args& args, CliContext& ctx);
int cellsCommand(const Args& args, CliContext& ctx);
// The chart: quorvane-batch runs the program quorvane-chart in its place
// (chart_launch.cpp), which runs chartCommand (app/chart_command.cpp).
extern const char* const chartUsage;
int launchChartCommand(const Args& args, CliContext& ctx);
int chartCommand(const Args& args, CliContext& ctx);
// A workbook read and written back (copy_command.cpp).
int copyCommand(const Args& args, CliContext& ctx);
int exportCommand(const Args& args, CliContext& ctx);
extern const char* const exportUsage;
// Raw points from a workbook (import_command.cpp).
extern const char* const importUsage;
int importCommand(const Args& args, CliContext& ctx);

/// A sheet of a workbook as the import window reads it, for the commands that import
/// from one (import_command.cpp): the same opening and the same entries for all.
struct SheetSource {
    xls::TXLSAdapter adapter;
    xls::TXlsImport workbook;
    int sheet = 1;
    std::string sheetName;

    /// Opens the workbook and makes sheet --sheet (1 without it) active; a sheet
    /// outside the workbook fails here.
    void open(const std::string& path, const Options& opts);
    /// The window's entries and OK: the five entries from the settings under `keys`,
    /// the to row from the end-of-data search of the first column (raising
    /// `numbers`), then --from, --to and the three column options (in `columnOptions`,
    /// first column first) overwriting them; stored in upper case, checked and converted.
    SheetImportRange range(const Options& opts, const ImportEntryKeys& keys, ImportNumbers& numbers,
                           const std::array<const char*, 3>& columnOptions) const;
};
// Samples dated against the curve (date_command.cpp).
extern const char* const dateUsage;
int dateCommand(const Args& args, CliContext& ctx);

} // namespace quorvane::cli
