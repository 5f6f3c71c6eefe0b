#include "tests/fakes/recording_desktop.h"

namespace quorlin::test {

void RecordingDesktop::emitEvent(const std::string& name, const std::string& arg) {
    std::lock_guard lock(mu_);
    events_.push_back({name, arg});
}

Result<std::string> RecordingDesktop::openFileDialog(const std::string& title,
                                                     const std::vector<FileFilter>& filters) {
    std::lock_guard lock(mu_);
    dialogs_.push_back({title, filters, {}});
    if (!dialogAnswer)
        return Error("dialog failed");
    return *dialogAnswer;
}

Result<std::string> RecordingDesktop::saveFileDialog(const std::string& title,
                                                     const std::string& suggestedName,
                                                     const std::vector<FileFilter>& filters) {
    std::lock_guard lock(mu_);
    saveDialogs_.push_back({title, filters, suggestedName});
    if (!saveDialogAnswer)
        return Error("dialog failed");
    return *saveDialogAnswer;
}

Result<void> RecordingDesktop::setClipboardText(const std::string& text) {
    std::lock_guard lock(mu_);
    if (clipboardFails)
        return Error("clipboard unavailable");
    clipboard_ = text;
    return {};
}

Result<std::vector<ScreenInfo>> RecordingDesktop::screens() {
    std::lock_guard lock(mu_);
    if (!screenList)
        return Error("no screen list");
    return *screenList;
}

void RecordingDesktop::setWindowSize(int width, int height) {
    std::lock_guard lock(mu_);
    size_ = {width, height};
}

void RecordingDesktop::setMinimumWindowSize(int width, int height) {
    std::lock_guard lock(mu_);
    minimum_ = {width, height};
}

std::optional<std::pair<int, int>> RecordingDesktop::minimumSize() const {
    std::lock_guard lock(mu_);
    return minimum_;
}

void RecordingDesktop::centreWindow() {
    std::lock_guard lock(mu_);
    ++centred_;
}

std::vector<RecordedEvent> RecordingDesktop::events() const {
    std::lock_guard lock(mu_);
    return events_;
}

std::vector<RecordedDialog> RecordingDesktop::dialogs() const {
    std::lock_guard lock(mu_);
    return dialogs_;
}

std::vector<RecordedDialog> RecordingDesktop::saveDialogs() const {
    std::lock_guard lock(mu_);
    return saveDialogs_;
}

std::optional<std::string> RecordingDesktop::clipboard() const {
    std::lock_guard lock(mu_);
    return clipboard_;
}

std::optional<std::pair<int, int>> RecordingDesktop::windowSize() const {
    std::lock_guard lock(mu_);
    return size_;
}

int RecordingDesktop::centreCalls() const {
    std::lock_guard lock(mu_);
    return centred_;
}

}  // namespace quorlin::test
