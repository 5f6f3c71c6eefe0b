#pragma once
// One accepted client's connection, from the greeting to its end: every request is answered
// in turn, pushes may interleave, and when the connection ends (closed, failed or framing
// lost, or a message begun not finished within `partLimit`) the client leaves the service.
// Runs on the connection's own thread.

#include <chrono>
#include <memory>
#include <string>

#include "service/byte_stream.h"
#include "service/tunnel_service.h"

namespace quorlin::service {

void serveClient(std::shared_ptr<ByteStream> stream, TunnelService& service,
                 std::chrono::milliseconds partLimit);

// Tells a peer that may not use the service why, then closes the connection.
void refuseClient(std::shared_ptr<ByteStream> stream, const std::string& why);

}  // namespace quorlin::service
