// IP Helper's change notifications: interfaces, unicast addresses and routes of IPv4. Windows
// calls them on threads of its own; CancelMibChangeNotify2 waits for a call under way, so none
// runs once the watch is gone.

// Winsock comes before windows.h, which would otherwise pull in its older version, and
// ws2tcpip.h before IP Helper's headers, which declare their *_ROW2 records only once the
// socket address types are known.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include <memory>

#include "tunnel/network_watch.h"

namespace quorlin::tunnel {
namespace {

class IpHelperWatch final : public Watch {
  public:
    explicit IpHelperWatch(std::function<void()> changed) : changed_(std::move(changed)) {}

    ~IpHelperWatch() override {
        for (HANDLE handle : {interfaces_, addresses_, routes_}) {
            if (handle != nullptr)
                CancelMibChangeNotify2(handle);
        }
    }

    // A notification the system refuses is left out; the others still come.
    void subscribe() {
        (void)NotifyIpInterfaceChange(AF_INET, &IpHelperWatch::onInterface, this, FALSE,
                                      &interfaces_);
        (void)NotifyUnicastIpAddressChange(AF_INET, &IpHelperWatch::onAddress, this, FALSE,
                                           &addresses_);
        (void)NotifyRouteChange2(AF_INET, &IpHelperWatch::onRoute, this, FALSE, &routes_);
    }

  private:
    static void notify(PVOID self, MIB_NOTIFICATION_TYPE type) {
        if (type != MibInitialNotification)
            static_cast<IpHelperWatch*>(self)->changed_();
    }
    static VOID NETIOAPI_API_ onInterface(PVOID self, PMIB_IPINTERFACE_ROW,
                                          MIB_NOTIFICATION_TYPE type) {
        notify(self, type);
    }
    static VOID NETIOAPI_API_ onAddress(PVOID self, PMIB_UNICASTIPADDRESS_ROW,
                                        MIB_NOTIFICATION_TYPE type) {
        notify(self, type);
    }
    static VOID NETIOAPI_API_ onRoute(PVOID self, PMIB_IPFORWARD_ROW2, MIB_NOTIFICATION_TYPE type) {
        notify(self, type);
    }

    std::function<void()> changed_;
    HANDLE interfaces_ = nullptr;
    HANDLE addresses_ = nullptr;
    HANDLE routes_ = nullptr;
};

}  // namespace

std::unique_ptr<Watch> watchNetworkChanges(std::function<void()> changed) {
    auto watch = std::make_unique<IpHelperWatch>(std::move(changed));
    watch->subscribe();
    return watch;
}

}  // namespace quorlin::tunnel
