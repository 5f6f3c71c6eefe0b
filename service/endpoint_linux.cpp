#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>

#include "platform/log.h"
#include "platform/task_group.h"
#include "service/client_session.h"
#include "service/endpoint.h"
#include "service/fd_stream_linux.h"
#include "service/peer_rights.h"
#include "service/refusal_tally.h"

namespace quorlin::service {
namespace {

constexpr std::string_view kLogTag = "Quorlin Service";

Error systemError(const std::string& action) {
    return Error(action + ": " + std::strerror(errno));
}

Result<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return Error("socket path is empty or longer than " +
                     std::to_string(sizeof address.sun_path - 1) + " bytes");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

Result<gid_t> groupNamed(const std::string& name) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    int failed = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (failed != 0 || found == nullptr)
        return Error("group " + name + " does not exist");
    return found->gr_gid;
}

// The folder is made when missing; one that exists is left as it is (it may be shared).
Result<void> makeSocketFolder(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return {};
    std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0755) == 0)
        return ::chmod(folder.c_str(), 0755) == 0 ? Result<void>() : systemError("chmod " + folder);
    if (errno == EEXIST)
        return {};
    return systemError("mkdir " + folder);
}

// A socket left by an earlier run is replaced; anything else at the path is not touched.
Result<void> removeStaleSocket(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? Result<void>() : systemError("stat " + path);
    if (!S_ISSOCK(status.st_mode))
        return Error(path + " exists and is not a socket");
    if (::unlink(path.c_str()) != 0)
        return systemError("unlink " + path);
    logLine(kLogTag, "removed the stale socket " + path);
    return {};
}

PeerCredentials peerOf(int fd) {
    PeerCredentials peer;
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) {
        peer.uid = static_cast<uid_t>(-1);  // unknown: refused below
        peer.gid = static_cast<gid_t>(-1);
        return peer;
    }
    peer.uid = cred.uid;
    peer.gid = cred.gid;
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 2; ++attempt) {
        socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            peer.groups = std::move(groups);
            break;
        }
        if (errno != ERANGE)
            break;
        groups.resize(bytes / sizeof(gid_t) + 1);
    }
    return peer;
}

// A peer that gave up before it was accepted: the next one may be taken at once. Any other
// failure (descriptors or memory run out) leaves the listener readable.
bool retryAtOnce(int error) {
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED ||
           error == EPROTO;
}

ConnectionCaps capsFromOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return ConnectionCaps{};
    return capsForDescriptors(limit.rlim_cur);
}

struct SocketSetup {
    int listener;
    int wake;  // an eventfd written by stop
    std::string path;
    gid_t group;
    std::string groupName;
    std::chrono::milliseconds partLimit;
    ConnectionCaps caps;
};

class UnixSocketEndpoint final : public Endpoint {
  public:
    explicit UnixSocketEndpoint(SocketSetup setup)
        : setup_(std::move(setup)), limits_(setup_.caps) {}

    ~UnixSocketEndpoint() override {
        stop();
        clients_.joinAll();
        ::close(setup_.listener);
        ::close(setup_.wake);
        ::unlink(setup_.path.c_str());
    }

    void serve(TunnelService& service) override {
        logLine(kLogTag, "serving " + setup_.path + " for root and group " + setup_.groupName +
                             " (at most " + std::to_string(setup_.caps.total) + " connections, " +
                             std::to_string(setup_.caps.perUser) + " per user)");
        while (waitForPeer()) {
            int fd = ::accept4(setup_.listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                endStarvation();
                take(fd, service);
            } else if (!retryAtOnce(errno) && !pauseWhileStarved(errno)) {
                break;
            }
        }
        endConnections();
        clients_.joinAll();
        std::lock_guard lock(refusalsMu_);
        for (const auto& [why, count] : refusals_.endAll())
            logHeldBack(why, count);
    }

    void stop() override {
        uint64_t one = 1;
        (void)!::write(setup_.wake, &one, sizeof one);
    }

  private:
    // True when a peer is waiting; false once stop was called.
    bool waitForPeer() {
        pollfd watched[2] = {{setup_.listener, POLLIN, 0}, {setup_.wake, POLLIN, 0}};
        for (;;) {
            int ready = ::poll(watched, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || (watched[1].revents & POLLIN))
                return false;
            if (watched[0].revents & POLLIN)
                return true;
        }
    }

    // No descriptor (or memory) for the waiting peer: the listener stays readable, so polling
    // it again at once would spin. Waits a while (or until stop: false) before the next try.
    bool pauseWhileStarved(int error) {
        if (starvedAccepts_++ == 0)
            logLine(kLogTag, std::string("cannot accept a connection (") + std::strerror(error) +
                                 "): trying again every " + std::to_string(kStarvedPause.count()) +
                                 " ms");
        pollfd wake{setup_.wake, POLLIN, 0};
        int ready = ::poll(&wake, 1, static_cast<int>(kStarvedPause.count()));
        return !(ready > 0 && (wake.revents & POLLIN));
    }

    void endStarvation() {
        if (starvedAccepts_ == 0)
            return;
        logLine(kLogTag,
                "accepting again after " + std::to_string(starvedAccepts_) + " failed tries");
        starvedAccepts_ = 0;
    }

    // Checks the peer and its share of connections on the accepting thread, so that a flood
    // of refused connections costs no thread; a served peer gets a thread of its own.
    void take(int fd, TunnelService& service) {
        PeerCredentials peer = peerOf(fd);
        auto stream = std::make_shared<FdStream>(fd);
        if (!peerMayUse(peer, setup_.group)) {
            refuse(stream, "uid " + std::to_string(peer.uid) + " is neither root nor in group " +
                               setup_.groupName);
            return;
        }
        if (!takeShare(peer.uid)) {
            refuse(stream, tooMany(peer.uid));
            return;
        }
        endRefusals(tooMany(peer.uid));
        track(stream);
        bool spawned = clients_.spawn([this, stream, uid = peer.uid, &service] {
            serveClient(stream, service, setup_.partLimit);
            releaseShare(uid);
        });
        if (!spawned)
            releaseShare(peer.uid);
    }

    // The refusal never blocks the accepting thread: a peer that does not read loses it.
    void refuse(const std::shared_ptr<FdStream>& stream, const std::string& why) {
        int flags = ::fcntl(stream->fd(), F_GETFL);
        if (flags >= 0)
            (void)::fcntl(stream->fd(), F_SETFL, flags | O_NONBLOCK);
        logRefusal(why);
        refuseClient(stream, why);
    }

    void logRefusal(const std::string& why) {
        std::lock_guard lock(refusalsMu_);
        auto note = refusals_.note(why, RefusalTally::Clock::now());
        if (note.first) {
            logLine(kLogTag, "refused a peer: " + why);
        } else if (note.heldBack > 0) {
            logHeldBack(why, note.heldBack);
        }
    }

    std::string tooMany(uid_t uid) const {
        return "uid " + std::to_string(uid) + " has too many connections (at most " +
               std::to_string(setup_.caps.perUser) + " per user, " +
               std::to_string(setup_.caps.total) + " in all)";
    }

    // The flood of refusals for `why` is over: what was held back is logged.
    void endRefusals(const std::string& why) {
        std::lock_guard lock(refusalsMu_);
        logHeldBack(why, refusals_.end(why));
    }

    void logHeldBack(const std::string& why, uint64_t count) {
        if (count > 0)
            logLine(kLogTag, "refused " + std::to_string(count) + " more peers: " + why);
    }

    bool takeShare(uid_t uid) {
        std::lock_guard lock(limitsMu_);
        return limits_.tryTake(uid);
    }

    void releaseShare(uid_t uid) {
        std::lock_guard lock(limitsMu_);
        limits_.release(uid);
    }

    void track(const std::shared_ptr<FdStream>& stream) {
        std::lock_guard lock(streamsMu_);
        streams_.remove_if([](const std::weak_ptr<FdStream>& s) { return s.expired(); });
        streams_.push_back(stream);
    }

    void endConnections() {
        std::lock_guard lock(streamsMu_);
        for (auto& weak : streams_) {
            if (auto stream = weak.lock())
                stream->shutdown();
        }
    }

    static constexpr std::chrono::milliseconds kStarvedPause{200};

    const SocketSetup setup_;
    uint64_t starvedAccepts_ = 0;  // used by serve only
    std::mutex limitsMu_;
    ConnectionLimits limits_;  // guarded by limitsMu_
    std::mutex refusalsMu_;
    RefusalTally refusals_;  // guarded by refusalsMu_
    std::mutex streamsMu_;
    std::list<std::weak_ptr<FdStream>> streams_;  // guarded by streamsMu_
    TaskGroup clients_;                           // one task per connection
};

}  // namespace

Result<std::unique_ptr<Endpoint>> openEndpoint(const EndpointOptions& options) {
    auto address = socketAddress(options.address);
    if (!address)
        return address.error();
    auto group = groupNamed(options.group);
    if (!group)
        return group.error();
    if (auto folder = makeSocketFolder(options.address); !folder)
        return folder.error();
    if (auto stale = removeStaleSocket(options.address); !stale)
        return stale.error();

    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return systemError("socket");
    // Nobody may connect before the mode and group are set.
    mode_t before = ::umask(0177);
    int bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    ::umask(before);
    auto fail = [&](const std::string& action) {
        Error error = systemError(action);
        ::close(listener);
        return error;
    };
    if (bound != 0)
        return fail("bind " + options.address);
    if (::chown(options.address.c_str(), ::geteuid(), *group) != 0 ||
        ::chmod(options.address.c_str(), 0660) != 0)
        return fail("set owner and mode of " + options.address);
    if (::listen(listener, 16) != 0)
        return fail("listen");
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return fail("eventfd");
    return std::unique_ptr<Endpoint>(new UnixSocketEndpoint(
        SocketSetup{listener, wake, options.address, *group, options.group, options.partLimit,
                    options.caps.value_or(capsFromOpenFileLimit())}));
}

Result<std::shared_ptr<ByteStream>> connectToEndpoint(const std::string& path) {
    auto address = socketAddress(path);
    if (!address)
        return address.error();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return systemError("socket");
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        Error error(
            errno == ECONNREFUSED || errno == ENOENT ? ErrorKind::Refused : ErrorKind::Other,
            "connect " + path + ": " + std::strerror(errno));
        ::close(fd);
        return error;
    }
    return std::shared_ptr<ByteStream>(std::make_shared<FdStream>(fd));
}

std::string defaultEndpointAddress() {
    return "/run/quorlin/service.sock";
}

std::string clientEndpointAddress() {
    const char* chosen = std::getenv("QUORLIN_SERVICE_SOCKET");
    return chosen != nullptr && *chosen != '\0' ? chosen : defaultEndpointAddress();
}

}  // namespace quorlin::service
