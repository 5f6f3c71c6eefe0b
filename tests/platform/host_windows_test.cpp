#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "app/identity.h"
#include "platform/host.h"

namespace quorlin {
namespace {

// The hardware addresses that the machine underneath reports by its own means, as
// "aa:bb:...,..." in QUORLIN_HOST_MACS (the Wine run passes the Linux host's); unset on a
// Windows machine, where only the shape of the list can be checked.
std::optional<std::set<std::string>> hostMacs() {
    const char* list = std::getenv("QUORLIN_HOST_MACS");
    if (list == nullptr)
        return std::nullopt;
    std::set<std::string> out;
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        if (!item.empty())
            out.insert(item);
    }
    return out;
}

TEST(WindowsHostInfo, ListsLoopbackWithItsAddressAndPrefix) {
    auto list = systemHostInfo().interfaces();
    ASSERT_TRUE(list.ok()) << list.error().message;
    ASSERT_FALSE(list->empty());
    bool loopbackSeen = false;
    for (const auto& entry : *list) {
        EXPECT_GT(entry.index, 0) << entry.name;
        EXPECT_FALSE(entry.name.empty());
        for (const auto& address : entry.addresses) {
            if (address.address != "127.0.0.1")
                continue;
            loopbackSeen = true;
            EXPECT_EQ(address.prefixLength, 8);
            EXPECT_FALSE(address.isIPv6);
            EXPECT_TRUE(entry.hardwareAddress.empty()) << "loopback has no hardware address";
        }
    }
    EXPECT_TRUE(loopbackSeen);
}

TEST(WindowsHostInfo, HardwareAddressesAreTheMachines) {
    auto macs = hostMacs();
    auto list = systemHostInfo().interfaces();
    ASSERT_TRUE(list.ok());
    std::set<std::string> reported;
    for (const auto& entry : *list) {
        if (entry.hardwareAddress.size() == 6) {
            reported.insert(formatHardwareAddress(entry.hardwareAddress));
        }
    }
    std::string first = getFirstMACAddress(systemHostInfo());
    if (macs) {
        EXPECT_EQ(reported, *macs);
        if (!macs->empty()) {
            EXPECT_EQ(macs->count(first), 1u) << first;
        }
    } else {
        EXPECT_TRUE(reported.empty() ? first == kMacWhenNoneFound : reported.count(first) == 1);
    }
}

TEST(WindowsHostInfo, HostNameIsTheSystemsName) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    char name[256] = {};
    int status = gethostname(name, sizeof name - 1);
    WSACleanup();
    ASSERT_EQ(status, 0);
    auto read = systemHostInfo().hostName();
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, name);
}

}  // namespace
}  // namespace quorlin
