#pragma once
// Host facts set by the test.

#include <mutex>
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
    // For a change while a tunnel runs, which reads the list from its own threads.
    void setList(std::optional<std::vector<NetInterface>> interfaces) {
        std::lock_guard lock(listMu_);
        list = std::move(interfaces);
    }
    Result<std::vector<NetInterface>> interfaces() override {
        std::lock_guard lock(listMu_);
        if (!list)
            return Error("enumeration failed");
        return *list;
    }

  private:
    std::mutex listMu_;  // guards list against setList while threads read it
};

}  // namespace quorlin::test
