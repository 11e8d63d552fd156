// Proxies outside Windows: libcurl reads the environment, which is the system's setting.
#include "platform/proxy.h"

namespace inventory::platform {

std::optional<std::string> system_proxy_for(std::string_view) { return std::nullopt; }

}  // namespace inventory::platform
