#pragma once
// The service's local endpoint: a Unix stream socket on Linux, a named pipe on Windows. Each
// accepted peer is checked first (Linux: its credentials; Windows: the pipe's DACL lets only
// local SYSTEM, Administrators and interactive users in) and then served on a thread of its own.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"
#include "service/byte_stream.h"
#include "service/connection_limits.h"
#include "service/tunnel_service.h"

namespace quorlin::service {

struct EndpointOptions {
    std::string address;  // Linux: the socket's path; Windows: the pipe's name (\\.\pipe\...)
    std::string group;    // Linux: the group whose members (and root) are served
    // A message begun must be complete within this, or the connection is closed.
    std::chrono::milliseconds partLimit = std::chrono::seconds(5);
    // Linux: connections held at once; none: taken from the open-file limit at the start.
    // Connections above a cap are refused at once and closed.
    std::optional<ConnectionCaps> caps = std::nullopt;
};

class Endpoint {
  public:
    virtual ~Endpoint() = default;
    // Accepts and serves clients until `stop`; then ends every connection (each client leaves
    // the service, so an owned tunnel stops) and waits for their threads.
    virtual void serve(TunnelService& service) = 0;
    // May be called from any thread, before or during serve.
    virtual void stop() = 0;
};

// Creates the endpoint: Linux makes the socket's folder (0755) when missing, replaces a stale
// socket, and gives the socket mode 0660 with the group; Windows creates the pipe's first
// instance. An error names what failed.
Result<std::unique_ptr<Endpoint>> openEndpoint(const EndpointOptions& options);

// The window's side: connects to the endpoint. Windows also checks that the pipe is owned by
// SYSTEM before a byte is sent. The greeting is read by the caller.
Result<std::shared_ptr<ByteStream>> connectToEndpoint(const std::string& address);

// The address the window uses: Linux takes QUORLIN_SERVICE_SOCKET when set, else the default.
std::string defaultEndpointAddress();
std::string clientEndpointAddress();

}  // namespace quorlin::service
