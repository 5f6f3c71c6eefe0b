#include "tunnel/adapter_open.h"

#include "tunnel/windows_tunnel.h"

namespace quorlin::tunnel {

Result<AdapterHandle> createOrOpenAdapter(Driver& driver, const std::string& name) {
    auto created = driver.createAdapter(name, kTunnelType);
    if (created)
        return created;
    auto opened = driver.openAdapter(name);
    if (opened)
        return opened;
    return Error::wrap("创建 Windows 虚拟网络适配器 [" + name + "] 失败", opened.error());
}

}  // namespace quorlin::tunnel
