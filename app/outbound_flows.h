#pragma once
// Which of the machine's TCP connections the flow probe reports: connections to private IPv4
// destinations in an active state.

#include <string>

#include "platform/connection_table.h"

namespace quorlin {

// An active connection to a private IPv4 destination (10/8, 172.16/12, 192.168/16; never
// loopback or the unspecified address).
bool isReportableFlow(const TcpConnection& connection);

// "HTTP / TCP" for 80, "HTTPS / TLS" for 443, "SSH" for 22, "TCP" otherwise.
std::string flowLabel(int port);

// "host:port", the key under which a destination is throttled.
std::string flowKey(const std::string& host, int port);

}  // namespace quorlin
