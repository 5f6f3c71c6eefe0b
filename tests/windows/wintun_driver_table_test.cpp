// Runs from a folder holding the stand-in wintun.dll (tests/windows/fake_wintun.cpp), so the
// driver finds it where it looks for the real one: beside the executable.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>

#include "tests/fakes/test_wording.h"
#include "tunnel/adapter_open.h"
#include "tunnel/packet_device.h"

namespace quorlin::tunnel {
namespace {

using namespace std::chrono_literals;

bool lastAdapter(std::wstring& name, std::wstring& type) {
    HMODULE library = GetModuleHandleW(L"wintun.dll");
    if (library == nullptr)
        return false;
    using Query = bool (*)(const wchar_t**, const wchar_t**);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(library, "FakeWintunLastAdapter")));
    const wchar_t* n = nullptr;
    const wchar_t* t = nullptr;
    if (query == nullptr || !query(&n, &t))
        return false;
    name = n;
    type = t;
    return true;
}

// How many handles the library holds on its adapter, and the ring capacity of the last
// session it started.
int adapterHandles() {
    using Query = int (*)();
    auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"wintun.dll"), "FakeWintunAdapterHandles")));
    return query == nullptr ? -1 : query();
}

DWORD lastCapacity() {
    using Query = DWORD (*)();
    auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"wintun.dll"), "FakeWintunLastCapacity")));
    return query == nullptr ? 0 : query();
}

TEST(WintunDriverTable, EveryOperationReachesTheLibrary) {
    auto devices = makeSystemDeviceOpener();
    auto device = createOrOpenAdapter(*devices, "Quorlin 隧道", test::testWording());
    ASSERT_TRUE(device.ok()) << device.error().message;
    std::wstring name, type;
    ASSERT_TRUE(lastAdapter(name, type));
    EXPECT_EQ(name, L"Quorlin 隧道");
    EXPECT_EQ(type, L"Quorlin Tunnel");

    // A second create fails (the adapter exists), so bring-up opens the existing one.
    {
        auto again = createOrOpenAdapter(*devices, "Quorlin 隧道", test::testWording());
        ASSERT_TRUE(again.ok()) << again.error().message;
        EXPECT_EQ(adapterHandles(), 2) << "the second device holds the same adapter";
    }
    EXPECT_EQ(adapterHandles(), 1) << "releasing the opened device leaves the created one";

    PacketDevice& adapter = **device;
    uint8_t buffer[kMaxPacketBytes];
    EXPECT_EQ(adapter.readPacket(buffer), 0u) << "nothing moves before start";
    ASSERT_TRUE(adapter.start().ok());
    EXPECT_EQ(lastCapacity(), 0x800000u);
    EXPECT_EQ(adapter.readPacket(buffer), 0u);

    const uint8_t packet[] = {0x45, 0x00, 0x00, 0x14, 0xaa};
    ASSERT_TRUE(adapter.writePacket(packet));

    // The stand-in loops the written packet back and signals the read event.
    auto before = std::chrono::steady_clock::now();
    adapter.waitReadable(5s);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s) << "the event woke the wait";
    ASSERT_EQ(adapter.readPacket(buffer), sizeof packet);
    EXPECT_EQ(std::memcmp(buffer, packet, sizeof packet), 0);
    EXPECT_EQ(adapter.readPacket(buffer), 0u);

    // A packet longer than the caller's buffer is dropped, and its slot released.
    ASSERT_TRUE(adapter.writePacket(packet));
    uint8_t small[4];
    EXPECT_EQ(adapter.readPacket(small), 0u);
    EXPECT_EQ(adapter.readPacket(buffer), 0u);

    // Nothing waits now: the wait ends at its limit.
    before = std::chrono::steady_clock::now();
    adapter.waitReadable(50ms);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 40ms);

    adapter.stop();
    EXPECT_FALSE(adapter.writePacket(packet)) << "nothing moves after stop";
    device->reset();
    EXPECT_FALSE(lastAdapter(name, type)) << "the adapter is gone once closed";
}

}  // namespace
}  // namespace quorlin::tunnel
