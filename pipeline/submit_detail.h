// The submission's parts below post_inventory: endpoint, payload text, and a tunable post.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "pipeline/submit.h"
#include "pipeline/log.h"

namespace inventory::submit_detail {

// post_inventory always uses the defaults; tests shorten the limit or trust their own CA.
struct SubmitOptions {
    // Limit on each blocking network step: connecting with the TLS handshake, and every
    // stall while sending or while waiting for answer data. The exchange as a whole has none.
    long wait_limit_seconds = 60;
    // PEM file of trusted certificates; empty: the system's trust store.
    std::string ca_file;
};

// The base URL less every trailing "/", followed by "/api.php"; nothing else is touched.
std::string endpoint_for(std::string_view server_url);

using inventory::payload_text;

json::Value post_inventory_with(const SubmitOptions& options, const std::string& server_url,
                                const std::string& api_key, const std::string& unit_name,
                                const std::string& department, const std::string& machine_user,
                                const json::Value& inventory, const LogFn& log);
json::Value post_payload_with(const SubmitOptions& options, const std::string& server_url,
                              const std::string& api_key, const std::string& body,
                              const LogFn& log);

}  // namespace inventory::submit_detail
