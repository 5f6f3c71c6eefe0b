// The service over its real Unix socket (in a temporary folder) with a fake engine: hostile
// bytes are refused and the service goes on serving; one client owns the tunnel; the owner's
// end stops it; the lost link is pushed to the owner.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "service/endpoint.h"
#include "service/framing.h"
#include "service/messages.h"
#include "service/peer_rights.h"
#include "tests/fakes/fake_tunnel_engine.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace quorlin::service {
namespace {

std::string ownGroupName() {
    group* entry = ::getgrgid(::getegid());
    return entry ? entry->gr_name : "root";
}

// The service on a socket of its own, served on a thread until the fixture ends.
struct ServedEndpoint {
    test::TempDir dir;
    test::FakeTunnelEngine engine;
    TunnelService tunnels{engine};
    std::unique_ptr<Endpoint> endpoint;
    std::thread server;

    ServedEndpoint() {
        auto opened = openEndpoint({socketPath(), ownGroupName()});
        if (!opened)
            ADD_FAILURE() << opened.error().message;
        else
            endpoint = std::move(*opened);
        if (endpoint)
            server = std::thread([this] { endpoint->serve(tunnels); });
    }
    ~ServedEndpoint() {
        if (endpoint) {
            endpoint->stop();
            server.join();
        }
    }
    std::string socketPath() const { return dir.file("service.sock"); }
};

// A client speaking raw bytes; every read gives up after a few seconds.
class RawClient {
  public:
    explicit RawClient(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        timeval limit{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }

    bool connected() const { return connected_; }
    void sendBytes(const std::string& bytes) {
        (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void sendRequest(const Request& request) { sendBytes(encodeFrame(encodeRequest(request))); }
    // The next message, or nullopt when the connection ended or nothing came in time.
    std::optional<Reply> next() {
        for (;;) {
            auto body = reader_.next();
            if (!body)
                return std::nullopt;
            if (*body) {
                auto reply = decodeReply(**body);
                return reply ? std::optional<Reply>(*reply) : std::nullopt;
            }
            char chunk[4096];
            ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0)
                return std::nullopt;
            reader_.append(std::string_view(chunk, static_cast<size_t>(got)));
        }
    }
    // True once the service has closed its side.
    bool closedByPeer() {
        char byte;
        return ::recv(fd_, &byte, 1, 0) == 0;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    FrameReader reader_;
};

std::optional<ReplyKind> kindOf(const std::optional<Reply>& reply) {
    return reply ? std::optional<ReplyKind>(reply->kind) : std::nullopt;
}

tunnel::Config goodConfig() {
    tunnel::Config cfg;
    cfg.interfaceName = "Quorlin";
    cfg.address = "10.8.0.9";
    cfg.routes = {"10.8.0.0/16"};
    cfg.dataChannelURL = "ws://127.0.0.1:1/api/v1/client/tunnel-ws?vip=10.8.0.9&uuid=u&token=t";
    return cfg;
}

std::string frameOf(const std::string& body) {
    return encodeFrame(body);
}
std::string lengthOnly(uint32_t size) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((size >> shift) & 0xff));
    return bytes;
}

TEST(ServiceEndpoint, SocketHasModeAndGroupAndGreetsMembers) {
    ServedEndpoint served;
    struct stat status {};
    ASSERT_EQ(::stat(served.socketPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0660u);
    EXPECT_EQ(status.st_gid, ::getegid());
    RawClient client(served.socketPath());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(kindOf(client.next()), ReplyKind::Hello);
}

TEST(ServiceEndpoint, HostileMessagesAreRefusedAndTheServiceGoesOnServing) {
    struct Case {
        const char* name;
        std::string bytes;
        bool connectionEnds;  // the framing is lost, so the service closes this connection
    } cases[] = {
        {"bad JSON", frameOf("{\"v\":1,\"op\":"), false},
        {"wrong types", frameOf(R"({"v":1,"op":"start","config":{"mtu":"big"}})"), false},
        {"route with shell metacharacters",
         frameOf(R"({"v":1,"op":"start","config":{"routes":["10.0.0.0/8;reboot"]}})"), false},
        {"interface name with /",
         frameOf(R"({"v":1,"op":"start","config":{"interface_name":"a/b"}})"), false},
        {"interface name of 100 characters",
         frameOf(R"({"v":1,"op":"start","config":{"interface_name":")" + std::string(100, 'q') +
                 "\"}}"),
         false},
        {"binary garbage", frameOf(std::string("\x00\xff\xfe{", 4)), false},
        {"another program's adapter",
         frameOf(R"({"v":1,"op":"start","config":{"interface_name":"eth0"}})"), false},
        {"zero length", lengthOnly(0), true},
        {"huge length", lengthOnly(0xfffffff0u) + "{}", true},
        {"one above the limit", lengthOnly(kMaxMessageBytes + 1), true},
    };
    ServedEndpoint served;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            RawClient hostile(served.socketPath());
            ASSERT_EQ(kindOf(hostile.next()), ReplyKind::Hello);
            hostile.sendBytes(c.bytes);
            auto answer = hostile.next();
            ASSERT_EQ(kindOf(answer), ReplyKind::Error);
            EXPECT_FALSE(answer->message.empty());
            if (c.connectionEnds) {
                EXPECT_TRUE(hostile.closedByPeer());
            } else {
                hostile.sendRequest(Request{RequestKind::Stats, {}});
                EXPECT_EQ(kindOf(hostile.next()), ReplyKind::Stats);
            }
        }
        EXPECT_EQ(served.engine.starts(), 0);
        RawClient next(served.socketPath());
        ASSERT_EQ(kindOf(next.next()), ReplyKind::Hello);
        next.sendRequest(Request{RequestKind::Stats, {}});
        EXPECT_EQ(kindOf(next.next()), ReplyKind::Stats);
    }
    // A client that sends half a message and goes leaves nothing behind either.
    {
        RawClient half(served.socketPath());
        ASSERT_EQ(kindOf(half.next()), ReplyKind::Hello);
        half.sendBytes(lengthOnly(100) + "{\"v\":1");
    }
    RawClient last(served.socketPath());
    ASSERT_EQ(kindOf(last.next()), ReplyKind::Hello);
    last.sendRequest(Request{RequestKind::Start, goodConfig()});
    auto started = last.next();
    ASSERT_EQ(kindOf(started), ReplyKind::Started);
    EXPECT_EQ(started->name, "Quorlin");
    EXPECT_EQ(started->vip, "10.8.0.9");
}

TEST(ServiceEndpoint, OneClientOwnsTheTunnelAndItsEndStopsIt) {
    ServedEndpoint served;
    RawClient other(served.socketPath());
    ASSERT_EQ(kindOf(other.next()), ReplyKind::Hello);
    {
        RawClient owner(served.socketPath());
        ASSERT_EQ(kindOf(owner.next()), ReplyKind::Hello);
        owner.sendRequest(Request{RequestKind::Start, goodConfig()});
        ASSERT_EQ(kindOf(owner.next()), ReplyKind::Started);

        for (RequestKind kind : {RequestKind::Start, RequestKind::Stats, RequestKind::Stop}) {
            other.sendRequest(Request{kind, goodConfig()});
            EXPECT_EQ(kindOf(other.next()), ReplyKind::Error);
        }
        EXPECT_TRUE(served.engine.running());
        EXPECT_EQ(served.engine.stops(), 0);

        owner.sendRequest(Request{RequestKind::Stats, {}});
        auto stats = owner.next();
        ASSERT_EQ(kindOf(stats), ReplyKind::Stats);
        EXPECT_EQ(stats->stats.rxRate, "2.0 KB/s");

        served.engine.loseLink("数据通道中断");
        auto lost = owner.next();
        ASSERT_EQ(kindOf(lost), ReplyKind::Lost);
        EXPECT_EQ(lost->message, "数据通道中断");
    }  // the owner's window ends without a stop
    EXPECT_TRUE(test::waitUntil([&] { return !served.engine.running(); }));
    EXPECT_EQ(served.engine.stops(), 1);

    other.sendRequest(Request{RequestKind::Start, goodConfig()});
    EXPECT_EQ(kindOf(other.next()), ReplyKind::Started);
}

TEST(ServiceEndpoint, AStaleSocketIsReplacedAndAnythingElseIsLeftAlone) {
    test::TempDir dir;
    dir.write("not-a-socket", "keep me");
    auto refused = openEndpoint({dir.file("not-a-socket"), ownGroupName()});
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(dir.read("not-a-socket"), "keep me");

    auto missingGroup = openEndpoint({dir.file("s.sock"), "quorlin-no-such-group"});
    EXPECT_FALSE(missingGroup.ok());

    { auto first = openEndpoint({dir.file("s.sock"), ownGroupName()}); }
    // A socket file left by a run that did not end cleanly:
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, dir.file("s.sock").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    auto second = openEndpoint({dir.file("s.sock"), ownGroupName()});
    EXPECT_TRUE(second.ok()) << (second ? "" : second.error().message);
}

TEST(ServicePeerRights, RootAndGroupMembersOnly) {
    constexpr gid_t kService = 990;
    struct Case {
        const char* name;
        PeerCredentials peer;
        bool allowed;
    } cases[] = {
        {"root", {0, 0, {}}, true},
        {"primary group", {1000, kService, {}}, true},
        {"supplementary group", {1000, 1000, {27, kService}}, true},
        {"other user", {1000, 1000, {27, 100}}, false},
        {"unknown peer", {static_cast<uid_t>(-1), static_cast<gid_t>(-1), {}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peerMayUse(c.peer, kService), c.allowed);
    }
}

}  // namespace
}  // namespace quorlin::service
