#include <windows.h>

#include <sddl.h>

#include <list>
#include <mutex>

#include "platform/log.h"
#include "platform/task_group.h"
#include "platform/win32_text.h"
#include "service/client_session.h"
#include "service/endpoint.h"
#include "service/framing.h"
#include "service/pipe_security_windows.h"
#include "service/pipe_stream_windows.h"

namespace quorlin::service {
namespace {

constexpr std::string_view kLogTag = "Quorlin Service";
constexpr DWORD kPipeBuffer = static_cast<DWORD>(kMaxMessageBytes + kFrameHeaderBytes);

class SecurityDescriptor {
  public:
    SecurityDescriptor() {
        ConvertStringSecurityDescriptorToSecurityDescriptorW(
            pipeSecurityText().c_str(), SDDL_REVISION_1, &descriptor_, nullptr);
    }
    ~SecurityDescriptor() { LocalFree(descriptor_); }
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
    PSECURITY_DESCRIPTOR get() const { return descriptor_; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// One pipe instance waiting for its client. The first instance is created with
// FILE_FLAG_FIRST_PIPE_INSTANCE, so the service fails if someone else holds the name.
Result<HANDLE> createInstance(const std::wstring& name, const SecurityDescriptor& security,
                              bool first) {
    if (security.get() == nullptr)
        return Error("build the pipe's security descriptor: " + windowsErrorText(GetLastError()));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
    DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
    if (first)
        openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
    HANDLE pipe = CreateNamedPipeW(
        name.c_str(), openMode,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, &attributes);
    if (pipe == INVALID_HANDLE_VALUE)
        return Error("create the pipe " + toUtf8(name) + ": " + windowsErrorText(GetLastError()));
    return pipe;
}

class PipeEndpoint final : public Endpoint {
  public:
    PipeEndpoint(std::wstring name, HANDLE firstInstance, std::chrono::milliseconds partLimit)
        : name_(std::move(name)),
          partLimit_(partLimit),
          waiting_(firstInstance),
          stopped_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          connected_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    ~PipeEndpoint() override {
        stop();
        clients_.joinAll();
        if (waiting_ != INVALID_HANDLE_VALUE)
            CloseHandle(waiting_);
        CloseHandle(stopped_);
        CloseHandle(connected_);
    }

    void serve(TunnelService& service) override {
        logLine(kLogTag, "serving " + toUtf8(name_));
        while (waiting_ != INVALID_HANDLE_VALUE && waitForClient()) {
            auto stream = std::make_shared<PipeStream>(waiting_, true);
            waiting_ = INVALID_HANDLE_VALUE;
            track(stream);
            clients_.spawn([this, stream, &service] { serveClient(stream, service, partLimit_); });
            auto next = createInstance(name_, security_, false);
            if (!next) {
                logLine(kLogTag, next.error().message);
                break;
            }
            waiting_ = *next;
        }
        endConnections();
        clients_.joinAll();
    }

    void stop() override { SetEvent(stopped_); }

  private:
    // True once a client has connected to the waiting instance; false once stop was called.
    bool waitForClient() {
        OVERLAPPED operation{};
        operation.hEvent = connected_;
        ResetEvent(connected_);
        if (ConnectNamedPipe(waiting_, &operation))
            return true;
        DWORD code = GetLastError();
        if (code == ERROR_PIPE_CONNECTED)
            return true;
        if (code != ERROR_IO_PENDING)
            return WaitForSingleObject(stopped_, 0) != WAIT_OBJECT_0;
        HANDLE waited[2] = {connected_, stopped_};
        DWORD woke = WaitForMultipleObjects(2, waited, FALSE, INFINITE);
        DWORD ignored = 0;
        if (woke != WAIT_OBJECT_0) {
            CancelIoEx(waiting_, &operation);
            GetOverlappedResult(waiting_, &operation, &ignored, TRUE);
            return false;
        }
        return GetOverlappedResult(waiting_, &operation, &ignored, FALSE) != 0;
    }

    void track(const std::shared_ptr<PipeStream>& stream) {
        std::lock_guard lock(streamsMu_);
        streams_.remove_if([](const std::weak_ptr<PipeStream>& s) { return s.expired(); });
        streams_.push_back(stream);
    }

    void endConnections() {
        std::lock_guard lock(streamsMu_);
        for (auto& weak : streams_) {
            if (auto stream = weak.lock())
                stream->shutdown();
        }
    }

    std::wstring name_;
    std::chrono::milliseconds partLimit_;
    SecurityDescriptor security_;
    HANDLE waiting_;  // the instance waiting for the next client; used by serve only
    HANDLE stopped_;
    HANDLE connected_;
    std::mutex streamsMu_;
    std::list<std::weak_ptr<PipeStream>> streams_;  // guarded by streamsMu_
    TaskGroup clients_;
};

}  // namespace

Result<std::unique_ptr<Endpoint>> openEndpoint(const EndpointOptions& options) {
    std::wstring name = toWide(options.address);
    SecurityDescriptor security;
    auto first = createInstance(name, security, true);
    if (!first)
        return first.error();
    return std::unique_ptr<Endpoint>(new PipeEndpoint(name, *first, options.partLimit));
}

Result<std::shared_ptr<ByteStream>> connectToEndpoint(const std::string& address) {
    std::wstring name = toWide(address);
    // Identification level only: the service may learn who we are but cannot act as us.
    auto open = [&] {
        return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                           nullptr);
    };
    HANDLE pipe = open();
    // Between one client's connect and the next instance every instance may be taken.
    if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY &&
        WaitNamedPipeW(name.c_str(), 2000))
        pipe = open();
    if (pipe == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        return Error(code == ERROR_FILE_NOT_FOUND || code == ERROR_ACCESS_DENIED
                         ? ErrorKind::Refused
                         : ErrorKind::Other,
                     "open the pipe " + address + ": " + windowsErrorText(code));
    }
    auto owned = pipeOwnedBySystem(pipe);
    if (!owned || !*owned) {
        CloseHandle(pipe);
        return Error(ErrorKind::Refused, "the pipe " + address + " is not owned by SYSTEM" +
                                             (owned ? "" : ": " + owned.error().message));
    }
    return std::shared_ptr<ByteStream>(std::make_shared<PipeStream>(pipe, false));
}

std::string defaultEndpointAddress() {
    return "\\\\.\\pipe\\quorlin-service";
}

std::string clientEndpointAddress() {
    return defaultEndpointAddress();
}

}  // namespace quorlin::service
