#include "shell/tray_state.h"

#include <cstdio>

namespace quorlin {
namespace {

constexpr const char* kDefaultGatewayName = "Quorlin 核心主网关";
constexpr size_t kMaxGatewayNameChars = 64;

bool isUrlWord(const std::string& word) {
    return word.find("://") != std::string::npos || word.rfind("www.", 0) == 0;
}

// Drops the last bytes of a cut UTF-8 sequence.
std::string firstChars(const std::string& text, size_t chars) {
    size_t at = 0;
    for (size_t taken = 0; at < text.size() && taken < chars; ++taken) {
        auto lead = static_cast<unsigned char>(text[at]);
        size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : 4;
        if (at + length > text.size())
            break;
        at += length;
    }
    return text.substr(0, at);
}

}  // namespace

std::string connectedTimeText(std::chrono::seconds elapsed) {
    long long total = elapsed.count() < 0 ? 0 : elapsed.count();
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total % 3600 / 60,
                  total % 60);
    return text;
}

std::string trayGatewayName(const std::string& name) {
    std::string kept;
    std::string word;
    auto flush = [&] {
        if (!word.empty() && !isUrlWord(word))
            kept.append(kept.empty() ? "" : " ").append(word);
        word.clear();
    };
    for (char c : name) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            flush();
        else if (static_cast<unsigned char>(c) >= 0x20)
            word.push_back(c);
    }
    flush();
    kept = firstChars(kept, kMaxGatewayNameChars);
    return kept.empty() ? kDefaultGatewayName : kept;
}

void TrayState::signedIn(bool yes) {
    signedIn_ = yes;
}

void TrayState::connecting(std::string gateway) {
    // App shows a lost link being brought back as a connect under way: it stays a
    // reconnection, so that its return is still notified.
    if (phase_ != Phase::Reconnecting)
        phase_ = Phase::Connecting;
    gateway_ = trayGatewayName(gateway);
}

std::optional<TrayNotice> TrayState::reconnecting() {
    if (phase_ == Phase::Disconnected)
        return std::nullopt;
    phase_ = Phase::Reconnecting;
    return TrayNotice{kTrayTitle, "与网关 " + gateway_ + " 的连接已中断，正在重新连接..."};
}

std::optional<TrayNotice> TrayState::connected(std::string gateway, time_point since) {
    bool restored = phase_ == Phase::Reconnecting;
    phase_ = Phase::Connected;
    gateway_ = trayGatewayName(gateway);
    since_ = since;
    if (!restored)
        return std::nullopt;
    return TrayNotice{kTrayTitle, "已重新连接至网关 " + gateway_ + "，安全隧道已恢复"};
}

void TrayState::disconnected() {
    phase_ = Phase::Disconnected;
}

void TrayState::keepOnClose(bool on) {
    keepOnClose_ = on;
}

std::optional<TrayNotice> TrayState::linkLost() {
    if (phase_ == Phase::Disconnected)
        return std::nullopt;  // a lost link while disconnected does nothing
    phase_ = Phase::Disconnected;
    return TrayNotice{kTrayTitle, "与网关 " + gateway_ + " 的连接已中断，安全隧道已断开"};
}

std::optional<TrayNotice> TrayState::blocked() {
    phase_ = Phase::Disconnected;
    return TrayNotice{kTrayTitle, "当前终端已被网关管理员强制阻断下线，安全隧道已断开"};
}

bool TrayState::allows(TrayAction action) const {
    switch (action) {
        case TrayAction::Connect:
            return signedIn_ && phase_ == Phase::Disconnected;
        case TrayAction::Disconnect:
            return signedIn_ && phase_ != Phase::Disconnected;
        case TrayAction::ShowWindow:
        case TrayAction::KeepOnClose:
        case TrayAction::Quit:
            break;
    }
    return true;
}

TrayView TrayState::view(time_point now) const {
    TrayView view;
    std::string state;
    switch (phase_) {
        case Phase::Disconnected:
            view.icon = TrayIcon::Disconnected;
            state = "隧道已断开 (未受保护)";
            break;
        case Phase::Connecting:
            view.icon = TrayIcon::Connecting;
            state = "正在连接: " + gateway_;
            break;
        case Phase::Reconnecting:
            view.icon = TrayIcon::Connecting;
            state = "正在重新连接: " + gateway_;
            break;
        case Phase::Connected:
            view.icon = TrayIcon::Connected;
            state =
                "已连接: " + gateway_ + " · " +
                connectedTimeText(std::chrono::duration_cast<std::chrono::seconds>(now - since_));
            break;
    }
    view.tooltip = std::string(kTrayTitle) + "\n" + state;
    const bool disconnectShown = phase_ != Phase::Disconnected;
    const TrayAction toggle = disconnectShown ? TrayAction::Disconnect : TrayAction::Connect;
    view.menu = {
        {TrayAction::ShowWindow, kTrayShowWindow, true},
        {toggle, disconnectShown ? kTrayDisconnect : kTrayConnect, allows(toggle)},
        {TrayAction::KeepOnClose, kTrayKeepOnClose, true, true, keepOnClose_},
        {TrayAction::Quit, kTrayQuit, true},
    };
    return view;
}

}  // namespace quorlin
