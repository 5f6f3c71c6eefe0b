#include "tunnel/adapter_open.h"

namespace quorlin::tunnel {

Result<std::unique_ptr<PacketDevice>> createOrOpenAdapter(PacketDeviceOpener& devices,
                                                          const std::string& name) {
    auto created = devices.create(name);
    if (created)
        return created;
    auto opened = devices.open(name);
    if (opened)
        return opened;
    return Error::wrap("创建 Windows 虚拟网络适配器 [" + name + "] 失败", opened.error());
}

}  // namespace quorlin::tunnel
