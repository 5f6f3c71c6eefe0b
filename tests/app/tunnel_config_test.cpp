// The data-channel URL the app gives the tunnel.

#include <gtest/gtest.h>

#include <cstdint>

#include "app/tunnel_config.h"

namespace quorlin {
namespace {

TEST(DataChannelURL, SchemeRewriteDefaultsAndEscaping) {
    struct Case {
        const char* name;
        std::string serverURL;
        std::string vip;
        std::string expected;
    };
    for (const Case& c : {
             Case{"Plain", "http://gw.example:8080", "10.8.0.5",
                  "ws://gw.example:8080/api/v1/client/tunnel-ws?vip=10.8.0.5&uuid=UUID-1 a&"
                  "token=t+%26%3D%E4%B8%AD-_.~"},
             Case{"TLSWithTrailingSlash", "https://gw.example/", "",
                  "wss://gw.example//api/v1/client/tunnel-ws?vip=10.8.0.2&uuid=UUID-1 a&"
                  "token=t+%26%3D%E4%B8%AD-_.~"},
             Case{"CapitalsStay", "HTTPS://gw.example", "10.8.0.5",
                  "HTTPS://gw.example/api/v1/client/tunnel-ws?vip=10.8.0.5&uuid=UUID-1 a&"
                  "token=t+%26%3D%E4%B8%AD-_.~"},
         }) {
        EXPECT_EQ(tunnelDataChannelURL(c.serverURL, c.vip, "UUID-1 a", "t &=中-_.~"), c.expected)
            << c.name;
    }
}

TEST(DataChannelURL, AddressIsEscaped) {
    EXPECT_EQ(tunnelDataChannelURL("http://gw.example", "10.8.0.5&token=forged", "UUID-1", "t"),
              "ws://gw.example/api/v1/client/tunnel-ws?vip=10.8.0.5%26token%3Dforged"
              "&uuid=UUID-1&token=t");
    EXPECT_EQ(tunnelDataChannelURL("http://gw.example", "", "UUID-1", "t"),
              "ws://gw.example/api/v1/client/tunnel-ws?vip=10.8.0.2&uuid=UUID-1&token=t");
}

TEST(DataChannelURL, NoServerMeansNoDataChannel) {
    EXPECT_EQ(tunnelDataChannelURL("", "10.8.0.5", "UUID-1", "t"), "");
}

// The settings' routing_mode as the tunnel takes it.
TEST(TunnelSettings, OnlyGlobalIsTheFullTunnel) {
    EXPECT_EQ(tunnelRoutingMode("global"), tunnel::RoutingMode::Full);
    for (const char* other : {"split", "", "Global", "global ", "full"})
        EXPECT_EQ(tunnelRoutingMode(other), tunnel::RoutingMode::Split) << other;
}

}  // namespace
}  // namespace quorlin
