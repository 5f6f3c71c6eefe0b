/*
 * Implements Desktop for tests: the overrides receive App's requests, the public optional fields
 * hold the answers a test prepares, and the const accessors hand back what was recorded. Accessors
 * return by value, so a test holds a snapshot that later calls do not change. The scripted fields
 * are plain public members that carry no lock of their own, so set them before another thread may
 * call in.
 */
#pragma once
// A desktop that records what App asks of it and answers as the test scripts it.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop.h"

namespace quorlin::test {

struct RecordedEvent {
    std::string name;
    std::string arg;
    // Memberwise: both name and arg must match, so a test can compare events() with an expected
    // list in one step.
    bool operator==(const RecordedEvent&) const = default;
};

struct RecordedDialog {
    std::string title;
    std::vector<FileFilter> filters;
    std::string suggestedName;  // save dialogs only
};

class RecordingDesktop final : public Desktop {
  public:
    // Scripted answers.
    std::optional<std::vector<ScreenInfo>> screenList = std::vector<ScreenInfo>{};  // nullopt fails
    bool clipboardFails = false;
    // An empty string is still an answer, distinct from nullopt.
    std::optional<std::string> dialogAnswer = std::string();      // nullopt: the dialog fails
    std::optional<std::string> saveDialogAnswer = std::string();  // likewise for save dialogs

    void emitEvent(const std::string& name, const std::string& arg) override;
    Result<std::string> openFileDialog(const std::string& title,
                                       const std::vector<FileFilter>& filters) override;
    Result<std::string> saveFileDialog(const std::string& title, const std::string& suggestedName,
                                       const std::vector<FileFilter>& filters) override;
    Result<void> setClipboardText(const std::string& text) override;
    Result<std::vector<ScreenInfo>> screens() override;
    void setWindowSize(int width, int height) override;
    void setMinimumWindowSize(int width, int height) override;
    void centreWindow() override;

    // Recorded calls.
    std::vector<RecordedEvent> events() const;
    std::vector<RecordedDialog> dialogs() const;
    std::vector<RecordedDialog> saveDialogs() const;
    std::optional<std::string> clipboard() const;
    std::optional<std::pair<int, int>> windowSize() const;
    std::optional<std::pair<int, int>> minimumSize() const;
    int centreCalls() const;

  private:
    // Mutable so that the const accessors can lock it too.
    mutable std::mutex mu_;
    std::vector<RecordedEvent> events_;
    std::vector<RecordedDialog> dialogs_;
    std::vector<RecordedDialog> saveDialogs_;
    std::optional<std::string> clipboard_;
    std::optional<std::pair<int, int>> size_;
    std::optional<std::pair<int, int>> minimum_;
    int centred_ = 0;
};

}  // namespace quorlin::test
