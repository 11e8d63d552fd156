// Client settings: the server base URL and the API key, resolved once at start.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace inventory {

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

}  // namespace inventory
