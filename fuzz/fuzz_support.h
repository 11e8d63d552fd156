// Shared pieces of the fuzz harnesses: cutting an input into texts, and failing loudly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/utf8.h"

namespace fuzz {

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every NUL byte: an argument vector or a list of names. NUL cannot
// occur inside a command-line argument, so it is the natural separator.
inline std::vector<std::string> split_at_nul(std::string_view bytes) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            pieces.emplace_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

// A broken property: the message and the offending values go to standard error, and
// abort() makes libFuzzer keep the input as a crash.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "property broken: %s\n", what);
    if (!detail.empty()) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    std::abort();
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
    if (!holds) fail(what, detail);
}

// True when a text or a member name anywhere in the value holds a lone surrogate, which
// the one-line writer must refuse.
inline bool has_lone_surrogate(const inventory::json::Value& value) {
    using Kind = inventory::json::Value::Kind;
    switch (value.kind()) {
        case Kind::String: return inventory::utf8::has_surrogate(value.as_string());
        case Kind::Array:
            for (const auto& element : value.as_array()) {
                if (has_lone_surrogate(element)) return true;
            }
            return false;
        case Kind::Object:
            for (const auto& member : value.as_object()) {
                if (inventory::utf8::has_surrogate(member.name) || has_lone_surrogate(member.value)) {
                    return true;
                }
            }
            return false;
        default: return false;
    }
}

}  // namespace fuzz
