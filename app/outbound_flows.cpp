#include "app/outbound_flows.h"

#include <algorithm>
#include <array>

namespace quorlin {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool isReportableFlow(const TcpConnection& c) {
    static const std::array<std::string_view, 5> active = {"ESTABLISHED", "CLOSE_WAIT", "TIME_WAIT",
                                                           "SYN_SENT", "FIN_WAIT_2"};
    if (std::find(active.begin(), active.end(), c.state) == active.end())
        return false;
    const std::string& h = c.remoteHost;
    if (h == "127.0.0.1" || h == "0.0.0.0" || h == "localhost" || h == "::1" ||
        startsWith(h, "127."))
        return false;
    if (startsWith(h, "10.") || startsWith(h, "192.168."))
        return true;
    for (int second = 16; second <= 31; ++second) {
        if (startsWith(h, "172." + std::to_string(second) + "."))
            return true;
    }
    return false;
}

std::string flowLabel(int port) {
    switch (port) {
        case 80:
            return "HTTP / TCP";
        case 443:
            return "HTTPS / TLS";
        case 22:
            return "SSH";
        default:
            return "TCP";
    }
}

std::string flowKey(const std::string& host, int port) {
    return host + ":" + std::to_string(port);
}

}  // namespace quorlin
