// Settings precedence: a complete build unit wins; otherwise the environment decides both.
#include <gtest/gtest.h>

#include <map>

#include "app/inventory_client.h"

using namespace inventory;

namespace {
using Env = std::map<std::string, std::string>;
EnvLookup lookup(const Env& env) {
    // The map is captured by value, so the returned lookup keeps working after the caller's map is
    // gone; a name absent from the map reads as unset.
    return [env](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
}
}  // namespace

TEST(Settings, Precedence) {
    struct Case {
        const char* what;
        std::optional<BuildSecrets> unit;
        Env env;
        ClientSettings expected;
    };
    const Env both{{"TAMBRIL_SERVER_URL", "https://env.example"}, {"TAMBRIL_API_KEY", "env-key"}};
    // A unit counts only when it has both a URL and a key. Otherwise it is ignored as a whole and
    // each value comes from its variable. An unset URL falls back to the default passed in, and an
    // unset key to an empty text. A variable set to an empty text counts as set, and values are
    // taken as they are, spaces included.
    const Case cases[] = {
        {"complete unit ignores the environment", BuildSecrets{"https://unit.example", "unit-key"},
         both, {"https://unit.example", "unit-key"}},
        {"unit without URL: both from the environment", BuildSecrets{std::nullopt, "unit-key"},
         both, {"https://env.example", "env-key"}},
        {"unit without key: both from the environment", BuildSecrets{"https://unit.example", std::nullopt},
         {}, {"https://default.example", ""}},
        {"no unit, nothing set", std::nullopt, {}, {"https://default.example", ""}},
        {"empty variables are empty, not defaults", std::nullopt,
         {{"TAMBRIL_SERVER_URL", ""}, {"TAMBRIL_API_KEY", ""}}, {"", ""}},
        {"values are not trimmed", std::nullopt,
         {{"TAMBRIL_SERVER_URL", " https://x/ "}, {"TAMBRIL_API_KEY", " k "}}, {" https://x/ ", " k "}},
        {"a complete unit may hold empty texts", BuildSecrets{"", ""}, both, {"", ""}},
    };
    for (const Case& c : cases) {
        const ClientSettings s = resolve_settings(c.unit, lookup(c.env), "https://default.example");
        EXPECT_EQ(s.server_url, c.expected.server_url) << c.what;
        EXPECT_EQ(s.api_key, c.expected.api_key) << c.what;
    }
}

TEST(Settings, UnitTakesNoEnvironmentLookup) {
    int lookups = 0;
    // With a complete unit, resolve_settings must return without asking the environment for
    // anything, which the counter shows.
    const EnvLookup counting = [&](std::string_view) -> std::optional<std::string> {
        ++lookups;
        return std::nullopt;
    };
    resolve_settings(BuildSecrets{"https://u", "k"}, counting, "https://d");
    EXPECT_EQ(lookups, 0);
}
