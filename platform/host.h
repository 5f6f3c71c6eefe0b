#pragma once
// Facts about the host: its name and its network interfaces, in the order the system reports
// them.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace quorlin {

struct InterfaceAddress {
    std::string address;   // numeric text, for example "192.168.1.7" or "fe80::1"
    int prefixLength = 0;  // bits of the network part
    bool isIPv6 = false;
};

struct NetInterface {
    int index = 0;
    std::string name;                      // the friendly name shown to users
    std::vector<uint8_t> hardwareAddress;  // empty when the interface has none
    std::vector<InterfaceAddress> addresses;
};

class HostInfo {
  public:
    virtual ~HostInfo() = default;
    virtual Result<std::string> hostName() = 0;
    virtual Result<std::vector<NetInterface>> interfaces() = 0;
};

// The running system's facts; lives as long as the process.
HostInfo& systemHostInfo();

}  // namespace quorlin
