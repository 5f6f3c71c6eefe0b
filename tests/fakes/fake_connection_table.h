#pragma once
// TCP connections as the test sets them, counting how often they were listed.

#include <mutex>
#include <optional>
#include <vector>

#include "platform/connection_table.h"

namespace quorlin::test {

class FakeConnectionTable final : public ConnectionTable {
  public:
    void set(std::optional<std::vector<TcpConnection>> list) {
        std::lock_guard lock(mu_);
        list_ = std::move(list);
    }
    int listings() const {
        std::lock_guard lock(mu_);
        return listings_;
    }
    Result<std::vector<TcpConnection>> list() override {
        std::lock_guard lock(mu_);
        ++listings_;
        if (!list_)
            return Error("netstat failed");
        return *list_;
    }

  private:
    mutable std::mutex mu_;
    std::optional<std::vector<TcpConnection>> list_ = std::vector<TcpConnection>{};  // by mu_
    int listings_ = 0;                                                               // by mu_
};

}  // namespace quorlin::test
