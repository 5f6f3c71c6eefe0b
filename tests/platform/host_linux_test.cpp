#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/host.h"

namespace quorlin {
namespace {

TEST(HostInfo, ListsLoopbackWithItsAddressAndNoHardwareAddress) {
    auto list = systemHostInfo().interfaces();
    ASSERT_TRUE(list.ok()) << list.error().message;
    auto lo = std::find_if(list->begin(), list->end(), [](auto& i) { return i.name == "lo"; });
    ASSERT_NE(lo, list->end());
    EXPECT_GT(lo->index, 0);
    EXPECT_TRUE(lo->hardwareAddress.empty()) << "an all-zero address is no hardware address";
    auto v4 = std::find_if(lo->addresses.begin(), lo->addresses.end(),
                           [](auto& a) { return a.address == "127.0.0.1"; });
    ASSERT_NE(v4, lo->addresses.end());
    EXPECT_EQ(v4->prefixLength, 8);
    EXPECT_FALSE(v4->isIPv6);
}

TEST(HostInfo, InterfacesComeInIndexOrder) {
    auto list = systemHostInfo().interfaces();
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(std::is_sorted(list->begin(), list->end(),
                               [](auto& a, auto& b) { return a.index < b.index; }));
}

TEST(HostInfo, HostNameIsTheSystemsName) {
    char name[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    auto read = systemHostInfo().hostName();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, name);
}

}  // namespace
}  // namespace quorlin
