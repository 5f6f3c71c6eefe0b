// The Linux TUN driver against the real kernel, inside a network namespace of the test's own.

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/net_namespace.h"
#include "tunnel/tun_driver.h"

namespace quorlin::tunnel {
namespace {

using test::NetNamespace;

bool deviceExists(const char* name) {
    // Index 0 means no such interface. The lookup sees the caller's network namespace, so the
    // tests call this inside NetNamespace::run.
    return if_nametoindex(name) != 0;
}

// A persistent device with no process attached, as a crashed earlier run may leave one.
void makePersistentDevice(const char* name) {
    int fd = ::open("/dev/net/tun", O_RDWR);
    ASSERT_GE(fd, 0);
    ifreq request{};
    // Copies at most IFNAMSIZ - 1 characters into a zeroed struct, which leaves the name
    // terminated.
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    // IFF_TUN carries IP packets without Ethernet headers, and IFF_NO_PI drops the four bytes the
    // kernel would otherwise put before each packet.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    ASSERT_EQ(ioctl(fd, TUNSETIFF, &request), 0);
    // Without this the kernel would remove the device at the close below, when its last descriptor
    // goes.
    ASSERT_EQ(ioctl(fd, TUNSETPERSIST, 1), 0);
    ::close(fd);
}

class TunDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!NetNamespace::available())
            GTEST_SKIP() << "needs root and /dev/net/tun";
    }
    std::unique_ptr<PacketDeviceOpener> devices = makeTunDeviceOpener();
};

TEST_F(TunDriverTest, CreatedDeviceRefusesASecondCreateAndVanishesOnClose) {
    ASSERT_TRUE(NetNamespace::run([&] {
        auto device = devices->create("qtest0");
        ASSERT_TRUE(device.ok()) << device.error().message;
        EXPECT_TRUE(deviceExists("qtest0"));
        auto second = devices->create("qtest0");
        EXPECT_FALSE(second.ok());
        device->reset();
        EXPECT_FALSE(deviceExists("qtest0"));
    }));
}

// A device another process holds (the tunnel service's) refuses a second attach: the error
// says so by its kind, which the wording turns into the user's sentence.
TEST_F(TunDriverTest, OpeningADeviceHeldElsewhereIsInUse) {
    ASSERT_TRUE(NetNamespace::run([&] {
        auto held = devices->create("qtest0");
        ASSERT_TRUE(held.ok()) << held.error().message;
        auto second = makeTunDeviceOpener()->open("qtest0");
        ASSERT_FALSE(second.ok());
        EXPECT_TRUE(second.error().is(ErrorKind::InUse)) << second.error().message;
    }));
}

TEST_F(TunDriverTest, OpenAttachesToAnExistingDeviceAndLeavesItInPlace) {
    ASSERT_TRUE(NetNamespace::run([&] {
        EXPECT_FALSE(devices->open("qtest1").ok()) << "open must not create";
        EXPECT_FALSE(deviceExists("qtest1"));
        makePersistentDevice("qtest1");
        auto device = devices->open("qtest1");
        ASSERT_TRUE(device.ok()) << device.error().message;
        ASSERT_TRUE((*device)->start().ok());
        (*device)->stop();
        device->reset();
        EXPECT_TRUE(deviceExists("qtest1"));
    }));
}

TEST_F(TunDriverTest, ReadOnAQuietDeviceReturnsAtOnceAndTheWaitIsBounded) {
    ASSERT_TRUE(NetNamespace::run([&] {
        auto device = devices->create("qtest2");
        ASSERT_TRUE(device.ok());
        ASSERT_TRUE((*device)->start().ok());
        std::vector<uint8_t> buffer(kMaxPacketBytes);
        EXPECT_EQ((*device)->readPacket(buffer), 0u);
        auto started = std::chrono::steady_clock::now();
        (*device)->waitReadable(std::chrono::milliseconds(50));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        (*device)->stop();
    }));
}

}  // namespace
}  // namespace quorlin::tunnel
