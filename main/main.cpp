// Program entry: settings, DPI, options, then sending saved submissions, or the unit list and
// the unattended run or the window.
#include <exception>

#include "app/inventory_client.h"
#include "platform/files.h"
#include "platform/system.h"
#include "ui/window_main.h"

int main(int argc, char** argv) {
    using namespace inventory;
    try {
        client_settings();
        platform::declare_dpi_aware();
        const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
        const Options options = parse_args(arguments);
        // Sending saved submissions needs no unit list: each file carries its own unit.
        if (options.send_saved) {
            return run_send_saved(platform::path_from_text(*options.send_saved), client_settings());
        }
        const UnitList units = load_units();
        if (options.cli_submit) return run_cli(options, units);
        return run_window(argc, argv, units);
    } catch (const std::exception& e) {
        cli_error(e.what());
        return 1;
    }
}
