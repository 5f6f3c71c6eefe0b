#pragma once
// Our side of the COM glue for the WebView2 declarations: a reference that releases what it
// holds, and handler objects that the runtime calls back through, made from a function.

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string_view>
#include <utility>

#include "shell/webview2_interfaces.h"

namespace quorlin::wv2 {

// Owns one reference to a COM object of a C-style interface.
template <typename T>
class Ref {
  public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }

    // Takes a further reference to `p`.
    static Ref share(T* p) {
        Ref ref;
        if (p != nullptr) {
            p->lpVtbl->AddRef(p);
            ref.p_ = p;
        }
        return ref;
    }
    void reset() {
        if (T* p = std::exchange(p_, nullptr))
            p->lpVtbl->Release(p);
    }
    // For an out parameter: whatever is written there is owned.
    T** out() {
        reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// A handler object for `Iface` (one of the InvokeVtbl interfaces) whose Invoke calls a function.
// Reference counted as COM has it; made with one reference, which `make` hands to a Ref.
template <typename Iface, typename Vtbl = typename Iface::Vtbl>
class Handler;

template <typename Iface, typename... Args>
class Handler<Iface, InvokeVtbl<Iface, Args...>> {
  public:
    using Function = std::function<HRESULT(Args...)>;

    static Ref<Iface> make(Function function) {
        auto* handler = new Handler(std::move(function));
        Ref<Iface> ref = Ref<Iface>::share(&handler->face_);
        handler->face_.lpVtbl->Release(&handler->face_);  // the Ref's is the only one now
        return ref;
    }

  private:
    explicit Handler(Function function) : function_(std::move(function)) {}

    static Handler* self(Iface* face) {
        // face_ is the first member, so the handler starts where its interface does.
        return reinterpret_cast<Handler*>(face);
    }
    static HRESULT STDMETHODCALLTYPE queryInterface(Iface* face, REFIID iid, void** out) {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, Iface::iid)) {
            addRef(face);
            *out = face;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE addRef(Iface* face) { return ++self(face)->refs_; }
    static ULONG STDMETHODCALLTYPE release(Iface* face) {
        ULONG left = --self(face)->refs_;
        if (left == 0)
            delete self(face);
        return left;
    }
    static HRESULT STDMETHODCALLTYPE invoke(Iface* face, Args... args) {
        return self(face)->function_(args...);
    }

    static constexpr typename Iface::Vtbl kVtbl{&queryInterface, &addRef, &release, &invoke};
    Iface face_{&kVtbl};
    std::atomic<ULONG> refs_{1};
    Function function_;
};

// A string the runtime handed over, freed as the runtime expects.
class CoString {
  public:
    CoString() = default;
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    ~CoString() { CoTaskMemFree(p_); }
    LPWSTR* out() { return &p_; }
    std::wstring_view view() const { return p_ != nullptr ? std::wstring_view(p_) : L""; }

  private:
    LPWSTR p_ = nullptr;
};

}  // namespace quorlin::wv2
