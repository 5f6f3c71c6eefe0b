#include "shell/tray_controller.h"

namespace quorlin {

void TrayController::update(const ClientSnapshot& client,
                            std::chrono::steady_clock::time_point now) {
    state_.signedIn(client.signedIn);
    endedUnexplained_.reset();
    if (client.connected && (!last_.connected || client.connectedSince != last_.connectedSince)) {
        if (auto notice = state_.connected(client.gateway, client.connectedSince))
            tray_.notify(*notice);
    } else if (client.connecting && !client.connected && !last_.connecting) {
        state_.connecting(client.gateway);
    } else if (!client.connected && !client.connecting && (last_.connected || last_.connecting)) {
        if (last_.connected)
            endedUnexplained_ = last_;
        state_.disconnected();
    }
    last_ = client;
    redraw(now);
}

void TrayController::linkLost(std::chrono::steady_clock::time_point now) {
    if (endedUnexplained_) {
        // The update came first: the link that was up is the one lost.
        state_.connected(endedUnexplained_->gateway, endedUnexplained_->connectedSince);
        endedUnexplained_.reset();
    }
    if (auto notice = state_.linkLost())
        tray_.notify(*notice);
    last_.connected = last_.connecting = false;
    redraw(now);
}

void TrayController::blocked(std::chrono::steady_clock::time_point now) {
    endedUnexplained_.reset();
    if (auto notice = state_.blocked())
        tray_.notify(*notice);
    last_.connected = last_.connecting = false;
    redraw(now);
}

void TrayController::reconnecting(std::chrono::steady_clock::time_point now) {
    if (endedUnexplained_) {
        state_.connected(endedUnexplained_->gateway, endedUnexplained_->connectedSince);
        endedUnexplained_.reset();
    }
    if (auto notice = state_.reconnecting())
        tray_.notify(*notice);
    redraw(now);
}

void TrayController::restored(const ClientSnapshot& client,
                              std::chrono::steady_clock::time_point now) {
    state_.signedIn(client.signedIn);
    if (auto notice = state_.connected(client.gateway, client.connectedSince))
        tray_.notify(*notice);
    last_ = client;
    last_.connected = true;
    last_.connecting = false;
    redraw(now);
}

void TrayController::keepOnClose(bool on, std::chrono::steady_clock::time_point now) {
    state_.keepOnClose(on);
    redraw(now);
}

void TrayController::act(TrayAction action) {
    if (!state_.allows(action))
        return;
    const std::function<void()>* hook = nullptr;
    switch (action) {
        case TrayAction::ShowWindow:
            hook = &hooks_.showWindow;
            break;
        case TrayAction::Connect:
            hook = &hooks_.connect;
            break;
        case TrayAction::Disconnect:
            hook = &hooks_.disconnect;
            break;
        case TrayAction::KeepOnClose:
            hook = &hooks_.toggleKeepOnClose;
            break;
        case TrayAction::Quit:
            hook = &hooks_.quit;
            break;
    }
    if (hook != nullptr && *hook)
        (*hook)();
}

void TrayController::redraw(std::chrono::steady_clock::time_point now) {
    TrayView view = state_.view(now);
    if (drawn_ && view == shown_)
        return;
    tray_.show(view);
    shown_ = std::move(view);
    drawn_ = true;
}

}  // namespace quorlin
