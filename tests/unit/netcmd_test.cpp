// The Windows command lines, the data-channel URL and the reading of dial failures.

#include <gtest/gtest.h>

#include "platform/query_escape.h"

#include "tunnel/bringup.h"
#include "tunnel/netsh_commands.h"
#include "tunnel/routes.h"
#include "tunnel/text.h"

namespace quorlin::tunnel {
namespace {

// Each argument is one list element, so "name=My Tunnel" keeps its space and needs no quotes at
// this level.
TEST(NetshCommands, AddressAndDNS) {
    EXPECT_EQ(netshSetAddressCommand("Quorlin", "10.8.0.5", "255.255.0.0"),
              (CommandLine{"netsh", "interface", "ipv4", "set", "address", "name=Quorlin", "static",
                           "10.8.0.5", "255.255.0.0"}));
    EXPECT_EQ(netshSetDNSCommand("My Tunnel", "223.5.5.5"),
              (CommandLine{"netsh", "interface", "ipv4", "set", "dnsservers", "name=My Tunnel",
                           "static", "223.5.5.5", "primary"}));
}

// Each delete names its route as fully as the add did, so `route` leaves every other route to
// the destination alone (a user's, or one on another interface).
TEST(RouteCommands, BothFormsAndTheirExactDeletes) {
    // Both rows below dereference the prefix, so the test must stop here if parsing fails.
    auto prefix = parseRoutePrefix("10.20.0.0/16");
    ASSERT_TRUE(prefix);
    struct Case {
        const char* name;
        TunnelRoute route;
        CommandLine add;
        CommandLine remove;
    };
    for (const Case& c : {
             Case{"Interface",
                  {*prefix, 23, "10.8.0.5"},
                  {"route", "add", "10.20.0.0", "mask", "255.255.0.0", "0.0.0.0", "if", "23",
                   "metric", "1"},
                  {"route", "delete", "10.20.0.0", "mask", "255.255.0.0", "0.0.0.0", "if", "23"}},
             Case{"Gateway",
                  {*prefix, 0, "10.8.0.5"},
                  {"route", "add", "10.20.0.0", "mask", "255.255.0.0", "10.8.0.5", "metric", "1"},
                  {"route", "delete", "10.20.0.0", "mask", "255.255.0.0", "10.8.0.5"}},
         }) {
        EXPECT_EQ(routeAddCommand(c.route), c.add) << c.name;
        EXPECT_EQ(routeDeleteCommand(c.route), c.remove) << c.name;
    }
}

// The mask has as many leading one bits as the prefix length: /23 fills two bytes and seven bits
// of the third, giving 255.255.254.0. A length above 32, below zero or missing is rejected, as are
// an address of three parts, IPv6 and empty text.
TEST(RoutePrefix, MasksAndRejects) {
    struct Case {
        const char* text;
        std::optional<std::string> mask;
    };
    for (const Case& c :
         {Case{"0.0.0.0/0", "0.0.0.0"}, Case{"10.0.0.0/8", "255.0.0.0"},
          Case{"10.1.2.0/23", "255.255.254.0"}, Case{"10.1.2.3/32", "255.255.255.255"},
          Case{"10.0.0.0/33", std::nullopt}, Case{"10.0.0.0/", std::nullopt},
          Case{"10.0.0.0/-1", std::nullopt}, Case{"10.0.0/8", std::nullopt},
          Case{"fd00::/8", std::nullopt}, Case{"", std::nullopt}}) {
        auto prefix = parseRoutePrefix(c.text);
        ASSERT_EQ(prefix.has_value(), c.mask.has_value()) << c.text;
        // The assertion above made both sides agree, so c.mask holds a value whenever prefix does.
        if (prefix) {
            EXPECT_EQ(prefix->mask, *c.mask) << c.text;
        }
    }
}

TEST(DataChannelURL, SchemeRewriteDefaultsAndEscaping) {
    struct Case {
        const char* name;
        std::string serverURL;
        std::string vip;
        std::string expected;
    };
    // http becomes ws and https becomes wss, and an empty address is replaced by 10.8.0.2.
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
        Config cfg;
        cfg.serverURL = c.serverURL;
        cfg.address = c.vip;
        cfg.deviceUUID = "UUID-1 a";
        // Mixes the escaping cases: the space becomes +, & and = become %26 and %3D, the Chinese
        // character becomes its three UTF-8 bytes, and -_.~ stay as they are.
        cfg.token = "t &=中-_.~";
        EXPECT_EQ(dataChannelURL(cfg), c.expected) << c.name;
    }
}

// The token is the last parameter, so cutting right after "token=" hides it and keeps the rest of
// the URL for the log.
TEST(DataChannelURL, LoggedFormEndsAfterTheTokenKey) {
    EXPECT_EQ(loggableURL("ws://h/api/v1/client/tunnel-ws?vip=1&uuid=u&token=abc%20def"),
              "ws://h/api/v1/client/tunnel-ws?vip=1&uuid=u&token=");
}

TEST(QueryEscape, EveryOtherByteIsEscapedUpperCase) {
    EXPECT_EQ(escapeQueryComponent("aZ09-_.~"), "aZ09-_.~");
    // A space turns into + and a real plus into %2B, so the two stay distinct. Escaping works on
    // bytes, so 0xFF, which is not valid UTF-8, simply becomes %FF.
    EXPECT_EQ(escapeQueryComponent("a b+c/d?\xff"), "a+b%2Bc%2Fd%3F%FF");
}

// The order of the rules shows in "eof after timeout", which fits both the EOF and the timeout
// rule and gets the EOF text. That row also shows that letter case is ignored. The last message
// mentions no EOF, refusal or timeout and gets the general text.
TEST(DialFailureReason, FirstMatchingRuleWins) {
    struct Case {
        const char* message;
        const char* reason;
    };
    for (const Case& c : {
             Case{"websocket: unexpected EOF", "网关服务端连接已关闭 (EOF)"},
             Case{"dial tcp 127.0.0.1:1: Connection refused", "服务端端口拒绝连接 (服务未运行)"},
             Case{"No connection could be made because the target machine actively refused it",
                  "服务端端口拒绝连接 (服务未运行)"},
             Case{"dial tcp 10.0.0.1:443: i/o timeout", "连接服务端超时"},
             Case{"context deadline exceeded", "连接服务端超时"},
             Case{"eof after timeout", "网关服务端连接已关闭 (EOF)"},
             Case{"malformed ws or wss URL", "网关服务未启动或已停止运行"},
         }) {
        EXPECT_EQ(dialFailureReason(c.message), c.reason) << c.message;
    }
}

}  // namespace
}  // namespace quorlin::tunnel
