// The unattended mode: two checks, one collection, one submission, the answer printed.
#include "app/cli.h"
#include "app/settings.h"
#include "common/json.h"
#include "common/utf8.h"
#include "pipeline/collect.h"
#include "pipeline/submit.h"
#include "platform/system.h"

namespace inventory {

void cli_log(const std::string& message) {
    platform::write_stdout(utf8::replace_surrogates(message) + "\n");
}

void cli_error(const std::string& message) {
    platform::write_stderr(utf8::replace_surrogates(message) + "\n");
}

int run_cli(const Options& args, const UnitList& units) {
    if (!units.contains(args.unit)) {
        cli_error(std::string(INVALID_UNIT_MESSAGE));
        return 1;
    }
    if (args.machine_user.empty()) {
        cli_error(std::string(MISSING_USER_MESSAGE));
        return 1;
    }
    const ClientSettings& settings = client_settings();
    const json::Value inventory = collect_inventory(cli_log);
    const json::Value answer =
        post_inventory(settings.server_url, settings.api_key, args.unit, args.department,
                       args.machine_user, inventory, cli_log);
    cli_log(json::write_indented(answer));
    return 0;
}

}  // namespace inventory
