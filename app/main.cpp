// Quorvane: smoothed reference curves from compilations of age, value and uncertainty.
#include <cstring>
#include <iostream>

#include "app/main_window.h"
#include "data/dm_sea.h"
#include "platform/ui/application.h"
#include "platform/version.h"

namespace {

constexpr const char* Usage = "usage: quorvane [--help | --version] [toolkit options such as -platform NAME]\n";

constexpr const char* Help = "\n"
                             "Smoothed reference curves from compilations of age, value and one-sigma uncertainty:\n"
                             "a weighted cubic smoothing spline with +95 % and -95 % envelopes, a moving mean,\n"
                             "median or trimean, grids, charts, printing and exports through report templates.\n"
                             "\n"
                             "  --help      show this text\n"
                             "  --version   show the version\n"
                             "\n"
                             "Settings file: $XDG_CONFIG_HOME/Quorvane.INI, else ~/.config/Quorvane.INI;\n"
                             "  the environment variable QUORVANE_INI names another file.\n"
                             "Internal files: the folder named by \"Internal files\" in the settings file,\n"
                             "  by default $XDG_DATA_HOME/Quorvane, else ~/.local/share/Quorvane.\n"
                             "quorvane-batch runs the same work without windows.\n";

} // namespace

int main(int argc, char** argv)
{
    // Answered before the toolkit starts, so that they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << Usage << Help;
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "quorvane " << quorvane::Version << '\n';
            return 0;
        }
    }
    quorvane::ui::Application app(argc, argv);
    // The toolkit has taken its own options (-platform, -style, ...) out of argv;
    // the program itself takes no other argument.
    if (argc > 1) {
        std::cerr << (argv[1][0] == '-' ? "Unknown option " : "Unexpected argument ") << argv[1] << '\n' << Usage;
        return 2;
    }
    quorvane::app::TfmMain main;
    quorvane::data::TdmSea dm;
    quorvane::data::setDmSea(&dm);
    main.show();
    const int rc = app.exec();
    quorvane::data::setDmSea(nullptr);
    return rc;
}
