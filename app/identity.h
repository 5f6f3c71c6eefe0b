#pragma once
// How the control server knows this device: the device identifier and the hardware address.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace quorlin {

inline constexpr const char* kMacWhenEnumerationFails = "00:00:00:00:00:00";
inline constexpr const char* kMacWhenNoneFound = "3C:7C:3F:89:12:0A";

// Six bytes as lower-case hex pairs joined by ":".
std::string formatHardwareAddress(const std::vector<uint8_t>& bytes);

// The first interface, in the system's order, with a 6-byte hardware address; computed anew
// at every call.
std::string getFirstMACAddress(HostInfo& host);

// "UUID-<host name bytes as lower-case hex>-<hardware address text>". A host name that cannot
// be read counts as empty.
std::string getMachineUUID(HostInfo& host);

}  // namespace quorlin
