// Resolution of the server base URL and API key, once per process.
#include "app/settings.h"
#include "platform/system.h"

namespace inventory {

ClientSettings resolve_settings(const std::optional<BuildSecrets>& unit, const EnvLookup& env,
                                std::string_view default_url) {
    // The key is taken before the URL, and the pair never mixes its two sources.
    if (unit && unit->api_key && unit->server_url) {
        return ClientSettings{*unit->server_url, *unit->api_key};
    }
    ClientSettings settings;
    settings.server_url = env("TAMBRIL_SERVER_URL").value_or(std::string(default_url));
    settings.api_key = env("TAMBRIL_API_KEY").value_or(std::string());
    return settings;
}

const ClientSettings& client_settings() {
    static const ClientSettings settings =
        resolve_settings(build_secrets(), &platform::get_env, default_server_url());
    return settings;
}

}  // namespace inventory
