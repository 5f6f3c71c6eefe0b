#include "platform/connection_table.h"

#include "platform/process.h"

namespace quorlin {
namespace {

// netstat lists the TCP connections; a failed run or a non-zero status gives no list.
class NetstatConnectionTable final : public ConnectionTable {
  public:
    Result<std::vector<TcpConnection>> list() override {
        auto ran = systemProcessRunner().run({"netstat", "-n", "-p", "tcp"}, true);
        if (!ran)
            return ran.error();
        if (ran->exitCode != 0)
            return Error("netstat ended with status " + std::to_string(ran->exitCode));
        return parseNetstatOutput(ran->output);
    }
};

}  // namespace

ConnectionTable& systemConnectionTable() {
    static NetstatConnectionTable table;
    return table;
}

}  // namespace quorlin
