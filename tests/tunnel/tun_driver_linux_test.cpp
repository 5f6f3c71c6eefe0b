// The Linux TUN driver against the real kernel, inside a network namespace of the test's own.

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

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
        // A skip in SetUp also keeps the test body from running.
        if (!NetNamespace::available())
            GTEST_SKIP() << "needs root and /dev/net/tun";
    }
    std::unique_ptr<Driver> driver = makeTunDriver();
};

TEST_F(TunDriverTest, CreatedDeviceRefusesASecondCreateAndVanishesOnClose) {
    ASSERT_TRUE(NetNamespace::run([&] {
        auto adapter = driver->createAdapter("qtest0", "Quorlin Tunnel");
        ASSERT_TRUE(adapter.ok()) << adapter.error().message;
        EXPECT_TRUE(deviceExists("qtest0"));
        // The first adapter is still held here, so the name is taken.
        auto second = driver->createAdapter("qtest0", "Quorlin Tunnel");
        EXPECT_FALSE(second.ok());
        // Closing an adapter that was created takes the device with it, unlike one that was merely
        // opened, as the next test shows.
        driver->closeAdapter(*adapter);
        EXPECT_FALSE(deviceExists("qtest0"));
    }));
}

TEST_F(TunDriverTest, OpenAttachesToAnExistingDeviceAndLeavesItInPlace) {
    ASSERT_TRUE(NetNamespace::run([&] {
        // TUNSETIFF creates a device when the name is unknown, so the driver has to notice the
        // absence itself; the check below proves that the failed open left nothing behind.
        EXPECT_FALSE(driver->openAdapter("qtest1").ok()) << "open must not create";
        EXPECT_FALSE(deviceExists("qtest1"));
        makePersistentDevice("qtest1");
        auto adapter = driver->openAdapter("qtest1");
        ASSERT_TRUE(adapter.ok()) << adapter.error().message;
        auto session = driver->startSession(*adapter, 0x800000);
        ASSERT_TRUE(session.ok());
        // The session is ended before the adapter it was started on is closed.
        driver->endSession(*session);
        driver->closeAdapter(*adapter);
        EXPECT_TRUE(deviceExists("qtest1"));
    }));
}

TEST_F(TunDriverTest, ReceiveOnAQuietDeviceReturnsAtOnceAndTheWaitIsBounded) {
    ASSERT_TRUE(NetNamespace::run([&] {
        auto adapter = driver->createAdapter("qtest2", "Quorlin Tunnel");
        ASSERT_TRUE(adapter.ok());
        auto session = driver->startSession(*adapter, 0x800000);
        ASSERT_TRUE(session.ok());
        uint32_t size = 0;
        // A null packet is the answer when nothing is waiting, and the call must not block for
        // one.
        EXPECT_EQ(driver->receivePacket(*session, &size), nullptr);
        auto started = std::chrono::steady_clock::now();
        driver->waitForReadEvent(driver->getReadWaitEvent(*session), std::chrono::milliseconds(50));
        // The wait was given 50 ms; the 2 s limit leaves room for a busy machine. Only the upper
        // bound is checked, so an early return passes too.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        driver->endSession(*session);
        driver->closeAdapter(*adapter);
    }));
}

}  // namespace
}  // namespace quorlin::tunnel
