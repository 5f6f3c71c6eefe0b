#include "shell/headless_desktop.h"

#include "shell/bridge_messages.h"

namespace quorlin {

void HeadlessDesktop::emitEvent(const std::string& name, const std::string& arg) {
    broadcast_(bridgeEvent(name, arg));
}

Result<std::string> HeadlessDesktop::openFileDialog(const std::string& title,
                                                    const std::vector<FileFilter>& filters) {
    std::lock_guard lock(mu_);
    Json shown = {{"title", title}, {"filters", Json::array()}};
    for (const auto& f : filters)
        shown["filters"].push_back({{"displayName", f.displayName}, {"pattern", f.pattern}});
    dialogs_.push_back(shown);
    if (!dialogAnswer_)
        return Error("file dialog unavailable");
    return *dialogAnswer_;
}

Result<std::string> HeadlessDesktop::saveFileDialog(const std::string& title,
                                                    const std::string& suggestedName,
                                                    const std::vector<FileFilter>& filters) {
    std::lock_guard lock(mu_);
    Json shown = {{"title", title}, {"suggestedName", suggestedName}, {"filters", Json::array()}};
    for (const auto& f : filters)
        shown["filters"].push_back({{"displayName", f.displayName}, {"pattern", f.pattern}});
    saveDialogs_.push_back(shown);
    if (!saveDialogAnswer_)
        return Error("save dialog unavailable");
    return *saveDialogAnswer_;
}

Result<void> HeadlessDesktop::setClipboardText(const std::string& text) {
    std::lock_guard lock(mu_);
    if (clipboardFails_)
        return Error("clipboard unavailable");
    clipboard_ = text;
    return {};
}

Result<std::vector<ScreenInfo>> HeadlessDesktop::screens() {
    std::lock_guard lock(mu_);
    if (!screens_)
        return Error("no screen list");
    return *screens_;
}

void HeadlessDesktop::setWindowSize(int width, int height) {
    std::lock_guard lock(mu_);
    width_ = width;
    height_ = height;
}

void HeadlessDesktop::setMinimumWindowSize(int width, int height) {
    std::lock_guard lock(mu_);
    minWidth_ = width;
    minHeight_ = height;
}

void HeadlessDesktop::centreWindow() {
    std::lock_guard lock(mu_);
    ++centred_;
}

namespace {

Result<ScreenInfo> screenFrom(const Json& j) {
    if (!j.is_object())
        return Error("a screen must be an object");
    ScreenInfo s;
    s.width = j.value("width", 1920);
    s.height = j.value("height", 1080);
    s.dpiX = j.value("dpiX", 96.0);
    s.dpiY = j.value("dpiY", 96.0);
    s.isCurrent = j.value("isCurrent", false);
    s.isPrimary = j.value("isPrimary", false);
    s.workHeight = j.value("workHeight", 0);
    return s;
}

}  // namespace

Result<Json> HeadlessDesktop::steer(const std::string& name, const Json& args) {
    if (!args.is_array())
        return Error("__test." + name + ": expected an argument list");
    const Json first = args.empty() ? Json() : args[0];
    std::lock_guard lock(mu_);
    try {
        if (name == "setScreens") {
            if (first.is_null()) {
                screens_.reset();
                return Json();
            }
            if (!first.is_array())
                return Error("__test.setScreens: expected a list");
            std::vector<ScreenInfo> list;
            for (const auto& item : first) {
                auto screen = screenFrom(item);
                if (!screen)
                    return screen.error();
                list.push_back(*screen);
            }
            screens_ = list;
            return Json();
        }
        if (name == "setDialogAnswer") {
            if (first.is_null()) {
                dialogAnswer_.reset();
            } else if (first.is_string()) {
                dialogAnswer_ = first.get<std::string>();
            } else {
                return Error("__test.setDialogAnswer: expected a path or null");
            }
            return Json();
        }
        if (name == "dialogs")
            return dialogs_;
        if (name == "setSaveDialogAnswer") {
            if (first.is_null()) {
                saveDialogAnswer_.reset();
            } else if (first.is_string()) {
                saveDialogAnswer_ = first.get<std::string>();
            } else {
                return Error("__test.setSaveDialogAnswer: expected a path or null");
            }
            return Json();
        }
        if (name == "saveDialogs")
            return saveDialogs_;
        if (name == "clipboard")
            return clipboard_ ? Json(*clipboard_) : Json();
        if (name == "setClipboardFails") {
            clipboardFails_ = first.is_boolean() && first.get<bool>();
            return Json();
        }
        if (name == "window")
            return Json{{"width", width_},
                        {"height", height_},
                        {"centred", centred_},
                        {"minWidth", minWidth_},
                        {"minHeight", minHeight_}};
    } catch (const Json::exception& e) {
        return Error("__test." + name + ": " + e.what());
    }
    return Error("no steering call named __test." + name);
}

}  // namespace quorlin
