// Start-up and command-line front end: settings, resources, unit list, options, unattended run.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"

namespace inventory {

// ---- Client settings --------------------------------------------------------------

// What a build-time settings unit provides; absent members mean "not provided".
struct BuildSecrets {
    std::optional<std::string> server_url;
    std::optional<std::string> api_key;
};

struct ClientSettings {
    std::string server_url;  // BUILT_IN_SERVER_URL
    std::string api_key;     // BUILT_IN_API_KEY
};

// The unit compiled into this build, or nullopt when the build carries none.
std::optional<BuildSecrets> build_secrets();
// The default server base URL fixed when the program was built.
std::string_view default_server_url();

// Precedence for the pair: a complete unit wins and the environment is not read;
// otherwise both come from the environment (absent variable -> default).
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
ClientSettings resolve_settings(const std::optional<BuildSecrets>& unit, const EnvLookup& env,
                                std::string_view default_url);

// Resolved once, on first use (main calls it first); read-only afterwards.
const ClientSettings& client_settings();

// ---- Resources and the unit list ----------------------------------------------------

bool is_frozen();
std::filesystem::path app_dir();
// First existing of: <dist folder>/name, <app>/name, <app>/../name, <app>/../shared/name;
// else <app>/name. Never fails.
std::filesystem::path resource_path(std::string_view name);
std::filesystem::path resource_path_in(std::string_view name, const std::filesystem::path& app,
                                       const std::optional<std::filesystem::path>& dist_folder);

// The unit names in file order. A non-text element is held as its JSON text so that it
// can be listed, and is flagged so that it never passes a unit check.
struct UnitList {
    std::vector<std::string> names;
    std::vector<bool> is_text;
    // True when `unit` equals, code point for code point, a text element.
    bool contains(std::string_view unit) const;
};

inline constexpr std::string_view UNITS_INVALID_MESSAGE = "units.json không hợp lệ.";

UnitList load_units();
UnitList load_units_from(const std::filesystem::path& file);
UnitList parse_units(std::string_view bytes);

// ---- Command line ------------------------------------------------------------------

struct Options {
    bool no_elevate = false;  // accepted; nothing reads it
    bool cli_submit = false;
    std::string unit;
    std::string department;
    std::string machine_user;
};

struct ParseOutcome {
    enum class Kind { Ok, Help, Error } kind = Kind::Ok;
    Options options;
    std::string text;  // help text (Help) or usage and error lines (Error)
};

std::string usage_line();
ParseOutcome parse_arguments(const std::vector<std::string>& args);
// Parses the process arguments; prints and ends the process on help (0) or error (2).
Options parse_args(const std::vector<std::string>& args);

// ---- Unattended run ----------------------------------------------------------------

inline constexpr std::string_view INVALID_UNIT_MESSAGE = "Invalid --unit";
inline constexpr std::string_view MISSING_USER_MESSAGE = "Missing --machine-user";

// Writes the message and one LF to standard output (lone surrogates as "?"), flushed.
void cli_log(const std::string& message);
// Writes a failure message on one line of standard error.
void cli_error(const std::string& message);

// One submission from the options; returns the exit status (0 success, 1 failed check).
// Failures of collection and submission propagate as exceptions.
int run_cli(const Options& args, const UnitList& units);

}  // namespace inventory
