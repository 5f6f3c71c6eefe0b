// Feeds `netstat -n -p tcp` output to its parser and the flow filter behind it.

#include "app/outbound_flows.h"
#include "fuzz/fuzz_support.h"

using namespace quorlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view output = fuzz::textOf(data, size);
    for (const TcpConnection& connection : parseNetstatOutput(output)) {
        fuzz::require(!connection.state.empty(), "a parsed connection has a state");
        fuzz::require(connection.remotePort >= 0 && connection.remotePort <= 65535,
                      "a parsed port is a TCP port");
        if (isReportableFlow(connection))
            (void)flowKey(connection.remoteHost, connection.remotePort);
        (void)flowLabel(connection.remotePort);
    }
    return 0;
}
