#include "shell/close_to_tray.h"

#include "app/json.h"
#include "platform/files.h"

namespace quorlin {
namespace {

constexpr const char* kKeepKey = "keep_tunnel_on_close";

}  // namespace

bool closingHides(bool keepOnClose, bool trayHostPresent, bool tunnelUp) {
    return keepOnClose && trayHostPresent && tunnelUp;
}

CloseToTray::CloseToTray(std::string path) : path_(std::move(path)) {
    auto text = readWholeFile(path_);
    if (!text)
        return;
    auto stored = Json::parse(*text, nullptr, false);
    if (stored.is_object() && stored.contains(kKeepKey) && stored[kKeepKey].is_boolean())
        on_ = stored[kKeepKey].get<bool>();
}

bool CloseToTray::on() const {
    std::lock_guard lock(mu_);
    return on_;
}

void CloseToTray::set(bool on) {
    std::lock_guard lock(mu_);
    on_ = on;
    (void)writeWholeFile(path_, Json{{kKeepKey, on}}.dump(2), 0644);
}

}  // namespace quorlin
