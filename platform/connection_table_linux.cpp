#include "platform/connection_table.h"

#include "platform/files.h"

namespace quorlin {
namespace {

// The kernel's IPv4 TCP table gives the same records that netstat gives on Windows.
class ProcConnectionTable final : public ConnectionTable {
  public:
    Result<std::vector<TcpConnection>> list() override {
        auto table = readWholeFile("/proc/net/tcp");
        if (!table)
            return table.error();
        return parseProcNetTcp(*table);
    }
};

}  // namespace

ConnectionTable& systemConnectionTable() {
    static ProcConnectionTable table;
    return table;
}

}  // namespace quorlin
