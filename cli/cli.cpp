/*
 * Runs the batch program's commands: a fixed command table, an option parser each command builds
 * from its own arguments, two CSV output helpers, the info and dump commands, and runBatch, which
 * ties them together. runBatch reads the global options before the command name, then loads the
 * settings and prepares the internal folder. It registers a data module for the command's
 * lifetime, runs the command and saves the settings afterwards. Exit status is 0 on success, 2 for
 * usage faults and 1 for other failures.
 */
#include "cli/cli.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "app/settings/settings_store.h"
#include "data/table_file.h"
#include "platform/paths.h"
#include "platform/version.h"

namespace quorvane::cli {

namespace {

/// A command's name followed by its arguments and options.
std::string usageLine(const Command& c) { return std::string(c.name) + (c.usage[0] ? " " : "") + c.usage; }

// Writes the two fixed lines and then one line per command, in table order; callers send it to
// standard output for --help and to standard error after a fault.
void printUsage(std::ostream& os, const std::vector<Command>& table)
{
    os << "usage: quorvane-batch [--settings FILE] [--internal DIR] COMMAND [ARGS]\n"
          "       quorvane-batch --help | --version | COMMAND --help\n";
    for (const Command& c : table)
        os << "  " << usageLine(c) << '\n';
}

} // namespace

const std::vector<Command>& commands()
{
    // Built once, on the first call; each usage text comes from the file that holds the command.
    static const std::vector<Command> table = {
        {"info", "", infoCommand},
        {"dump", "TABLE", dumpCommand},
        {"import-csv", "FILE", importCsvCommand},
        {"spline", splineUsage, splineCommand},
        {"smoothing", smoothingUsage, smoothingCommand},
        {"table", tableUsage, tableCommand},
        {"movav", movavUsage, movavCommand},
        {"cells", "FILE [--sheet N] [--formatted]", cellsCommand},
        {"copy", "IN.xls OUT.xls", copyCommand},
        {"import", importUsage, importCommand},
        {"chart", chartUsage, launchChartCommand},
        {"export", exportUsage, exportCommand},
        {"date", dateUsage, dateCommand},
    };
    return table;
}

// An argument is an option only when it is longer than two characters and starts with "--", so a
// bare "--" or "-x" is positional. A name in both lists counts as a flag. A value option takes the
// next argument even if it starts with "--": with "points" as a value option, {"--points",
// "--band"} stores ("points", "--band").
Options::Options(const Args& args, std::vector<std::string> valueOptions, std::vector<std::string> flags)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            const std::string name = a.substr(2);
            if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
                flags_.push_back(name);
            } else if (std::find(valueOptions.begin(), valueOptions.end(), name) != valueOptions.end()) {
                if (i + 1 >= args.size())
                    throw UsageError("Option --" + name + " needs a value");
                values_.emplace_back(name, args[++i]);
            } else {
                throw UsageError("Unknown option " + a);
            }
        } else {
            positional_.push_back(a);
        }
    }
}

bool Options::has(const std::string& name) const
{
    // True for a given flag and also for a value option that was given.
    return std::find(flags_.begin(), flags_.end(), name) != flags_.end() || value(name) != nullptr;
}

const std::string* Options::value(const std::string& name) const
{
    // The last occurrence wins, as on most command lines.
    for (auto it = values_.rbegin(); it != values_.rend(); ++it)
        if (it->first == name)
            return &it->second;
    return nullptr;
}

std::string csvText(const std::string& text)
{
    // Quotes only when needed: a"b,c becomes "a""b,c", while plain text passes through unchanged.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string exactNumber(double value)
{
    char buf[64];
    // std::to_chars without a format or precision writes the shortest text that reads back to the
    // same double, e.g. 0.1 gives "0.1"; 64 characters hold any double.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

int infoCommand(const Args& args, CliContext& ctx)
{
    // Built only so that any option is refused; positional arguments are ignored.
    Options(args, {}, {});
    ctx.out << "Internal files\t" << ctx.internalFolder << '\n';
    for (data::CurveTable* t : ctx.dm.tables()) {
        const std::string path = data::TdmSea::filePath(ctx.internalFolder, *t);
        ctx.out << t->name() << '\t' << path << '\t';
        if (!paths::fileExists(path)) {
            ctx.out << "missing\n";
            continue;
        }
        // A file whose row count fails gets the error text on its own line, and the listing goes
        // on with the next table.
        try {
            ctx.out << data::tableFileRowCount(path) << " rows\n";
        } catch (const Error& e) {
            ctx.out << e.what() << '\n';
        }
    }
    return 0;
}

int dumpCommand(const Args& args, CliContext& ctx)
{
    const Options opts(args, {}, {});
    if (opts.positional().size() != 1)
        throw UsageError("dump needs one table name");
    data::CurveTable* t = ctx.dm.table(opts.positional()[0]);
    if (!t)
        throw UsageError("Unknown table " + opts.positional()[0]);
    // The table is read from its internal file only when it is not already open and bound;
    // otherwise the rows in memory are listed.
    if (!t->isOpen() || t->boundFile().empty()) {
        const std::string path = data::TdmSea::filePath(ctx.internalFolder, *t);
        t->bindToFile(path);
        t->loadFromFile(path);
    }
    const int nf = t->fieldCount();
    for (int f = 0; f < nf; ++f)
        ctx.out << (f ? "," : "") << t->fields()[static_cast<std::size_t>(f)].name;
    ctx.out << '\n';
    const int n = t->rowCount();
    for (int r = 0; r < n; ++r) {
        for (int f = 0; f < nf; ++f) {
            if (f)
                ctx.out << ',';
            // A null cell leaves its field empty between the commas.
            if (t->isNull(r, f))
                continue;
            if (t->fields()[static_cast<std::size_t>(f)].type == data::FieldType::Text)
                ctx.out << csvText(t->text(r, f));
            else
                ctx.out << exactNumber(t->value(r, f));
        }
        ctx.out << '\n';
    }
    return 0;
}

int runBatch(const Args& argv, std::ostream& out, std::ostream& err, const std::vector<Command>& table)
{
    std::size_t i = 0;
    std::string internalOverride;
    try {
        // Global options are read only before the command name; the first argument not starting
        // with "--" ends the loop. A trailing --settings or --internal with no value falls through
        // to "Unknown option".
        for (; i < argv.size() && argv[i].rfind("--", 0) == 0; ++i) {
            if (argv[i] == "--settings" && i + 1 < argv.size())
                setSettingsFilePath(argv[++i]);
            else if (argv[i] == "--internal" && i + 1 < argv.size())
                internalOverride = argv[++i];
            else if (argv[i] == "--help" || argv[i] == "--version")
                break;
            else
                throw UsageError("Unknown option " + argv[i]);
        }
    } catch (const Error& e) {
        err << e.what() << '\n';
        printUsage(err, table);
        return 2;
    }
    if (i >= argv.size()) {
        printUsage(err, table);
        return 2;
    }
    // --help and --version leave i on themselves, so they are handled here instead of being looked
    // up as a command.
    if (argv[i] == "--help") {
        printUsage(out, table);
        return 0;
    }
    if (argv[i] == "--version") {
        out << "quorvane-batch " << Version << '\n';
        return 0;
    }
    const auto cmd = std::find_if(table.begin(), table.end(), [&](const Command& c) { return argv[i] == c.name; });
    if (cmd == table.end()) {
        err << "Unknown command " << argv[i] << '\n';
        printUsage(err, table);
        return 2;
    }
    // --help anywhere after the command prints its usage line and returns before the settings are
    // loaded, so nothing is saved.
    if (std::find(argv.begin() + static_cast<std::ptrdiff_t>(i) + 1, argv.end(), "--help") != argv.end()) {
        out << "usage: quorvane-batch " << usageLine(*cmd) << '\n';
        return 0;
    }

    // As the main window does: load the settings first, save them at the end, so
    // a parameter given to one command is the default of the next.
    SettingsStore& store = settingsStore();
    const std::string settingsFile = settingsFilePath();
    // Loaded before the folder is chosen, because the stored folder comes from the settings.
    LoadSettings(store, settingsFile);
    const std::string storedInternal = store.text(key::InternalFiles);
    const std::string folder = internalOverride.empty() ? storedInternal : internalOverride;
    data::prepareInternalFolder(folder);

    // The windows a command builds read the folder from the store, as they do in the program.
    store.setText(key::InternalFiles, folder);
    int rc = 1;
    {
        // Scoped so that the data module is destroyed, writing back its changed bound tables,
        // before the settings are saved. It is unregistered before destruction, whether the
        // command returned or threw.
        data::TdmSea dm;
        data::setDmSea(&dm);
        CliContext ctx{dm, folder, out, err};
        try {
            rc = cmd->run(Args(argv.begin() + static_cast<std::ptrdiff_t>(i) + 1, argv.end()), ctx);
        } catch (const UsageError& e) {
            err << e.what() << '\n' << "usage: quorvane-batch " << usageLine(*cmd) << '\n';
            rc = 2;
        } catch (const std::exception& e) {
            err << e.what() << '\n';
            rc = 1;
        }
        data::setDmSea(nullptr);
    } // the data module writes back changed bound tables here, as at the end of the application

    // --internal names a folder for this run only; the stored one is written back.
    store.setText(key::InternalFiles, storedInternal);
    try {
        SaveSettings(store, settingsFile);
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        // A settings save failure turns a successful run into status 1 but keeps a failing
        // command's own status.
        return rc ? rc : 1;
    }
    return rc;
}

} // namespace quorvane::cli
