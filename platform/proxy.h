// The proxy that the user's system settings choose for an address, for libcurl, which reads
// only the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace inventory::platform {

// How to reach `url` by the system's settings: the proxy as libcurl takes it ("host:port",
// "socks4://host:port"), the empty text for a direct connection, or nullopt when the
// settings add nothing to what libcurl reads itself. Windows: nullopt when a proxy variable
// (http_proxy, https_proxy, all_proxy, no_proxy) is set; otherwise the user's Internet
// settings, a configuration script first (resolved for this address), then a fixed proxy
// with its bypass list. Elsewhere always nullopt. Never fails: unreadable settings are none.
std::optional<std::string> system_proxy_for(std::string_view url);

// The entry of a Windows proxy list that serves `scheme`: in "a:1;https=b:2;socks=c:3" an
// entry named for the scheme, else the first unnamed one, else socks (as socks4://);
// empty when none serves.
std::string proxy_for_scheme(std::string_view list, std::string_view scheme);

// Whether a Windows bypass list ("*.lan;10.*;<local>", separated by ';', ',' or spaces,
// '*' for any run of characters, case ignored) names `host` (or "host:port"); "<local>"
// names every host without a dot, and loopback is always bypassed.
bool bypasses_proxy(std::string_view list, std::string_view host, std::string_view port);

}  // namespace inventory::platform
