// Runs from a folder holding the stand-in wintun.dll (tests/windows/fake_wintun.cpp), so the
// driver finds it where it looks for the real one: beside the executable.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>

#include "tunnel/adapter_open.h"
#include "tunnel/windows_tunnel.h"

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

TEST(WintunDriverTable, EveryOperationReachesTheLibrary) {
    auto driver = makeSystemDriver();
    auto adapter = createOrOpenAdapter(*driver, "Quorlin 隧道");
    ASSERT_TRUE(adapter.ok()) << adapter.error().message;
    std::wstring name, type;
    ASSERT_TRUE(lastAdapter(name, type));
    EXPECT_EQ(name, L"Quorlin 隧道");
    EXPECT_EQ(type, L"Quorlin Tunnel");

    // A second create fails (the adapter exists), so bring-up opens the existing one.
    auto again = createOrOpenAdapter(*driver, "Quorlin 隧道");
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(*again, *adapter);

    auto session = driver->startSession(*adapter, 0x400000);
    ASSERT_TRUE(session.ok()) << session.error().message;
    ReadWaitEvent event = driver->getReadWaitEvent(*session);
    uint32_t size = 99;
    EXPECT_EQ(driver->receivePacket(*session, &size), nullptr);

    const uint8_t packet[] = {0x45, 0x00, 0x00, 0x14, 0xaa};
    uint8_t* slot = driver->allocateSendPacket(*session, sizeof packet);
    ASSERT_NE(slot, nullptr);
    std::memcpy(slot, packet, sizeof packet);
    driver->sendPacket(*session, slot);

    driver->waitForReadEvent(event, 5s);
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(event), 0), WAIT_OBJECT_0);
    const uint8_t* got = driver->receivePacket(*session, &size);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(size, sizeof packet);
    EXPECT_EQ(std::memcmp(got, packet, sizeof packet), 0);
    driver->releaseReceivePacket(*session, got);
    EXPECT_EQ(driver->receivePacket(*session, &size), nullptr);

    // Nothing waits now: the wait ends at its limit.
    auto before = std::chrono::steady_clock::now();
    driver->waitForReadEvent(event, 50ms);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 40ms);

    driver->endSession(*session);
    driver->closeAdapter(*adapter);
    EXPECT_FALSE(lastAdapter(name, type)) << "the adapter is gone once closed";
}

}  // namespace
}  // namespace quorlin::tunnel
