// The Windows driver: the ten operations of wintun.dll, one typed pointer each, loaded from
// the executable's folder or System32 only (never the working directory or PATH, so no
// planted library is picked up).
//
// The library is loaded when an adapter is first asked for, not when the driver is made: the
// driver exists from the program's start, and bring-up places wintun.dll beside the executable
// only just before it creates the adapter. A load that fails is tried again at the next
// connect; once loaded, the library stays for the process's life.

#include <windows.h>

#include <mutex>
#include <optional>

#include "platform/win32_text.h"
#include "tunnel/driver.h"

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

template <typename Handle>
Handle handleOf(void* pointer) {
    return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(pointer));
}

template <typename Handle>
void* pointerOf(Handle handle) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle));
}

class WintunDriver final : public Driver {
  public:
    Result<AdapterHandle> createAdapter(const std::string& name,
                                        const std::string& tunnelType) override {
        auto table = loadedTable();
        if (!table)
            return table.error();
        std::wstring wideName = toWide(name);
        std::wstring wideType = toWide(tunnelType);
        return adapterOrError((*table)->createAdapter(wideName.c_str(), wideType.c_str(), nullptr));
    }

    Result<AdapterHandle> openAdapter(const std::string& name) override {
        auto table = loadedTable();
        if (!table)
            return table.error();
        std::wstring wideName = toWide(name);
        return adapterOrError((*table)->openAdapter(wideName.c_str()));
    }

    void closeAdapter(AdapterHandle adapter) override { table_->closeAdapter(pointerOf(adapter)); }

    Result<SessionHandle> startSession(AdapterHandle adapter, uint32_t capacity) override {
        WintunSession session = table_->startSession(pointerOf(adapter), capacity);
        if (session == nullptr)
            return Error(windowsErrorText(GetLastError()));
        return handleOf<SessionHandle>(session);
    }

    void endSession(SessionHandle session) override { table_->endSession(pointerOf(session)); }

    ReadWaitEvent getReadWaitEvent(SessionHandle session) override {
        return handleOf<ReadWaitEvent>(table_->getReadWaitEvent(pointerOf(session)));
    }

    const uint8_t* receivePacket(SessionHandle session, uint32_t* size) override {
        DWORD got = 0;
        BYTE* packet = table_->receivePacket(pointerOf(session), &got);
        *size = packet != nullptr ? got : 0;
        return packet;
    }

    void releaseReceivePacket(SessionHandle session, const uint8_t* packet) override {
        table_->releaseReceivePacket(pointerOf(session), packet);
    }

    uint8_t* allocateSendPacket(SessionHandle session, uint32_t size) override {
        return table_->allocateSendPacket(pointerOf(session), size);
    }

    void sendPacket(SessionHandle session, const uint8_t* packet) override {
        table_->sendPacket(pointerOf(session), packet);
    }

    void waitForReadEvent(ReadWaitEvent event, std::chrono::milliseconds limit) override {
        auto ms = static_cast<DWORD>(std::max<long long>(0, limit.count()));
        (void)WaitForSingleObject(pointerOf(event), ms);
    }

  private:
    static Result<AdapterHandle> adapterOrError(WintunAdapter adapter) {
        if (adapter == nullptr)
            return Error(windowsErrorText(GetLastError()));
        return handleOf<AdapterHandle>(adapter);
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
    // Set once, under loadMu_, by the first load that succeeds. The operations on handles read
    // it without the lock: a handle exists only after the table was set, and reaches other
    // threads only through synchronised hand-overs.
    std::optional<WintunTable> table_;
};

}  // namespace

std::unique_ptr<Driver> makeSystemDriver() {
    return std::make_unique<WintunDriver>();
}

}  // namespace quorlin::tunnel
