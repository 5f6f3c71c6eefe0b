#include "app/identity.h"

#include <cstdio>

namespace quorlin {
namespace {

std::string lowerHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

}  // namespace

std::string formatHardwareAddress(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out.push_back(':');
        out += lowerHex(std::string(1, static_cast<char>(bytes[i])));
    }
    return out;
}

std::string getFirstMACAddress(HostInfo& host) {
    auto interfaces = host.interfaces();
    if (!interfaces)
        return kMacWhenEnumerationFails;
    for (const auto& entry : *interfaces) {
        if (entry.hardwareAddress.size() == 6)
            return formatHardwareAddress(entry.hardwareAddress);
    }
    return kMacWhenNoneFound;
}

std::string getMachineUUID(HostInfo& host) {
    auto name = host.hostName();
    std::string hostName = name ? *name : "";
    return "UUID-" + lowerHex(hostName) + "-" + getFirstMACAddress(host);
}

}  // namespace quorlin
