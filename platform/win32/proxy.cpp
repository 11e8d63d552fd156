// The user's Windows proxy settings (WinHTTP's reading of the Internet settings) for libcurl.
#include "platform/proxy.h"

#include "platform/win32/win32_util.h"

#include <winhttp.h>  // after windows.h, which it needs

#include <array>
#include <string_view>

#include "platform/system.h"

namespace inventory::platform {
namespace {

using win32::from_wide;
using win32::to_wide;

struct UrlParts {
    std::string scheme, host, port;
};

UrlParts url_parts(std::string_view url) {
    UrlParts parts;
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return parts;
    parts.scheme = std::string(url.substr(0, scheme_end));
    std::string_view authority = url.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // Searching from the end drops everything up to the last '@', so a user part that itself holds
    // '@' never reaches the host.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // A bracketed IPv6 host ends after its ']', so the colons inside the brackets are not taken
    // for the port separator.
    const std::size_t host_end = authority.starts_with('[') ? authority.find(']') + 1
                                                            : authority.find(':');
    parts.host = std::string(authority.substr(0, host_end));
    if (host_end < authority.size() && authority[host_end] == ':') {
        parts.port = std::string(authority.substr(host_end + 1));
    }
    if (parts.port.empty()) parts.port = parts.scheme == "https" ? "443" : "80";
    return parts;
}

// The strings WinHTTP hands over are the caller's to free with GlobalFree.
struct GlobalText {
    // May be null. Freed once, when the wrapper goes out of scope.
    wchar_t* text;
    explicit GlobalText(wchar_t* owned) : text(owned) {}
    GlobalText(const GlobalText&) = delete;
    GlobalText& operator=(const GlobalText&) = delete;
    ~GlobalText() {
        if (text != nullptr) ::GlobalFree(text);
    }
    // A null text reads as the empty text.
    std::string utf8() const { return text != nullptr ? from_wide(text) : std::string(); }
};

struct InternetHandle {
    HINTERNET handle;
    explicit InternetHandle(HINTERNET owned) : handle(owned) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (handle != nullptr) ::WinHttpCloseHandle(handle);
    }
};

// What the configuration script says for `url`; nullopt when it cannot be fetched or run.
std::optional<std::string> from_script(const wchar_t* script, std::string_view url,
                                       const std::string& scheme) {
    // The session itself uses no proxy, so the configuration script is fetched directly.
    const InternetHandle session{::WinHttpOpen(L"VOREN-Inventory-Client", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
    if (session.handle == nullptr) return std::nullopt;
    // A script server that does not answer must not hold up the submission for long.
    ::WinHttpSetTimeouts(session.handle, 10000, 10000, 10000, 10000);
    // Only the given script URL is used, with no automatic discovery. Logon credentials may be
    // sent if the script server asks for them.
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script;
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const std::wstring wide_url = to_wide(url);
    if (!::WinHttpGetProxyForUrl(session.handle, wide_url.c_str(), &options, &info)) {
        return std::nullopt;
    }
    // Both strings are wrapped before the access type is checked, so they are freed on every
    // return below.
    const GlobalText proxy{info.lpszProxy};
    const GlobalText bypass{info.lpszProxyBypass};
    // When the script says to go direct, this returns an empty text rather than nullopt. The
    // caller then takes the answer as it is and does not fall back to the fixed settings.
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return std::string();
    return proxy_for_scheme(proxy.utf8(), scheme);
}

}  // namespace

std::optional<std::string> system_proxy_for(std::string_view url) {
    // libcurl reads these itself; whoever set one has chosen for this program.
    static constexpr std::array<std::string_view, 4> VARIABLES = {"http_proxy", "https_proxy",
                                                                  "all_proxy", "no_proxy"};
    // A variable that is set but empty does not count as a choice.
    for (const std::string_view name : VARIABLES) {
        if (const auto value = get_env(name); value && !value->empty()) return std::nullopt;
    }
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    const GlobalText script{config.lpszAutoConfigUrl};
    const GlobalText proxy{config.lpszProxy};
    const GlobalText bypass{config.lpszProxyBypass};

    const UrlParts parts = url_parts(url);
    // The script is tried first. Only when it cannot be fetched or run do the fixed proxy and
    // bypass list decide.
    if (script.text != nullptr && script.text[0] != L'\0') {
        if (auto chosen = from_script(script.text, url, parts.scheme)) return chosen;
    }
    const std::string fixed = proxy_for_scheme(proxy.utf8(), parts.scheme);
    // No fixed proxy for this scheme gives nullopt. A bypassed host and port gives the empty text.
    if (fixed.empty()) return std::nullopt;
    if (bypasses_proxy(bypass.utf8(), parts.host, parts.port)) return std::string();
    return fixed;
}

}  // namespace inventory::platform
