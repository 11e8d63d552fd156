// The user's proxy settings as WinHTTP reads them, handed on for libcurl.
#include <gtest/gtest.h>

#include <vector>

#include "platform/proxy.h"
#include "win32_test_support.h"

namespace {

using namespace inventory;
using namespace inventory::wintest;

constexpr wchar_t CONNECTIONS_KEY[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t SETTINGS_VALUE[] = L"DefaultConnectionSettings";

// The Internet settings' binary record: a header (version, counter, flags) and three
// length-prefixed texts, the proxy list, the bypass list and the configuration script.
std::vector<BYTE> connection_settings(std::string_view proxy, std::string_view bypass) {
    std::vector<BYTE> record;
    const auto add_dword = [&](DWORD value) {
        for (int i = 0; i < 4; ++i) record.push_back(static_cast<BYTE>(value >> (8 * i)));
    };
    const auto add_text = [&](std::string_view text) {
        add_dword(static_cast<DWORD>(text.size()));
        record.insert(record.end(), text.begin(), text.end());
    };
    add_dword(0x46);
    add_dword(1);
    add_dword(0x1 | 0x2);  // direct, and through the proxy
    add_text(proxy);
    add_text(bypass);
    add_text("");
    return record;
}

// Replaces the current user's record for one test and puts the old one back.
class UserProxySettings {
public:
    explicit UserProxySettings(const std::vector<BYTE>& record) {
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, CONNECTIONS_KEY, 0, nullptr, 0,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            throw Error("cannot open the Internet settings");
        }
        DWORD size = 0;
        if (::RegQueryValueExW(key_, SETTINGS_VALUE, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            old_.resize(size);
            ::RegQueryValueExW(key_, SETTINGS_VALUE, nullptr, nullptr, old_.data(), &size);
            had_old_ = true;
        }
        ::RegSetValueExW(key_, SETTINGS_VALUE, 0, REG_BINARY, record.data(),
                         static_cast<DWORD>(record.size()));
    }
    ~UserProxySettings() {
        if (had_old_) {
            ::RegSetValueExW(key_, SETTINGS_VALUE, 0, REG_BINARY, old_.data(),
                             static_cast<DWORD>(old_.size()));
        } else {
            ::RegDeleteValueW(key_, SETTINGS_VALUE);
        }
        ::RegCloseKey(key_);
    }
    UserProxySettings(const UserProxySettings&) = delete;
    UserProxySettings& operator=(const UserProxySettings&) = delete;

private:
    HKEY key_ = nullptr;
    std::vector<BYTE> old_;
    bool had_old_ = false;
};

// Under Wine only: on a PC this would change the user's own settings while it runs.
TEST(SystemProxy, FixedProxyWithItsBypassListUnlessAVariableIsSet) {
    if (!under_wine()) GTEST_SKIP() << "changes the user's proxy settings";
    EnvOverride variables[] = {{"http_proxy", std::nullopt}, {"https_proxy", std::nullopt},
                               {"all_proxy", std::nullopt}, {"no_proxy", std::nullopt}};
    const UserProxySettings settings(
        connection_settings("http=plain.lan:3128;https=secure.lan:8443", "*.lan;<local>"));

    EXPECT_EQ(platform::system_proxy_for("https://kiemke.gov.vn/kk/api.php"), "secure.lan:8443");
    EXPECT_EQ(platform::system_proxy_for("http://kiemke.gov.vn/kk/api.php"), "plain.lan:3128");
    EXPECT_EQ(platform::system_proxy_for("https://inventory.lan/api.php"), "");
    EXPECT_EQ(platform::system_proxy_for("https://kiemke/api.php"), "");
    {
        EnvOverride chosen("HTTPS_PROXY", "http://elsewhere:8080");
        EXPECT_EQ(platform::system_proxy_for("https://kiemke.gov.vn/kk/api.php"), std::nullopt);
    }
}

TEST(SystemProxy, NoneWithoutSettings) {
    if (!under_wine()) GTEST_SKIP() << "changes the user's proxy settings";
    EnvOverride https_proxy("https_proxy", std::nullopt);
    const UserProxySettings settings(connection_settings("", ""));
    EXPECT_EQ(platform::system_proxy_for("https://kiemke.gov.vn/kk/api.php"), std::nullopt);
}

}  // namespace
