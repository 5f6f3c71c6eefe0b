// Feeds the kernel's TCP table (/proc/net/tcp) to its parser and the flow filter behind it.

#include "app/outbound_flows.h"
#include "fuzz/fuzz_support.h"

using namespace quorlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const TcpConnection& connection : parseProcNetTcp(fuzz::textOf(data, size))) {
        fuzz::require(connection.remoteHost.size() >= 7 && connection.remoteHost.size() <= 15,
                      "the remote host is a dotted IPv4 address");
        fuzz::require(connection.remotePort >= 0 && connection.remotePort <= 65535,
                      "a parsed port is a TCP port");
        if (isReportableFlow(connection))
            (void)flowKey(connection.remoteHost, connection.remotePort);
        (void)flowLabel(connection.remotePort);
    }
    return 0;
}
