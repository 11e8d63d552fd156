// The parts of the Windows proxy settings that are plain text: proxy lists and bypass lists.
#include "platform/proxy.h"

#include <algorithm>
#include <vector>

#include "platform/wildcard.h"

namespace inventory::platform {
namespace {

// Lowers only ASCII letters and ignores the locale, so the bytes of a UTF-8 name outside ASCII are
// left unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Splits on any of the separators and drops empty runs: "a;;b " gives "a" and "b". A missing final
// separator counts as the end of the text.
std::vector<std::string_view> entries(std::string_view list, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < list.size()) {
        const std::size_t end = std::min(list.find_first_of(separators, pos), list.size());
        if (end > pos) out.push_back(list.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// Compares exactly; both callers lower the name and the pattern first, which is how case is
// ignored.
bool matches(std::string_view name, std::string_view pattern) {
    return wildcard_matches<char>(name, pattern, [](char p, char n) { return p == n; });
}

}  // namespace

std::string proxy_for_scheme(std::string_view list, std::string_view scheme) {
    const std::string wanted = lowered(scheme);
    std::string unnamed;
    std::string socks;
    for (const std::string_view entry : entries(list, "; \t")) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (unnamed.empty()) unnamed = std::string(entry);
            continue;
        }
        const std::string name = lowered(entry.substr(0, equals));
        const std::string_view value = entry.substr(equals + 1);
        // An entry with an empty value, such as "http=", is skipped, so it neither serves the
        // scheme nor hides later entries.
        if (value.empty()) continue;
        if (name == wanted) return std::string(value);
        if (name == "socks" && socks.empty()) socks = "socks4://" + std::string(value);
    }
    return !unnamed.empty() ? unnamed : socks;
}

bool bypasses_proxy(std::string_view list, std::string_view host, std::string_view port) {
    const std::string name = lowered(host);
    // Loopback is checked before the list. The "127." prefix covers every 127.x address as text.
    if (name == "localhost" || name == "::1" || name == "[::1]" || name.starts_with("127.")) {
        return true;
    }
    // The "host:port" form lets a list entry such as "intranet:8080" match only that port.
    const std::string with_port = name + ":" + std::string(port);
    for (std::string_view entry : entries(list, "; \t\r\n,")) {
        if (entry == "<local>") {
            // "<local>" matches only names with neither a dot nor a colon, so IPv6 literals and
            // dotted names never count as local.
            if (name.find('.') == std::string::npos && name.find(':') == std::string::npos) return true;
            continue;
        }
        if (const std::size_t scheme_end = entry.find("://"); scheme_end != std::string_view::npos) {
            entry.remove_prefix(scheme_end + 3);
        }
        const std::string pattern = lowered(entry);
        if (matches(name, pattern) || matches(with_port, pattern)) return true;
    }
    return false;
}

}  // namespace inventory::platform
