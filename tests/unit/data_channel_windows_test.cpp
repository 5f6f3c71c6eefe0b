// The Winsock data channel: this build has no TLS, so a wss address must fail with that reason
// before any connection is made, never fall back to a plain one.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <string>

#include "tunnel/data_channel.h"

namespace quorlin::tunnel {
namespace {

using namespace std::chrono_literals;

// A loopback listener whose queue shows whether anyone connected.
class Listener {
  public:
    Listener() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 4);
        int length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        closeNow();
        WSACleanup();
    }
    void closeNow() {
        if (socket_ != INVALID_SOCKET)
            ::closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    int port() const { return port_; }
    bool connectionWaiting() {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(socket_, &ready);
        timeval wait{0, 300 * 1000};
        return ::select(0, &ready, nullptr, nullptr, &wait) == 1;
    }

  private:
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
};

TEST(WindowsDataChannel, WssIsRefusedAsUnsupportedWithoutConnecting) {
    Listener listener;
    DialFailure failure;
    auto channel = DataChannel::dial(
        "wss://127.0.0.1:" + std::to_string(listener.port()) + "/tunnel", 2s, &failure);
    ASSERT_FALSE(channel);
    EXPECT_NE(channel.error().message.find("no TLS"), std::string::npos) << channel.error().message;
    EXPECT_EQ(failure.error.message, channel.error().message);
    EXPECT_FALSE(failure.refused);
    EXPECT_FALSE(listener.connectionWaiting());
}

TEST(WindowsDataChannel, WsConnectsOverWinsockAndReportsAFailedUpgrade) {
    Listener listener;
    // The listener never answers, so the upgrade ends at the limit, after a real connection.
    auto started = std::chrono::steady_clock::now();
    auto channel = DataChannel::dial(
        "ws://127.0.0.1:" + std::to_string(listener.port()) + "/tunnel", 500ms, nullptr);
    ASSERT_FALSE(channel);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_NE(channel.error().message.find("websocket:"), std::string::npos)
        << channel.error().message;
    EXPECT_TRUE(listener.connectionWaiting());
}

TEST(WindowsDataChannel, RefusedPortIsADialError) {
    int port;
    {
        Listener closed;
        port = closed.port();
    }
    auto channel = DataChannel::dial("ws://127.0.0.1:" + std::to_string(port) + "/", 5s, nullptr);
    ASSERT_FALSE(channel);
    EXPECT_EQ(channel.error().message.rfind("dial tcp 127.0.0.1:" + std::to_string(port), 0), 0u)
        << channel.error().message;
}

}  // namespace
}  // namespace quorlin::tunnel
