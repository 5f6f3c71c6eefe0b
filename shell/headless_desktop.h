#pragma once
// The desktop of the headless shell: events go to every connected page; screens, the file
// dialog and the clipboard are stand-ins that a test steers through the `__test.*` calls.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/json.h"

namespace quorlin {

class HeadlessDesktop final : public Desktop {
  public:
    using Broadcast = std::function<void(const std::string& message)>;
    explicit HeadlessDesktop(Broadcast broadcast) : broadcast_(std::move(broadcast)) {}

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

    // The steering calls, by name without the "__test." prefix:
    //   setScreens([{width,height,dpiX,dpiY,isCurrent,isPrimary,workHeight}...])  (null: fails)
    //   setDialogAnswer(path)   the next dialogs answer with path ("" = cancel, null = failure)
    //   dialogs()               [{title, filters:[{displayName, pattern}]}...] shown so far
    //   setSaveDialogAnswer(path)  the next save dialogs answer with path (as above)
    //   saveDialogs()           [{title, suggestedName, filters}...] shown so far
    //   clipboard()             the clipboard text, or null when nothing was copied
    //   setClipboardFails(bool)
    //   window()                {width, height, centred, minWidth, minHeight}
    // An error for an unknown name or arguments of the wrong shape.
    Result<Json> steer(const std::string& name, const Json& args);

  private:
    Broadcast broadcast_;
    std::mutex mu_;  // guards everything below
    std::optional<std::vector<ScreenInfo>> screens_ =
        std::vector<ScreenInfo>{ScreenInfo{1920, 1080, 96, 96, true, true}};
    std::optional<std::string> dialogAnswer_ = std::string();
    Json dialogs_ = Json::array();
    std::optional<std::string> saveDialogAnswer_ = std::string();
    Json saveDialogs_ = Json::array();
    std::optional<std::string> clipboard_;
    bool clipboardFails_ = false;
    int width_ = 430;
    int height_ = 786;
    int centred_ = 0;
    int minWidth_ = 390;
    int minHeight_ = 620;
};

}  // namespace quorlin
