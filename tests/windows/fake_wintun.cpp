// A stand-in wintun.dll for the driver-table test: the ten operations over one adapter whose
// session loops every sent packet back to the receive side, signalling the read event.
// FakeWintunLastAdapter tells the test what name and type reached the library,
// FakeWintunAdapterHandles how many handles are open on it, FakeWintunLastCapacity the ring
// size of the last session.

#include <windows.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Session {
    HANDLE readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::mutex mu;
    std::deque<std::vector<BYTE>> waiting;  // sent, not yet received
    std::vector<BYTE> outgoing;             // the one allocated send slot
    std::vector<BYTE> received;             // the one packet handed out
};

struct Adapter {
    std::wstring name;
    std::wstring type;
    int handles = 1;  // the created one and every opened one; the last close removes it
};

Adapter* created = nullptr;
DWORD lastCapacity = 0;

}  // namespace

extern "C" {

__declspec(dllexport) void* WINAPI WintunCreateAdapter(LPCWSTR name, LPCWSTR type, const GUID*) {
    if (created != nullptr) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    created = new Adapter{name, type};
    return created;
}

__declspec(dllexport) void* WINAPI WintunOpenAdapter(LPCWSTR name) {
    if (created == nullptr || created->name != name) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    ++created->handles;
    return created;
}

__declspec(dllexport) void WINAPI WintunCloseAdapter(void* adapter) {
    if (adapter == created && --created->handles == 0) {
        delete created;
        created = nullptr;
    }
}

__declspec(dllexport) void* WINAPI WintunStartSession(void*, DWORD capacity) {
    lastCapacity = capacity;
    return new Session;
}

__declspec(dllexport) void WINAPI WintunEndSession(void* session) {
    auto* s = static_cast<Session*>(session);
    CloseHandle(s->readEvent);
    delete s;
}

__declspec(dllexport) HANDLE WINAPI WintunGetReadWaitEvent(void* session) {
    return static_cast<Session*>(session)->readEvent;
}

__declspec(dllexport) BYTE* WINAPI WintunReceivePacket(void* session, DWORD* size) {
    auto* s = static_cast<Session*>(session);
    std::lock_guard lock(s->mu);
    if (s->waiting.empty()) {
        ResetEvent(s->readEvent);
        SetLastError(ERROR_NO_MORE_ITEMS);
        return nullptr;
    }
    s->received = std::move(s->waiting.front());
    s->waiting.pop_front();
    *size = static_cast<DWORD>(s->received.size());
    return s->received.data();
}

__declspec(dllexport) void WINAPI WintunReleaseReceivePacket(void*, const BYTE*) {}

__declspec(dllexport) BYTE* WINAPI WintunAllocateSendPacket(void* session, DWORD size) {
    auto* s = static_cast<Session*>(session);
    s->outgoing.assign(size, 0);
    return s->outgoing.data();
}

__declspec(dllexport) void WINAPI WintunSendPacket(void* session, const BYTE*) {
    auto* s = static_cast<Session*>(session);
    std::lock_guard lock(s->mu);
    s->waiting.push_back(s->outgoing);
    SetEvent(s->readEvent);
}

// The name and tunnel type of the adapter that exists, or false when none does.
__declspec(dllexport) bool FakeWintunLastAdapter(const wchar_t** name, const wchar_t** type) {
    if (created == nullptr)
        return false;
    *name = created->name.c_str();
    *type = created->type.c_str();
    return true;
}

__declspec(dllexport) int FakeWintunAdapterHandles() {
    return created == nullptr ? 0 : created->handles;
}

__declspec(dllexport) DWORD FakeWintunLastCapacity() {
    return lastCapacity;
}

}  // extern "C"
