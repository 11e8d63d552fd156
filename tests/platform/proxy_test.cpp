// Reading the Windows proxy and bypass lists, and the environment taking precedence.
#include <gtest/gtest.h>

#include "platform/proxy.h"

namespace inventory::platform {
namespace {

TEST(ProxyList, ChoosesTheEntryForTheScheme) {
    struct Case {
        const char* list;
        const char* scheme;
        const char* expected;
    };
    const Case cases[] = {
        {"proxy.lan:8080", "https", "proxy.lan:8080"},
        {"http=a:1;https=b:2", "https", "b:2"},
        {"http=a:1;https=b:2", "http", "a:1"},
        {"HTTPS=b:2 a:3", "https", "b:2"},
        {"ftp=f:21;c:3", "https", "c:3"},
        {"http=a:1;socks=s:1080", "https", "socks4://s:1080"},
        {"http=a:1", "https", ""},
        {"https=;c:3", "https", "c:3"},
        {"", "https", ""},
        {"first:1;second:2", "https", "first:1"},
    };
    for (const Case& c : cases) {
        // The message names the list and the scheme of a failing case.
        EXPECT_EQ(proxy_for_scheme(c.list, c.scheme), c.expected) << c.list << " for " << c.scheme;
    }
}

// Loopback names bypass even with an empty list, and <local> covers only names without a dot.
TEST(ProxyBypass, NamesHostsByPatternLocalNameAndLoopback) {
    struct Case {
        const char* list;
        const char* host;
        bool bypassed;
    };
    const Case cases[] = {
        {"*.lan;10.*", "inventory.lan", true},
        {"*.lan;10.*", "INVENTORY.LAN", true},
        {"*.lan;10.*", "10.1.2.3", true},
        {"*.lan;10.*", "inventory.example.vn", false},
        {"*.lan, 10.*", "10.1.2.3", true},
        {"<local>", "kiemke", true},
        {"<local>", "kiemke.gov.vn", false},
        {"", "localhost", true},
        {"", "127.0.0.1", true},
        {"", "[::1]", true},
        {"https://*.gov.vn", "kiemke.gov.vn", true},
        {"kiemke.gov.vn:8443", "kiemke.gov.vn", true},
        {"kiemke.gov.vn:443", "kiemke.gov.vn", false},
        {"*.gov.vn", "gov.vn.example.com", false},
    };
    for (const Case& c : cases) {
        // Every host is checked with port 8443, so a pattern ending in :8443 matches and one
        // ending in :443 does not.
        EXPECT_EQ(bypasses_proxy(c.list, c.host, "8443"), c.bypassed) << c.list << " / " << c.host;
    }
}

}  // namespace
}  // namespace inventory::platform
