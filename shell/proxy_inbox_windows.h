#pragma once
// Where the threads that ask the control server for the page leave their answers for the web
// view's UI thread: a queue and one posted message that wakes the thread for all of them.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "shell/webview2_control_proxy.h"

namespace quorlin {

inline constexpr UINT kForwarded = WM_APP + 1;
inline constexpr wchar_t kInboxClass[] = L"QuorlinWebViewInbox";

// Where the threads that ask the control server leave their answers for the UI thread.
struct ProxyInbox {
    std::mutex mu;
    HWND window = nullptr;  // the host's message window; null once the host has gone
    std::deque<std::pair<uint64_t, ProxyAnswer>> answers;

    void deliver(uint64_t id, ProxyAnswer answer) {
        std::lock_guard lock(mu);
        if (window == nullptr)
            return;
        // One message wakes the UI thread for everything left until it takes them.
        bool wake = answers.empty();
        answers.emplace_back(id, std::move(answer));
        if (wake)
            PostMessageW(window, kForwarded, 0, 0);
    }
};

}  // namespace quorlin
