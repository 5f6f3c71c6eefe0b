#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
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

class UnixSocketEndpoint final : public Endpoint {
  public:
    UnixSocketEndpoint(int listener, int wake, std::string path, gid_t group, std::string name)
        : listener_(listener),
          wake_(wake),
          path_(std::move(path)),
          group_(group),
          groupName_(std::move(name)) {}

    ~UnixSocketEndpoint() override {
        stop();
        clients_.joinAll();
        ::close(listener_);
        ::close(wake_);
        ::unlink(path_.c_str());
    }

    void serve(TunnelService& service) override {
        logLine(kLogTag, "serving " + path_ + " for root and group " + groupName_);
        while (waitForPeer()) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            auto stream = std::make_shared<FdStream>(fd);
            track(stream);
            clients_.spawn([this, stream, &service] { admit(stream, service); });
        }
        endConnections();
        clients_.joinAll();
    }

    void stop() override {
        uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

  private:
    // True when a peer is waiting; false once stop was called.
    bool waitForPeer() {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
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

    void admit(const std::shared_ptr<FdStream>& stream, TunnelService& service) {
        PeerCredentials peer = peerOf(stream->fd());
        if (!peerMayUse(peer, group_)) {
            std::string why =
                "uid " + std::to_string(peer.uid) + " is neither root nor in group " + groupName_;
            logLine(kLogTag, "refused a peer: " + why);
            refuseClient(stream, why);
            return;
        }
        serveClient(stream, service);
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

    int listener_;
    int wake_;  // an eventfd written by stop
    std::string path_;
    gid_t group_;
    std::string groupName_;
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
    return std::unique_ptr<Endpoint>(
        new UnixSocketEndpoint(listener, wake, options.address, *group, options.group));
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
