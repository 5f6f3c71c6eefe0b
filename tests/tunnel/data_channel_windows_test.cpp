// The Winsock data channel. With OpenSSL built in, wss carries data under the same
// certificate checks as on Linux: the system's roots (the Windows "ROOT" store) and the host
// name. Without it, a wss address fails with that reason before any connection is made, never
// falling back to a plain one. Which of the two a build has decides which tests it compiles.

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before windows.h.
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tunnel/data_channel.h"

#if !defined(QUORLIN_TUNNEL_TLS)
#error "QUORLIN_TUNNEL_TLS comes with quorlin_tunnel"
#endif
#if QUORLIN_TUNNEL_TLS
// OpenSSL after wincrypt.h, which defines some of its names as macros.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/win32_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ws_test_server.h"
#include "tunnel/tls_session.h"
#endif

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

#if !QUORLIN_TUNNEL_TLS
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
#endif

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

#if QUORLIN_TUNNEL_TLS
using test::TempDir;
using test::TestCertificate;
using test::WsTestServer;
using Packet = std::vector<uint8_t>;

constexpr auto kWait = 5s;

// Reads one message, or gives up after `limit` by closing the channel.
Result<Packet> readWithin(DataChannel& channel, std::chrono::milliseconds limit) {
    std::mutex mu;
    std::condition_variable changed;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mu);
        if (!changed.wait_for(lock, limit, [&] { return done; }))
            channel.closeNow();
    });
    auto message = channel.readMessage();
    {
        std::lock_guard lock(mu);
        done = true;
    }
    changed.notify_all();
    watchdog.join();
    if (!message)
        return message.error();
    return Packet(message->data, message->data + message->size);
}

// Writes full batches until a write fails; after `limit` the channel is closed, so that a
// write that never ends fails too (with another error than a stall's).
Result<void> writeUntilItFails(DataChannel& channel, std::chrono::milliseconds limit) {
    std::mutex mu;
    std::condition_variable changed;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mu);
        if (!changed.wait_for(lock, limit, [&] { return done; }))
            channel.closeNow();
    });
    Packet packet(60000, 0x11);
    Result<void> written;
    while (written) {
        FrameBatch batch;
        while (batch.add(packet.data(), packet.size())) {
        }
        written = channel.writeBatch(batch);
    }
    {
        std::lock_guard lock(mu);
        done = true;
    }
    changed.notify_all();
    watchdog.join();
    return written;
}

// SSL_CERT_FILE names one more trusted certificate, as for OpenSSL on Linux; the system's
// store is left as it is.
class TrustedFile {
  public:
    explicit TrustedFile(const std::string& pem) {
        dir_.write("trusted.pem", pem);
        SetEnvironmentVariableW(L"SSL_CERT_FILE", toWide(dir_.file("trusted.pem")).c_str());
    }
    ~TrustedFile() { SetEnvironmentVariableW(L"SSL_CERT_FILE", nullptr); }

  private:
    TempDir dir_;
};

class WindowsTlsChannel : public ::testing::Test {
  protected:
    std::string url(const std::string& host) const {
        return "wss://" + host + ":" + std::to_string(server.port()) + "/tunnel";
    }
    TestCertificate certificate = TestCertificate::make();
    WsTestServer server{WsTestServer::Mode::Accept, certificate.certificatePem, certificate.keyPem};
};

TEST_F(WindowsTlsChannel, TrustedCertificateCarriesMessagesBothWays) {
    TrustedFile trusted(certificate.certificatePem);
    server.answerWith([](const Packet& request) { return request; });
    DialFailure failure;
    auto channel = DataChannel::dial(url("127.0.0.1"), kWait, &failure);
    ASSERT_TRUE(channel) << channel.error().message;
    auto upgrades = server.waitForUpgrades(1, kWait);
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_EQ(upgrades[0].target, "/tunnel");

    // Larger than one TLS record each way, so reads and writes span several.
    Packet sent(60000);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 7);
    FrameBatch batch;
    ASSERT_TRUE(batch.add(sent.data(), sent.size()));
    ASSERT_TRUE((*channel)->writeBatch(batch));
    auto echoed = readWithin(**channel, kWait);
    ASSERT_TRUE(echoed) << echoed.error().message;
    EXPECT_EQ(*echoed, sent);

    Packet pushed(200000, 0x5A);
    server.sendBinary(pushed);
    auto received = readWithin(**channel, kWait);
    ASSERT_TRUE(received) << received.error().message;
    EXPECT_EQ(*received, pushed);
    EXPECT_EQ(server.waitForBinary(1, kWait), std::vector<Packet>{sent});
}

// A peer that stops reading: a TLS write ends once the socket took nothing for the stall
// limit, and the reader then fails with that write's error.
TEST_F(WindowsTlsChannel, AWriteThatCannotFinishEndsTheChannel) {
    TrustedFile trusted(certificate.certificatePem);
    auto channel = DataChannel::dial(url("127.0.0.1"), kWait, nullptr);
    ASSERT_TRUE(channel) << channel.error().message;
    ASSERT_EQ(server.waitForUpgrades(1, kWait).size(), 1u);
    server.stopReading();
    (*channel)->limitWriteStalls(300ms);
    Result<void> written = writeUntilItFails(**channel, 20s);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "write: i/o timeout");
    auto read = readWithin(**channel, kWait);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "write: i/o timeout");
}

// Each refusal ends the dial before the upgrade request is sent.
TEST_F(WindowsTlsChannel, CertificateChecksRefuseTheConnection) {
    struct Case {
        const char* name;
        bool trusted;
        std::string host;
        std::string error;
    };
    for (const Case& c : {
             Case{"untrusted", false, "127.0.0.1",
                  "tls: certificate check failed: self-signed certificate"},
             // The certificate names 127.0.0.1 only.
             Case{"host name mismatch", true, "localhost",
                  "tls: certificate check failed: hostname mismatch"},
         }) {
        SCOPED_TRACE(c.name);
        std::optional<TrustedFile> trusted;
        if (c.trusted)
            trusted.emplace(certificate.certificatePem);
        DialFailure failure;
        auto channel = DataChannel::dial(url(c.host), kWait, &failure);
        ASSERT_FALSE(channel);
        EXPECT_EQ(channel.error().message, c.error);
        EXPECT_EQ(failure.error.message, c.error);
        EXPECT_FALSE(failure.refused);
    }
    EXPECT_TRUE(server.waitForUpgrades(1, 0ms).empty());
}

// "Default certificate checks" mean the same roots as the rest of the system: every
// certificate of the Windows "ROOT" store is trusted by the engine's context.
TEST(WindowsTlsTrust, TheSystemRootStoreIsTrusted) {
    HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
    ASSERT_NE(roots, nullptr);
    std::vector<X509*> system;
    PCCERT_CONTEXT entry = nullptr;
    while ((entry = CertEnumCertificatesInStore(roots, entry)) != nullptr) {
        const unsigned char* der = entry->pbCertEncoded;
        if (X509* parsed = d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded)))
            system.push_back(parsed);
    }
    CertCloseStore(roots, 0);
    ASSERT_FALSE(system.empty()) << "the system's ROOT store holds no certificate to compare";

    SSL_CTX* context = newSystemTrustContext();
    ASSERT_NE(context, nullptr);
    STACK_OF(X509_OBJECT)* trusted = X509_STORE_get0_objects(SSL_CTX_get_cert_store(context));
    size_t missing = 0;
    for (X509* certificate : system) {
        X509_OBJECT* wanted = X509_OBJECT_new();
        X509_OBJECT_set1_X509(wanted, certificate);
        if (X509_OBJECT_retrieve_match(trusted, wanted) == nullptr)
            ++missing;
        X509_OBJECT_free(wanted);
        X509_free(certificate);
    }
    SSL_CTX_free(context);
    EXPECT_EQ(missing, 0u) << "of " << system.size() << " system roots";
}
#endif

}  // namespace
}  // namespace quorlin::tunnel
