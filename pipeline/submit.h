// Inventory submission: one HTTP(S) POST of the payload to <base>/api.php.
#pragma once

#include <string>

#include "common/json.h"
#include "pipeline/log.h"

namespace inventory {

// Posts the payload and returns the server answer (any JSON value).
json::Value post_inventory(const std::string& server_url, const std::string& api_key,
                           const std::string& unit_name, const std::string& department,
                           const std::string& machine_user, const json::Value& inventory,
                           const LogFn& log);

}  // namespace inventory
