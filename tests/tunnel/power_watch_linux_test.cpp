// logind's PrepareForSleep as the watch hears it, played on a message bus of the test's own
// (a private dbus-daemon on a socket in the temporary folder, named to the watch as the system
// bus): a wake is news, going to sleep is not, and without a bus the watch is quietly absent.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "tunnel/power_watch.h"

extern char** environ;

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

// A dbus-daemon with the session bus's rules (anyone may own any name), ended by its PID.
class PrivateBus {
  public:
    PrivateBus() {
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* argv[] = {"dbus-daemon",
                              "--session",
                              "--nofork",
                              "--print-address=1",
                              "--address=unix:tmpdir=/tmp",
                              nullptr};
        if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv),
                         environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (pid_ > 0)
            address_ = readLine(out[0]);
        close(out[0]);
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

  private:
    static std::string readLine(int fd) {
        std::string line;
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    pid_t pid_ = -1;
    std::string address_;
};

// Names the bus as the system bus for the time of a test.
class SystemBusNamed {
  public:
    explicit SystemBusNamed(const std::string& address) {
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
            old_ = old;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SystemBusNamed() {
        if (old_)
            setenv("DBUS_SYSTEM_BUS_ADDRESS", old_->c_str(), 1);
        else
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

  private:
    std::optional<std::string> old_;
};

// logind's side: owns its name and sends PrepareForSleep.
class FakeLogind {
  public:
    explicit FakeLogind(const std::string& address) {
        auto flags =
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        bus_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr,
                                                      nullptr);
        if (bus_ == nullptr)
            return;
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply != nullptr) {
            owns_ = true;
            g_variant_unref(reply);
        }
    }
    ~FakeLogind() {
        if (bus_ != nullptr) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
    }
    bool ready() const { return owns_; }
    void prepareForSleep(bool sleeping) {
        g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep",
                                      g_variant_new("(b)", sleeping ? TRUE : FALSE), nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

  private:
    GDBusConnection* bus_ = nullptr;
    bool owns_ = false;
};

TEST(PowerWatchLinux, AWakeIsHeardGoingToSleepIsNot) {
    PrivateBus bus;
    if (bus.address().empty())
        GTEST_SKIP() << "dbus-daemon could not be started";
    SystemBusNamed named(bus.address());
    std::atomic<int> wakes{0};
    auto watch = tunnel::watchResume([&] { ++wakes; });
    ASSERT_NE(watch, nullptr);
    FakeLogind logind(bus.address());
    ASSERT_TRUE(logind.ready());

    // The watch subscribes on its own thread: sleep announcements go first until one wake
    // has been heard, so none of them can have been missed for a wake.
    auto end = std::chrono::steady_clock::now() + 5s;
    while (wakes.load() == 0 && std::chrono::steady_clock::now() < end) {
        logind.prepareForSleep(true);
        logind.prepareForSleep(false);
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_GT(wakes.load(), 0);
    std::this_thread::sleep_for(100ms);
    int heard = wakes.load();
    logind.prepareForSleep(true);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(wakes.load(), heard) << "going to sleep is no wake";
    logind.prepareForSleep(false);
    end = std::chrono::steady_clock::now() + 3s;
    while (wakes.load() == heard && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(wakes.load(), heard + 1);

    watch.reset();
    logind.prepareForSleep(false);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(wakes.load(), heard + 1) << "nothing once the watch is gone";
}

TEST(PowerWatchLinux, NoSystemBusMeansNoWatchAndNoFuss) {
    SystemBusNamed named("unix:path=/nonexistent/quorlin-test-bus");
    auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(tunnel::watchResume([] {}), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
}

}  // namespace
}  // namespace quorlin::test
