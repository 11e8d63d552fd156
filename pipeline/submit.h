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

// The request body that post_inventory sends: one line of UTF-8 JSON with the six members.
// Throws inventory::Error when the inventory is not a JSON object or a text holds an
// unpaired surrogate.
std::string payload_text(const std::string& unit_name, const std::string& department,
                         const std::string& machine_user, const json::Value& inventory);

// Posts a body made by payload_text, in this run or an earlier one, byte for byte, in the
// same request as post_inventory, and returns the server answer. The body is not examined.
json::Value post_payload(const std::string& server_url, const std::string& api_key,
                         const std::string& body, const LogFn& log);

}  // namespace inventory
