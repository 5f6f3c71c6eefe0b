// The Windows packet devices: the ten operations of wintun.dll, one typed pointer each, loaded from
// the executable's folder or System32 only (never the working directory or PATH, so no
// planted library is picked up).
//
// The library is loaded when an adapter is first asked for, not when the driver is made: the
// driver exists from the program's start, and bring-up places wintun.dll beside the executable
// only just before it creates the adapter. A load that fails is tried again at the next
// connect; once loaded, the library stays for the process's life.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/win32_text.h"
#include "tunnel/packet_device.h"

namespace quorlin::tunnel {
namespace {

using WintunAdapter = void*;
using WintunSession = void*;

struct WintunTable {
    WintunAdapter(WINAPI* createAdapter)(LPCWSTR name, LPCWSTR tunnelType, const GUID* guid);
    WintunAdapter(WINAPI* openAdapter)(LPCWSTR name);
    void(WINAPI* closeAdapter)(WintunAdapter adapter);
    WintunSession(WINAPI* startSession)(WintunAdapter adapter, DWORD capacity);
    void(WINAPI* endSession)(WintunSession session);
    HANDLE(WINAPI* getReadWaitEvent)(WintunSession session);
    BYTE*(WINAPI* receivePacket)(WintunSession session, DWORD* size);
    void(WINAPI* releaseReceivePacket)(WintunSession session, const BYTE* packet);
    BYTE*(WINAPI* allocateSendPacket)(WintunSession session, DWORD size);
    void(WINAPI* sendPacket)(WintunSession session, const BYTE* packet);
};

template <typename Pointer>
bool resolve(HMODULE library, const char* name, Pointer& target) {
    target = reinterpret_cast<Pointer>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return target != nullptr;
}

// The table from the library, or why it could not be had.
Result<WintunTable> loadTable() {
    HMODULE library = LoadLibraryExW(
        L"wintun.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr)
        return Error("wintun.dll could not be loaded (" + windowsErrorText(GetLastError()) + ")");
    WintunTable t{};
    const char* missing = nullptr;
    auto need = [&](const char* name, auto& target) {
        if (missing == nullptr && !resolve(library, name, target))
            missing = name;
    };
    need("WintunCreateAdapter", t.createAdapter);
    need("WintunOpenAdapter", t.openAdapter);
    need("WintunCloseAdapter", t.closeAdapter);
    need("WintunStartSession", t.startSession);
    need("WintunEndSession", t.endSession);
    need("WintunGetReadWaitEvent", t.getReadWaitEvent);
    need("WintunReceivePacket", t.receivePacket);
    need("WintunReleaseReceivePacket", t.releaseReceivePacket);
    need("WintunAllocateSendPacket", t.allocateSendPacket);
    need("WintunSendPacket", t.sendPacket);
    if (missing != nullptr) {
        FreeLibrary(library);
        return Error(std::string("wintun.dll lacks ") + missing);
    }
    return t;  // the library stays loaded for the process's life
}

// Wintun's own shape stays in this file: the adapter and session handles, the ring and its
// capacity, the read event, and the receive slots that must be released.
constexpr const wchar_t* kTunnelType = L"Quorlin Tunnel";
constexpr DWORD kRingCapacity = 0x800000;  // bytes, a power of two

class WintunDevice final : public PacketDevice {
  public:
    WintunDevice(const WintunTable& table, WintunAdapter adapter)
        : table_(table), adapter_(adapter) {}
    ~WintunDevice() override {
        stop();
        table_.closeAdapter(adapter_);
    }
    WintunDevice(const WintunDevice&) = delete;
    WintunDevice& operator=(const WintunDevice&) = delete;

    Result<void> start() override {
        WintunSession session = table_.startSession(adapter_, kRingCapacity);
        if (session == nullptr)
            return Error(windowsErrorText(GetLastError()));
        session_ = session;
        readEvent_ = table_.getReadWaitEvent(session_);
        return {};
    }

    void stop() override {
        if (session_ == nullptr)
            return;
        table_.endSession(session_);
        session_ = nullptr;
        readEvent_ = nullptr;
    }

    size_t readPacket(std::span<uint8_t> buffer) override {
        if (session_ == nullptr)
            return 0;
        DWORD size = 0;
        BYTE* packet = table_.receivePacket(session_, &size);
        if (packet == nullptr)
            return 0;
        size_t copied = size <= buffer.size() ? size : 0;
        if (copied > 0)
            std::memcpy(buffer.data(), packet, copied);
        table_.releaseReceivePacket(session_, packet);
        return copied;
    }

    bool writePacket(std::span<const uint8_t> packet) override {
        if (session_ == nullptr || packet.empty() || packet.size() > kMaxPacketBytes)
            return false;
        BYTE* slot = table_.allocateSendPacket(session_, static_cast<DWORD>(packet.size()));
        if (slot == nullptr)
            return false;  // ring full: the packet is dropped
        std::memcpy(slot, packet.data(), packet.size());
        table_.sendPacket(session_, slot);
        return true;
    }

    void waitReadable(std::chrono::milliseconds limit) override {
        auto ms = static_cast<DWORD>(std::max<long long>(0, limit.count()));
        if (readEvent_ == nullptr) {
            Sleep(ms);
            return;
        }
        (void)WaitForSingleObject(readEvent_, ms);
    }

  private:
    const WintunTable& table_;
    const WintunAdapter adapter_;
    WintunSession session_ = nullptr;  // set by start, cleared by stop
    HANDLE readEvent_ = nullptr;       // the session's, valid while it runs
};

class WintunDeviceOpener final : public PacketDeviceOpener {
  public:
    Result<std::unique_ptr<PacketDevice>> create(const std::string& name) override {
        auto table = loadedTable();
        if (!table)
            return table.error();
        std::wstring wideName = toWide(name);
        return deviceOrError(**table,
                             (*table)->createAdapter(wideName.c_str(), kTunnelType, nullptr));
    }

    Result<std::unique_ptr<PacketDevice>> open(const std::string& name) override {
        auto table = loadedTable();
        if (!table)
            return table.error();
        std::wstring wideName = toWide(name);
        return deviceOrError(**table, (*table)->openAdapter(wideName.c_str()));
    }

  private:
    static Result<std::unique_ptr<PacketDevice>> deviceOrError(const WintunTable& table,
                                                               WintunAdapter adapter) {
        if (adapter == nullptr)
            return Error(windowsErrorText(GetLastError()));
        return std::unique_ptr<PacketDevice>(std::make_unique<WintunDevice>(table, adapter));
    }

    // The table, loaded now if no earlier call managed to.
    Result<const WintunTable*> loadedTable() {
        std::lock_guard lock(loadMu_);
        if (!table_) {
            auto loaded = loadTable();
            if (!loaded)
                return loaded.error();
            table_ = *loaded;
        }
        return &*table_;
    }

    std::mutex loadMu_;
    // Set once, under loadMu_, by the first load that succeeds; never changed after, so the
    // devices keep a reference to it. Devices must not outlive the opener.
    std::optional<WintunTable> table_;
};

}  // namespace

std::unique_ptr<PacketDeviceOpener> makeSystemDeviceOpener() {
    return std::make_unique<WintunDeviceOpener>();
}

}  // namespace quorlin::tunnel
