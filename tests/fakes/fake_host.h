#pragma once
// Host facts set by the test.

#include <optional>

#include "platform/host.h"

namespace quorlin::test {

class FakeHostInfo final : public HostInfo {
  public:
    std::optional<std::string> name = "PC1";  // nullopt: the name cannot be read
    std::optional<std::vector<NetInterface>> list = std::vector<NetInterface>{
        NetInterface{1, "Ethernet", {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01}, {}}};  // nullopt: fails

    Result<std::string> hostName() override {
        if (!name)
            return Error("host name unreadable");
        return *name;
    }
    Result<std::vector<NetInterface>> interfaces() override {
        if (!list)
            return Error("enumeration failed");
        return *list;
    }
};

}  // namespace quorlin::test
