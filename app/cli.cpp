// The unattended mode: two checks, one collection, then one submission (the answer printed) or
// the submission saved into a folder.
#include "app/cli.h"
#include "app/saved_submissions.h"
#include "app/settings.h"
#include "common/error.h"
#include "common/json.h"
#include "common/utf8.h"
#include "pipeline/collect.h"
#include "pipeline/submit.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/system.h"

namespace inventory {

void cli_log(const std::string& message) {
    platform::write_stdout(utf8::replace_surrogates(message) + "\n");
}

void cli_error(const std::string& message) {
    platform::write_stderr(utf8::replace_surrogates(message) + "\n");
}

namespace {

// The collection saved as the exact body a submission would send; no server setting is used.
int save_for_later(const Options& args, const std::filesystem::path& folder) {
    const auto failure = [](const Error& e) {
        return Error("Không lưu được dữ liệu kiểm kê: " + std::string(e.what()));
    };
    // The folder is made before the collection, so that a wrong one costs no four minutes.
    try {
        platform::create_folders(folder);
    } catch (const Error& e) {
        throw failure(e);
    }
    const json::Value inventory = collect_inventory(cli_log);
    const std::string body = payload_text(args.unit, args.department, args.machine_user, inventory);
    std::filesystem::path saved;
    try {
        saved = save_submission(folder, saved_file_name(inventory, args.unit), body);
    } catch (const Error& e) {
        throw failure(e);
    }
    cli_log("Đã lưu dữ liệu kiểm kê vào tệp " + platform::path_text(saved));
    return 0;
}

}  // namespace

int run_cli(const Options& args, const UnitList& units) {
    if (!units.contains(args.unit)) {
        cli_error(std::string(INVALID_UNIT_MESSAGE));
        return 1;
    }
    if (args.machine_user.empty()) {
        cli_error(std::string(MISSING_USER_MESSAGE));
        return 1;
    }
    if (args.save_to) return save_for_later(args, platform::path_from_text(*args.save_to));
    const ClientSettings& settings = client_settings();
    const json::Value inventory = collect_inventory(cli_log);
    const json::Value answer =
        post_inventory(settings.server_url, settings.api_key, args.unit, args.department,
                       args.machine_user, inventory, cli_log);
    cli_log(json::write_indented(answer));
    return 0;
}

}  // namespace inventory
