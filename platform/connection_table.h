#pragma once
// The machine's TCP connections: the records, the rules that read them from netstat's output
// (Windows) and the kernel's table (Linux), and the one table of the running system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace quorlin {

struct TcpConnection {
    std::string state;       // in netstat's words: "ESTABLISHED", "TIME_WAIT", "LISTENING"...
    std::string remoteHost;  // without brackets
    int remotePort = 0;
};

// One line of `netstat -n -p tcp`: "TCP <local> <remote> <state>". Nothing for a line that is
// not a TCP connection or whose remote address does not split into host and decimal port
// (digits only, at most 65535).
std::optional<TcpConnection> parseNetstatLine(std::string_view line);
std::vector<TcpConnection> parseNetstatOutput(std::string_view output);

// The kernel's IPv4 table (/proc/net/tcp) with its states named as netstat names them; lines
// whose remote port is beyond 65535 are not connections and are left out.
std::vector<TcpConnection> parseProcNetTcp(std::string_view table);

// Lists the machine's TCP connections (Windows: netstat; Linux: the kernel's table).
class ConnectionTable {
  public:
    virtual ~ConnectionTable() = default;
    virtual Result<std::vector<TcpConnection>> list() = 0;
};

ConnectionTable& systemConnectionTable();

}  // namespace quorlin
