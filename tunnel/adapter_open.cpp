#include "tunnel/adapter_open.h"

namespace quorlin::tunnel {

Result<std::unique_ptr<PacketDevice>> createOrOpenAdapter(PacketDeviceOpener& devices,
                                                          const std::string& name,
                                                          const Wording& wording) {
    auto created = devices.create(name);
    if (created)
        return created;
    auto opened = devices.open(name);
    if (opened)
        return opened;
    if (opened.error().is(ErrorKind::InUse))
        return Error::wrap(
            wording.adapterCreateFailed(name),
            Error(ErrorKind::InUse, wording.adapterInUse(name, opened.error().message)));
    return Error::wrap(wording.adapterCreateFailed(name), opened.error());
}

}  // namespace quorlin::tunnel
