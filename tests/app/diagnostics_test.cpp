// The diagnostics text: everything support needs, nothing secret.

#include "app/diagnostics.h"

#include <gtest/gtest.h>

#include "platform/query_escape.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "Pa55 w&rd=中文";
constexpr const char* kStoredPassword = "quorlin-protected:QUJDREVGR0hJSktMTU5PUA==";
constexpr const char* kToken = "tok/en+SECRET==value";
constexpr const char* kMfaSecret = "JBSWY3DPEHPK3PXPKRSXG5CT";

// A client that holds every secret, and lets them leak into its log the ways they could.
DiagnosticsState stateWithEverySecret() {
    DiagnosticsState state;
    state.clientVersion = "1.0.0";
    state.system = "linux amd64";
    state.settings.serverURL = "https://zt.example.test:8443";
    state.settings.savedUsername = "demouser";
    state.settings.rememberPassword = true;
    state.settings.savedPassword = kPassword;
    state.settings.deviceUUID = "UUID-504331-aa:bb:cc:dd:ee:01";
    state.storedPassword = kStoredPassword;
    state.token = kToken;
    state.earlierSecrets = {kMfaSecret};
    state.signedIn = true;
    state.connected = true;
    state.adapterState = "Quorlin 10.8.0.5 255.255.0.0 mtu 1420";
    state.routes = {"10.20.0.0/16", "172.16.5.0/24"};
    const auto t = std::chrono::system_clock::time_point(1766129701123ms);
    state.logLines = {
        {t, "[Quorlin Tunnel] 正在拨号数据通道"},
        {t + 1s, "[Quorlin Tunnel] ws://127.0.0.1:8080/api/v1/client/tunnel-ws?uuid=U&token=" +
                     escapeQueryComponent(kToken) + "&x=1"},
        {t + 2s, "[Quorlin Client] otpauth://totp/Quorlin:demouser?secret=OTHERSECRETXYZ&issuer=Q"},
        {t + 3s, std::string("[Quorlin Client] stray ") + kPassword + " and " + kToken},
        {t + 4s, std::string("[Quorlin Client] file said \"") + kStoredPassword + "\""},
        {t + 5s, std::string("[Quorlin Client] enrol ") + kMfaSecret},
    };
    return state;
}

TEST(Diagnostics, HoldsNoSecretOfTheClient) {
    const std::string text = diagnosticsText(stateWithEverySecret());
    const std::string secrets[] = {
        kPassword,
        escapeQueryComponent(kPassword),
        kStoredPassword,
        "QUJDREVGR0hJSktMTU5PUA",  // the protected bytes alone
        kToken,
        escapeQueryComponent(kToken),
        kMfaSecret,
        "OTHERSECRETXYZ",  // a secret only its URL parameter names
    };
    for (const auto& secret : secrets)
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
    EXPECT_EQ(text.find("saved_password"), std::string::npos);
}

TEST(Diagnostics, HoldsEverythingElse) {
    const std::string text = diagnosticsText(stateWithEverySecret());
    const std::string expected[] = {
        "1.0.0",
        "linux amd64",
        "\"server_url\": \"https://zt.example.test:8443\"",
        "\"saved_username\": \"demouser\"",
        "\"remember_password\": true",
        "\"routing_mode\": \"split\"",
        "\"device_uuid\": \"UUID-504331-aa:bb:cc:dd:ee:01\"",
        "记住的密码: 已移除",
        "会话令牌: 已移除",
        "隧道已连接: 是",
        "Quorlin 10.8.0.5 255.255.0.0 mtu 1420",
        "10.20.0.0/16\n172.16.5.0/24\n",
        "2025-12-19 07:35:01.123Z [Quorlin Tunnel] 正在拨号数据通道",
        "tunnel-ws?uuid=U&token=[已隐去]&x=1",
        "?secret=[已隐去]&issuer=Q",
        "2025-12-19 07:35:04.123Z [Quorlin Client] stray [已隐去] and [已隐去]",
        "2025-12-19 07:35:06.123Z [Quorlin Client] enrol [已隐去]",
    };
    for (const auto& piece : expected)
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
}

TEST(Diagnostics, AClientWithoutSecretsSaysSo) {
    DiagnosticsState state;
    state.settings = zeroClientConfig();
    const std::string text = diagnosticsText(state);
    EXPECT_NE(text.find("记住的密码: 无"), std::string::npos);
    EXPECT_NE(text.find("会话令牌: 无"), std::string::npos);
    EXPECT_NE(text.find("== 最近日志 ==\n(无)"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorlin
